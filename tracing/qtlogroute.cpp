#include "tracing/qtlogroute.h"

#include "tracing/tracethread.h"

#include <QString>

#include <cstdio>

namespace traceulvo {
namespace {

QtMessageHandler g_previous = nullptr;
// A line written while this thread routes one (by Qt or by the trace's own code) only goes on.
thread_local bool t_routing = false;

struct Installation {
    Installation() { g_previous = qInstallMessageHandler(&routeQtMessage); }
    ~Installation()
    {
        // The library goes: the handler before it comes back, unless the program put its own.
        const QtMessageHandler current = qInstallMessageHandler(g_previous);
        if (current != &routeQtMessage)
            qInstallMessageHandler(current);
    }
};
const Installation g_installation;

} // namespace

void routeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (!t_routing) {
        t_routing = true;
        TraceThread::instance().queueQtLine(type, context, text);
        t_routing = false;
    }
    if (g_previous) {
        g_previous(type, context, text);
    } else {
        const QString line = qFormatLogMessage(type, context, text);
        if (!line.isNull()) {
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
            std::fflush(stderr);
        }
    }
}

} // namespace traceulvo
