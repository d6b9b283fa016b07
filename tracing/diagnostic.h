#pragma once
// The tracing library's own diagnostic lines: a line of Qt's message log at a level, whose text
// ends with where it was written:
//   <text> (file: <source file> line: <line> func: <function>)
// The text is a printf format with its arguments, as Qt's qCritical takes them.
//
//   TRACEULVO_CRITICAL("table is invalid: %p", static_cast<void*>(handle));
//   TRACEULVO_DEBUG("Can't open file %s", qUtf8Printable(path));
#include <QtGlobal>

namespace traceulvo {

// The line as it goes out (exposed for the tests).
QByteArray diagnosticText(const char* file, int line, const char* func, const char* format, ...)
    Q_ATTRIBUTE_FORMAT_PRINTF(4, 5);
// Writes the line at `type` (debug, info, warning or critical).
void diagnostic(QtMsgType type, const char* file, int line, const char* func, const char* format, ...)
    Q_ATTRIBUTE_FORMAT_PRINTF(5, 6);

} // namespace traceulvo

#define TRACEULVO_CRITICAL(...) ::traceulvo::diagnostic(QtCriticalMsg, __FILE__, __LINE__, Q_FUNC_INFO, __VA_ARGS__)
#define TRACEULVO_WARNING(...) ::traceulvo::diagnostic(QtWarningMsg, __FILE__, __LINE__, Q_FUNC_INFO, __VA_ARGS__)
#define TRACEULVO_DEBUG(...) ::traceulvo::diagnostic(QtDebugMsg, __FILE__, __LINE__, Q_FUNC_INFO, __VA_ARGS__)
