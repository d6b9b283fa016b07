// value() under a locale with a decimal comma (this program runs with LC_ALL=ru_RU.UTF-8).
#include "platform/xlsx/tests/pyrun.h"
#include "xlsx_bridge/xlsxbridge.h"

#include <gmock/gmock.h>

TEST(XlsxBridgeLocale, ValueHasTheDecimalCommaOfTheProcessLocale)
{
    ExcelPackageWrapper p(xlsxtest::tempPath("locale.xlsx"));
    auto sheet = p.Workbook()->Worksheets()->Add("S");
    sheet->cells("A1")->setValue(2.5);
    sheet->cells("A2")->setValue(1e-7);
    EXPECT_EQ(sheet->cells("A1")->value(), "2,5");
    EXPECT_EQ(sheet->cells("A2")->value(), "1E-07");
    // The file itself keeps the C locale's point.
    const std::string path = xlsxtest::tempPath("locale-saved.xlsx");
    p.SaveAs(path);
    const xlsxtest::PyResult r = xlsxtest::python(
        "import sys,zipfile\nprint('<v>2.5</v>' in zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode())\n", {path});
    EXPECT_EQ(r.out, "True\n") << r.err;
}
