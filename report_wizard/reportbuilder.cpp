#include "report_wizard/reportbuilder.h"

#include "core/types/corelog.h"
#include "platform/ui/messagebox.h"
#include "report_wizard/model.h"

#include <exception>

namespace report {

ReportBuilder::ReportBuilder(const Model* model)
{
    ULVO_ASSERT(model, "ReportBuilder::ReportBuilder");
    m_range = model->range();
    m_period = model->period() > 0 ? model->period() : Model::kDefaultPeriod;
    m_parameters = model->parameters();
    m_name = model->name();
    m_type = model->type();
    m_saveAs = model->saveAs();
    m_historyWaitSeconds = Model::historyWaitSeconds();
    m_maxValues = Model::maxReportValues();
}

ReportBuilder::~ReportBuilder() = default;

void ReportBuilder::run()
{
    // A stop that came while the job waited in the pool is kept: the report is not begun.
    if (!isAborted()) {
        m_generated.store(true);
        try {
            generate();
        } catch (const std::exception& e) {
            reportError(tr("Отчёт <%1> остановлен из-за ошибки: %2").arg(m_name, QString::fromUtf8(e.what())));
        } catch (...) {
            reportError(tr("Отчёт <%1> остановлен из-за неизвестной ошибки.").arg(m_name));
        }
        m_generated.store(false);
    }
    // The last use of this object on the pool thread: the owner may delete it once this arrives.
    emit finished();
}

void ReportBuilder::reportError(const QString& text) const
{
    ulvoCritical("ReportBuilder::reportError") << text;
    // The pool thread never waits for the user: the box is shown and the run goes on to its end.
    const bool mayBlock = win::threadMayBlock();
    win::setThreadMayNotBlock(true);
    win::messageBox(nullptr, text, QStringLiteral("ReportComposer"), MB_OK | MB_ICONERROR);
    win::setThreadMayNotBlock(!mayBlock);
}

QString ReportBuilder::refusal(const Model* model)
{
    if (!model || model->type() != CContext::TypeValues)
        return {};
    const qint64 ticks = model->tickCount();
    const qint64 parameters = model->parameters().size();
    const qint64 bound = Model::maxReportValues();
    if (parameters > 0 && ticks > bound / parameters)
        return tr("Таблица содержала бы %1 отсчётов для %2 параметров, больше %3 значений: "
                  "выберите больший период или меньший интервал.")
            .arg(ticks)
            .arg(parameters)
            .arg(bound);
    if (model->saveAs() == CContext::SaveAsWorkbook) {
        if (ticks + 1 > 1048576)
            return tr("Таблице нужно %1 строк, больше, чем вмещает лист (1048576): "
                      "выберите больший период или меньший интервал.")
                .arg(ticks + 1);
        if (parameters + 1 > 702)
            return tr("Таблице нужно %1 столбцов, больше, чем записывает отчёт (702): "
                      "выберите меньше параметров.")
                .arg(parameters + 1);
    }
    return {};
}

} // namespace report
