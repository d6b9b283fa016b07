// ReportComposer.so: the report wizard's library entry (deviceui.h holds the plug-in).
#include "report_wizard/deviceui.h"
#include "report_wizard/translation.h"

ULVO_CREATE_OBJECT_EXPORT
{
    // The wizard the station opens speaks Russian.
    report::useRussianTexts(true);
    return report::createReportComposer(clsid, iid, outer, out, ::coreplugin::detail::moduleInstance("ReportComposer"));
}
