/*
 * Chooses the concrete report builder from two settings of the model, the output format and the
 * report type, and returns a new object to which nothing here keeps a pointer.
 */
#include "report_wizard/builders/parsertxt.h"
#include "report_wizard/builders/parserxls.h"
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
    if (model->saveAs() == CContext::SaveAsWorkbook) {
        if (model->type() == CContext::TypeEquipmentWork)
            return new XlsReportStatistic(model);
        if (model->type() == CContext::TypeValues)
            return new XlsReportTableValue(model);
    }
    // Any other pair of format and type ends here, so a caller must expect null for a valid model
    // too.
    return nullptr;
}

} // namespace report
