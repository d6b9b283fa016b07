/*
 * Registers the icon resources once per process; Q_INIT_RESOURCE must expand outside any
 * namespace.
 */
#include "report_wizard/resources.h"

#include <QtGlobal>

#include <mutex>

static void registerReportComposerResources() { Q_INIT_RESOURCE(reportcomposer); }

namespace report {
void initResources()
{
    static std::once_flag once;
    std::call_once(once, registerReportComposerResources);
}
} // namespace report
