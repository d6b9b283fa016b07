// libFuzzer target: the ".ReportComposer" profile reader. The bytes are a profile file. Reading
// never trusts a count or a length; a profile that reads as a model writes back as 88 bytes plus
// 4 per parameter, and those bytes read again as the same settings.
#include "report_wizard/model.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    report::Model* model = report::Model::fromProfileBytes(bytes);
    if (!model)
        return 0;
    model->AddRef();
    const QByteArray again = report::Model::profileBytes(model);
    const int textBytes = model->text().isNull() ? 0 : model->text().size() * 2;
    if (again.size() != 88 + textBytes + 4 * model->parameters().size())
        std::abort();
    report::Model* back = report::Model::fromProfileBytes(again);
    if (!back)
        std::abort();
    back->AddRef();
    if (back->type() != model->type() || back->saveAs() != model->saveAs() || back->period() != model->period() ||
        back->range().m_Begin.m_Ticks != model->range().m_Begin.m_Ticks ||
        back->range().m_End.m_Ticks != model->range().m_End.m_Ticks || back->parameters() != model->parameters() ||
        back->text() != model->text())
        std::abort();
    back->Release();
    model->Release();
    return 0;
}
