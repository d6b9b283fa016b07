// The Office converter: ".xls" workbooks written by python3-xlwt come out as ".xlsx" workbooks
// whose values openpyxl reads as xlrd reads the source; hostile sources and a hanging converter
// leave no target; the converter is found at its setting, then in the Office folders in order;
// paths reach it as arguments, never through a shell.
#include "platform/officeconv/officeconv.h"
#include "platform/xlsx/tests/pyrun.h"

#include "platform/winreg/regsettings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <filesystem>
#include <memory>
#include <sys/stat.h>

using xlsxtest::python;
using xlsxtest::tempPath;

namespace {

const QString kConverter = QString::fromUtf8(EXCELCNV_PATH);

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

// Writes an ".xls" workbook with xlwt: two sheets of texts (Cyrillic, "@", formula-like), numbers
// and an empty cell.
std::string writeXls(const std::string& path)
{
    const auto r = python(R"PY(
import sys, xlwt
book = xlwt.Workbook(encoding='utf-8')
a = book.add_sheet('Теги')
rows = [['Имя', 'Тип', 'Адрес'], ['Давление насоса', 'REAL', 'DB10.DBD4'], ['=1+1', '@', 'Cлово'],
        [1.5, -20, 32767], ['', 'x' * 2000, 'конец']]
for r, row in enumerate(rows):
    for c, v in enumerate(row):
        if v != '':
            a.write(r, c, v)
b = book.add_sheet('Служебный')
b.write(0, 0, 'GID')
b.write(3, 2, 12345)
book.save(sys.argv[1])
)PY",
                          {path});
    return r.code == 0 ? std::string() : r.err;
}

// Every value of every sheet, one line per cell "sheet|row|col|value", read by xlrd from an ".xls"
// or by openpyxl from an ".xlsx"; numbers as Python floats, so both sides print them alike.
std::string dumpValues(const std::string& path)
{
    const auto r = python(R"PY(
import sys
path = sys.argv[1]
out = []
def text(v):
    if isinstance(v, (int, float)) and not isinstance(v, bool):
        return repr(float(v))
    return str(v)
if path.endswith('.xls'):
    import xlrd
    book = xlrd.open_workbook(path)
    for s in book.sheets():
        for r in range(s.nrows):
            for c in range(s.ncols):
                v = s.cell_value(r, c)
                if v != '':
                    out.append('%s|%d|%d|%s' % (s.name, r + 1, c + 1, text(v)))
else:
    import openpyxl
    book = openpyxl.load_workbook(path)
    for s in book.worksheets:
        for row in s.iter_rows():
            for cell in row:
                if cell.value is not None and cell.value != '':
                    out.append('%s|%d|%d|%s' % (s.title, cell.row, cell.column, text(cell.value)))
sys.stdout.write('\n'.join(sorted(out)))
)PY",
                          {path});
    return r.code == 0 ? r.out : "error: " + r.err;
}

void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (executable)
        ::chmod(path.toLocal8Bit().constData(), 0755);
}

void setSetting(const QString& value)
{
    auto settings = win::openRegistrySettings(QString::fromLatin1(officeconv::kSettingKey));
    ASSERT_TRUE(settings);
    if (value.isNull())
        settings->remove(QString::fromLatin1(officeconv::kSettingValue));
    else
        settings->setValue(QString::fromLatin1(officeconv::kSettingValue), value);
    settings->sync();
}

TEST(OfficeConverter, XlsFromXlwtGivesTheValuesXlrdReads)
{
    // A folder with blanks, quotes, a shell expansion and ".xls" in its name: only the suffix of
    // the file changes, and nothing reaches a shell.
    const std::string folder = tempPath("a b'\"$(touch pwned).xls dir");
    std::filesystem::create_directories(folder);
    const std::string source = folder + "/Цех1_S7_PLC1_DB10.xls";
    ASSERT_EQ(writeXls(source), "");
    const std::string target = folder + "/Цех1_S7_PLC1_DB10.xlsx";
    const auto result = officeconv::run(kConverter, q(source), q(target));
    ASSERT_EQ(result.outcome, officeconv::Result::Converted) << s(result.output);
    EXPECT_EQ(result.exitCode, 0);
    const std::string expected = dumpValues(source);
    ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
    EXPECT_NE(expected.find("Давление насоса"), std::string::npos);
    EXPECT_EQ(dumpValues(target), expected);
    EXPECT_TRUE(QFileInfo::exists(q(source))) << "the converter leaves the source alone";
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/pwned"));
}

TEST(OfficeConverter, HostileOrMissingSourcesLeaveNoTarget)
{
    const std::string folder = tempPath("hostile");
    std::filesystem::create_directories(folder);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    std::string good = folder + "/good.xls";
    ASSERT_EQ(writeXls(good), "");
    QFile goodFile(q(good));
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = goodFile.readAll();
    const Case cases[] = {
        {"empty.xls", QByteArray()},
        {"garbage.xls", QByteArray("this is not a workbook at all", 29)},
        {"truncated.xls", goodBytes.left(goodBytes.size() / 2)},
        {"ole-header-only.xls", goodBytes.left(512)},
        {"zip-named-xls.xls", QByteArray("PK\x03\x04 broken zip", 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = q(folder) + QLatin1Char('/') + QLatin1String(c.name);
        writeFile(source, c.bytes);
        QString target = source;
        target.chop(4);
        target += QStringLiteral(".xlsx");
        const auto result = officeconv::run(kConverter, source, target);
        EXPECT_EQ(result.outcome, officeconv::Result::Failed) << s(result.output);
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    const auto missing = officeconv::run(kConverter, q(folder + "/none.xls"), q(folder + "/none.xlsx"));
    EXPECT_EQ(missing.outcome, officeconv::Result::Failed);
    EXPECT_FALSE(QFileInfo::exists(q(folder + "/none.xlsx")));
}

TEST(OfficeConverter, AnExistingTargetIsNeitherReplacedNorRemoved)
{
    const std::string folder = tempPath("existing");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(writeXls(folder + "/t.xls"), "");
    writeFile(q(folder + "/t.xlsx"), "mine");
    const auto result = officeconv::run(kConverter, q(folder + "/t.xls"), q(folder + "/t.xlsx"));
    EXPECT_EQ(result.outcome, officeconv::Result::Failed);
    EXPECT_EQ(result.exitCode, 2);
    QFile f(q(folder + "/t.xlsx"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("mine"));
}

TEST(OfficeConverter, AHangingConverterIsKilledAtTheLimitAndItsTargetRemoved)
{
    const std::string folder = tempPath("hanging");
    std::filesystem::create_directories(folder);
    // A stand-in that writes part of a target and never ends.
    const QString stub = q(folder + "/excelcnv.exe");
    writeFile(stub,
              "#!/usr/bin/python3\nimport sys, time\nopen(sys.argv[3], 'wb').write(b'PK partial')\n"
              "print('started', flush=True)\nwhile True:\n    time.sleep(60)\n",
              true);
    ASSERT_EQ(writeXls(folder + "/t.xls"), "");
    const auto result = officeconv::run(stub, q(folder + "/t.xls"), q(folder + "/t.xlsx"), 3000);
    EXPECT_EQ(result.outcome, officeconv::Result::TimedOut) << s(result.output);
    EXPECT_FALSE(QFileInfo::exists(q(folder + "/t.xlsx")));
    EXPECT_TRUE(QFileInfo::exists(q(folder + "/t.xls")));

    // One that ends with 0 without writing anything, and one that fails after writing.
    writeFile(stub, "#!/bin/sh\nexit 0\n", true);
    EXPECT_EQ(officeconv::run(stub, q(folder + "/t.xls"), q(folder + "/t.xlsx")).outcome,
              officeconv::Result::Failed);
    writeFile(stub, "#!/bin/sh\necho half > \"$3\"\nexit 3\n", true);
    const auto failed = officeconv::run(stub, q(folder + "/t.xls"), q(folder + "/t.xlsx"));
    EXPECT_EQ(failed.outcome, officeconv::Result::Failed);
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_FALSE(QFileInfo::exists(q(folder + "/t.xlsx")));
    EXPECT_EQ(officeconv::run(q(folder + "/no-such-program"), q(folder + "/t.xls"), q(folder + "/t.xlsx")).outcome,
              officeconv::Result::NotStarted);
}

TEST(OfficeConverter, FoundAtItsSettingThenInTheOfficeFoldersInOrder)
{
    const QString drive = q(tempPath("drive"));
    qputenv("SystemDrive", drive.toLocal8Bit());
    setSetting(QString());
    const QStringList folders = officeconv::officeFolders();
    ASSERT_EQ(folders.size(), 7);
    EXPECT_EQ(folders.first(), QStringLiteral("Program Files (x86)/Microsoft Office/Office15"));
    EXPECT_EQ(folders.last(), QStringLiteral("Program Files/Microsoft Office/Office12"));
    EXPECT_TRUE(officeconv::findConverter().isEmpty());

    // Of two installed, the earlier folder of the list wins.
    const QString office12 = drive + QStringLiteral("/Program Files/Microsoft Office/Office12/excelcnv.exe");
    const QString office16 = drive + QStringLiteral("/Program Files/Microsoft Office/Office16/excelcnv.exe");
    writeFile(office12, "#!/bin/sh\n", true);
    EXPECT_EQ(officeconv::findConverter(), office12);
    writeFile(office16, "#!/bin/sh\n", true);
    EXPECT_EQ(officeconv::findConverter(), office16);

    // The setting comes first when it names a file, in either separator form.
    setSetting(QDir::toNativeSeparators(kConverter));
    EXPECT_EQ(officeconv::findConverter(), QFileInfo(kConverter).absoluteFilePath());
    setSetting(drive + QStringLiteral("/missing/excelcnv.exe"));
    EXPECT_EQ(officeconv::findConverter(), office16);
    // A folder of that name is no program.
    QDir().mkpath(drive + QStringLiteral("/folder/excelcnv.exe"));
    setSetting(drive + QStringLiteral("/folder/excelcnv.exe"));
    EXPECT_EQ(officeconv::findConverter(), office16);
    setSetting(QString());
    qunsetenv("SystemDrive");
}

// The loader converts with an application in the process: its wait is a local event loop.
class WithApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "platform_officeconv_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};
const auto* const g_application = ::testing::AddGlobalTestEnvironment(new WithApplication);

} // namespace
