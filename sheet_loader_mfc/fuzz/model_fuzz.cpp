// The stored model and the cell conversions over arbitrary bytes: nothing may crash, hang or read
// past the input; a model read back writes the same texts again.
#include "platform/excelauto/excelauto.h"
#include "sheet_loader_mfc/model/model.h"
#include "sheet_loader_mfc/model/sheetlayout.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    sheetloader::Model* model = sheetloader::Model::fromBytes(bytes);
    const std::string again = sheetloader::Model::bytesOf(model);
    sheetloader::Model* back = sheetloader::Model::fromBytes(again);
    if (back->fileName() != model->fileName() || back->moduleGid() != model->moduleGid())
        __builtin_trap();
    back->Release();
    model->Release();

    // A row's cells as the import reads them.
    const QString text = QString::fromUtf8(bytes.data(), static_cast<int>(std::min<std::size_t>(size, 40000)));
    const excelauto::Value value = excelauto::Value::ofText(text);
    try {
        (void)excelauto::toFloat(value);
    } catch (const excelauto::Error&) {
    }
    try {
        (void)excelauto::toInt(value);
    } catch (const excelauto::Error&) {
    }
    const CString cell(bytes.substr(0, 64));
    (void)sheetloader::statusCode(cell);
    (void)sheetloader::inputTypeCode(cell);
    (void)sheetloader::inputAction(cell);
    return 0;
}
