// The workbook wrapper as its callers use it (the table export and the workbook loader), with
// openpyxl as the independent reader.
#include "platform/mfc/codepage.h"
#include "platform/xlsx/tests/pyrun.h"
#include "xlsx_bridge/xlsxbridge.h"
#include "platform/xlsx/xlsx.h"

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using xlsxtest::python;
using xlsxtest::tempPath;

namespace {

std::string cp(const char* utf8) { return cp1251::fromUtf8(utf8); }
std::string utf(const std::string& ansi) { return cp1251::toUtf8(ansi); }

std::string runOk(const std::string& script, const std::vector<std::string>& args = {})
{
    const xlsxtest::PyResult r = python(script, args);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
}

using R = ExcelRangeWrapper;

} // namespace

// The table export's workbook: one sheet "Закладка 1", "№" in A1, text format, a centred,
// wrapped, thin-bordered header, widths fitted; 27 columns end in AB1.
TEST(XlsxBridge, TableExportLayoutAsOpenpyxlReadsIt)
{
    const std::string path = tempPath("export.xlsx");
    {
        ExcelPackageWrapper package(path);
        auto sheets = package.Workbook()->Worksheets();
        ASSERT_EQ(sheets->Count(), 0);
        sheets->Add(cp("Закладка 1").c_str());
        auto sheet = sheets->Item(1);
        sheet->cells("A1")->setValue(std::string("\xB9"));
        sheet->cells("A:A")->setNumberFormat("@");
        for (int k = 0; k < 27; ++k) {
            const std::string letters = xlsx::columnName(k + 2);
            sheet->cells(letters + "1")->setValue(cp("Заголовок ") + std::to_string(k));
            sheet->cells(letters + ":" + letters)->setNumberFormat("@");
        }
        auto header = sheet->cells("A1:AB1");
        header->setHorizontalAlignment(R::HorizontalCenter);
        header->setVerticalAlignment(R::VerticalCenter);
        header->setWrapText(true);
        header->setBorderStyle(15, R::BorderThin);
        sheet->cells("A2")->setValue(std::string("1"));
        sheet->cells("B2")->setValue(std::string("007"));
        sheet->cells("AB2")->setValue(std::string("2.50"));
        sheet->cells()->autoFitColumns();
        package.Save();
    }
    EXPECT_EQ(runOk(R"PY(
import sys, openpyxl, zipfile
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
print(wb.sheetnames, ws["A1"].value, ws["AB1"].value, ws.max_column, ws.max_row)
a = ws["A1"]
print(a.alignment.horizontal, a.alignment.vertical, a.alignment.wrap_text, a.border.top.style, a.border.bottom.style, a.border.left.style, a.border.right.style)
print(ws["B2"].value, ws["B2"].data_type, ws["B2"].number_format, ws["AB2"].value, ws.column_dimensions["B"].number_format)
print(ws.column_dimensions["B"].width > 8, ws.column_dimensions["AB"].width > 8)
styles = zipfile.ZipFile(sys.argv[1]).read("xl/styles.xml").decode()
print('numFmtId="49"' in styles, 'formatCode="@"' in styles)
)PY",
                    {path}),
              "['Закладка 1'] № Заголовок 26 28 2\ncenter center True thin thin thin thin\n"
              "007 s @ 2.50 @\nTrue True\nTrue False\n");
}

TEST(XlsxBridge, EdgeCasesOfTheInterface)
{
    const std::string path = tempPath("edges.xlsx");
    ExcelPackageWrapper package(path);
    auto sheets = package.Workbook()->Worksheets();
    auto sheet = sheets->Add("S");
    // An empty sheet.
    EXPECT_EQ(sheet->lastRow(), -1);
    EXPECT_EQ(sheet->lastColumn(), -1);
    sheet->showRows(true);
    EXPECT_EQ(sheet->addressAutoFilter(), "");
    EXPECT_EQ(sheet->cells(1, 1)->value(), "");
    // Red in the low byte; a missing pattern becomes solid, another pattern is kept.
    sheet->cells("A1")->setBackgroundColor(0x0000FFul);
    EXPECT_EQ(sheet->cells("A1")->backgroundStyle(), R::FillSolid);
    sheet->cells("B1")->setBackgroundStyle(R::FillDarkGrid);
    sheet->cells("B1")->setBackgroundColor(0, 0, 255);
    EXPECT_EQ(sheet->cells("B1")->backgroundStyle(), R::FillDarkGrid);
    sheet->cells("C1")->setBackgroundColor(1, 2, 3);
    sheet->cells("C1")->setBackgroundStyle(R::FillNone);
    EXPECT_EQ(sheet->cells("C1")->backgroundStyle(), R::FillNone);
    EXPECT_THROW(sheet->cells("A1")->setBackgroundColor(256, 0, 0), xlsx::Error);
    // Borders: all four, then only top and left thick.
    sheet->cells("H3")->setBorderStyle(15, R::BorderThin);
    sheet->cells("H3")->setBorderStyle(5, R::BorderThick);
    // Comments replace and vanish.
    sheet->cells("E5")->addComments(cp("первый"), "a");
    sheet->cells("E5")->addComments(cp("второй"), "b");
    sheet->cells("F6")->removeComments();
    // Values, with "=" kept as text and the substitute character for what the code page lacks.
    sheet->cells("A2")->setValue(2.5);
    sheet->cells("A3")->setValue(7);
    sheet->cells("A4")->setValue(std::string("=A2"));
    sheet->cells("A5:B6")->setValue(std::string("x"));
    EXPECT_EQ(sheet->cells("A2")->value(), "2.5");
    EXPECT_EQ(sheet->cells("A3")->value(), "7");
    EXPECT_EQ(sheet->cells("A4")->value(), "=A2");
    EXPECT_EQ(sheet->cells("B6")->value(), "x");
    EXPECT_EQ(sheet->cells("$B$6")->address(), "B6");
    EXPECT_EQ(sheet->cells(2, 1, 4, 3)->address(), "A2:C4");
    // Hidden columns 2 and 5 of a used area ending in column 5 become visible; 6 is untouched.
    sheet->cells("E1")->setValue(1);
    sheet->showColumns(false);
    sheet->showColumns(true);
    sheet->deleteRow(4, 1, true);
    EXPECT_EQ(sheet->cells("A4")->value(), "x") << "row 5 became row 4";
    sheet->cells("G1")->setValue(std::string("g"));
    sheet->deleteColumn(3, 2);
    EXPECT_EQ(sheet->cells("E1")->value(), "g") << "columns 3 and 4 went";
    sheet->cells("A1:C3")->setAutoFilter(true);
    EXPECT_EQ(sheet->addressAutoFilter(), "A1:C3");
    EXPECT_TRUE(sheet->cells("B2")->autoFilter());
    EXPECT_FALSE(sheet->cells("D2")->autoFilter());
    sheet->activate();
    EXPECT_THROW(sheet->cells("A0"), xlsx::Error);
    EXPECT_THROW(sheet->cells("nonsense"), xlsx::Error);
    EXPECT_THROW(sheet->cells(0, 1), xlsx::Error);
    EXPECT_THROW(sheets->Item(5), xlsx::Error);
    EXPECT_THROW(sheets->Item("none"), xlsx::Error);
    EXPECT_THROW(sheets->Add("s"), xlsx::Error) << "names are unique without case";
    package.Save();
    EXPECT_EQ(runOk(R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ws["A1"].fill.fill_type, ws["A1"].fill.fgColor.rgb, ws["B1"].fill.fill_type, ws["B1"].fill.fgColor.rgb)
b = ws["F3"].border  # H3 after columns C and D went
print(b.top.style, b.left.style, b.bottom.style, b.right.style)
print(ws["C4"].comment.text, ws["C4"].comment.author)  # E5 after row 4 and columns C, D went
print(ws["A2"].value, ws["A3"].value, ws["A4"].value, ws["A4"].data_type, ws.auto_filter.ref)
)PY",
                    {path}),
              "solid FFFF0000 darkGrid FF0000FF\nthick thick thin thin\nвторой b\n2.5 7 x s A1:C3\n");
}

TEST(XlsxBridge, TheLoaderServicesOnAWorkbookOpenpyxlWrote)
{
    const std::string path = tempPath("tags.xlsx");
    runOk(R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Теги"
ws.append(["PlcDB", "Name1", "Value0"])
ws.append([1, "Насос м³", 2.5])
ws.append([2, "Клапан", None])
ws.column_dimensions["B"].hidden = True
ws.column_dimensions["C"].hidden = True
ws.auto_filter.ref = "A1:C3"
wb.create_sheet("System")["A1"] = "ID"
wb.save(sys.argv[1])
)PY",
          {path});
    {
        ExcelPackageWrapper package(path);
        auto sheets = package.Workbook()->Worksheets();
        ASSERT_EQ(sheets->Count(), 2);
        auto sheet = sheets->Item(1);
        EXPECT_EQ(sheet->lastRow(), 3);
        EXPECT_EQ(sheet->lastColumn(), 3);
        EXPECT_EQ(sheet->addressAutoFilter(), "A1:C3");
        EXPECT_EQ(sheet->cells(2, 2)->value(), cp("Насос м?")) << "the substitute character";
        EXPECT_EQ(sheet->cells("5:5")->address(), "5:5");
        EXPECT_EQ(sheet->cells("B:B")->address(), "B:B");
        sheet->showColumns(true);
        sheet->insertColumn(1, 1);
        sheet->cells(2, 1)->addComments(cp("Ошибка"), "loader");
        sheet->cells(2, 1)->setBackgroundColor(255, 0, 0);
        sheet->cells(2, 1)->setFoldFont(true);
        EXPECT_EQ(sheets->Item(cp("теги").c_str())->lastColumn(), 4);
        package.Save();
    }
    EXPECT_EQ(runOk(R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Теги"]
print([c.value for c in ws[2]], ws.column_dimensions["C"].hidden, ws.column_dimensions["D"].hidden)
print(ws["A2"].comment.text, ws["A2"].font.b, ws.auto_filter.ref, wb["System"]["A1"].value)
)PY",
                    {path}),
              "[None, 1, 'Насос м³', 2.5] False False\nОшибка True B1:D3 ID\n")
        << "cells the caller never wrote keep their full text";
}

TEST(XlsxBridge, TheConstructorRefusesWhatIsNoWorkbook)
{
    const std::string empty = tempPath("empty.xlsx");
    xlsxtest::writeFile(empty, "");
    EXPECT_THROW(ExcelPackageWrapper{empty}, xlsx::Error);
    const std::string junk = tempPath("junk.xlsx");
    xlsxtest::writeFile(junk, "PK\x03\x04 damaged");
    EXPECT_THROW(ExcelPackageWrapper{junk}, xlsx::Error);
    EXPECT_EQ(xlsxtest::readFile(junk), std::string("PK\x03\x04 damaged")) << "never replaced by an empty package";
    const std::string dir = tempPath("folder.xlsx");
    ::mkdir(dir.c_str(), 0700);
    EXPECT_THROW(ExcelPackageWrapper{dir}, xlsx::Error);
    const std::string fifo = tempPath("fifo.xlsx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(ExcelPackageWrapper{fifo}, xlsx::Error) << "refused without blocking on the reader";
    // A catch by the exception's type works across libraries.
    try {
        ExcelPackageWrapper p(empty);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(dynamic_cast<const xlsx::Error*>(&e), nullptr);
    }
}

TEST(XlsxBridge, SavingKeepsTheModeAndAFailedSaveLeavesTheOldFile)
{
    const std::string path = tempPath("mode.xlsx");
    {
        ExcelPackageWrapper p(path);
        p.Workbook()->Worksheets()->Add("A")->cells("A1")->setValue(1);
        p.Save();
    }
    ::chmod(path.c_str(), 0640);
    const std::string before = xlsxtest::readFile(path);
    {
        ExcelPackageWrapper p(path);
        p.Workbook()->Worksheets()->Item(1)->cells("A1")->setValue(2);
        // Destroyed without Save: the file is as it was.
    }
    EXPECT_EQ(xlsxtest::readFile(path), before);
    {
        ExcelPackageWrapper p(path);
        p.Workbook()->Worksheets()->Item(1)->cells("A1")->setValue(3);
        p.Save();
    }
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    if (::geteuid() != 0) {
        const std::string dir = tempPath("locked");
        ::mkdir(dir.c_str(), 0700);
        const std::string inside = dir + "/w.xlsx";
        ::rename(path.c_str(), inside.c_str());
        const std::string kept = xlsxtest::readFile(inside);
        ExcelPackageWrapper p(inside);
        ::chmod(dir.c_str(), 0500);
        EXPECT_THROW(p.Save(), xlsx::Error);
        ::chmod(dir.c_str(), 0700);
        EXPECT_EQ(xlsxtest::readFile(inside), kept);
    }
}

TEST(XlsxBridge, AChildUsedAfterItsPackageIsGoneThrows)
{
    std::shared_ptr<ExcelWorksheetWrapper> sheet;
    std::shared_ptr<ExcelRangeWrapper> range;
    std::shared_ptr<ExcelWorksheetsWrapper> sheets;
    {
        ExcelPackageWrapper p(tempPath("gone.xlsx"));
        sheets = p.Workbook()->Worksheets();
        sheet = sheets->Add("S");
        range = sheet->cells("A1");
        range->setValue(1);
    }
    EXPECT_THROW(range->value(), xlsx::Error);
    EXPECT_THROW(sheet->lastRow(), xlsx::Error);
    EXPECT_THROW(sheets->Count(), xlsx::Error);
}

TEST(XlsxBridge, ValueUsesTheProcessLocaleAndFifteenDigits)
{
    ExcelPackageWrapper p(tempPath("locale.xlsx"));
    auto sheet = p.Workbook()->Worksheets()->Add("S");
    sheet->cells("A1")->setValue(2.5);
    sheet->cells("A2")->setValue(0.1 + 0.2);
    sheet->cells("A3")->setValue(1e20);
    const char* lcAll = std::getenv("LC_ALL");
    const bool russian = lcAll && std::string(lcAll).rfind("ru_RU", 0) == 0;
    EXPECT_EQ(sheet->cells("A1")->value(), russian ? "2,5" : "2.5");
    EXPECT_EQ(sheet->cells("A2")->value(), russian ? "0,3" : "0.3");
    EXPECT_EQ(sheet->cells("A3")->value(), "1E+20");
}

TEST(XlsxBridge, ASaveKilledAtRandomLeavesTheOldOrTheNewWorkbook)
{
    const std::string path = tempPath("killed.xlsx");
    {
        ExcelPackageWrapper p(path);
        p.Workbook()->Worksheets()->Add("S")->cells("A1")->setValue(std::string("old"));
        p.Save();
    }
    std::mt19937 random(12345);
    for (int round = 0; round < 30; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child saves a large workbook over the file again and again.
            try {
                ExcelPackageWrapper p(path);
                auto sheet = p.Workbook()->Worksheets()->Item(1);
                for (int r = 1; r <= 20000; ++r)
                    sheet->cells(r, 2)->setValue(r);
                for (;;) {
                    sheet->cells("A1")->setValue(std::string("new"));
                    p.Save();
                }
            } catch (...) {
            }
            ::_exit(1);
        }
        ::usleep(useconds_t(50000 + random() % 400000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Whole: every part of the package reads back with its checksum; then its A1 says which
        // save it is (read-only openpyxl, which does not build the 20000 cells it need not look at).
        const std::string value = runOk("import sys,zipfile,openpyxl\n"
                                        "bad=zipfile.ZipFile(sys.argv[1]).testzip()\n"
                                        "print('torn part %s' % bad if bad else openpyxl.load_workbook(sys.argv[1], read_only=True).active['A1'].value)\n",
                                        {path});
        EXPECT_TRUE(value == "old\n" || value == "new\n") << "round " << round << ": " << value;
    }
}

TEST(XlsxBridge, AnXlsWorkbookIsSavedOnlyAsXlsx)
{
    const std::string xls = tempPath("book.xls");
    runOk("import sys,xlwt\nwb=xlwt.Workbook(encoding='utf-8')\nwb.add_sheet('Лист').write(0,0,'значение')\nwb.save(sys.argv[1])\n", {xls});
    ExcelPackageWrapper p(xls);
    auto sheet = p.Workbook()->Worksheets()->Item(1);
    EXPECT_EQ(utf(sheet->cells("A1")->value()), "значение");
    EXPECT_THROW(p.Save(), xlsx::Error);
    const std::string out = tempPath("book.xlsx");
    p.SaveAs(out);
    EXPECT_EQ(runOk("import sys,openpyxl\nprint(openpyxl.load_workbook(sys.argv[1])['Лист']['A1'].value)\n", {out}), "значение\n");
}

// The export's streaming save: rows in Windows-1251 after the header, each cell a text with its
// column's format, the columns fitted to them, the mode of a replaced file kept; a row source that
// throws leaves the old file whole and nothing beside it.
TEST(XlsxBridge, AStreamingSaveWritesTheRowsAndAFailingRowSourceLeavesTheOldFile)
{
    const std::string folder = tempPath("streaming");
    ::mkdir(folder.c_str(), 0700);
    const std::string path = folder + "/rows.xlsx";
    xlsxtest::writeFile(path, "the old file");
    ::chmod(path.c_str(), 0640);
    auto header = [](ExcelPackageWrapper& package) {
        auto sheet = package.Workbook()->Worksheets()->Add(cp("Закладка 1").c_str());
        sheet->cells("A1")->setValue(std::string("\xB9"));
        sheet->cells("A:A")->setNumberFormat("@");
        sheet->cells("B1")->setValue(cp("Имя"));
        sheet->cells("B:B")->setNumberFormat("@");
    };
    {
        ExcelPackageWrapper package(folder + "/missing.xlsx");
        header(package);
        int row = 0;
        EXPECT_THROW(package.SaveAsStreaming(path, 1,
                                             [&](std::vector<std::string>& texts) {
                                                 if (++row > 500)
                                                     throw std::runtime_error("the table changed");
                                                 texts = {std::to_string(row), cp("Насос")};
                                                 return true;
                                             },
                                             true),
                     std::runtime_error);
    }
    EXPECT_EQ(xlsxtest::readFile(path), "the old file");
    {
        ExcelPackageWrapper package(folder + "/missing.xlsx");
        header(package);
        int row = 0;
        package.SaveAsStreaming(path, 1,
                                [&](std::vector<std::string>& texts) {
                                    EXPECT_TRUE(texts.empty());
                                    if (++row > 3)
                                        return false;
                                    texts = {std::to_string(row), cp("Насос №") + std::string(std::size_t(row * 10), 'x')};
                                    return true;
                                },
                                true);
    }
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    const std::string out = runOk("import openpyxl,sys\n"
                                  "ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                  "print(ws.title, ws.dimensions, ws['A4'].value, ws['B4'].value, ws['B4'].data_type,\n"
                                  "      ws['B4'].number_format, ws.column_dimensions['B'].width)\n",
                                  {path});
    EXPECT_EQ(out, "Закладка 1 A1:B4 3 Насос №" + std::string(30, 'x') + " s @ 38.7\n");
    // Neither the package's own name nor a spool or temporary file is left beside it.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 1u);
}
