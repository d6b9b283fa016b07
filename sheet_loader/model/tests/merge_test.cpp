// The merge of a newer edition of a set's workbook on the real data server's project, on
// workbooks made and read back by openpyxl: moved addresses are written in place, new tags are
// appended, tags that are gone are only coloured, keys ignore case, the appended file is never
// written and the temporary copy goes.
#include "sheet_loader/model/tests/tagbook.h"

#include "dataserver/store/tests/realserver.h"
#include "platform/officeconv/officeconv.h"
#include "platform/winreg/regsettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

#include <optional>

using namespace sheettest;
using namespace sheetloader;

namespace {

// The set's workbook and the appended one share this name, so they are kept in different folders,
// and the working copy in the set's folder needs a name of its own.
const QString kName = QStringLiteral("1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12.xlsx");

// Hashes the raw bytes, so even a save that leaves the cells as they were would show up as a
// change.
QByteArray digest(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

class Merge : public ::testing::Test {
protected:
    void SetUp() override
    {
        // optional lets the session be made here and ended in TearDown, independent of the
        // fixture's own construction and destruction.
        session.emplace();
        ASSERT_TRUE(session->ok()) << session->reason();
        setFolder = testFolder() + QStringLiteral("/set");
        incoming = testFolder() + QStringLiteral("/incoming");
        // Leftovers of an earlier run are removed: the tests look for files that must not exist,
        // and one of them lists the whole folder.
        QDir(setFolder).removeRecursively();
        QDir(incoming).removeRecursively();
        QDir().mkpath(setFolder);
        QDir().mkpath(incoming);
        model = std::make_unique<DownloadModel>();
        recorder = std::make_unique<Recorder>(model.get());
        model->setWorkbookFolder(setFolder);
        model->setFileName(kName);
    }
    void TearDown() override
    {
        // The model goes while the session is still up, since the merge works on the project
        // behind it.
        model.reset();
        session.reset();
    }
    // The set's workbook and the appended one from their rows; runs the merge.
    bool merge(const QJsonArray& setRows, const QJsonArray& newRows)
    {
        makeWorkbook(setFolder + QLatin1Char('/') + kName, QJsonObject{{"user", setRows}});
        appended = incoming + QLatin1Char('/') + kName;
        makeWorkbook(appended, QJsonObject{{"user", newRows}});
        // Taken after the workbook is made and before the merge, so a difference can come only
        // from the merge.
        const QByteArray before = digest(appended);
        // Set back to zero so that the counts tested later belong to this merge alone.
        recorder->started = recorder->finished = 0;
        const bool result = model->mergeFromFile(appended);
        EXPECT_EQ(digest(appended), before) << "the appended workbook is never written";
        // Checked on success and on failure alike, as is isBusy(): a merge that is refused must
        // also clean up its copy and end its work.
        EXPECT_FALSE(QFile::exists(setFolder + QStringLiteral("/1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12_append.xlsx")));
        EXPECT_FALSE(model->isBusy());
        // Read from disk after the merge, so the tests see what was saved and not what the model
        // holds in memory.
        book = readWorkbook(setFolder + QLatin1Char('/') + kName);
        return result;
    }

    std::optional<realserver::Session> session;
    std::unique_ptr<DownloadModel> model;
    std::unique_ptr<Recorder> recorder;
    QString setFolder, incoming, appended;
    QJsonObject book;
};

TEST_F(Merge, AnIdenticalEditionChangesNothing)
{
    // Sheet rows 4 to 6. The same array serves for both workbooks, so each tag finds its key with
    // the same address and counts as unchanged.
    const QJsonArray rows{analogRow(), analogRow({{"ShortName", "TT102"}, {"PlcAddressDB", "DBW12"}}), discreteRow()};
    ASSERT_TRUE(merge(rows, rows)) << recorder->dump().toStdString();
    EXPECT_TRUE(recorder->logged(QStringLiteral("   0 new record(s) added"))) << recorder->dump().toStdString();
    EXPECT_TRUE(recorder->logged(QStringLiteral("   0 record(s) to need removed")));
    EXPECT_TRUE(recorder->logged(QStringLiteral("   0 exists record(s) updated")));
    EXPECT_TRUE(recorder->logged(QStringLiteral("   3 record(s) no changed")));
    EXPECT_TRUE(recorder->logged(QStringLiteral("Слияние данных выполнено")));
    EXPECT_TRUE(recorder->logged(QStringLiteral("Добавление записей из файла %1 закончена").arg(appended)));
    EXPECT_EQ(cell(book, "user", "D7"), QString()) << "no row added";
    // FF9999 is the colour for tags that are gone; none of the three rows may have it.
    for (const char* address : {"A4", "A5", "A6"})
        EXPECT_NE(fill(book, "user", address), QStringLiteral("FF9999")) << address;
}

TEST_F(Merge, MovedNewChangedAndGoneTagsAreMergedByTheirKeys)
{
    const QJsonArray setRows{
        analogRow(),                                                          // TT101 at DBW10: moves
        analogRow({{"ShortName", "TT102"}, {"PlcAddressDB", "DBW12"}}),       // matched as int/tt102
        analogRow({{"ShortName", "TT103"}, {"PlcAddressDB", "DBW14"}}),       // INT becomes DINT
        discreteRow(),                                                        // gone
    };
    // The key is type and short name. TT101 has a new address, so it is updated; "int tt102"
    // matches "INT TT102". "DINT TT103" is a new key, and NEW1 comes twice and is added twice: 3
    // new, 1 updated, 1 unchanged.
    const QJsonArray newRows{
        analogRow({{"PlcAddressDB", "DBW40"}}),
        analogRow({{"ShortName", "tt102"}, {"PlcType", "int"}, {"PlcAddressDB", "DBW12"}}),
        analogRow({{"ShortName", "TT103"}, {"PlcType", "DINT"}, {"PlcAddressDB", "DBD14"}}),
        analogRow({{"ShortName", "NEW1"}, {"PlcAddressDB", "DBW50"}, {"Name3", "Новый"}}),
        analogRow({{"ShortName", "NEW1"}, {"PlcAddressDB", "DBW52"}, {"Name3", "Новый"}}),
    };
    ASSERT_TRUE(merge(setRows, newRows)) << recorder->dump().toStdString();
    EXPECT_TRUE(recorder->logged(QStringLiteral("   3 new record(s) added"))) << recorder->dump().toStdString();
    // INT TT103 counts as gone because its type is part of the key, so one retyped tag shows up
    // both here and among the new ones. The discrete tag is the other.
    EXPECT_TRUE(recorder->logged(QStringLiteral("   2 record(s) to need removed")));
    EXPECT_TRUE(recorder->logged(QStringLiteral("   1 exists record(s) updated")));
    EXPECT_TRUE(recorder->logged(QStringLiteral("   1 record(s) no changed")));

    // The moved tag keeps its row, gets the new address and loses its identifier.
    EXPECT_EQ(cell(book, "user", "D4"), QStringLiteral("TT101"));
    EXPECT_EQ(cell(book, "user", "B4"), QStringLiteral("DBW40"));
    EXPECT_EQ(cell(book, "system", "A4"), QString());
    EXPECT_NE(cell(book, "system", "A5"), QString()) << "an unchanged row keeps its identifier";
    // New rows after the last one, a repeated tag twice, with every column copied.
    EXPECT_EQ(cell(book, "user", "C8"), QStringLiteral("DINT"));
    // The set had rows 4 to 7, so the three new tags take rows 8 to 10 in the order of the new
    // edition.
    EXPECT_EQ(cell(book, "user", "D8"), QStringLiteral("TT103"));
    EXPECT_EQ(cell(book, "user", "B8"), QStringLiteral("DBD14"));
    EXPECT_EQ(cell(book, "user", "D9"), QStringLiteral("NEW1"));
    EXPECT_EQ(cell(book, "user", "B9"), QStringLiteral("DBW50"));
    EXPECT_EQ(cell(book, "user", "G9"), QStringLiteral("Новый"));
    EXPECT_EQ(cell(book, "user", "W9"), QStringLiteral("/scale=0.1"));
    EXPECT_EQ(cell(book, "user", "D10"), QStringLiteral("NEW1"));
    EXPECT_EQ(cell(book, "user", "B10"), QStringLiteral("DBW52"));
    EXPECT_EQ(cell(book, "system", "A9"), QString()) << "the system sheet of a new row stays empty";
    // Rows the new edition lacks (INT TT103 and the discrete tag) are coloured, not removed.
    for (const char* address : {"A6", "W6", "A7", "W7"})
        EXPECT_EQ(fill(book, "user", address), QStringLiteral("FF9999")) << address;
    // Colouring covers the system sheet too, as far as its last column F, so both halves of a
    // tag's record are marked.
    for (const char* address : {"A6", "F7"})
        EXPECT_EQ(fill(book, "system", address), QStringLiteral("FF9999")) << address;
    EXPECT_EQ(cell(book, "user", "D7"), QStringLiteral("XS1"));
    EXPECT_NE(fill(book, "user", "A4"), QStringLiteral("FF9999"));
    EXPECT_EQ(recorder->started, 3) << "the two checks and the merge";
    EXPECT_EQ(recorder->finished, 3);
}

TEST_F(Merge, AnAppendedWorkbookThatFailsItsCheckMergesNothing)
{
    const QJsonArray setRows{analogRow()};
    // One row with an unknown type makes the check of the appended file fail, and the merge stops
    // before it touches the set.
    const QJsonArray newRows{analogRow({{"PlcType", "NOSUCHTYPE"}})};
    EXPECT_FALSE(merge(setRows, newRows));
    EXPECT_FALSE(recorder->withText(QStringLiteral("Добавляемый файл %1 не соответствует заданному формату!").arg(appended))
                     .isEmpty())
        << recorder->dump().toStdString();
    // Row 4 holds the set's own tag; an empty row 5 shows that nothing was appended.
    EXPECT_EQ(cell(book, "user", "D5"), QString());
}

// An ".xls" edition (the same workbook written by xlwt) is converted once, through its copy.
TEST_F(Merge, AnXlsEditionIsConvertedOnceThroughItsCopy)
{
    auto settings = win::openRegistrySettings(QString::fromLatin1(officeconv::kSettingKey));
    ASSERT_TRUE(settings);
    // The converter's path is read from this setting. sync() writes it out before the merge looks
    // for it.
    settings->setValue(QString::fromLatin1(officeconv::kSettingValue), QString::fromUtf8(EXCELCNV_PATH));
    settings->sync();
    const QJsonArray setRows{analogRow()};
    makeWorkbook(setFolder + QLatin1Char('/') + kName, QJsonObject{{"user", setRows}});
    // The source for the .xls is made in the incoming folder, so it does not show up in the
    // listing of the set's folder below.
    const QString xlsx = incoming + QStringLiteral("/edition.xlsx");
    makeWorkbook(xlsx, QJsonObject{{"user", QJsonArray{analogRow({{"PlcAddressDB", "DBW40"}}),
                                                           analogRow({{"ShortName", "NEW1"}, {"PlcAddressDB", "DBW50"}})}}});
    QString xlsName = kName;
    // Dropping the last letter turns ".xlsx" into ".xls" and leaves the rest of the name the same.
    xlsName.chop(1);
    appended = incoming + QLatin1Char('/') + xlsName;
    QProcess p;
    // After "-c" and the script come its arguments: argv[1] is the .xlsx to read, argv[2] the .xls
    // to write. openpyxl counts cells from one and xlwt from zero, hence the "- 1" on row and
    // column.
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import sys, openpyxl, xlwt\n"
                                                  "src = openpyxl.load_workbook(sys.argv[1])\n"
                                                  "out = xlwt.Workbook(encoding='utf-8')\n"
                                                  "for ws in src.worksheets:\n"
                                                  "    s = out.add_sheet(ws.title)\n"
                                                  "    for row in ws.iter_rows():\n"
                                                  "        for c in row:\n"
                                                  "            if c.value is not None: s.write(c.row - 1, c.column - 1, str(c.value))\n"
                                                  "out.save(sys.argv[2])\n"),
             xlsx, appended});
    // False on a timeout as well; the exit code is looked at only once the process has ended.
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray before = digest(appended);
    // merge() cannot be used here because it makes an .xlsx itself, so its check of the digest is
    // repeated around this call.
    ASSERT_TRUE(model->mergeFromFile(appended)) << recorder->dump().toStdString();
    EXPECT_EQ(digest(appended), before);
    EXPECT_EQ(model->fileName(), kName) << "the set keeps its workbook";
    QStringList left = QDir(setFolder).entryList(QDir::Files);
    // The spec files written beside the workbooks by the test's own maker are left out. What
    // remains must be one file: neither the .xls copy nor its converted form may stay.
    left = left.filter(QRegularExpression(QStringLiteral("^(?!.*\\.spec\\.json$)"))); // the maker's own go
    EXPECT_EQ(left, QStringList{kName}) << left.join(QLatin1Char(' ')).toStdString();
    book = readWorkbook(setFolder + QLatin1Char('/') + kName);
    // The moved address and the new tag came through the conversion, so the .xls content was
    // merged and not just accepted.
    EXPECT_EQ(cell(book, "user", "B4"), QStringLiteral("DBW40"));
    EXPECT_EQ(cell(book, "user", "D5"), QStringLiteral("NEW1"));
    // The setting lies outside the test folders, so it is taken out again here.
    settings->remove(QString::fromLatin1(officeconv::kSettingValue));
    settings->sync();
}

} // namespace
