// ReportComposer.so: the report wizard's library entry (deviceui.h holds the plug-in).
#include "report_wizard/deviceui.h"

ULVO_CREATE_OBJECT_EXPORT
{
    return report::createReportComposer(clsid, iid, outer, out, ::coreplugin::detail::moduleInstance("ReportComposer"));
}
