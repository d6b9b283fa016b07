// The xlsx engine against an independent peer: openpyxl writes and we read, we write and
// openpyxl (and xlsx2csv) read, cell by cell.
#include "platform/xlsx/tests/pyrun.h"
#include "platform/xlsx/xlsx.h"
#include "tests/support/sanitizer.h"

#include <gmock/gmock.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace xlsx;
using xlsxtest::python;
using xlsxtest::tempPath;

namespace {

// Checks the xlsx engine from outside by round trips. Python scripts run through runOk write or
// inspect workbooks, while the C++ side opens, edits and saves them through Document and its Sheet
// handles and compares cells or printed text. Files under tempPath carry the data across, so a
// script that makes a file must run before the open that reads it. The heaviest files go to a
// second process, where a memory cap and an exit status can be observed. Sheets count from 0, rows
// and columns from 1; a Rect is top row, left column, bottom row, right column.
const Rect kAll{1, 1, kMaxRows, kMaxColumns};

// A failed script is recorded with its error text, yet the test goes on with whatever was printed:
// this function returns a value, so gtest's fatal ASSERT macros cannot be used here. Callers that
// compare the output then fail a second time, which is harmless.
std::string runOk(const std::string& script, const std::vector<std::string>& args = {})
{
    const xlsxtest::PyResult r = python(script, args);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
}

} // namespace

// One cell or sheet feature per assertion, so a failure names what was misread. The Cyrillic
// title, text, comment and author also show that UTF-8 passes through unchanged.
TEST(XlsxEngine, ReadsWhatOpenpyxlWritesCellByCell)
{
    const std::string path = tempPath("openpyxl.xlsx");
    runOk(R"PY(
import sys, datetime, openpyxl
from openpyxl.styles import Font, PatternFill
from openpyxl.comments import Comment
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Данные"
ws["A1"] = 2.5
ws["B1"] = "Кириллица"
ws["C1"] = True
ws["D1"] = "#N/A"
ws["D1"].data_type = "e"
ws["E1"] = datetime.datetime(2021, 3, 4, 5, 6, 7)
ws["F1"] = "=SUM(A1:A3)"
ws["G1"] = -1e-300
ws["A2"].font = Font(bold=True, color="FFFF0000")
ws["A2"] = 7
ws["B2"].fill = PatternFill("solid", fgColor="FF00FF00")
ws.merge_cells("A5:C6")
ws["B3"].comment = Comment("примечание", "автор")
ws.row_dimensions[4].hidden = True
ws.column_dimensions["H"].hidden = True
ws.freeze_panes = "B2"
ws.auto_filter.ref = "A1:G3"
ws2 = wb.create_sheet("Second")
ws2["B2"] = "x"
wb.save(sys.argv[1])
)PY",
          {path});
    Document d = Document::open(path);
    // Fatal on purpose: the lines below take sheet 0 and sheet 1, which mean nothing if the count
    // is wrong.
    ASSERT_EQ(d.sheetCount(), 2);
    Sheet s = d.sheet(0);
    EXPECT_EQ(s.name(), "Данные");
    EXPECT_EQ(s.value(1, 1).type, CellType::Number);
    // Exact comparison is intended. 2.5 has an exact binary form, and the -1e-300 of G1 further
    // down must come back as the very same double, which a reader that rounds or goes through
    // float would miss.
    EXPECT_EQ(s.value(1, 1).number, 2.5);
    EXPECT_EQ(s.value(1, 2).text, "Кириллица");
    EXPECT_EQ(s.value(1, 3).type, CellType::Bool);
    // A boolean has no member of its own in CellValue: TRUE is the number 1 together with the type
    // Bool. Error cells likewise keep their code in the text member.
    EXPECT_EQ(s.value(1, 3).number, 1);
    EXPECT_EQ(s.value(1, 4).type, CellType::Error);
    EXPECT_EQ(s.value(1, 4).text, "#N/A");
    // Here a date is a plain number whose cell format marks it as a date. 05:06:07 is 18367 of
    // 86400 seconds, so the serial is about 44259.21258; the fraction is not exact in binary, and
    // the conversion must still land on the whole second.
    const CellValue date = s.value(1, 5);
    EXPECT_TRUE(date.isDateFormat);
    EXPECT_EQ(isoFromSerial(date.number, false), "2021-03-04T05:06:07");
    const CellValue f = s.value(1, 6);
    EXPECT_TRUE(f.isFormula);
    // The engine holds formulas without the leading equals sign that openpyxl was given.
    EXPECT_EQ(f.formula, "SUM(A1:A3)");
    EXPECT_EQ(f.type, CellType::Empty) << "no cached value, and none is made up";
    EXPECT_EQ(s.value(1, 7).number, -1e-300);
    EXPECT_TRUE(s.style(2, 1).bold);
    // Colours are compared as 0xAARRGGBB, so the leading FF is the alpha byte and red is FFFF0000.
    EXPECT_EQ(s.style(2, 1).fontColor.argb, 0xFFFF0000u);
    EXPECT_EQ(s.style(2, 2).pattern, Pattern::Solid);
    EXPECT_EQ(s.style(2, 2).fillColor.argb, 0xFF00FF00u);
    ASSERT_EQ(s.merges().size(), 1u);
    // A5:C6 becomes rows 5 to 6 and columns 1 to 3. The size is asserted first because indexing an
    // empty list would be undefined behaviour.
    EXPECT_EQ(s.merges()[0], (Rect{5, 1, 6, 3}));
    // The result is tested before it is dereferenced; a cell without a comment gives an empty
    // result rather than a blank comment.
    ASSERT_TRUE(s.comment(3, 2));
    EXPECT_EQ(s.comment(3, 2)->text, "примечание");
    EXPECT_EQ(s.comment(3, 2)->author, "автор");
    EXPECT_TRUE(s.rowHidden(4));
    EXPECT_FALSE(s.rowHidden(3));
    EXPECT_TRUE(s.columnHidden(8));
    // The pane is told as counts of frozen rows and columns, not as a cell: freezing at B2 keeps
    // one row above and one column to the left.
    EXPECT_EQ(s.frozen(), std::make_pair(1, 1));
    ASSERT_TRUE(s.autoFilter());
    EXPECT_EQ(*s.autoFilter(), (Rect{1, 1, 3, 7}));
    EXPECT_EQ(d.sheet(1).value(2, 2).text, "x");
}

// The same cell content means different days in the two date systems, so the first file sets the
// 1904 epoch. The second stores its date as ISO text instead of a serial and must keep it that
// way.
TEST(XlsxEngine, ReadsDatesOfBothSystemsAndIsoDateCells)
{
    const std::string path = tempPath("dates.xlsx");
    runOk(R"PY(
import sys, datetime, openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904
wb = openpyxl.Workbook()
wb.epoch = CALENDAR_MAC_1904
ws = wb.active
ws["A1"] = datetime.datetime(2000, 1, 2, 3, 4, 5)
wb.save(sys.argv[1])
wb = openpyxl.Workbook(iso_dates=True)
ws = wb.active
ws["A1"] = datetime.datetime(1999, 12, 31, 23, 59, 58)
wb.save(sys.argv[2])
)PY",
          {path, path + "2"});
    Document mac = Document::open(path);
    EXPECT_TRUE(mac.date1904());
    // The workbook's date system has to be passed along with the serial. 2000-01-02 is day 35065
    // counted from 1904; read with false, the same number would be 1996-01-01.
    EXPECT_EQ(isoFromSerial(mac.sheet(0).value(1, 1).number, true), "2000-01-02T03:04:05");
    // This path ends in "xlsx2", so the open works only as long as the file's kind is not judged
    // by an .xlsx ending.
    Document iso = Document::open(path + "2");
    const CellValue v = iso.sheet(0).value(1, 1);
    // An ISO date cell has its own type and carries its value in text, so code that wants a serial
    // must convert it with serialFromIso.
    EXPECT_EQ(v.type, CellType::Date);
    EXPECT_EQ(v.text, "1999-12-31T23:59:58");
}

// Each case is converted both ways, so the two functions have to be exact inverses on it. Midnight
// is written without a time part, which is why the plain dates compare equal as strings.
TEST(XlsxEngine, DatesCountThePhantomLeapDayOf1900)
{
    struct Case {
        const char* iso;
        bool mac;
        double serial;
    };
    // In the 1900 system 28 February is 59 and 1 March is 61, because 60 is given to a 29 February
    // that the real calendar lacks. The 1904 system starts at 0, so 1.25 is its second day at
    // 06:00.
    const Case cases[] = {{"1900-01-01", false, 1},  {"1900-02-28", false, 59}, {"1900-03-01", false, 61},
                          {"2021-03-04T12:00:00", false, 44259.5}, {"1904-01-01", true, 0},
                          {"1904-01-02T06:00:00", true, 1.25}};
    for (const Case& c : cases) {
        // The parsed serial is an optional compared with a double; text that fails to parse is
        // empty and so unequal to any serial, which makes the check fail instead of reading a
        // missing value.
        EXPECT_EQ(serialFromIso(c.iso, c.mac), c.serial) << c.iso;
        EXPECT_EQ(isoFromSerial(c.serial, c.mac), c.iso) << c.serial;
    }
    // Serial 60 stands outside the table since it names a day that never was; it still has to
    // print as that day, or the numbers from 61 on would be a day off.
    EXPECT_EQ(isoFromSerial(60, false), "1900-02-29");
    EXPECT_FALSE(serialFromIso("not a date", false));
}

// Written with zipfile alone to reach forms openpyxl does not produce: a namespace prefix on the
// sheet's elements, a relationship target starting at the package root, a row and cells without a
// reference, and strings made of formatted runs.
TEST(XlsxEngine, ReadsHandZippedSharedStringsWithRunsStrCellsAndEscapes)
{
    const std::string path = tempPath("hand.xlsx");
    runOk(R"PY(
import sys, zipfile
ct = '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/s.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/strings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>'
rels = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>'
wb = '<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><x:sheets><x:sheet name="S" sheetId="1" r:id="a"/></x:sheets></x:workbook>'
wbrels = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="a" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/s.xml"/><Relationship Id="b" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="/xl/strings.xml"/></Relationships>'
sst = '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" uniqueCount="3"><si><r><rPr><b/></rPr><t>Жир</t></r><r><t xml:space="preserve"> обычный</t></r></si><si><t>a_x000D_b_x005F_x0041_</t></si><si><t>plain</t></si></sst>'
sheet = '<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData><x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c><x:c r="B1" t="s"><x:v>1</x:v></x:c><x:c r="C1" t="str"><x:f>"x"&amp;"y"</x:f><x:v>xy</x:v></x:c><x:c t="inlineStr"><x:is><x:t>&lt;in&gt; &#1046;</x:t></x:is></x:c></x:row><x:row><x:c t="s"><x:v>2</x:v></x:c></x:row></x:sheetData></x:worksheet>'
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in [("[Content_Types].xml", ct), ("_rels/.rels", rels), ("xl/workbook.xml", wb), ("xl/_rels/workbook.xml.rels", wbrels), ("xl/strings.xml", sst), ("xl/worksheets/s.xml", sheet)]:
        z.writestr(name, data)
)PY",
          {path});
    Document d = Document::open(path);
    Sheet s = d.sheet(0);
    // Shared string 0 consists of a bold run and a plain one; the cell's text is the two joined,
    // and the space at the start of the second run is kept.
    EXPECT_EQ(s.value(1, 1).text, "Жир обычный");
    // Escapes are undone once, from left to right: _x000D_ becomes a carriage return and _x005F_
    // an underscore. The x0041_ after it is not looked at again, otherwise the text would end in
    // "A".
    EXPECT_EQ(s.value(1, 2).text, "a\rb_x0041_");
    EXPECT_EQ(s.value(1, 3).text, "xy");
    EXPECT_EQ(s.value(1, 3).formula, "\"x\"&\"y\"");
    // This cell has no reference, so it takes the place after C1 and lands in D1. The row after it
    // has no number either and becomes row 2, which is why "plain" is looked for in A2.
    EXPECT_EQ(s.value(1, 4).text, "<in> Ж");
    EXPECT_EQ(s.value(2, 1).text, "plain");

    // Saved after an edit elsewhere: the runs of the untouched string are still there.
    s.setNumber(5, 5, 1);
    const std::string out = tempPath("hand-out.xlsx");
    d.save(out);
    // The script looks the string part up by the word "strings" in its name, since the saved
    // package need not keep the name xl/strings.xml. Finding the bold mark there shows the runs
    // were written back and not flattened to text.
    const std::string printed = runOk(R"PY(
import sys, openpyxl, zipfile
z = zipfile.ZipFile(sys.argv[1])
sst = [n for n in z.namelist() if "strings" in n.lower()][0]
print("<b/>" in z.read(sst).decode())
ws = openpyxl.load_workbook(sys.argv[1]).active
print(repr(ws["A1"].value), repr(ws["B1"].value), repr(ws["C1"].value), repr(ws["D1"].value), ws["E5"].value)
)PY",
                                      {out});
    // openpyxl undoes only the escaped underscore; the carriage return stays "_x000D_" for it.
    EXPECT_EQ(printed, "True\n'Жир обычный' 'a_x000D_b_x0041_' '=\"x\"&\"y\"' '<in> Ж' 1\n");
    // Reading our own output closes the circle: the carriage return and the literal _x0041_ must
    // both survive being escaped on save and unescaped on open.
    EXPECT_EQ(Document::open(out).sheet(0).value(1, 2).text, "a\rb_x0041_");
}

// Each setter is used once with a value that is easy to get wrong, then openpyxl prints what it
// sees. Comparing the whole printed text at once also catches something that appears where nothing
// was set.
TEST(XlsxEngine, WritesWhatOpenpyxlAndXlsx2csvReadBack)
{
    Document d = Document::create();
    Sheet s = d.addSheet("Лист");
    s.setNumber(1, 1, 0.1);
    s.setNumber(1, 2, 1.0 / 3);
    // Text stays text even when it begins with an equals sign; a formula comes about through
    // setFormula. The printed line has no second equals sign and the CSV shows the words
    // themselves.
    s.setText(1, 3, "=not a formula");
    s.setText(1, 4, " spaces \n and lines ");
    s.setBool(1, 5, false);
    s.setError(1, 6, "#DIV/0!");
    s.setDate(1, 7, *serialFromIso("2020-02-29T12:30:00", false));
    // The last argument is the cached result stored beside the formula, 0.1 * 2 = 0.2. openpyxl is
    // loaded in its default mode, which shows the formula and not that cache.
    s.setFormula(1, 8, "A1*2", CellValue{CellType::Number, 0.2});
    // Two hazards in one string: a control character that XML cannot hold, and text that merely
    // looks like an escape. The second needs its underscore escaped on save, or it would be read
    // back as the letter A. The space after \x01 also ends the C++ hex escape.
    s.setText(2, 1, "ctl\x01 _x0041_");
    StyleChange bold;
    bold.bold = true;
    bold.fillColor = Color::rgb(255, 0, 0);
    // The edges are bit flags, so one line style goes to the top and left together. The bottom
    // edge is not named and stays without a line, printed as None.
    bold.borderEdges = EdgeTop | EdgeLeft;
    bold.borderLine = Line::Thick;
    s.changeStyle(Rect{2, 1, 2, 1}, bold);
    s.merge(Rect{4, 1, 5, 2});
    s.setComment(3, 3, "note", "me");
    s.setRowsHidden(6, 6, true);
    s.setColumnsHidden(9, 9, true);
    // One frozen row and two frozen columns, in that order, which openpyxl names by the first cell
    // that scrolls: C2.
    s.freeze(1, 2);
    s.setAutoFilter(Rect{1, 1, 3, 8});
    const std::string path = tempPath("ours.xlsx");
    d.save(path);
    const std::string printed = runOk(R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Лист"]
for c in ws[1]: print(repr(c.value))
print(repr(ws["A2"].value), ws["A2"].font.b, ws["A2"].fill.fgColor.rgb, ws["A2"].fill.fill_type, ws["A2"].border.top.style, ws["A2"].border.bottom.style)
print(ws.merged_cells.ranges[0].coord if hasattr(ws.merged_cells.ranges[0], 'coord') else ws.merged_cells.ranges, ws["C3"].comment.text, ws["C3"].comment.author)
print(ws.row_dimensions[6].hidden, ws.column_dimensions["I"].hidden, ws.freeze_panes, ws.auto_filter.ref, ws.max_row, ws.max_column)
)PY",
                                      {path});
    EXPECT_EQ(printed,
              "0.1\n0.3333333333333333\n'=not a formula'\n' spaces \\n and lines '\nFalse\n'#DIV/0!'\n"
              "datetime.datetime(2020, 2, 29, 12, 30)\n'=A1*2'\n"
              "'ctl_x0001_ _x0041_' True FFFF0000 solid thick None\n"
              "A4:B5 note me\nTrue True C2 A1:H3 5 8\n");
    // The control character went out escaped (openpyxl leaves the escape as it is) and comes back.
    EXPECT_EQ(Document::open(path).sheet(0).value(2, 1).text, "ctl\x01 _x0041_");
    // A second reader written apart from openpyxl. The first three fields are enough to show how
    // numbers are spelled and that the text with the equals sign was not taken for a formula.
    const xlsxtest::PyResult csv = python("import subprocess,sys\nsys.stdout.write(subprocess.run(['xlsx2csv', sys.argv[1]], capture_output=True, text=True).stdout)\n", {path});
    EXPECT_THAT(csv.out, ::testing::StartsWith("0.1,0.3333333333333333,=not a formula,"));
}

// The raw digits in the sheet's XML are checked, not values another reader has parsed, since a
// reader could hide a needlessly long or locale-bound spelling.
TEST(XlsxEngine, NumbersAreWrittenShortestInTheCLocale)
{
    Document d = Document::create();
    Sheet s = d.addSheet("N");
    // Each value tests one edge: fractions without an exact binary form, an integer past 2^53 that
    // is stored as 123456789012345680, a negative zero, both exponent signs and the smallest
    // double above zero.
    const double values[] = {0.1, 1.0 / 3, 1e-300, 123456789012345678.0, -0.0, 2.5e21, 5e-324};
    for (int i = 0; i < int(std::size(values)); ++i)
        s.setNumber(1, i + 1, values[i]);
    const std::string path = tempPath("numbers.xlsx");
    d.save(path);
    const std::string printed = runOk(R"PY(
import sys, zipfile, re
x = zipfile.ZipFile(sys.argv[1]).read("xl/worksheets/sheet1.xml").decode()
print(" ".join(re.findall(r"<v>([^<]*)</v>", x)))
)PY",
                                      {path});
    // Shortest means the fewest digits that still give the same double, as in 0.1 and 5e-324.
    // Negative zero is written as 0, and the comparison after reopening still holds because 0
    // equals -0.0.
    EXPECT_EQ(printed, "0.1 0.3333333333333333 1e-300 123456789012345680 0 2.5e+21 5e-324\n");
    Document back = Document::open(path);
    for (int i = 0; i < int(std::size(values)); ++i)
        EXPECT_EQ(back.sheet(0).value(1, i + 1).number, values[i]);
}

// The workbook is filled with features the test never touches through the engine, one cell is
// changed, and two measures are taken: what openpyxl sees before and after, and the raw bytes of
// the parts that should be copied through.
TEST(XlsxEngine, OneChangedCellLeavesEveryOtherFeatureAndPartAsItWas)
{
    const std::string path = tempPath("rich.xlsx");
    // Kept as a string of its own because both scripts below are appended to it. The same describe
    // function must judge the file before and after, or the two descriptions could not be compared
    // as text.
    const std::string features = R"PY(
import sys, openpyxl
from openpyxl.formatting.rule import CellIsRule
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.chart import BarChart, Reference
from openpyxl.worksheet.table import Table
from openpyxl.workbook.defined_name import DefinedName
def describe(wb):
    ws = wb["Data"]
    out = []
    out.append(str([(str(k.sqref), [r.operator for r in v]) for k, v in ws.conditional_formatting._cf_rules.items()]))
    out.append(str([(str(v.sqref), v.formula1) for v in ws.data_validations.dataValidation]))
    out.append(str([(h.ref, h.target) for h in [ws[c].hyperlink for c in ("A1",)] if h]))
    out.append(str(len(ws._charts)) + " " + str(list(ws.tables.keys())))
    out.append(str(sorted((n.name, n.attr_text) for n in wb.defined_names.definedName)))
    out.append(str(ws.protection.sheet))
    out.append(str([[c.value for c in r] for r in ws.iter_rows(min_row=1, max_row=4, max_col=3)]))
    return "\n".join(out)
)PY";
    runOk(features + R"PY(
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
for r in range(1, 5):
    ws.append([r, r * 2, "t%d" % r])
ws.conditional_formatting.add("A1:A4", CellIsRule(operator="greaterThan", formula=["2"]))
dv = DataValidation(type="whole", operator="between", formula1="1", formula2="9")
dv.add("B1:B4")
ws.add_data_validation(dv)
ws["A1"].hyperlink = "http://example.invalid/x"
chart = BarChart()
chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=4))
ws.add_chart(chart, "E5")
ws.add_table(Table(displayName="T1", ref="A6:C8"))
ws["A6"], ws["B6"], ws["C6"] = "h1", "h2", "h3"
wb.defined_names.append(DefinedName("Total", attr_text="Data!$B$1:$B$4"))
ws.protection.sheet = True
wb.save(sys.argv[1])
print(describe(openpyxl.load_workbook(sys.argv[1])))
)PY",
          {path});
    Document d = Document::open(path);
    // C3 held the text "t3" from the third appended row. The comparison script makes the same
    // replacement in the old description, so this edit is the one difference it allows.
    d.sheet(0).setNumber(3, 3, 42);
    const std::string out = tempPath("rich-out.xlsx");
    d.save(out);
    // On a mismatch the script prints both descriptions in place of True, so the failure message
    // shows what was lost. After that comes a line for each copied part, saying whether its bytes
    // are equal.
    const std::string compare = runOk(features + R"PY(
import zipfile
a, b = openpyxl.load_workbook(sys.argv[1]), openpyxl.load_workbook(sys.argv[2])
da, db = describe(a), describe(b)
print(da.replace("'t3'", "42") == db or (da, db))
za, zb = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
for n in za.namelist():
    if n.startswith(("xl/charts/", "xl/tables/", "xl/drawings/", "xl/theme/", "docProps/")):
        print(n, za.read(n) == zb.read(n))
)PY",
                                        {path, out});
    EXPECT_THAT(compare, ::testing::StartsWith("True\n"));
    EXPECT_THAT(compare, ::testing::Not(::testing::HasSubstr("False")));
    // These two lines guard against an empty proof: if the chart or table part were absent from
    // the original, the loop would print nothing for it and the test for "False" would still pass.
    EXPECT_THAT(compare, ::testing::HasSubstr("xl/charts/chart1.xml True"));
    EXPECT_THAT(compare, ::testing::HasSubstr("xl/tables/table1.xml True"));
    // The edit asks for recalculation and drops nothing else.
    const std::string wbxml = runOk("import sys,zipfile\nprint(zipfile.ZipFile(sys.argv[1]).read('xl/workbook.xml').decode())\n", {out});
    EXPECT_THAT(wbxml, ::testing::HasSubstr("fullCalcOnLoad=\"1\""));
}

// A small workbook with one of each thing that points at a cell is built afresh for every case,
// edited once, and summed up in a single line of text. Comparing that line shows at a glance which
// kind of reference moved wrongly.
TEST(XlsxEngine, RowAndColumnEditsMoveEverythingThatNamesACell)
{
    struct Case {
        const char* what;
        bool rows;
        bool insert;
        int at, count;
        const char* expected; // where b2, b4, d2 went | formula | merge | comment | filter | other sheet
    };
    // Take the deletion of rows 2 and 3. b2 and d2 vanish, b4 moves up to B2, the range B2:B4
    // shrinks to B2:B2, and the lone D2 becomes #REF!. A range turns into #REF! when nothing of it
    // is left, as when columns B and C go. The merge A4:B5 keeps column A there, while the comment
    // in C5 goes with its cell.
    const Case cases[] = {
        {"insert 2 rows before 3", true, true, 3, 2, "B2 B6 D2 | SUM(B2:B6)+D2 | A6:B7 | C7 | A1:D7 | 'S'!$B$2:$B$6"},
        {"delete row 3", true, false, 3, 1, "B2 B3 D2 | SUM(B2:B3)+D2 | A3:B4 | C4 | A1:D4 | 'S'!$B$2:$B$3"},
        {"delete rows 2 and 3", true, false, 2, 2, "- B2 - | SUM(B2:B2)+#REF! | A2:B3 | C3 | A1:D3 | 'S'!$B$2:$B$2"},
        {"insert a column before B", false, true, 2, 1, "C2 C4 E2 | SUM(C2:C4)+E2 | A4:C5 | D5 | A1:E5 | 'S'!$C$2:$C$4"},
        {"delete columns B and C", false, false, 2, 2, "- - B2 | SUM(#REF!)+B2 | A4:A5 | - | A1:B5 | 'S'!#REF!"},
    };
    for (const Case& c : cases) {
        Document d = Document::create();
        Sheet s = d.addSheet("S");
        Sheet other = d.addSheet("O");
        s.setText(2, 2, "b2");
        s.setText(4, 2, "b4");
        s.setText(2, 4, "d2");
        s.setFormula(1, 1, "SUM(B2:B4)+D2");
        s.merge(Rect{4, 1, 5, 2});
        s.setComment(5, 3, "c", "a");
        s.setAutoFilter(Rect{1, 1, 5, 4});
        // Formulas in other sheets have to follow as well. The dollar signs fix a reference when a
        // formula is copied, not when rows or columns are inserted, so these must move too.
        other.setFormula(1, 1, "'S'!$B$2:$B$4");
        if (c.rows)
            c.insert ? s.insertRows(c.at, c.count) : s.deleteRows(c.at, c.count);
        else
            c.insert ? s.insertColumns(c.at, c.count) : s.deleteColumns(c.at, c.count);
        std::string line;
        // The marks are found by their text, not at a computed place, so the check does not repeat
        // the engine's own arithmetic. A mark that is gone stays "-".
        for (const char* want : {"b2", "b4", "d2"}) {
            std::string at = "-";
            s.forEach(kAll, [&](int r, int col, const CellValue& v) {
                if (v.text == want)
                    at = cellName(r, col);
            });
            line += at + (std::string(want) == "d2" ? "" : " ");
        }
        std::string comment = "-";
        // Comments are looked for cell by cell over A1:F10, which is large enough for the farthest
        // moves in the table, to C7 and D5.
        for (int r = 1; r <= 10; ++r)
            for (int col = 1; col <= 6; ++col)
                if (s.comment(r, col))
                    comment = cellName(r, col);
        line += " | " + s.value(1, 1).formula + " | " + (s.merges().empty() ? "-" : rangeName(s.merges()[0])) + " | "
                + comment + " | " + (s.autoFilter() ? rangeName(*s.autoFilter()) : "-") + " | " + other.value(1, 1).formula;
        EXPECT_EQ(line, c.expected) << c.what;
        // The result is a workbook openpyxl reads.
        const std::string path = tempPath("edit.xlsx");
        d.save(path);
        // The engine agreeing with itself is not enough: a bad reference or merge left by the edit
        // could still make a file that another program refuses to load.
        EXPECT_EQ(runOk("import sys,openpyxl\nopenpyxl.load_workbook(sys.argv[1])\nprint('ok')\n", {path}), "ok\n") << c.what;
    }
}

// Values, row heights and column widths are separate records that have to shift together. The
// second half checks that an edit which would push content off the sheet is refused before
// anything changes.
TEST(XlsxEngine, RowEditsMoveValuesAndRecordsAsATable)
{
    Document d = Document::create();
    Sheet s = d.addSheet("S");
    for (int r = 1; r <= 5; ++r)
        s.setNumber(r, 1, r);
    s.setRowHeight(4, 30);
    s.setColumnWidth(2, 4, 20);
    // The insertion moves old rows 2 to 5 down to 3 to 6, and the height set for row 4 goes to row
    // 5. Deleting row 5 therefore removes the value 4 with its height, leaving 1, 2, 3, 5.
    s.insertRows(2, 1);
    s.deleteRows(5, 1); // the old row 4
    std::vector<double> col;
    s.forEach(kAll, [&](int, int, const CellValue& v) { col.push_back(v.number); });
    EXPECT_EQ(col, (std::vector<double>{1, 2, 3, 5}));
    EXPECT_FALSE(s.rowHeight(5)) << "the height went with its row";
    // The width was set on columns 2 to 4 as one span. Two new columns before 3 cut it: 2 keeps
    // its width, 3 and 4 are new and have none, and the old 3 and 4 are now 5 and 6.
    s.insertColumns(3, 2);
    EXPECT_EQ(s.columnWidth(2), 20);
    EXPECT_FALSE(s.columnWidth(3)) << "the inserted columns split the span";
    EXPECT_FALSE(s.columnWidth(4));
    EXPECT_EQ(s.columnWidth(5), 20);
    EXPECT_EQ(s.columnWidth(6), 20);
    EXPECT_FALSE(s.columnWidth(7));
    // The cell sits one column short of the edge, so shifting it by two would put it one past the
    // last column. A shift by one would still have fitted.
    s.setNumber(1, kMaxColumns - 1, 1);
    EXPECT_THROW(s.insertColumns(1, 2), Error) << "content past column XFD";
    EXPECT_EQ(s.value(1, kMaxColumns - 1).number, 1) << "nothing moved";
    // The last row is the matching edge for rows: even one inserted row has no room for it.
    s.setNumber(kMaxRows, 1, 1);
    EXPECT_THROW(s.insertRows(1, 1), Error);
}

// Format given to whole columns, rows or the sheet must be kept on those, not on cells: column B
// alone is over a million cells and the grid over seventeen billion. The cell count staying at one
// is the proof.
TEST(XlsxEngine, WholeRowsAndColumnsAreFormattedWithoutMakingCells)
{
    Document d = Document::create();
    Sheet s = d.addSheet("S");
    s.setText(3, 2, "x");
    StyleChange text;
    text.numberFormat = "@";
    s.changeStyle(Rect{1, 2, kMaxRows, 2}, text);   // "B:B"
    StyleChange bold;
    bold.bold = true;
    s.changeStyle(Rect{5, 1, 5, kMaxColumns}, bold); // "5:5"
    // The changes pile up. This one sets wrapping and leaves unset members alone, so column B is
    // still text and row 5 still bold afterwards.
    StyleChange all;
    all.wrap = true;
    s.changeStyle(kAll, all);
    EXPECT_EQ(s.cellCount(), 1u);
    EXPECT_EQ(s.style(3, 2).numberFormat, "@");
    // 49 is the built-in number format id for "@", so a known format is stored under its standard
    // id and does not get a custom one.
    EXPECT_EQ(s.style(3, 2).numberFormatId, 49);
    EXPECT_EQ(s.style(100, 2).numberFormat, "@") << "a new cell of the column takes its format";
    EXPECT_TRUE(s.style(5, 7).bold);
    // Formatting does not count as use: the used range is the one cell B3, and openpyxl below
    // likewise finds three rows and two columns.
    EXPECT_EQ(*s.usedRange(), (Rect{3, 2, 3, 2}));
    const std::string path = tempPath("whole.xlsx");
    d.save(path);
    EXPECT_EQ(runOk("import sys,openpyxl\nws=openpyxl.load_workbook(sys.argv[1]).active\nprint(ws.max_row, ws.max_column, ws['B3'].number_format, ws.column_dimensions['B'].number_format)\n", {path}),
              "3 2 @ @\n");
}

// One script makes a folder of files, each broken in a single way, and the table pairs each with a
// piece of the message it must produce. Checking the message shows the file was refused for the
// intended cause and not by some earlier check.
TEST(XlsxEngine, HostileInputsAreRefusedWithAClearError)
{
    const std::string dir = tempPath("hostile");
    // pkg builds a minimal valid package around one sheet, so the damage is just what its
    // arguments bring in. For crc.xlsx, the first entry has a 30-byte local header and a 19-byte
    // name, so its data begins at offset 49 and byte 60 lies within it. For lying.xlsx, the
    // inflated size is replaced by 10 in both the local and the central headers, since a reader
    // may consult either.
    const std::string script = R"PY(
import sys, os, zipfile, struct, zlib
d = sys.argv[1]
os.makedirs(d, exist_ok=True)
CT = '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/></Types>'
RELS = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>'
WB = '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="a"/></sheets></workbook>'
def WBRELS(target="worksheets/sheet1.xml"):
    return '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="a" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="%s"/></Relationships>' % target
def sheet(body, head=""):
    return head + '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">' + body + '</worksheet>'
def pkg(name, sheetxml, wbrels=None, extra=(), wb=WB):
    with zipfile.ZipFile(os.path.join(d, name), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CT); z.writestr("_rels/.rels", RELS); z.writestr("xl/workbook.xml", wb)
        z.writestr("xl/_rels/workbook.xml.rels", wbrels or WBRELS()); z.writestr("xl/worksheets/sheet1.xml", sheetxml)
        for n, data in extra: z.writestr(n, data)
pkg("bomb.xlsx", sheet("<sheetData/>"), extra=[("xl/media/zeros.bin", b"\0" * (300 << 20))])
lol = '<!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">]>'
pkg("laughs.xlsx", sheet("<sheetData><row r='1'><c r='A1' t='inlineStr'><is><t>&lol2;</t></is></c></row></sheetData>", lol))
pkg("xxe.xlsx", sheet("<sheetData><row r='1'><c r='A1' t='inlineStr'><is><t>&x;</t></is></c></row></sheetData>", '<!DOCTYPE w [<!ENTITY x SYSTEM "file:///etc/passwd">]>'))
pkg("dimension.xlsx", sheet('<dimension ref="A1:XFD1048576"/><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'))
pkg("pastrow.xlsx", sheet('<sheetData><row r="1048577"><c r="A1048577"><v>1</v></c></row></sheetData>'))
pkg("pastcol.xlsx", sheet('<sheetData><row r="1"><c r="XFE1"><v>1</v></c></row></sheetData>'))
pkg("sstindex.xlsx", sheet('<sheetData><row r="1"><c r="A1" t="s"><v>5</v></c></row></sheetData>'))
pkg("style.xlsx", sheet('<sheetData><row r="1"><c r="A1" s="99"><v>1</v></c></row></sheetData>'))
pkg("badnumber.xlsx", sheet('<sheetData><row r="1"><c r="A1"><v>1,5</v></c></row></sheetData>'))
pkg("deep.xlsx", sheet("<sheetData/>" + "<extLst>" * 500 + "</extLst>" * 500))
pkg("deepcell.xlsx", sheet("<sheetData><row r='1'><c r='A1'>" + "<x>" * 500 + "</x>" * 500 + "</c></row></sheetData>"))
pkg("outside.xlsx", sheet("<sheetData/>"), WBRELS("../../../etc/passwd"))
pkg("missing.xlsx", sheet("<sheetData/>"), WBRELS("worksheets/none.xml"))
pkg("twice.xlsx", sheet('<sheetData><row r="1"><c r="A1"><v>1</v></c><c r="A1"><v>2</v></c></row></sheetData>'))
pkg("badname.xlsx", sheet("<sheetData/>"), wb=WB.replace('name="S"', 'name="a/b:c"'))
pkg("overlap.xlsx", sheet('<sheetData/><mergeCells count="3"><mergeCell ref="E5:F6"/><mergeCell ref="A1:B2"/><mergeCell ref="B2:C3"/></mergeCells>'))
pkg("inside.xlsx", sheet('<sheetData/><mergeCells count="2"><mergeCell ref="A1:Z100"/><mergeCell ref="C50:D50"/></mergeCells>'))
pkg("merges.xlsx", sheet('<sheetData/><mergeCells count="4"><mergeCell ref="A1:B2"/><mergeCell ref="C1:D2"/><mergeCell ref="A3:B4"/><mergeCell ref="C3:C3"/></mergeCells>'))
pkg("tworows.xlsx", sheet('<sheetData><row r="2"><c r="A2"><v>1</v></c></row></sheetData><sheetData><row r="2"><c r="B2"><v>2</v></c></row></sheetData>'))
with zipfile.ZipFile(os.path.join(d, "many.xlsx"), "w") as z:
    for i in range(100000): z.writestr("f%d" % i, "")
good = open(os.path.join(d, "bomb.xlsx"), "rb").read()
pkg("ok.xlsx", sheet('<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'))
ok = open(os.path.join(d, "ok.xlsx"), "rb").read()
open(os.path.join(d, "truncated.xlsx"), "wb").write(ok[: len(ok) // 2])
bad = bytearray(ok); i = bad.find(b"sheet1.xml") ; 
# flip a byte of the first entry's data: after its local header
bad[60] ^= 0xFF
open(os.path.join(d, "crc.xlsx"), "wb").write(bytes(bad))
# sizes that lie: the local and central headers claim a tiny inflated size
lie = bytearray(open(os.path.join(d, "bomb.xlsx"), "rb").read())
pos = 0
while True:
    pos = lie.find(b"PK\x01\x02", pos)
    if pos < 0: break
    lie[pos + 24:pos + 28] = struct.pack("<I", 10); pos += 4
pos = 0
while True:
    pos = lie.find(b"PK\x03\x04", pos)
    if pos < 0: break
    lie[pos + 22:pos + 26] = struct.pack("<I", 10); pos += 4
open(os.path.join(d, "lying.xlsx"), "wb").write(bytes(lie))
open(os.path.join(d, "encrypted.xlsx"), "wb").write(bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 504 + "EncryptionInfo".encode("utf-16-le") + b"\0" * 1000)
open(os.path.join(d, "broken.xls"), "wb").write(bytes.fromhex("D0CF11E0A1B11AE1") + os.urandom(3000))
open(os.path.join(d, "empty.xlsx"), "wb").close()
open(os.path.join(d, "text.xlsx"), "w").write("not a workbook")
)PY";
    runOk(script, {dir});
    struct Case {
        const char* file;
        const char* message;
    };
    // The messages are substrings, so wording around them may change. In overlap.xlsx the clash is
    // at B2 between A1:B2 and B2:C3, and the unrelated E5:F6 listed first must not be blamed. In
    // badnumber.xlsx a decimal comma is refused instead of being read as 1.
    const Case cases[] = {
        {"bomb.xlsx", "inflates"},
        {"lying.xlsx", "inflate"},
        {"laughs.xlsx", "document type declaration"},
        {"xxe.xlsx", "document type declaration"},
        {"pastrow.xlsx", "outside the sheet"},
        {"pastcol.xlsx", "bad cell reference"},
        {"sstindex.xlsx", "shared string index out of range"},
        {"style.xlsx", "style out of range"},
        {"badnumber.xlsx", "bad number"},
        {"deep.xlsx", "nested deeper"},
        {"deepcell.xlsx", "nested deeper"},
        {"outside.xlsx", "leads out of the package"},
        {"missing.xlsx", "is missing"},
        {"twice.xlsx", "appears twice"},
        {"tworows.xlsx", "row appears twice"},
        {"badname.xlsx", "invalid sheet name \"a/b:c\""},
        {"overlap.xlsx", "the range overlaps the merged range A1:B2"},
        {"inside.xlsx", "the range overlaps the merged range A1:Z100"},
        {"many.xlsx", "entries"},
        {"truncated.xlsx", "not a workbook"},
        {"crc.xlsx", "damaged"},
        {"encrypted.xlsx", "encrypted"},
        {"broken.xls", ".xls"},
        {"empty.xlsx", "empty"},
        {"text.xlsx", "not a workbook"},
    };
    OpenOptions small;
    // 64 MiB for one inflated part, against the 300 MiB of zeros in the bomb file. The other
    // limits keep their defaults, so this pass differs in one bound.
    small.limits.maxPartInflated = 64u << 20;
    // Lowered bounds and the defaults refuse each for the same cause.
    for (const OpenOptions& options : {small, OpenOptions()})
        for (const Case& c : cases) {
            const std::string path = dir + "/" + c.file;
            try {
                Document::open(path, options);
                // Reached when the open did not throw. It records a failure without leaving the
                // loop, so the remaining files are still tried. An exception other than Error is
                // not caught here and fails the test.
                ADD_FAILURE() << c.file << " was accepted";
            } catch (const Error& e) {
                EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message)) << c.file;
            }
        }
    // Merged ranges that only touch are kept, each once.
    EXPECT_EQ(Document::open(dir + "/merges.xlsx").sheet(0).merges().size(), 4u);
    // A claimed dimension is not trusted: one cell is one cell.
    Document d = Document::open(dir + "/dimension.xlsx");
    // The file claims A1:XFD1048576, over seventeen billion places, yet holds a single cell.
    // Memory and the used range must follow the cells that are there.
    EXPECT_EQ(d.sheet(0).cellCount(), 1u);
    EXPECT_EQ(*d.sheet(0).usedRange(), (Rect{1, 1, 1, 1}));
    // Folders and FIFOs are refused without being read.
    EXPECT_THROW(Document::open(dir), Error);
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does here. An engine that did not look at the file's type first would hang the test instead
    // of failing it.
    const std::string fifo = dir + "/fifo.xlsx";
    // mkfifo fails if the path already exists, so this relies on no such file being left in the
    // folder.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(Document::open(fifo), Error);
}

namespace {

// The packages of the ordering tests: one worksheet whose part is given as bytes.
const char* kOnePartPackage = R"PY(
import sys, os, zipfile
CT = '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>'
RELS = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>'
WB = '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="a"/></sheets></workbook>'
WBRELS = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="a" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>'
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
def pkg(path, sheetbytes):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CT); z.writestr("_rels/.rels", RELS); z.writestr("xl/workbook.xml", WB)
        z.writestr("xl/_rels/workbook.xml.rels", WBRELS); z.writestr("xl/worksheets/sheet1.xml", sheetbytes)
)PY";

// A package of one empty sheet and a shared-strings part: sst(path, the <si> elements).
const char* kSharedStringsPackage = R"PY(
import sys, os, zipfile
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
CT = '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/></Types>'
RELS = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>'
WB = '<workbook %s xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="a"/></sheets></workbook>' % NS
WBRELS = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="a" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="b" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>'
def sst(path, items):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CT); z.writestr("_rels/.rels", RELS); z.writestr("xl/workbook.xml", WB)
        z.writestr("xl/_rels/workbook.xml.rels", WBRELS)
        z.writestr("xl/worksheets/sheet1.xml", '<worksheet %s><sheetData/></worksheet>' % NS)
        z.writestr("xl/sharedStrings.xml", '<sst %s>%s</sst>' % (NS, items))
)PY";

} // namespace

// The same content arrives in forms that are legal or tolerated but unusual, and must come out in
// one normal form. Each file is read first, then changed and saved, and the saved copies are
// inspected by Python.
TEST(XlsxEngine, RowsInAnyOrderEncodingOrSplitAreReadOnceAndWrittenInOneSheetData)
{
    const std::string dir = tempPath("order");
    // The shared prelude has to stand first, since it supplies pkg, NS and the imports. In
    // utf16.xlsx row r holds the text "ж" and r in column A and r * 3 in column C, so each cell
    // can be checked from its position alone.
    runOk(std::string(kOnePartPackage) + R"PY(
d = sys.argv[1]
os.makedirs(d, exist_ok=True)
# Rows backwards, cells backwards, in UTF-16 with its byte order mark.
rows = "".join('<row r="%d"><c r="C%d"><v>%d</v></c><c r="A%d" t="inlineStr"><is><t>ж%d</t></is></c></row>' % (r, r, r * 3, r, r) for r in range(50, 0, -1))
pkg(os.path.join(d, "utf16.xlsx"), ('<?xml version="1.0" encoding="UTF-16"?><worksheet %s><sheetData>%s</sheetData></worksheet>' % (NS, rows)).encode("utf-16"))
# The same rows split over two cell-data elements, in UTF-8.
first = "".join('<row r="%d"><c r="A%d"><v>%d</v></c></row>' % (r, r, r) for r in range(30, 60))
second = "".join('<row r="%d"><c r="A%d"><v>%d</v></c></row>' % (r, r, r) for r in range(1, 30))
pkg(os.path.join(d, "split.xlsx"), ('<worksheet %s><sheetData>%s</sheetData><sheetData>%s</sheetData></worksheet>' % (NS, first, second)).encode())
# Modelled elements repeated among many kept ones: each stands once, read in linear time.
pkg(os.path.join(d, "repeated.xlsx"), ('<worksheet %s>%s<sheetData/></worksheet>' % (NS, '<sheetPr/><dimension ref="A1"/>' * 200000)).encode())
# A declared single-byte encoding: its bytes are not UTF-8.
pkg(os.path.join(d, "latin1.xlsx"), ('<?xml version="1.0" encoding="ISO-8859-1"?><worksheet %s><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>café</t></is></c></row></sheetData></worksheet>' % NS).encode("latin-1"))
)PY",
          {dir});
    {
        Document d = Document::open(dir + "/utf16.xlsx");
        Sheet s = d.sheet(0);
        // Fifty rows of two cells. More would mean a cell was stored twice, fewer that one was
        // overwritten while sorting.
        EXPECT_EQ(s.cellCount(), 100u);
        std::vector<int> order;
        s.forEach(kAll, [&](int r, int c, const CellValue& v) {
            // Row times 100 plus column gives one number that sorts like the pair, because the
            // columns here go no further than 3: A2 is 201 and comes after C1 with 103.
            order.push_back(r * 100 + c);
            if (c == 1)
                EXPECT_EQ(v.text, "ж" + std::to_string(r));
            else
                EXPECT_EQ(v.number, r * 3);
        });
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "cells come in row and column order";
        s.setNumber(1, 5, 1); // written anew, not copied as stored
        d.save(dir + "/utf16-saved.xlsx");
    }
    {
        Document d = Document::open(dir + "/split.xlsx");
        // The first element holds rows 30 to 59 and the second rows 1 to 29, so 59 rows are
        // expected with none lost at the seam. The row 60 added below forces a rewrite into one
        // element.
        EXPECT_EQ(d.sheet(0).cellCount(), 59u);
        EXPECT_EQ(d.sheet(0).value(1, 1).number, 1);
        EXPECT_EQ(d.sheet(0).value(59, 1).number, 59);
        d.sheet(0).setNumber(60, 1, 60);
        d.save(dir + "/split-saved.xlsx");
    }
    // In ISO-8859-1 the é is a single byte that is not valid UTF-8 by itself, so the text comes
    // out right only if the declared encoding is followed.
    EXPECT_EQ(Document::open(dir + "/latin1.xlsx").sheet(0).value(1, 1).text, "café");
    {
        Document d = Document::open(dir + "/repeated.xlsx");
        // An edit is needed for the sheet to be written anew. The saved part then has one
        // dimension element, while the 200000 sheetPr elements are kept as they were.
        d.sheet(0).setNumber(1, 1, 1);
        const std::string saved = dir + "/repeated-saved.xlsx";
        d.save(saved);
        EXPECT_EQ(runOk("import sys,zipfile\nx=zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()\n"
                        "print(x.count('<dimension'), x.count('<sheetData'), x.count('<sheetPr'))\n",
                        {saved}),
                  "1 1 200000\n");
    }
    // The peer reads what was saved: every cell once, in one cell-data element, rows ascending.
    EXPECT_EQ(runOk(R"PY(
import sys, zipfile, openpyxl, re
for path in sys.argv[1:]:
    xml = zipfile.ZipFile(path).read("xl/worksheets/sheet1.xml").decode()
    rows = [int(n) for n in re.findall(r'<row r="(\d+)"', xml)]
    ws = openpyxl.load_workbook(path).active
    print(xml.count("<sheetData"), rows == sorted(rows), len(rows), ws["A1"].value, ws["C50"].value, ws["A60"].value)
)PY",
                    {dir + "/utf16-saved.xlsx", dir + "/split-saved.xlsx"}),
              "1 True 50 ж1 150 None\n1 True 60 1 None 60\n");
}

// Rows come in the worst order for a reader that keeps them sorted as it goes, and as many as a
// sheet can have. The test has no clock of its own; being too slow shows as a missed deadline.
TEST(XlsxEngine, AFullSheetOfRowsBackwardsInUtf16OpensInLinearTime)
{
    // Before, each row read out of order was inserted into the sorted rows: a full sheet took
    // about twenty minutes, past this test's deadline. Sorted once, it takes seconds.
    const std::string path = tempPath("backwards.xlsx");
    runOk(std::string(kOnePartPackage) + R"PY(
rows = "".join('<row r="%d"><c r="A%d"><v>%d</v></c></row>' % (r, r, r) for r in range(1048576, 0, -1))
pkg(sys.argv[1], ('<worksheet %s><sheetData>%s</sheetData></worksheet>' % (NS, rows)).encode("utf-16"))
)PY",
          {path});
    Document d = Document::open(path);
    Sheet s = d.sheet(0);
    // Fatal, because the ordered walk below would say little if cells were missing. With the right
    // count, a walk that matches 1, 2, 3 and so on proves each row is there once.
    ASSERT_EQ(s.cellCount(), std::size_t(kMaxRows));
    EXPECT_EQ(s.value(1, 1).number, 1);
    EXPECT_EQ(s.value(kMaxRows, 1).number, kMaxRows);
    int expected = 1;
    bool inOrder = true;
    // One flag is carried through the walk in place of an assertion per cell, which would mean a
    // million checks and possibly a million failure messages.
    s.forEach(kAll, [&](int r, int, const CellValue& v) { inOrder = inOrder && r == expected && v.number == r; ++expected; });
    EXPECT_TRUE(inOrder);
}

namespace {

// The outcome of one run of the probe program. A code still at -1 means the process could not be
// started, which no exit status or signal gives.
struct ProbeResult {
    int code = -1;       // exit status, or 128 + the signal that ended it
    std::string out;
};

// The address sanitizer and the thread sanitizer reserve terabytes of address space for their
// shadow memory at start: under them a cap on the address space cannot be set, and the probe runs
// without one (its own budget still bounds it, which is what is checked).
constexpr bool kCapPossible = !testsupport::kUnderSanitizer;

// Opens `file` in a second process with the default limits, its address space capped.
ProbeResult probeUnderCap(const std::string& file, unsigned long long capBytes)
{
    // prlimit sets the address-space limit and then becomes the program named after it, so the cap
    // holds for the probe and not for the test process.
    const std::string cap = kCapPossible ? "prlimit --as=" + std::to_string(capBytes) + " -- " : std::string();
    // The command passes through the shell, so the path is quoted and must not contain a single
    // quote itself. Error output is joined to the normal output, since the tests search the
    // message there.
    const std::string cmd = cap + XLSX_OPENPROBE + " '" + file + "' 2>&1";
    ProbeResult r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    // The output is read to its end before pclose. Closing early could cut the probe off while it
    // is still writing, and its status would then tell of the broken pipe, not of the workbook.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = ::pclose(p);
    // pclose gives a wait status that has to be unpacked. An exit with 3 stays 3, while a process
    // ended by signal 9 becomes 137, so a kill is not mistaken for an orderly refusal.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

constexpr unsigned long long kCap = 3ull << 30;

} // namespace

// Two files must be refused and one accepted under the same 3 GiB cap. The accepted one matters as
// much: without it, a budget so low that it refuses everything would pass.
TEST(XlsxEngine, HostileWorkbooksAtTheDefaultLimitsAreRefusedWithinAMemoryCap)
{
    // Files of a few megabytes whose markup takes thirty to forty times its size once read:
    // the default memory budget refuses them with the engine's error before the process's
    // memory runs out, and an ordinary large workbook still opens under the same cap.
    const std::string dir = tempPath("memory");
    // Twelve million small elements sit in an extension the engine does not model but has to keep,
    // so their cost is that of stored markup and not of cells. This script also makes the folder
    // that the next one writes into.
    runOk(std::string(kOnePartPackage) + R"PY(
d = sys.argv[1]
os.makedirs(d, exist_ok=True)
n = 12000000
pkg(os.path.join(d, "markup.xlsx"), ('<worksheet %s><sheetData/><extLst><ext uri="u">%s</ext></extLst></worksheet>' % (NS, "".join('<a v="%d"/>' % i for i in range(n)))).encode())
)PY",
          {dir});
    // Rich shared strings: a run for each character.
    runOk(std::string(kSharedStringsPackage) + R"PY(
sst(os.path.join(sys.argv[1], "rich.xlsx"), "".join('<si><r><rPr><b/></rPr><t>%d</t></r><r><t>.</t></r></si>' % i for i in range(3000000)))
)PY",
          {dir});
    {
        Document d = Document::create();
        Sheet s = d.addSheet("Big");
        // 100000 rows with one unique text and nine numbers each give a million cells, the count
        // the probe has to print at the end.
        for (int r = 1; r <= 100000; ++r) {
            s.setText(r, 1, "уникальный " + std::to_string(r));
            for (int c = 2; c <= 10; ++c)
                s.setNumber(r, c, r + c);
        }
        d.save(dir + "/ordinary.xlsx");
    }
    for (const char* file : {"markup.xlsx", "rich.xlsx"}) {
        const ProbeResult r = probeUnderCap(dir + "/" + file, kCap);
        // 3 is the exit status expected of a refusal through the engine's error. A process that
        // ran out of memory and aborted would show 134, which is 128 plus signal 6.
        EXPECT_EQ(r.code, 3) << file << ": " << r.out;
        EXPECT_THAT(r.out, ::testing::HasSubstr("memory")) << file;
    }
    const ProbeResult ok = probeUnderCap(dir + "/ordinary.xlsx", kCap);
    EXPECT_EQ(ok.code, 0) << ok.out;
    EXPECT_EQ(ok.out, "opened 1000000\n");
}

TEST(XlsxEngine, SharedStringsAreRefusedWhileTheMemoryTheyTakeIsStillNearTheBudget)
{
    // Eight million short distinct strings: each used to keep the XML reader's whole buffer of
    // some 540 bytes, so the process took three times the budget before it was refused. Counted
    // as the memory they take, they are refused with the engine's error within a cap of twice
    // the budget.
    const std::string dir = tempPath("sharedstrings");
    runOk(std::string(kSharedStringsPackage) + R"PY(
os.makedirs(sys.argv[1], exist_ok=True)
sst(os.path.join(sys.argv[1], "plain.xlsx"), "".join('<si><t>%d</t></si>' % i for i in range(8000000)))
)PY",
          {dir});
    // The budget's refusal, not the one for memory the process could not get.
    const ProbeResult r = probeUnderCap(dir + "/plain.xlsx", 2ull << 30);
    // The status alone would not tell the two refusals apart, so the text must also name the
    // limit. That shows the engine's own count stopped the reading, and not a failed allocation
    // under the cap.
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_THAT(r.out, ::testing::HasSubstr("(its memory limit)"));
}

// The same bytes are opened under three budgets: one too small to open them, one with ample room,
// and one that allows the open but not unlimited growth afterwards.
TEST(XlsxEngine, TheMemoryBudgetCanBeRaisedAndLowered)
{
    Document big = Document::create();
    Sheet s = big.addSheet("S");
    for (int r = 1; r <= 20000; ++r)
        s.setText(r, 1, "text " + std::to_string(r));
    const std::string bytes = big.saveBytes();
    OpenOptions tight;
    tight.limits.maxMemory = 1u << 20;
    // Written as try and catch and not as EXPECT_THROW, because the message has to be looked at as
    // well: another error on this file would not prove the budget worked.
    try {
        Document::openBytes(bytes, tight);
        ADD_FAILURE() << "a workbook of more than a mebibyte opened within one";
    } catch (const Error& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("memory"));
    }
    OpenOptions roomy;
    // The ull suffix is needed: 4 GiB is 2^32, which a 32-bit integer cannot hold.
    roomy.limits.maxMemory = 4ull << 30;
    EXPECT_EQ(Document::openBytes(bytes, roomy).sheet(0).value(20000, 1).text, "text 20000");
    // Edits count too: a workbook made in a small budget stops growing with the engine's error.
    OpenOptions small;
    small.limits.maxMemory = 48u << 20;
    // 48 MiB has to be enough for this open, which stands outside the expected throw; if it failed
    // here, the test would fail and not pass by accident.
    Document limited = Document::openBytes(bytes, small);
    // The loop would add over a million numbers. The limit must be met somewhere along the way; if
    // the loop reaches its end, the missing exception is the failure.
    EXPECT_THROW(
        {
            for (int r = 1; r <= kMaxRows; ++r)
                limited.sheet(0).setNumber(r, 2, r);
        },
        Error);
}

TEST(XlsxEngine, XlsSheetsClaimingWholeGridsArePassedOnlyWithinTheMemoryBudget)
{
    // libfreexl sets a cell aside for every place of each sheet's claimed dimensions when it
    // opens a file: eight sheets with one cell at IV65536 took 2 GB, forty passed 6 GB. The
    // claims are read first (olefile, the peer, reads the same records) and refused past the budget.
    const std::string dir = tempPath("xlsclaims");
    // xlwt counts from 0, so (65535, 255) is the last cell of an old sheet, IV65536. The claimed
    // function steps through the records by their 4-byte headers of id and length and adds up rows
    // times columns, giving a count that owes nothing to the engine.
    const std::string claims = runOk(R"PY(
import sys, os, struct, xlwt, olefile
d = sys.argv[1]
os.makedirs(d, exist_ok=True)
def make(name, sheets):
    wb = xlwt.Workbook()
    for i in range(sheets):
        ws = wb.add_sheet("S%d" % i)
        ws.write(65535, 255, 1)
        ws.write(0, 0, "a")
    wb.save(os.path.join(d, name))
def claimed(name):
    data = olefile.OleFileIO(os.path.join(d, name)).openstream("Workbook").read()
    at, total = 0, 0
    while at + 4 <= len(data):
        rid, n = struct.unpack_from("<HH", data, at)
        if rid == 0x0200 and n >= 14:
            _, rows, _, cols = struct.unpack_from("<IIHH", data, at + 4)
            total += rows * cols
        at += 4 + n
    return total
make("eight.xls", 8)
make("forty.xls", 40)
make("one.xls", 1)
print(claimed("eight.xls"), claimed("forty.xls"))
)PY",
                                     {dir});
    const std::size_t space = claims.find(' ');
    ASSERT_NE(space, std::string::npos) << claims;
    // The script prints two numbers on one line. The second begins after the space, and the 2
    // taken from the length stands for that space and the closing newline.
    const std::string eight = claims.substr(0, space), forty = claims.substr(space + 1, claims.size() - space - 2);
    // Each sheet claims 65536 * 256 = 16777216 cells, so eight make 134217728. This checks the
    // script's own count before it is used to judge the engine's message.
    EXPECT_EQ(eight, std::to_string(8ull * 65536 * 256));
    for (const auto& [file, count] : {std::pair<std::string, std::string>{"eight.xls", eight}, {"forty.xls", forty}}) {
        const ProbeResult r = probeUnderCap(dir + "/" + file, kCap);
        EXPECT_EQ(r.code, 3) << file << ": " << r.out;
        // The message must give the exact sum over the sheets, which shows that the claims were
        // added up for the file and not judged sheet by sheet, where each would pass as one.xls
        // does.
        EXPECT_THAT(r.out, ::testing::HasSubstr("claims " + count + " cells")) << file;
        EXPECT_THAT(r.out, ::testing::HasSubstr("memory limit")) << file;
    }
    // One whole grid is within the budget: both cells are read.
    const ProbeResult one = probeUnderCap(dir + "/one.xls", kCap);
    EXPECT_EQ(one.code, 0) << one.out;
    EXPECT_EQ(one.out, "opened 2\n");
}

// Names that Excel would refuse must be refused on creation, and a refused name must leave the
// document as it was.
TEST(XlsxEngine, SheetNamesAreChecked)
{
    Document d = Document::create();
    d.addSheet("Лист");
    // "лист" differs from the existing sheet in case alone, so the comparison has to fold Cyrillic
    // letters and not just ASCII. The last name has 34 characters, and the accepted one below has
    // 31, the longest allowed.
    for (const char* bad : {"", "a[b", "a]b", "a:b", "a*b", "a?b", "a/b", "a\\b", "'quoted'", "лист",
                            "0123456789012345678901234567890123"})
        EXPECT_THROW(d.addSheet(bad), Error) << bad;
    EXPECT_NO_THROW(d.addSheet("0123456789012345678901234567890"));
    // The first sheet and the 31-character one. A higher count would mean that a failed addSheet
    // had left a sheet behind.
    EXPECT_EQ(d.sheetCount(), 2);
    EXPECT_THROW(d.sheet(2), Error);
    EXPECT_THROW(Document::create().saveBytes(), Error) << "a workbook without sheets";
}

// A Sheet is a handle to its document, not a copy of the cells. It may outlive the document, and
// using it then has to end in an Error and not in reading freed memory; reading, writing and the
// name are tried separately.
TEST(XlsxEngine, ASheetUsedAfterItsDocumentIsGoneThrows)
{
    Sheet s;
    {
        Document d = Document::create();
        s = d.addSheet("S");
        s.setNumber(1, 1, 1);
    }
    EXPECT_THROW(s.value(1, 1), Error);
    EXPECT_THROW(s.setNumber(1, 1, 2), Error);
    EXPECT_THROW(s.name(), Error);
}

// The first save makes parts for the comment, and the reopened file then gets more sheets and
// another comment. New names must be chosen around those already in the package, or one part would
// replace another.
TEST(XlsxEngine, NewPartNamesAndIdsNeverCollide)
{
    Document d = Document::create();
    d.addSheet("A").setComment(1, 1, "x", "y");
    const std::string path = tempPath("parts.xlsx");
    d.save(path);
    Document again = Document::open(path);
    again.addSheet("B").setComment(2, 2, "z", "w");
    again.addSheet("C").setNumber(1, 1, 1);
    const std::string out = tempPath("parts2.xlsx");
    again.save(out);
    // Names are compared in lower case because part names in a package differ by more than case.
    // The comments read from A and B show that each sheet is still tied to its own part. The last
    // loop prints a line for an entry with an extra field, so one of those would break the
    // comparison.
    EXPECT_EQ(runOk(R"PY(
import sys, zipfile, openpyxl
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
print(len(names) == len(set(n.lower() for n in names)))
wb = openpyxl.load_workbook(sys.argv[1])
print([ws.title for ws in wb], wb["A"]["A1"].comment.text, wb["B"]["B2"].comment.text, wb["C"]["A1"].value)
for info in z.infolist():
    if len(info.extra): print("extra field", info.filename)
)PY",
                    {out}),
              "True\n['A', 'B', 'C'] x z 1\n");
}

// xlwt writes the old format, xlrd states what is in it, and the engine's reading is put into the
// same text form. Both sides go by sheet, row and column, so the texts can be compared whole.
TEST(XlsxEngine, ReadsXlsThroughFreexlAsXlrdDoesAndSavesItAsXlsx)
{
    const std::string xls = tempPath("old.xls");
    const std::string expected = runOk(R"PY(
import sys, datetime, xlwt, xlrd
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Лист1")
ws.write(0, 0, 1.5); ws.write(0, 1, "текст"); ws.write(1, 0, 42)
ws.write(1, 1, datetime.datetime(2020, 5, 6, 7, 8, 9), xlwt.easyxf(num_format_str="YYYY-MM-DD hh:mm:ss"))
wb.add_sheet("Second").write(2, 2, "c")
wb.save(sys.argv[1])
book = xlrd.open_workbook(sys.argv[1])
for s in book.sheets():
    for r in range(s.nrows):
        for c in range(s.ncols):
            v = s.cell_value(r, c)
            if v != "": print(s.name, r + 1, c + 1, round(v, 6) if isinstance(v, float) else v)
)PY",
                                       {xls});
    Document d = Document::open(xls);
    EXPECT_TRUE(d.fromXls());
    std::string got;
    for (int i = 0; i < d.sheetCount(); ++i) {
        Sheet s = d.sheet(i);
        s.forEach(kAll, [&](int r, int c, const CellValue& v) {
            char num[64];
            // This copies how Python prints a float rounded to six places: 1.5 goes from 1.500000
            // to 1.5, and 42 from 42.000000 to "42." and then 42.0. Trimming stops at the point,
            // so zeros before it are kept. The date cell is compared as its serial, 43957.297326.
            std::snprintf(num, sizeof num, "%.6f", v.number);
            std::string n = num;
            n.erase(n.find_last_not_of('0') + 1);
            if (n.back() == '.')
                n += '0';
            got += s.name() + " " + std::to_string(r) + " " + std::to_string(c) + " "
                   + (v.type == CellType::Text ? v.text : n) + "\n";
        });
    }
    EXPECT_EQ(got, expected);
    const std::string out = tempPath("old.xlsx");
    // Saving goes to the new format, and openpyxl must see B2 as a date. That holds only if the
    // cell's date format was taken over from the old file along with the number.
    d.save(out);
    EXPECT_EQ(runOk("import sys,openpyxl\nwb=openpyxl.load_workbook(sys.argv[1])\nprint(wb.sheetnames, wb['Лист1']['B2'].value, wb['Лист1']['B1'].value, wb['Second']['C3'].value)\n", {out}),
              "['Лист1', 'Second'] 2020-05-06 07:08:09 текст c\n");
}

// The same table is written by each side. Python sums up both files, the engine sums up the one
// openpyxl wrote, and all three summaries must agree.
TEST(XlsxEngine, LargeSheetsBothWaysKeepEveryCell)
{
    // Past 65536 rows, the last row a 16-bit count could reach, with as many unique shared strings:
    // the size the sheet needs to cross that edge both ways (openpyxl's side costs most of the time).
    const std::string ours = tempPath("large-ours.xlsx");
    {
        Document d = Document::create();
        Sheet s = d.addSheet("Big");
        for (int r = 1; r <= 70000; ++r) {
            s.setNumber(r, 1, r * 1.5);
            // Ten texts repeated over the sheet next to a column of unique ones, so shared strings
            // are used both many times over and in great number.
            s.setText(r, 2, "rep" + std::to_string(r % 10));
            s.setText(r, 3, "уникальный " + std::to_string(r));
            for (int c = 4; c <= 10; ++c)
                s.setNumber(r, c, r + c);
        }
        d.save(ours);
    }
    const std::string theirs = tempPath("large-theirs.xlsx");
    // Count, sum and total text length stand in for comparing 700000 cells one by one. The numbers
    // are whole or end in .5, so the sum is exact in a double whatever the order of adding, and
    // one decimal prints it in full.
    const std::string sums = runOk(R"PY(
import sys, openpyxl
def checksum(path):
    n, total, texts = 0, 0.0, 0
    for row in openpyxl.load_workbook(path, read_only=True).active.iter_rows(values_only=True):
        for v in row:
            if v is None: continue
            n += 1
            if isinstance(v, str): texts += len(v)
            else: total += v
    return "%d %.1f %d" % (n, total, texts)
print(checksum(sys.argv[1]))
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("Big")
for r in range(1, 70001):
    ws.append([r * 1.5, "rep%d" % (r % 10), "уникальный %d" % r] + [r + c for c in range(4, 11)])
wb.save(sys.argv[2])
print(checksum(sys.argv[2]))
)PY",
                                   {ours, theirs});
    Document d = Document::open(theirs);
    std::size_t n = 0, texts = 0;
    double total = 0;
    d.sheet(0).forEach(kAll, [&](int, int, const CellValue& v) {
        ++n;
        if (v.type == CellType::Text)
            texts += QString::fromStdString(v.text).size();
        else
            total += v.number;
    });
    char line[128];
    std::snprintf(line, sizeof line, "%zu %.1f %zu", n, total, texts);
    // The same line is expected twice: first for our file as openpyxl reads it, then for
    // openpyxl's own.
    EXPECT_EQ(sums, std::string(line) + "\n" + line + "\n");
}

// Each thread has a document of its own, so no locking is asked of the caller. What this can bring
// out is state the engine shares behind the scenes between documents.
TEST(XlsxEngine, EightPackagesOnEightThreads)
{
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, so each thread can write to its own slot
    // without a lock. The slots are read after the joins.
    std::vector<std::string> errors(8);
    // The thread number is captured by value, since the loop variable changes while earlier
    // threads are still running.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &errors] {
            try {
                Document d = Document::create();
                Sheet s = d.addSheet("T" + std::to_string(t));
                for (int r = 1; r <= 2000; ++r) {
                    s.setNumber(r, 1, r * t);
                    s.setText(r, 2, "row " + std::to_string(r));
                }
                StyleChange bold;
                bold.bold = true;
                s.changeStyle(Rect{1, 1, 1, 2}, bold);
                // Inserting above row 1 moves the last row from 2000 to 2001, where the check
                // below looks for "row 2000". The trip through bytes in memory keeps the threads
                // from meeting over a file name.
                s.insertRows(1, 1);
                Document back = Document::openBytes(d.saveBytes());
                if (back.sheet(0).value(2001, 2).text != "row 2000")
                    errors[std::size_t(t)] = "lost a row";
            } catch (const std::exception& e) {
                // An exception leaving a thread's function would end the whole test program, so it
                // is turned into text here and reported by the main thread.
                errors[std::size_t(t)] = e.what();
            }
        });
    for (auto& th : threads)
        th.join();
    for (const std::string& e : errors)
        EXPECT_EQ(e, "");
}
