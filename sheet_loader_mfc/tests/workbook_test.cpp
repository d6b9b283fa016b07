// The loader's hold on the spreadsheet automation and the cell access of its document, checked
// by what openpyxl reads from the files it leaves.
#include "sheet_loader_mfc/frame/excelapp.h"
#include "sheet_loader_mfc/model/model.h"
#include "sheet_loader_mfc/model/xldocument.h"
#include "sheet_loader_mfc/tests/python.h"

#include "platform/mfc/qcodepage.h"
#include "platform/ui/messagebox.h"
#include "tests/support/testenv.h"
#include "widgets/export/tabledocuments.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>

using sheetloader::Model;
using sheetloader::XlDocument;
// The shared controls carry a class of the same name: this is the loader's own.
using LoaderApp = sheetloader::ExcelApp;
using sheetloadertest::runPython;

namespace {

// The loader's strings carry cp1251 bytes, so the path is built in Qt from the UTF-8 test root and
// converted only at the end. native() undoes this for Python and for comparing box texts.
CString path(const char* name) { return CString(cp1251::fromQString(QString::fromStdString(testenv::root() + "/" + name))); }
QString native(const CString& p) { return cp1251::toQString(p.view()); }
CString cp(const char* utf8) { return CString(cp1251::fromQString(QString::fromUtf8(utf8))); }

// Answers every box with `answer` and counts them.
struct BoxSink {
    // The sink captures `this`, so the object must stay in place while installed. The record is
    // cleared first, and a test's count covers only boxes raised after this point.
    explicit BoxSink(int answer)
    {
        win::clearMessageBoxRecord();
        win::setMessageBoxSink([this, answer](const win::MessageBoxRequest& r) {
            boxes.push_back(r);
            return answer;
        });
    }
    // An empty sink replaces the lambda, which would otherwise keep pointing at a destroyed
    // `boxes` vector when a later test raises a box.
    ~BoxSink() { win::setMessageBoxSink({}); }
    std::vector<win::MessageBoxRequest> boxes;
};

// Prints the first sheet as JSON keyed by coordinates such as "H3". A cell with neither value nor
// fill is left out, while one that is only coloured stays in. The Python type name tells the text
// "1.10" from the number 1.1.
const char* kReadCells = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
out = {"sheets": len(wb.worksheets), "max_row": ws.max_row, "max_column": ws.max_column, "cells": {}}
for row in ws.iter_rows():
    for c in row:
        if c.value is None and c.fill.patternType is None:
            continue
        out["cells"][c.coordinate] = {"value": c.value, "type": type(c.value).__name__,
            "format": c.number_format, "fill": c.fill.patternType, "rgb": c.fill.fgColor.rgb if c.fill.patternType else None}
print(json.dumps(out))
)";

// If the script prints no valid JSON, the result is an empty object. Missing keys then read as ""
// or 0, so the checks for non-empty values fail instead of crashing.
QJsonObject readBack(const CString& file) { return QJsonDocument::fromJson(runPython(kReadCells, {native(file)})).object(); }

} // namespace

TEST(ExcelApp, SaveAsOnANewFileLeavesASavedWorkbookWithoutAsking)
{
    // Were a question raised after all, No would be the answer, so an unexpected box shows up both
    // in the count and in how saveAs goes on.
    BoxSink sink(IDNO);
    const CString file = path("new.xlsx");
    {
        // The inner scope ends the hold before Python reads the file. No save() is called, so the
        // workbook on disk must come from saveAs and the release alone.
        LoaderApp app;
        ASSERT_TRUE(app.saveAs(file));
        EXPECT_TRUE(app.hasWorkbook());
    }
    EXPECT_TRUE(sink.boxes.empty());
    const QJsonObject book = readBack(file);
    EXPECT_EQ(book["sheets"].toInt(), 1);
}

TEST(ExcelApp, SaveAsOnAnExistingFileAsksOnceAndNoHoldsNothing)
{
    const CString file = path("old.xlsx");
    {
        LoaderApp app;
        ASSERT_TRUE(app.saveAs(file));
    }
    // Installed only after the first saveAs has made the file, so the single box counted below
    // belongs to the second call.
    BoxSink no(IDNO);
    LoaderApp app;
    EXPECT_FALSE(app.saveAs(file));
    EXPECT_FALSE(app.hasWorkbook());
    ASSERT_EQ(no.boxes.size(), 1u);
    EXPECT_EQ(no.boxes[0].caption, QStringLiteral("Предупрежнение"));
    EXPECT_EQ(no.boxes[0].text, QStringLiteral("Файл %1 уже существует.\nПереписать ?").arg(native(file)));
    // The type packs buttons and icon into separate bit groups: MB_YESNO is 0x04 and MB_ICONSTOP
    // 0x10, so each mask picks out one of them and other flags do not disturb the comparison.
    EXPECT_EQ(no.boxes[0].type & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(no.boxes[0].type & MB_ICONMASK, MB_ICONSTOP);
}

TEST(ExcelApp, YesToTheQuestionOpensTheExistingWorkbookAndKeepsItsCells)
{
    const CString file = path("keep.xlsx");
    // C7 lies away from the A1 written below. Its survival shows that Yes opened the existing
    // workbook and did not replace it with a new one.
    runPython("import openpyxl,sys\nwb=openpyxl.Workbook()\nwb.active['C7']='old'\nwb.save(sys.argv[1])", {native(file)});
    BoxSink yes(IDYES);
    {
        Model* model = Model::fromBytes({});
        XlDocument doc(model);
        ASSERT_TRUE(doc.application().saveAs(file));
        // The sheet can be taken only once saveAs has given the application a workbook, and the
        // cell calls work on the sheet set here.
        doc.setWorksheet(doc.application().worksheet(0));
        doc.writeText(0, 0, cp("новое"));
        // The text was written after saveAs, so it needs this save to reach the file. The box
        // count of one below also shows that saving asks nothing further.
        doc.application().save();
        model->Release();
    }
    EXPECT_EQ(yes.boxes.size(), 1u);
    const QJsonObject cells = readBack(file)["cells"].toObject();
    EXPECT_EQ(cells["C7"].toObject()["value"].toString(), QStringLiteral("old"));
    EXPECT_EQ(cells["A1"].toObject()["value"].toString(), QStringLiteral("новое"));
}

TEST(ExcelApp, WithoutTheApplicationNothingIsHeldAndTheBoxSaysSo)
{
    BoxSink sink(IDOK);
    qputenv("ULVO_EXCEL_ABSENT", "1");
    LoaderApp app;
    EXPECT_FALSE(app.createApplication());
    EXPECT_FALSE(app.open(path("none.xlsx")));
    // The environment belongs to the whole process, so a variable left set would reach later
    // tests. The checks above are EXPECT, not ASSERT, so a failure there still gets to this line.
    qunsetenv("ULVO_EXCEL_ABSENT");
    ASSERT_FALSE(sink.boxes.empty());
    EXPECT_EQ(sink.boxes[0].text, QStringLiteral("MS Excel не установлен !"));
}

TEST(ExcelApp, ASecondHoldAttachesToTheRunningApplication)
{
    LoaderApp first;
    ASSERT_TRUE(first.createApplication());
    LoaderApp second;
    ASSERT_TRUE(second.createApplication());
    const CString file = path("shared.xlsx");
    // The save goes through the second hold while the first is still alive. Looking the
    // application up by this file must then give the same one as the active application.
    ASSERT_TRUE(second.saveAs(file));
    EXPECT_EQ(excelauto::Application::running(native(file)), excelauto::Application::active());
}

TEST(ExcelApp, AnXlsWorkbookIsRefusedWithTheErrorNamingXlsx)
{
    BoxSink sink(IDOK);
    LoaderApp app;
    EXPECT_FALSE(app.saveAs(path("old.xls")));
    EXPECT_FALSE(app.hasWorkbook());
    ASSERT_FALSE(sink.boxes.empty());
    // The file name "old.xls" does not contain ".xlsx", so a message that merely quotes the path
    // cannot satisfy this check.
    EXPECT_TRUE(sink.boxes.back().text.contains(QStringLiteral(".xlsx"))) << sink.boxes.back().text.toStdString();
}

TEST(ExcelApp, WorksheetCountGrowsOnlyUpToTheCountAsked)
{
    LoaderApp app;
    ASSERT_TRUE(app.saveAs(path("sheets.xlsx")));
    app.ensureWorksheetCount(1);
    EXPECT_EQ(app.workbook()->worksheetCount(), 1);
    app.ensureWorksheetCount(3);
    EXPECT_EQ(app.workbook()->worksheetCount(), 3);
    // Asking for fewer sheets than exist removes none: the count stays at 3.
    app.ensureWorksheetCount(2);
    EXPECT_EQ(app.workbook()->worksheetCount(), 3);
    EXPECT_TRUE(app.worksheet(0).has_value());
    // With three sheets the valid indexes are 0 to 2. The sink catches boxes from the bad index;
    // the test does not count them.
    BoxSink sink(IDOK);
    EXPECT_FALSE(app.worksheet(5).has_value());
}

TEST(XlDocument, CellsReadBackByOpenpyxlAsTheLoaderWroteThem)
{
    const CString file = path("cells.xlsx");
    {
        XlDocument doc(nullptr);
        ASSERT_TRUE(doc.application().saveAs(file));
        doc.setWorksheet(doc.application().worksheet(0));
        // CellAddress takes a zero-based column, then row, so (7, 2) is H3. As a number "1.10"
        // would lose its last zero, hence the checks for type str and text format "@".
        CGID_Par par;
        par = "1.10";
        doc.writeParameterId(par, CellAddress(7, 2));
        CGID_Input input;
        input = "1.2.3";
        doc.writeInputId(input, CellAddress(6, 2));
        // The colour has red in the lowest byte: 65535 is 0x00FFFF, full red and green without
        // blue. openpyxl shows it as alpha, red, green, blue: FFFFFF00.
        doc.markCell(CellAddress(8, 2), 65535);
        // Widened to a double, 0.1f becomes 0.10000000149011612, which would not equal the 0.1
        // expected below.
        doc.writeCell(CellAddress(12, 2), excelauto::Value::ofFloat(0.1f));
        doc.writeCell(CellAddress(13, 2), excelauto::Value::ofFloat(123.456f));
        doc.writeCell(CellAddress(11, 2), excelauto::Value::ofNumber(static_cast<double>(std::int32_t(3))));
        doc.application().save();
    }
    const QJsonObject cells = readBack(file)["cells"].toObject();
    EXPECT_EQ(cells["H3"].toObject()["value"].toString(), QStringLiteral("1.10"));
    EXPECT_EQ(cells["H3"].toObject()["type"].toString(), QStringLiteral("str"));
    EXPECT_EQ(cells["H3"].toObject()["format"].toString(), QStringLiteral("@"));
    EXPECT_EQ(cells["G3"].toObject()["value"].toString(), QStringLiteral("Вход 1.2.3"));
    EXPECT_EQ(cells["I3"].toObject()["fill"].toString(), QStringLiteral("solid"));
    EXPECT_EQ(cells["I3"].toObject()["rgb"].toString(), QStringLiteral("FFFFFF00"));
    // The 4-byte floats are stored as their shortest texts, not as their widened doubles.
    EXPECT_EQ(cells["M3"].toObject()["value"].toDouble(), 0.1);
    EXPECT_EQ(cells["N3"].toObject()["value"].toDouble(), 123.456);
    // toInt gives 0 for a number with a fraction, so this also checks that the value came back
    // whole.
    EXPECT_EQ(cells["L3"].toObject()["value"].toInt(), 3);
}

TEST(XlDocument, LastUsedCellIsOpenpyxlsMaxRowAndColumn)
{
    // Each script fills `ws` before the save. The styled case has only a fill in F12, which must
    // still extend the used range to row 12, column 6.
    struct Case {
        const char* name;
        const char* script;
    } cases[] = {
        {"values.xlsx", "ws['B2']=1\nws['D9']='x'"},
        {"styled.xlsx", "ws['A1']='a'\nfrom openpyxl.styles import PatternFill\nws['F12'].fill=PatternFill('solid',fgColor='FF0000')"},
        {"empty.xlsx", "pass"},
        {"oneCell.xlsx", "ws['A1']='only'"},
    };
    for (const Case& c : cases) {
        const CString file = path(c.name);
        const std::string script = std::string("import openpyxl,sys\nwb=openpyxl.Workbook()\nws=wb.active\n") + c.script +
                                   "\nwb.save(sys.argv[1])\nws=openpyxl.load_workbook(sys.argv[1]).active\nprint(ws.max_row, ws.max_column)";
        // Python reloads the saved file before printing, so both sides judge the same stored
        // content. For D9 it prints "9 4", which splits into row and column.
        const QList<QByteArray> expected = runPython(script.c_str(), {native(file)}).trimmed().split(' ');
        ASSERT_EQ(expected.size(), 2) << c.name;
        XlDocument doc(nullptr);
        ASSERT_TRUE(doc.application().open(file)) << c.name;
        doc.setWorksheet(doc.application().worksheet(0));
        // These results are one-based, unlike the zero-based cell addresses: D9 gives row 9,
        // though its row index is 8.
        EXPECT_EQ(doc.lastUsedRow(), expected[0].toInt()) << c.name;
        EXPECT_EQ(doc.lastUsedColumn(), expected[1].toInt()) << c.name;
    }
}

TEST(XlDocument, AStoredDimensionOfTheWholeSheetIsNotBelieved)
{
    // openpyxl writes a true dimension when saving, so the script copies the archive entry by
    // entry and swaps the attribute in the sheet's XML.
    const CString file = path("dimension.xlsx");
    // A sheet whose dimension claims A1:XFD1048576 while it holds two cells.
    runPython(R"(
import openpyxl, sys, zipfile, re
wb = openpyxl.Workbook(); ws = wb.active; ws['A1'] = 'key'; ws['C3'] = 5; wb.save(sys.argv[1] + '.tmp')
zin = zipfile.ZipFile(sys.argv[1] + '.tmp'); zout = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
for item in zin.infolist():
    data = zin.read(item.filename)
    if item.filename == 'xl/worksheets/sheet1.xml':
        data = re.sub(rb'<dimension ref="[^"]*"', b'<dimension ref="A1:XFD1048576"', data)
    zout.writestr(item, data)
zout.close()
)", {native(file)});
    XlDocument doc(nullptr);
    ASSERT_TRUE(doc.application().open(file));
    doc.setWorksheet(doc.application().worksheet(0));
    // C3 is the farthest filled cell. Trusting the stored dimension would give 1048576 rows and
    // 16384 columns.
    EXPECT_EQ(doc.lastUsedRow(), 3);
    EXPECT_EQ(doc.lastUsedColumn(), 3);
}

TEST(XlDocument, NumbersWordsAndBordersConvertAsTheAutomationDoes)
{
    const CString file = path("convert.xlsx");
    runPython(R"(
import openpyxl, sys
wb = openpyxl.Workbook(); ws = wb.active
ws['A1'] = 12.5; ws['B1'] = '12.5'; ws['C1'] = '12,5'; ws['D1'] = 'слово'; ws['E1'] = 2.5; ws['F1'] = 3.5
ws['G1'] = ' 7 '; ws['H1'] = 1e300; ws['I1'] = True
wb.save(sys.argv[1])
)", {native(file)});
    XlDocument doc(nullptr);
    ASSERT_TRUE(doc.application().open(file));
    doc.setWorksheet(doc.application().worksheet(0));
    EXPECT_EQ(doc.readNumber(0, 0), 12.5f);
    // B1 holds text, not a number, and still converts. Arguments are column then row, both from
    // zero.
    EXPECT_EQ(doc.readNumber(1, 0), 12.5f);
    EXPECT_EQ(doc.readNumber(9, 0), 0.0f); // an empty cell
    EXPECT_EQ(doc.readText(0, 0), CString("12.5"));
    EXPECT_TRUE(doc.readText(9, 0).IsEmpty());
    EXPECT_EQ(doc.readInteger(4, 0), 2); // half to even
    EXPECT_EQ(doc.readInteger(5, 0), 4);
    EXPECT_EQ(doc.readInteger(6, 0), 7);
    EXPECT_EQ(doc.readNumber(8, 0), -1.0f); // true as the automation gives it
    try {
        doc.readNumber(3, 0);
        ADD_FAILURE() << "a word read as a number";
    } catch (const excelauto::Error& e) {
        EXPECT_EQ(e.code(), excelauto::E_TYPE_MISMATCH);
    }
    try {
        // 1e300 fits a double but lies far above the largest 4-byte float, about 3.4e38, so the
        // conversion must throw instead of returning infinity.
        doc.readNumber(7, 0);
        ADD_FAILURE() << "1e300 read as a 4-byte float";
    } catch (const excelauto::Error& e) {
        EXPECT_EQ(e.code(), excelauto::E_OVERFLOW);
    }
    // Borders: both decimal separators are taken.
    float v = 0;
    EXPECT_TRUE(doc.readBorder(0, 0, v));
    EXPECT_EQ(v, 12.5f);
    // Reset before the next call, so the 12.5 left by the previous one cannot pass for a fresh
    // result.
    v = 0;
    EXPECT_TRUE(doc.readBorder(1, 0, v));
    EXPECT_EQ(v, 12.5f);
    v = 0;
    EXPECT_TRUE(doc.readBorder(2, 0, v));
    EXPECT_EQ(v, 12.5f);
    EXPECT_TRUE(doc.readBorder(6, 0, v));
    EXPECT_EQ(v, 7.0f);
    // Where readNumber throws on a word, readBorder returns false.
    EXPECT_FALSE(doc.readBorder(3, 0, v));
    // An empty cell is no border at all, though readNumber gives 0 for it, so a caller must test
    // the result before using `v`.
    EXPECT_FALSE(doc.readBorder(9, 0, v));
}

TEST(XlDocument, TheColumnMapKeepsTheFirstColumnOfAKey)
{
    XlDocument doc(nullptr);
    doc.mapColumn("Name", 4);
    // The second call repeats the key with another number and must not displace the first pair.
    // The number 5 was never mapped, so it yields -1.
    doc.mapColumn("Name", 9);
    EXPECT_EQ(doc.columnOf(4), 4);
    EXPECT_EQ(doc.columnOf(5), -1);
}
