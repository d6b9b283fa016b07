#include "report_wizard/model.h"
#include "report_wizard/reportbuilder.h"

namespace report {

// The four writers are made here once they exist; until then no pair has a builder.
ReportBuilder* createReportBuilder(const Model* model)
{
    (void)model;
    return nullptr;
}

} // namespace report
