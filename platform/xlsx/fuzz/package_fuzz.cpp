// Package bytes: open, read every cell, save, open again. Any input ends in a workbook or an
// xlsx::Error, never a crash, a hang or unbounded memory.
#include "platform/xlsx/xlsx.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    xlsx::OpenOptions options;
    options.limits.maxTotalInflated = 64u << 20;
    options.limits.maxPartInflated = 32u << 20;
    options.limits.maxCells = 200000;
    try {
        xlsx::Document d = xlsx::Document::openBytes(std::string_view(reinterpret_cast<const char*>(data), size), options);
        for (int i = 0; i < d.sheetCount(); ++i) {
            xlsx::Sheet s = d.sheet(i);
            if (!s.isWorksheet())
                continue;
            s.forEach({1, 1, xlsx::kMaxRows, xlsx::kMaxColumns}, [](int, int, const xlsx::CellValue&) {});
            s.insertRows(2, 1);
            s.setText(1, 1, "x");
        }
        const std::string saved = d.saveBytes();
        xlsx::Document::openBytes(saved, options);
    } catch (const xlsx::Error&) {
    }
    return 0;
}
