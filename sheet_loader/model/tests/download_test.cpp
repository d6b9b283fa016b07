// The download task on the real data server's project, on workbooks made and read back by
// openpyxl: the equipment and a record per row are made, their identifiers are written into the
// system sheet, a second download writes nothing, and the change set leaves no journal behind.
#include "sheet_loader/model/tests/tagbook.h"

#include "core/lists/describecomplexlist.h"
#include "core/lists/describeinputlist.h"
#include "core/lists/describemodulelist.h"
#include "core/lists/describeparameterlist.h"
#include "core/model/describecomplex.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describedummy.h"
#include "core/model/describeparameter.h"
#include "core/plugin/projectconfig.h"
#include "core/types/gidnumber.h"
#include "dataserver/store/components/unknown.h"
#include "dataserver/store/recordjson.h"
#include "dataserver/store/tests/realserver.h"
#include "runtime/environment/projectfile.h"
#include "runtime/aids/changeset.h"
#include "platform/officeconv/officeconv.h"
#include "platform/winreg/regsettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace sheettest;
using namespace sheetloader;

namespace {

const QString kFile = QStringLiteral("1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12.xlsx");

class Download : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.emplace();
        ASSERT_TRUE(session->ok()) << session->reason();
        folder = testFolder() + QStringLiteral("/download");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        model.reset();
        session.reset();
    }
    // Makes the workbook, downloads it and (with readBack) reads it back.
    bool run(const QJsonObject& spec = {}, bool readBack = true)
    {
        if (!spec.isEmpty())
            makeWorkbook(folder + QLatin1Char('/') + kFile, spec);
        model = std::make_unique<DownloadModel>();
        recorder = std::make_unique<Recorder>(model.get());
        model->setWorkbookFolder(folder);
        model->setFileName(kFile);
        model->setProjectType(ProjectConfig::TypeProjectServerConfiguration);
        const bool result = model->download();
        EXPECT_EQ(recorder->started, 1);
        EXPECT_EQ(recorder->finished, 1);
        EXPECT_FALSE(model->isBusy());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(session->folder()) + QLatin1Char('/')
                                   + QLatin1String(CConfigChangeSet::kJournalName)));
        EXPECT_FALSE(QFile::exists(folder + QLatin1Char('/') + kFile + QStringLiteral(".new")));
        if (readBack)
            book = readWorkbook(folder + QLatin1Char('/') + kFile);
        return result;
    }
    static QList<DescribeInput> inputsOfModule()
    {
        QList<DescribeInput> out;
        DescribeComplexList complexes;
        for (int c = 0; c < complexes.count(); ++c) {
            DescribeModuleList modules(complexes.at(c));
            for (int m = 0; m < modules.count(); ++m) {
                if (modules.at(m).name() != QStringLiteral("DB12"))
                    continue;
                DescribeInputList inputs(modules.at(m));
                for (int i = 0; i < inputs.count(); ++i)
                    out << inputs.at(i);
            }
        }
        return out;
    }

    // The JSON form (with the record head) of each input of the module followed by its parameter's.
    // (Texts in the form are Windows-1251 bytes.)
    static std::vector<std::string> jsonOfModule()
    {
        std::vector<std::string> out;
        for (const DescribeInput& input : inputsOfModule()) {
            out.push_back(recordjson::InputRecordToJson(input.ptr(), false, true));
            const DescribeParameter parameter = DescribeParameter::find(input.gidParameter());
            out.push_back(parameter.isNull() ? std::string() : recordjson::ParameterRecordToJson(parameter.ptr(), false, true));
        }
        return out;
    }

    std::optional<realserver::Session> session;
    std::unique_ptr<DownloadModel> model;
    std::unique_ptr<Recorder> recorder;
    QString folder;
    QJsonObject book;
};

TEST_F(Download, EveryRowGetsItsInputAndParameterAndASecondDownloadWritesNothing)
{
    const QJsonObject spec{{"user", rows({analogRow(), discreteRow(),
                                          analogRow({{"ShortName", "TT102"}, {"PlcAddressDB", "DBW12"}})})}};
    ASSERT_TRUE(run(spec)) << recorder->dump().toStdString();
    EXPECT_TRUE(recorder->logged(QStringLiteral("Загрузка входов и параметров из таблицы закончена")))
        << recorder->dump().toStdString();
    EXPECT_EQ(recorder->errors().size(), 0) << recorder->dump().toStdString();

    const QList<DescribeInput> inputs = inputsOfModule();
    ASSERT_EQ(inputs.size(), 3);
    for (int sheetRow = 4; sheetRow <= 6; ++sheetRow) {
        SCOPED_TRACE(sheetRow);
        const QString gi = cell(book, "system", QStringLiteral("E%1").arg(sheetRow));
        const QString gp = cell(book, "system", QStringLiteral("F%1").arg(sheetRow));
        ASSERT_FALSE(gi.isEmpty());
        ASSERT_FALSE(gp.isEmpty());
        const DescribeInput input = DescribeInput::find(GID_Input(gi));
        ASSERT_FALSE(input.isNull()) << gi.toStdString();
        const DescribeParameter parameter = DescribeParameter::find(GID_Par(gp));
        ASSERT_FALSE(parameter.isNull()) << gp.toStdString();
        EXPECT_EQ(input.gidParameter(), parameter.gid()) << "the input and its parameter are paired";
    }
    EXPECT_EQ(DescribeInput::find(GID_Input(cell(book, "system", "E5"))).type(), DescribeInput::Type::DiscreteInput);
    EXPECT_EQ(DescribeParameter::find(GID_Par(cell(book, "system", "F5"))).type(), DescribeParameter::Type::Discrete);

    // The records as the data server exchanges them (their JSON form): each input names its
    // parameter and the parameter its input.
    const std::vector<std::string> records = jsonOfModule();
    ASSERT_EQ(records.size(), 6u);
    for (std::size_t i = 0; i < records.size(); i += 2) {
        const std::string& input = records[i];
        const std::string& parameter = records[i + 1];
        EXPECT_EQ(recordjson::FindJsonValue(input, "id_par", false), recordjson::FindJsonValue(parameter, "gid", false)) << input;
        EXPECT_EQ(recordjson::FindJsonValue(parameter, "id_input", false), recordjson::FindJsonValue(input, "id_input", false))
            << parameter;
        EXPECT_NE(recordjson::FindJsonValue(parameter, "gid", false), "0") << parameter;
    }

    const int parameters = DescribeParameterList().count();
    const QJsonObject first = book;
    ASSERT_TRUE(run()) << recorder->dump().toStdString();
    EXPECT_EQ(inputsOfModule().size(), 3);
    EXPECT_EQ(DescribeParameterList().count(), parameters);
    for (const char* address : {"E4", "F4", "E5", "F5", "E6", "F6"})
        EXPECT_EQ(cell(book, "system", address), cell(first, "system", address)) << address;
    // The second download wrote nothing: every record reads as before, head and all.
    EXPECT_EQ(jsonOfModule(), records);
}

TEST_F(Download, FailingRowsAreReportedAndSkippedAndTheGoodRowsStayWithTheirIdentifiers)
{
    // The middle row names a parameter registered by another station: it is refused, the rows
    // around it are loaded, and the task's result is still true.
    const QJsonObject spec{
        {"user", rows({analogRow(), analogRow({{"ShortName", "TT102"}, {"PlcAddressDB", "DBW12"}}),
                       analogRow({{"ShortName", "TT103"}, {"PlcAddressDB", "DBW14"}})})},
        {"systemCells", QJsonObject{{"F5", GID_Par(7, 100).toString()}}}};
    ASSERT_TRUE(run(spec)) << recorder->dump().toStdString();
    const auto refused = recorder->withText(QStringLiteral("Идентификатор параметра 7 не соответствует идентификатору проекта %1")
                                                .arg(GID_Station::gidSelfStation().toString()));
    ASSERT_EQ(refused.size(), 1) << recorder->dump().toStdString();
    EXPECT_EQ(model->errorCount(), recorder->errors().size());
    EXPECT_EQ(inputsOfModule().size(), 2);
    for (const char* address : {"E4", "F4", "E6", "F6"})
        EXPECT_FALSE(cell(book, "system", address).isEmpty()) << address;
    EXPECT_TRUE(cell(book, "system", "E5").isEmpty());
    EXPECT_EQ(cell(book, "system", "F5"), GID_Par(7, 100).toString());
    EXPECT_TRUE(recorder->logged(QStringLiteral("Загрузка входов и параметров из таблицы закончена")));
}

TEST_F(Download, TheDataServersRefusalOfARowsWriteIsShownOnThatRowWithItsReason)
{
    // A spare parameter, which the first row takes (a change of the record); the second row
    // appends a new one.
    DescribeParameterDummy spare;
    spare.setGid(GID_Par(1, 500));
    spare.setType(DescribeParameter::Type::Analog);
    spare.setName(QStringLiteral("я_резерв"));
    const DescribeParameter made = DescribeParameterList().append(spare);
    ASSERT_FALSE(made.isNull());
    // Parameters go through the synchronisation service here, and it is not running: the data
    // server refuses every change and append of a parameter with its reason. The inputs are
    // still made.
    components::SetSyncRelayMode(1);
    const unsigned migration = project::SetMigrationTospRelay(3);
    struct Restore {
        unsigned migration;
        ~Restore()
        {
            components::SetSyncRelayMode(-1);
            if (migration != 0)
                project::SetMigrationTospRelay(migration);
        }
    } restore{migration};
    const QJsonObject layout{
        {"user", rows({analogRow(), analogRow({{"ShortName", "TT102"}, {"PlcAddressDB", "DBW12"}})})}};
    ASSERT_TRUE(run(layout)) << recorder->dump().toStdString();
    // Every refusal names its row and carries the server's reason; the first row's writes of the
    // spare (its new texts, then its binding) are each refused, the second row's append is.
    const QVector<Finding> errors = recorder->errors();
    ASSERT_GE(errors.size(), 2) << recorder->dump().toStdString();
    for (int sheetRow = 4; sheetRow <= 5; ++sheetRow) {
        SCOPED_TRACE(sheetRow);
        const QString text = sheetRow == 4 ? QStringLiteral("Параметр GID %1 <").arg(made.gid().toString())
                                           : QStringLiteral("Аналоговый параметр GID 'null' не создан: ");
        QStringList messages;
        for (const Finding& f : errors)
            if (f.row == sheetRow)
                messages << f.msg;
        ASSERT_FALSE(messages.isEmpty()) << recorder->dump().toStdString();
        for (const QString& msg : messages) {
            EXPECT_TRUE(msg.startsWith(text)) << msg.toStdString();
            const int colon = msg.lastIndexOf(QStringLiteral(": "));
            EXPECT_TRUE(colon > 0 && msg.size() > colon + 5) << "the data server's reason follows: " << msg.toStdString();
        }
        const QString name = QStringLiteral("D%1").arg(sheetRow);
        EXPECT_TRUE(comment(book, "user", name).contains(messages.back())) << "the row's name cell carries the refusal: "
                                                                           << comment(book, "user", name).toStdString();
        EXPECT_EQ(commentAuthor(book, "user", name), QStringLiteral("SheetLoader"));
        EXPECT_EQ(fill(book, "user", name), QStringLiteral("FFFF99"));
        EXPECT_FALSE(cell(book, "system", QStringLiteral("E%1").arg(sheetRow)).isEmpty()) << "the input was made";
    }
    for (const Finding& f : errors)
        EXPECT_TRUE(f.row == 4 || f.row == 5) << f.msg.toStdString();
    EXPECT_TRUE(cell(book, "system", "F5").isEmpty()) << "no parameter was made";
    // The refused takeover leaves the spare free, and the first row does not name it.
    EXPECT_TRUE(cell(book, "system", "F4").isEmpty()) << cell(book, "system", "F4").toStdString();
    EXPECT_TRUE(DescribeParameter::find(made.gid()).gidSource().isEmpty());
    EXPECT_EQ(inputsOfModule().size(), 2);
}

TEST_F(Download, ASecondDownloadOfTheProjectWhileOneRunsIsRefusedWithItsReasonAndWritesNothing)
{
    // Another download of this project holds its change set (in this or another process).
    auto running = std::make_unique<CConfigChangeSet>();
    ASSERT_TRUE(running->Begin(session->folder(), std::string())) << running->Reason();
    const QJsonObject layout{{"user", rows({analogRow()})}};
    makeWorkbook(folder + QLatin1Char('/') + kFile, layout);
    model = std::make_unique<DownloadModel>();
    recorder = std::make_unique<Recorder>(model.get());
    model->setWorkbookFolder(folder);
    model->setFileName(kFile);
    model->setProjectType(ProjectConfig::TypeProjectServerConfiguration);
    EXPECT_FALSE(model->download());
    EXPECT_EQ(recorder->finished, 1);
    const QVector<Finding> errors = recorder->errors();
    ASSERT_EQ(errors.size(), 1) << recorder->dump().toStdString();
    EXPECT_TRUE(errors.front().msg.contains(QStringLiteral("another batch"))) << errors.front().msg.toStdString();
    EXPECT_TRUE(inputsOfModule().isEmpty());
    EXPECT_TRUE(cell(readWorkbook(folder + QLatin1Char('/') + kFile), "system", "E4").isEmpty()) << "no identifier written";
    // Once it has ended, the download goes through.
    EXPECT_TRUE(running->Rollback());
    running.reset();
    ASSERT_TRUE(run()) << recorder->dump().toStdString();
    EXPECT_EQ(inputsOfModule().size(), 1);
}

TEST_F(Download, TwoSpareParametersServeTheFirstTwoNewRowsAndTheThirdGetsANewOne)
{
    DescribeParameterList parameters;
    QList<GID_Par> spares;
    for (int i = 0; i < 2; ++i) {
        DescribeParameterDummy spare;
        spare.setGid(GID_Par(1, static_cast<std::uint16_t>(500 + i)));
        spare.setType(DescribeParameter::Type::Analog);
        spare.setName(QStringLiteral("я_резерв%1").arg(i));
        const DescribeParameter made = parameters.append(spare);
        ASSERT_FALSE(made.isNull());
        spares << made.gid();
    }
    const QJsonObject spec{{"user", rows({analogRow(), analogRow({{"ShortName", "TT102"}, {"PlcAddressDB", "DBW12"}}),
                                          analogRow({{"ShortName", "TT103"}, {"PlcAddressDB", "DBW14"}})})}};
    ASSERT_TRUE(run(spec)) << recorder->dump().toStdString();
    EXPECT_TRUE(recorder->logged(QStringLiteral("2 spare parameters available"))) << recorder->dump().toStdString();
    EXPECT_EQ(cell(book, "system", "F4"), spares.at(0).toString());
    EXPECT_EQ(cell(book, "system", "F5"), spares.at(1).toString());
    const QString third = cell(book, "system", "F6");
    EXPECT_FALSE(third.isEmpty());
    EXPECT_FALSE(spares.contains(GID_Par(third)));
    EXPECT_TRUE(recorder->logged(QStringLiteral("Задействовал свободный параметр GID %1").arg(spares.at(0).toString())));
    EXPECT_EQ(DescribeParameterList().count(), 3);
}

TEST_F(Download, AWorkbookWithThreeSheetsEndsFalseAndOpensAgain)
{
    EXPECT_FALSE(run(QJsonObject{{"sheets", 3}, {"user", rows({analogRow()})}}));
    EXPECT_TRUE(inputsOfModule().isEmpty());
    ASSERT_TRUE(run(QJsonObject{{"user", rows({analogRow()})}})) << recorder->dump().toStdString();
    EXPECT_EQ(inputsOfModule().size(), 1);
}

TEST_F(Download, AnAbortDuringTheChecksSkipsTheRestAndStillSavesTheWorkbook)
{
    makeWorkbook(folder + QLatin1Char('/') + kFile, QJsonObject{{"user", rows({analogRow()})}});
    model = std::make_unique<DownloadModel>();
    recorder = std::make_unique<Recorder>(model.get());
    model->setWorkbookFolder(folder);
    model->setFileName(kFile);
    model->setProjectType(ProjectConfig::TypeProjectServerConfiguration);
    DownloadModel* m = model.get();
    QObject::connect(m, &DownloadModel::logConsole, m, [m](const QString& text) {
        if (text == QStringLiteral("Проверка заголовка таблицы..."))
            m->requestAbort();
    }, Qt::DirectConnection);
    model->download();
    EXPECT_EQ(recorder->finished, 1);
    EXPECT_FALSE(recorder->logged(QStringLiteral("Загрузка входов и параметров из таблицы закончена")));
    EXPECT_FALSE(recorder->logged(QStringLiteral("Таблица соответствует заданному формату!")));
    EXPECT_TRUE(inputsOfModule().isEmpty());
    const QJsonObject saved = readWorkbook(folder + QLatin1Char('/') + kFile);
    EXPECT_EQ(saved.value("active").toInt(), 2) << "saved with the user sheet active";
}

TEST_F(Download, AnXlsWorkbookIsConvertedAndTheDownloadGoesOnWithTheXlsx)
{
    auto settings = win::openRegistrySettings(QString::fromLatin1(officeconv::kSettingKey));
    ASSERT_TRUE(settings);
    settings->setValue(QString::fromLatin1(officeconv::kSettingValue), QString::fromUtf8(EXCELCNV_PATH));
    settings->sync();
    const QString xlsx = folder + QStringLiteral("/source.xlsx");
    makeWorkbook(xlsx, QJsonObject{{"user", rows({analogRow(), discreteRow()})}});
    QString xlsName = kFile;
    xlsName.chop(1);
    QProcess p;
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
             xlsx, folder + QLatin1Char('/') + xlsName});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile::remove(xlsx);
    model = std::make_unique<DownloadModel>();
    recorder = std::make_unique<Recorder>(model.get());
    model->setWorkbookFolder(folder);
    model->setFileName(xlsName);
    model->setProjectType(ProjectConfig::TypeProjectServerConfiguration);
    ASSERT_TRUE(model->download()) << recorder->dump().toStdString();
    EXPECT_EQ(model->fileName(), kFile);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12_backup.xls")));
    EXPECT_EQ(inputsOfModule().size(), 2);
    book = readWorkbook(folder + QLatin1Char('/') + kFile);
    EXPECT_FALSE(cell(book, "system", "E5").isEmpty());
    settings->remove(QString::fromLatin1(officeconv::kSettingValue));
    settings->sync();
}

TEST_F(Download, AWorkbookThatFailsItsChecksMakesNothingAndIsStillSaved)
{
    const QJsonObject spec{{"user", rows({analogRow({{"PlcType", "NOSUCHTYPE"}})})}};
    EXPECT_FALSE(run(spec));
    EXPECT_FALSE(recorder->withText(QStringLiteral("Таблица не соответствует заданному формату!")).isEmpty())
        << recorder->dump().toStdString();
    EXPECT_TRUE(inputsOfModule().isEmpty());
    EXPECT_EQ(DescribeParameterList().count(), 0);
}

TEST_F(Download, AUserSheetOfMoreRowsThanItCanWorkThroughIsRefusedAtOnceAndMakesNothing)
{
    const int lastRow = DownloadModel::maxDataRows() + HeaderSheetRow + 1;
    // Not read back: the sheet's rows are what openpyxl would take minutes over.
    EXPECT_FALSE(run(QJsonObject{{"user", rows({analogRow()})}, {"userCells", QJsonObject{{QStringLiteral("K%1").arg(lastRow), " "}}}},
                     false));
    ASSERT_EQ(recorder->errors().size(), 1) << recorder->dump().toStdString();
    EXPECT_EQ(recorder->errors().first().msg,
              QStringLiteral("Закладка \"Перечень тегов\". В таблице %1 строк, а обработать можно не более %2: удалите лишние строки")
                  .arg(lastRow - HeaderSheetRow)
                  .arg(DownloadModel::maxDataRows()));
    EXPECT_FALSE(recorder->logged(QStringLiteral("Проверка заголовка таблицы...")));
    EXPECT_TRUE(inputsOfModule().isEmpty());
    EXPECT_EQ(DescribeParameterList().count(), 0);
}

TEST_F(Download, AnUnopenableOrEmptyWorkbookEndsWithOneError)
{
    {
        QFile empty(folder + QLatin1Char('/') + kFile);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    model = std::make_unique<DownloadModel>();
    recorder = std::make_unique<Recorder>(model.get());
    model->setWorkbookFolder(folder);
    model->setFileName(kFile);
    EXPECT_FALSE(model->download());
    ASSERT_EQ(recorder->errors().size(), 1) << recorder->dump().toStdString();
    EXPECT_EQ(recorder->errors().first().msg, QStringLiteral("Файл %1 имеет нулевой размер").arg(kFile));
    EXPECT_EQ(recorder->finished, 1);
}

} // namespace
