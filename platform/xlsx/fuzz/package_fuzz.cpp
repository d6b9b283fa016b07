// Package bytes: open, read every cell, save, open again. Any input ends in a workbook or an
// xlsx::Error, never a crash, a hang or unbounded memory.
#include "platform/xlsx/xlsx.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void exercise(std::string_view bytes, const xlsx::OpenOptions& options)
{
    try {
        xlsx::Document d = xlsx::Document::openBytes(bytes, options);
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The defaults, whose memory budget is what bounds a hostile input, and tighter bounds that
    // reach the refusals of size sooner.
    exercise(bytes, xlsx::OpenOptions());
    xlsx::OpenOptions tight;
    tight.limits.maxTotalInflated = 64u << 20;
    tight.limits.maxPartInflated = 32u << 20;
    tight.limits.maxCells = 200000;
    tight.limits.maxMemory = 256u << 20;
    exercise(bytes, tight);
    return 0;
}
