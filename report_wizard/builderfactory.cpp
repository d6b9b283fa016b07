#include "report_wizard/builders/parsertxt.h"
#include "report_wizard/model.h"
#include "report_wizard/reportbuilder.h"

namespace report {

ReportBuilder* createReportBuilder(const Model* model)
{
    if (!model)
        return nullptr;
    if (model->saveAs() == CContext::SaveAsText) {
        if (model->type() == CContext::TypeEquipmentWork)
            return new TxtReportStatistic(model);
        if (model->type() == CContext::TypeValues)
            return new TxtReportTableValue(model);
    }
    // The workbook writers are made here once they exist.
    return nullptr;
}

} // namespace report
