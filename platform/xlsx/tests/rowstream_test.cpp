// The row stream: a workbook whose rows went to the file as they came reads back in openpyxl as
// the same workbook built in memory and saved; a stream left unfinished or failing leaves the
// old file and nothing beside it.
#include "platform/xlsx/tests/pyrun.h"
#include "platform/xlsx/xlsx.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

using namespace xlsx;
using namespace xlsxtest;

namespace {

// Everything openpyxl tells of the first sheet, as JSON: names, dimensions, every cell's value,
// type and style, column widths and formats, merges. openpyxl undoes the workbook's escape of an
// underscore ("_x005F_") in shared strings but not in inline ones (spreadsheet programs undo it
// in both): texts are compared after that undoing.
const char* kDump = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
def side(s): return [s.style, s.color.rgb if s.color is not None else None]
cells = []
for row in ws.iter_rows():
    for c in row:
        if c.value is None and not c.has_style: continue
        value = c.value.replace("x005F_", "") if isinstance(c.value, str) else c.value
        cells.append([c.coordinate, value, c.data_type, c.number_format, c.font.b,
                      c.alignment.horizontal, c.alignment.vertical, c.alignment.wrap_text,
                      side(c.border.left), side(c.border.right), side(c.border.top), side(c.border.bottom)])
cols = sorted([k, d.min, d.max, d.width, d.customWidth, d.bestFit, d.number_format] for k, d in ws.column_dimensions.items())
print(json.dumps({"sheets": wb.sheetnames, "dims": ws.dimensions, "max": [ws.max_row, ws.max_column],
                  "cells": cells, "cols": cols, "merged": sorted(str(m) for m in ws.merged_cells.ranges)},
                 ensure_ascii=False, sort_keys=True))
)PY";

std::string dump(const std::string& path)
{
    const PyResult r = python(kDump, {path});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
}

// The table of the export: A1 "№", headers from B1, the header row centred, wrapped, framed;
// every column of the table formatted as text.
Document tableHeader(int columns, Sheet* out = nullptr)
{
    Document book = Document::create();
    Sheet sheet = book.addSheet("Закладка 1");
    sheet.setText(1, 1, "№");
    StyleChange text;
    text.numberFormat = "@";
    sheet.changeStyle(Rect{1, 1, kMaxRows, 1}, text);
    for (int c = 0; c < columns; ++c) {
        sheet.setText(1, c + 2, c == 0 ? "Имя; \"первое\"" : "H" + std::to_string(c + 1));
        sheet.changeStyle(Rect{1, c + 2, kMaxRows, c + 2}, text);
    }
    StyleChange header;
    header.hAlign = HAlign::Center;
    header.vAlign = VAlign::Center;
    header.wrap = true;
    header.borderEdges = EdgeTop | EdgeBottom | EdgeLeft | EdgeRight;
    header.borderLine = Line::Thin;
    sheet.changeStyle(Rect{1, 1, 1, columns + 1}, header);
    if (out)
        *out = sheet;
    return book;
}

std::vector<std::string> rowTexts(int r, int columns)
{
    static const char* samples[] = {"Насос №1", "a;b", "say \"hi\"", "tab\there", "two\nlines", "007", "1.50",
                                    "cr\r\nlf", " lead", "trail ", "_x000D_ literal", "<&>", "a much longer text than the header"};
    std::vector<std::string> texts{std::to_string(r)};
    for (int c = 0; c < columns; ++c)
        texts.push_back(samples[(r + c) % (sizeof samples / sizeof *samples)]);
    return texts;
}

std::size_t filesIn(const std::string& folder)
{
    std::size_t n = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                ++n;
        ::closedir(d);
    }
    return n;
}

} // namespace

TEST(RowStream, StreamedRowsReadBackAsTheSameWorkbookBuiltInMemory)
{
    // Sizes around the spool's flushes: none, one row, a few thousand rows (several segments).
    for (int rows : {0, 1, 3000}) {
        const int columns = 27;
        const std::string memoryPath = tempPath("memory-" + std::to_string(rows) + ".xlsx");
        const std::string streamPath = tempPath("stream-" + std::to_string(rows) + ".xlsx");
        {
            Sheet sheet;
            Document book = tableHeader(columns, &sheet);
            for (int r = 1; r <= rows; ++r) {
                const std::vector<std::string> texts = rowTexts(r, columns);
                for (std::size_t k = 0; k < texts.size(); ++k)
                    sheet.setText(r + 1, int(k) + 1, texts[k]);
            }
            sheet.autoFitColumns(Rect{1, 1, kMaxRows, kMaxColumns});
            book.save(memoryPath);
        }
        {
            Document book = tableHeader(columns);
            RowStream stream(book, 0, streamPath);
            EXPECT_EQ(stream.nextRow(), 2);
            for (int r = 1; r <= rows; ++r)
                stream.append(rowTexts(r, columns));
            stream.fitColumns();
            stream.finish();
        }
        const std::string memory = dump(memoryPath);
        ASSERT_FALSE(memory.empty());
        EXPECT_EQ(dump(streamPath), memory) << rows << " rows";
    }
}

TEST(RowStream, AnUnfinishedOrRefusedStreamLeavesTheOldFileAndNothingBeside)
{
    const std::string path = tempPath("kept/old.xlsx");
    const std::string folder = path.substr(0, path.find_last_of('/'));
    ::mkdir(folder.c_str(), 0700);
    writeFile(path, "the old file");
    {
        Document book = tableHeader(3);
        RowStream stream(book, 0, path);
        for (int r = 1; r <= 20000; ++r)
            stream.append(rowTexts(r, 3));
        // Destroyed without finish().
    }
    EXPECT_EQ(readFile(path), "the old file");
    EXPECT_EQ(filesIn(folder), 1u);
    {
        Document book = tableHeader(3);
        RowStream stream(book, 0, path);
        stream.append(rowTexts(1, 3));
        EXPECT_THROW(stream.append({std::string(kMaxCellText + 1, 'x')}), Error);
        EXPECT_THROW(stream.append(rowTexts(2, 3)), Error) << "closed after an error";
        EXPECT_THROW(stream.finish(), Error);
    }
    {
        Sheet sheet;
        Document book = tableHeader(3, &sheet);
        RowStream stream(book, 0, path);
        stream.append(rowTexts(1, 3));
        sheet.setText(2, 1, "a cell where the rows go");
        EXPECT_THROW(stream.finish(), Error);
    }
    EXPECT_EQ(readFile(path), "the old file");
    EXPECT_EQ(filesIn(folder), 1u);
    EXPECT_THROW(
        {
            Document book = tableHeader(1);
            RowStream stream(book, 0, tempPath("no/such/folder/x.xlsx"));
        },
        Error);
}
