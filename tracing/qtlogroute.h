#pragma once
// Qt's own message log (qDebug, qWarning, qCritical and the lines of the libraries that write
// there) goes into the trace as well as where it went before: the common page, and so the log
// file, gets "<level>: <text>" (with the category when it is not the default one) in the colour
// of the level. Installed when the library is loaded, in every program that uses it; a handler
// installed later by the program takes the lines first and hands them on or not, as it likes.
//
// A line written while no trace thread runs or logging is off is not kept; lines of the trace
// thread itself are not traced (see TraceThread::queueQtLine).
#include <QtGlobal>

namespace traceulvo {

// The handler that routes the lines (exposed for the tests); it hands each line on to the
// handler that was installed before it, Qt's default one when there was none.
void routeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);

} // namespace traceulvo
