// Conversion of ".xls" workbooks by the download model: an ".xls" from python3-xlwt becomes an
// ".xlsx" whose values openpyxl reads as xlrd reads the source, the source is kept under its
// backup name, and every refusal is reported with its text and leaves the source as it was.
#include "sheet_loader/model/downloadmodel.h"

#include "modelspace/tests/testspace.h"
#include "platform/officeconv/officeconv.h"
#include "platform/winreg/regsettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

// Runs the script with args as sys.argv[1] onwards and returns what it printed. A failed start, a
// timeout after two minutes or a non-zero exit gives "error: " and the error output instead, so a
// script that prints nothing has succeeded exactly when the result is empty.
QString python(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QStringLiteral("error: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Four sheets with the header in row 3 and data in row 4, as xlwt counts from zero. Latin text,
// Cyrillic text and a fraction are all present, so a conversion that spoils one of them changes
// the dump.
const QString kWriteXls = QStringLiteral(R"PY(
import sys, xlwt
book = xlwt.Workbook(encoding='utf-8')
for name in ['Лист1', 'Лист2', 'Теги', 'Служебный']:
    s = book.add_sheet(name)
    s.write(2, 0, 'PlcDB')
    s.write(3, 0, 'DB10')
    s.write(3, 1, 'Давление')
    s.write(3, 2, 4.25)
book.save(sys.argv[1])
)PY");

// Every non-empty value "sheet|row|col|value" in sorted order, by xlrd (".xls") or openpyxl.
const QString kDump = QStringLiteral(R"PY(
import sys
path = sys.argv[1]
out = []
def text(v):
    return repr(float(v)) if isinstance(v, (int, float)) and not isinstance(v, bool) else str(v)
if path.lower().endswith('.xls'):
    import xlrd
    for s in xlrd.open_workbook(path).sheets():
        for r in range(s.nrows):
            for c in range(s.ncols):
                if s.cell_value(r, c) != '':
                    out.append('%s|%d|%d|%s' % (s.name, r + 1, c + 1, text(s.cell_value(r, c))))
else:
    import openpyxl
    for s in openpyxl.load_workbook(path).worksheets:
        for row in s.iter_rows():
            for cell in row:
                if cell.value not in (None, ''):
                    out.append('%s|%d|%d|%s' % (s.title, cell.row, cell.column, text(cell.value)))
print('\n'.join(sorted(out)))
)PY");

// Stores the converter path where the model looks for it; an empty path removes the entry, which
// stands for a machine without a converter.
void setConverter(const QString& path)
{
    auto settings = win::openRegistrySettings(QString::fromLatin1(officeconv::kSettingKey));
    ASSERT_TRUE(settings);
    if (path.isEmpty())
        settings->remove(QString::fromLatin1(officeconv::kSettingValue));
    else
        settings->setValue(QString::fromLatin1(officeconv::kSettingValue), path);
    // Writes the change out at once instead of leaving it to the event loop.
    settings->sync();
}

// A temporary folder with a model set to it, a configured converter, and lists that collect the
// model's messages.
struct Fixture {
    Fixture()
    {
        testspace::app();
        // The folder name itself contains a space and ".xls", so a conversion that replaced the
        // extension anywhere in the path, or split the path at the space, would miss the file.
        folder = dir.path() + QStringLiteral("/tables .xls");
        QDir().mkpath(folder);
        model.setWorkbookFolder(folder);
        QObject::connect(&model, &DownloadModel::messageError, [this](int, int code, const QString& msg) {
            // Text and code are appended together, so the same index in errors and codes belongs
            // to one message.
            errors << msg;
            codes << code;
        });
        QObject::connect(&model, &DownloadModel::logConsole, [this](const QString& msg) { log << msg; });
        // No Office folder on this machine: only the setting finds the converter.
        qputenv("SystemDrive", (dir.path() + QStringLiteral("/drive")).toLocal8Bit());
        setConverter(QString::fromUtf8(EXCELCNV_PATH));
    }
    // The setting and the environment variable outlive the object, so both are cleared here or the
    // next test would inherit them.
    ~Fixture()
    {
        setConverter(QString());
        qunsetenv("SystemDrive");
    }
    QString path(const QString& name) const { return folder + QLatin1Char('/') + name; }

    // Declared first and so destroyed last: the folder is deleted only after the model is gone.
    QTemporaryDir dir;
    QString folder;
    DownloadModel model;
    QStringList errors;
    QList<int> codes;
    QStringList log;
};

TEST(SheetLoaderConversion, AnXlsBecomesXlsxWithTheSameValuesAndIsKeptAsBackup)
{
    Fixture f;
    // The extension is in capitals to show that its case does not matter. The target still gets
    // ".xlsx", while the backup keeps ".XLS".
    const QString source = f.path(QStringLiteral("TAGS.XLS"));
    ASSERT_EQ(python(kWriteXls, {source}), QString());
    // Taken before the conversion, because afterwards the source no longer exists under this name.
    const QString expected = python(kDump, {source});
    // Makes sure that the dump is a real one. Two failed dumps could give the same error text and
    // pass the comparisons below.
    ASSERT_TRUE(expected.contains(QStringLiteral("Давление"))) << expected.toStdString();
    // A stale backup of an earlier conversion is replaced.
    QFile stale(f.path(QStringLiteral("TAGS_backup.XLS")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();

    ASSERT_TRUE(f.model.convertToXlsx(source)) << f.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(f.errors.isEmpty());
    const QString target = f.path(QStringLiteral("TAGS.xlsx"));
    const QString backup = QDir::toNativeSeparators(f.path(QStringLiteral("TAGS_backup.XLS")));
    EXPECT_FALSE(QFileInfo::exists(source));
    // The target is read by openpyxl and the source by xlrd. The script prints numbers as floats
    // in both cases, so 4.25 compares equal whichever library read it.
    EXPECT_EQ(python(kDump, {target}), expected);
    EXPECT_EQ(python(kDump, {backup}), expected) << "the backup is the source itself";
    EXPECT_TRUE(f.log.contains(QStringLiteral("Rename source file to file %1").arg(backup)));
    EXPECT_EQ(f.log.last(), QStringLiteral("Converting finished"));
    EXPECT_TRUE(f.log.contains(QStringLiteral("Start converting file %1")
                                   .arg(QDir::toNativeSeparators(QFileInfo(QString::fromUtf8(EXCELCNV_PATH)).absoluteFilePath()))));
}

TEST(SheetLoaderConversion, RefusalsAreReportedAndLeaveTheSourceAlone)
{
    // One fixture serves all refusals, so the messages pile up: indexes 0 to 3 below follow the
    // order of the calls, and a new case in between shifts the later ones.
    Fixture f;
    const QString source = f.path(QStringLiteral("tags.xls"));

    EXPECT_FALSE(f.model.convertToXlsx(source));
    EXPECT_EQ(f.errors.value(0), QStringLiteral("Can't convert file to xlsx, source file %1 is not exists").arg(source));

    ASSERT_EQ(python(kWriteXls, {source}), QString());
    // An empty file is enough, since the refusal depends on the target being there and not on its
    // contents.
    QFile twin(f.path(QStringLiteral("tags.xlsx")));
    ASSERT_TRUE(twin.open(QIODevice::WriteOnly));
    twin.close();
    EXPECT_FALSE(f.model.convertToXlsx(source));
    EXPECT_EQ(f.errors.value(1),
              QStringLiteral("Can't convert file to xlsx, destination file %1 is exists").arg(f.path(QStringLiteral("tags.xlsx"))));
    // Must go before the next case, which would otherwise be refused for the existing target
    // again.
    QFile::remove(f.path(QStringLiteral("tags.xlsx")));

    // With the setting removed and SystemDrive pointing to a folder without Office, no converter
    // can be found.
    setConverter(QString());
    EXPECT_FALSE(f.model.convertToXlsx(source));
    EXPECT_EQ(f.errors.value(2), QStringLiteral("Can't convert file to xlsx, converter is not found"));
    EXPECT_EQ(f.codes.value(2), 101);

    // A hostile ".xls": the converter fails and leaves no target.
    setConverter(QString::fromUtf8(EXCELCNV_PATH));
    const QString hostile = f.path(QStringLiteral("bad.xls"));
    QFile bad(hostile);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The right extension with bytes that are no workbook: the converter is started, and the
    // failure shows in the missing result file.
    bad.write(QByteArray(4096, '\xD0'));
    bad.close();
    EXPECT_FALSE(f.model.convertToXlsx(hostile));
    EXPECT_EQ(f.errors.value(3), QStringLiteral("Convert file error, result file %1 is not exists").arg(f.path(QStringLiteral("bad.xlsx"))));
    EXPECT_FALSE(QFileInfo::exists(f.path(QStringLiteral("bad.xlsx"))));
    EXPECT_TRUE(QFileInfo::exists(hostile));
    // The good source has been through three refusals by now and still has its own name.
    EXPECT_TRUE(QFileInfo::exists(source));
}

} // namespace
