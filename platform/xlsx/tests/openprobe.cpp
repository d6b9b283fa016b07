// Opens a workbook with the default limits, reads every cell and saves it to memory, as a second
// process that the tests run under a memory cap. Prints "opened N" (exit 0) or "error: ..." for
// the engine's Error (exit 3); any other exception ends the process abnormally, which the tests
// see as the fault it is.
#include "platform/xlsx/xlsx.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: xlsx_openprobe FILE\n");
        return 2;
    }
    try {
        xlsx::Document d = xlsx::Document::open(argv[1]);
        std::size_t n = 0;
        for (int i = 0; i < d.sheetCount(); ++i) {
            xlsx::Sheet s = d.sheet(i);
            if (s.isWorksheet())
                s.forEach({1, 1, xlsx::kMaxRows, xlsx::kMaxColumns}, [&](int, int, const xlsx::CellValue&) { ++n; });
        }
        d.saveBytes();
        std::printf("opened %zu\n", n);
        return 0;
    } catch (const xlsx::Error& e) {
        std::printf("error: %s\n", e.what());
        return 3;
    }
}
