/*
 * Formats a printf message, appends where it was written and passes the line to Qt's log at the
 * requested level. Both public functions go through compose(), so diagnosticText() answers exactly
 * what diagnostic() logs.
 */
#include "tracing/diagnostic.h"

#include <QByteArray>
#include <QMessageLogger>
#include <QString>

#include <cstdarg>

namespace traceulvo {
namespace {

QByteArray compose(const char* file, int line, const char* func, const char* format, va_list args)
{
    QByteArray text = QString::vasprintf(format, args).toUtf8();
    text += " (file: ";
    text += file;
    text += " line: ";
    text += QByteArray::number(line);
    text += " func: ";
    text += func;
    text += ')';
    return text;
}

} // namespace

QByteArray diagnosticText(const char* file, int line, const char* func, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QByteArray text = compose(file, line, func, format, args);
    va_end(args);
    return text;
}

void diagnostic(QtMsgType type, const char* file, int line, const char* func, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const QByteArray text = compose(file, line, func, format, args);
    va_end(args);
    const QMessageLogger logger(file, line, func);
    switch (type) {
    case QtDebugMsg:
        // The finished text goes through "%s" because it may hold percent signs: "100%" must not
        // be read as a format again.
        logger.debug("%s", text.constData());
        break;
    case QtInfoMsg:
        logger.info("%s", text.constData());
        break;
    case QtWarningMsg:
        logger.warning("%s", text.constData());
        break;
    // Any other type, QtFatalMsg included, is logged as critical, so this call does not end the
    // process by its level.
    default:
        logger.critical("%s", text.constData());
        break;
    }
}

} // namespace traceulvo
