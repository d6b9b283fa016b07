// excelcnv.exe: the Office converter of this system. Called as
//
//     excelcnv.exe -oice <source> <target>
//
// it reads the source workbook (".xls" through the xlsx engine's libfreexl path; an ".xlsx" is
// read as well) and writes it as an ".xlsx" workbook under the target path. The engine's save goes
// to a temporary file beside the target and renames it, so the target is whole or absent. An
// existing target is never replaced. Exit codes: 0 converted, 1 the source could not be read or
// the target not written, 2 wrong arguments or an existing target. Messages go to standard error.
#include "platform/xlsx/xlsx.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[1], "-oice") != 0) {
        std::fprintf(stderr, "usage: excelcnv.exe -oice <source> <target>\n");
        return 2;
    }
    const char* source = argv[2];
    const char* target = argv[3];
    struct stat st {};
    if (::stat(target, &st) == 0) {
        std::fprintf(stderr, "excelcnv: the target %s exists\n", target);
        return 2;
    }
    try {
        xlsx::Document book = xlsx::Document::open(source);
        book.save(target);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "excelcnv: %s: %s\n", source, e.what());
        return 1;
    }
    return 0;
}
