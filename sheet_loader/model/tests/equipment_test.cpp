// The equipment step on the real data server: the file name's data source gives the I/O driver,
// the complex and the universal module with their options; a second step finds them and makes
// nothing; names compare as the loader has always compared them; a client project makes nothing;
// through a change set that is rolled back, nothing stays.
#include "sheet_loader/model/downloadmodel.h"

#include "core/lists/describearchivelist.h"
#include "core/lists/describecomplexlist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describefolderlist.h"
#include "core/lists/describemodulelist.h"
#include "core/model/describearchive.h"
#include "core/model/describedummy.h"
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describefolder.h"
#include "core/model/describemodule.h"
#include "core/plugin/projectconfig.h"
#include "dataserver/store/tests/realserver.h"
#include "modelspace/tests/testspace.h"
#include "runtime/aids/changeset.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// Message texts in the order they arrived. The slots connected in model() hold a reference to this
// object, so a Report must outlive the model it is given to; the tests declare it before the
// model.
struct Report {
    QStringList errors;
    QStringList warnings;
    QStringList log;
};

// Each test gets its own temporary folder, session, space and set. The exact counts of drivers,
// complexes and archives in the tests rely on the project holding none of them at the start.
class Equipment : public ::testing::Test {
protected:
    void SetUp() override
    {
        testspace::app();
        session = std::make_unique<realserver::Session>();
        // A fatal failure here leaves SetUp and gtest skips the test body, but TearDown still
        // runs; reset() on a pointer not yet filled does nothing.
        ASSERT_TRUE(session->ok()) << session->reason();
        space = std::make_unique<testspace::TestSpace>(dir.path());
        space->load();
        setProjectType(ProjectConfig::TypeProjectServerRegistration);
        ASSERT_TRUE(space->createModel(nullptr, QStringLiteral("Набор"), false, QString()));
        set = space->currentModel();
    }
    void TearDown() override
    {
        // Taken down in the reverse of the order in SetUp: the space was opened while the session
        // was up, so it goes first.
        space.reset();
        session.reset();
    }

    // The space's project file: a project of that type.
    void setProjectType(ProjectConfig::TypeProject type)
    {
        const QString path = dir.path() + QStringLiteral("/project") + ProjectConfig::dotSuffixFileProject();
        // The path differs on the first call only, so the file is created once. A later call, as
        // in the client test, keeps the same project and changes just its type.
        if (space->config().pathFile() != path) {
            space->config().setPathFile(path);
            ASSERT_TRUE(space->config().create());
        }
        space->config().setType(type);
        // ASSERT_ macros return from the function they stand in, which is why this helper returns
        // void. The type is read back so that a test does not run against a project of another
        // type.
        ASSERT_EQ(space->config().typeProject(), type);
    }

    // A model of the set over `fileName` whose reports land in `report`.
    std::unique_ptr<DownloadModel> model(const QString& fileName, Report& report)
    {
        auto m = std::make_unique<DownloadModel>();
        // The model works on the set made in SetUp. Whoever takes the model from here detaches it
        // again with resetPhModel() when done, as equip() does.
        m->setPhModel(set);
        m->setWorkbookFolder(dir.path());
        m->setFileName(fileName);
        // The two integers of the signal are dropped, so the equipment tests compare texts alone.
        // The lambda has no receiver object; the connection lasts as long as the model.
        QObject::connect(m.get(), &DownloadModel::messageError,
                         [&report](int, int, const QString& msg) { report.errors << msg; });
        QObject::connect(m.get(), &DownloadModel::messageWarning,
                         [&report](int, int, const QString& msg) { report.warnings << msg; });
        QObject::connect(m.get(), &DownloadModel::logConsole, [&report](const QString& msg) { report.log << msg; });
        return m;
    }
    // Runs the equipment step of a new model over the name.
    bool equip(const QString& fileName, Report& report)
    {
        // A new model for each step: a second equip() has no memory of the first and can find the
        // equipment only through what the project stores.
        auto m = model(fileName, report);
        // The data source is worked out from the file name first, since createEquipment() takes
        // the controller type and the names from it.
        m->detectDataSource();
        const bool ok = m->createEquipment();
        // The result is kept in ok before this, so letting go of the lists and of the set cannot
        // change what the caller sees.
        m->releaseLists();
        m->resetPhModel();
        return ok;
    }

    static QList<DescribeDevice> drivers()
    {
        QList<DescribeDevice> out;
        // A new list is built on each call, so the count reflects the project at that moment and
        // not at an earlier step.
        DescribeDeviceList list;
        for (int i = 0; i < list.count(); ++i)
            if (list.at(i).type() == DescribeDevice::Type::IoDriver)
                out << list.at(i);
        return out;
    }
    static QList<DescribeComplex> complexesOf(const DescribeDevice& driver)
    {
        QList<DescribeComplex> out;
        DescribeComplexList list;
        for (int i = 0; i < list.count(); ++i)
            if (list.at(i).gidDevice() == driver.gid())
                out << list.at(i);
        return out;
    }
    static QList<DescribeModule> modulesOf(const DescribeComplex& complex)
    {
        QList<DescribeModule> out;
        // Unlike the two helpers above, the list itself is limited to the complex, so no filter is
        // needed.
        DescribeModuleList list(complex);
        for (int i = 0; i < list.count(); ++i)
            out << list.at(i);
        return out;
    }

    // Declared first and therefore destroyed last: the project file and the workbook folder stay
    // on disk until the other members are gone.
    QTemporaryDir dir;
    std::unique_ptr<realserver::Session> session;
    std::unique_ptr<testspace::TestSpace> space;
    phm::ModelPtr set;
};

TEST_F(Equipment, AnS7NameGivesItsDriverComplexAndModuleOnceAndASecondStepFindsThem)
{
    Report report;
    // The name splits into parts: the leading "12" is left out, "Цех1_Агрегат2" is the shop,
    // "S7_PLC1" names the complex and "DB100" the module. The driver joins the shop and the
    // complex behind "Драйвер_".
    ASSERT_TRUE(equip(QStringLiteral("12_Цех1_Агрегат2_S7_PLC1_DB100.xlsx"), report)) << report.errors.join("\n").toStdString();
    // The size is asserted before first(), which must not be called on an empty list.
    ASSERT_EQ(drivers().size(), 1);
    const DescribeDevice driver = drivers().first();
    EXPECT_EQ(driver.name(), QStringLiteral("Драйвер_Цех1_Агрегат2_S7_PLC1"));
    EXPECT_EQ(driver.nameDevice(), QStringLiteral("IoS7Basic"));
    EXPECT_TRUE(driver.isEnableWork());
    EXPECT_TRUE(driver.isEnableExecute());
    EXPECT_TRUE(driver.isAutoRun());
    EXPECT_EQ(driver.dequeExecute(), 10u);
    EXPECT_EQ(driver.borderSleepingForExit(), 0u);
    ASSERT_EQ(complexesOf(driver).size(), 1);
    const DescribeComplex complex = complexesOf(driver).first();
    EXPECT_EQ(complex.name(), QStringLiteral("S7_PLC1"));
    // The driver is made enabled, its complex is not. An S7 complex has no options either: the
    // data block goes to the module, as "/area=DB100".
    EXPECT_FALSE(complex.isEnableWork());
    EXPECT_TRUE(complex.options().isEmpty());
    ASSERT_EQ(modulesOf(complex).size(), 1);
    const DescribeModule module = modulesOf(complex).first();
    EXPECT_EQ(module.name(), QStringLiteral("DB100"));
    EXPECT_EQ(module.type(), DescribeModule::Type::Universal);
    EXPECT_EQ(module.options(), QStringLiteral("/area=DB100 /period_polling=10s"));
    EXPECT_TRUE(report.log.contains(QStringLiteral("Тип контроллера: S7")));
    EXPECT_TRUE(report.log.contains(QStringLiteral("Создал драйвер ввода-вывода IoS7Basic \"Драйвер_Цех1_Агрегат2_S7_PLC1\"")));

    // A fresh report, so that lines logged by the first step cannot satisfy or spoil the checks of
    // the second.
    Report again;
    ASSERT_TRUE(equip(QStringLiteral("12_Цех1_Агрегат2_S7_PLC1_DB100.xlsx"), again));
    EXPECT_TRUE(again.errors.isEmpty());
    EXPECT_EQ(drivers().size(), 1);
    // The driver and complex objects come from the first step. Finding one child under each GID
    // shows that the second step kept the records and did not replace them.
    EXPECT_EQ(complexesOf(driver).size(), 1);
    EXPECT_EQ(modulesOf(complex).size(), 1);
    EXPECT_FALSE(again.log.contains(QStringLiteral("Тип контроллера: S7"))) << "logged only when a driver is made";
}

TEST_F(Equipment, OpcAndDomvarNamesGiveTheirOptions)
{
    Report opc;
    // For OPC the type mark is left out of the names: the driver ends in "srv1@OpcSrv", without
    // "OPC". The Domvar name below keeps its mark, "DMV_PLC1".
    ASSERT_TRUE(equip(QStringLiteral("Цех1_Агрегат2_OPC_srv1@OpcSrv.xlsx"), opc)) << opc.errors.join("\n").toStdString();
    Report dmv;
    ASSERT_TRUE(equip(QStringLiteral("Цех1_Агрегат2_DMV_PLC1_DB7.xlsx"), dmv)) << dmv.errors.join("\n").toStdString();
    EXPECT_TRUE(opc.log.contains(QStringLiteral("Тип контроллера: OPC")));
    EXPECT_TRUE(dmv.log.contains(QStringLiteral("Тип контроллера: Domvar")));
    // Both drivers are in the project now. They are looked up by name, so the test does not depend
    // on the order of the list.
    QMap<QString, DescribeDevice> byName;
    for (const DescribeDevice& d : drivers())
        byName[d.name()] = d;
    // Asserted before value(), which would quietly hand back a default-made record for a missing
    // name.
    ASSERT_TRUE(byName.contains(QStringLiteral("Драйвер_Цех1_Агрегат2_srv1@OpcSrv")));
    ASSERT_TRUE(byName.contains(QStringLiteral("Драйвер_Цех1_Агрегат2_DMV_PLC1")));
    const DescribeDevice opcDriver = byName.value(QStringLiteral("Драйвер_Цех1_Агрегат2_srv1@OpcSrv"));
    EXPECT_EQ(opcDriver.nameDevice(), QStringLiteral("IoOpcClient"));
    ASSERT_EQ(complexesOf(opcDriver).size(), 1);
    const DescribeComplex opcComplex = complexesOf(opcDriver).first();
    EXPECT_EQ(opcComplex.name(), QStringLiteral("srv1@OpcSrv"));
    // The part "srv1@OpcSrv" is cut at the "@": the left side becomes the source address, the
    // right side the server name.
    EXPECT_EQ(opcComplex.options(), QStringLiteral("/source_ip=srv1 /opc_server=OpcSrv"));
    ASSERT_EQ(modulesOf(opcComplex).size(), 1);
    // The file name has no data block here, so the module gets a fixed name.
    EXPECT_EQ(modulesOf(opcComplex).first().name(), QStringLiteral("OPC group"));
    EXPECT_EQ(modulesOf(opcComplex).first().options(), QStringLiteral("/period_polling=10s"));

    const DescribeDevice dmvDriver = byName.value(QStringLiteral("Драйвер_Цех1_Агрегат2_DMV_PLC1"));
    EXPECT_EQ(dmvDriver.nameDevice(), QStringLiteral("IoDomvar"));
    ASSERT_EQ(complexesOf(dmvDriver).size(), 1);
    EXPECT_EQ(complexesOf(dmvDriver).first().name(), QStringLiteral("DMV_PLC1"));
    ASSERT_EQ(modulesOf(complexesOf(dmvDriver).first()).size(), 1);
    const DescribeModule dmvModule = modulesOf(complexesOf(dmvDriver).first()).first();
    EXPECT_EQ(dmvModule.name(), QStringLiteral("DB7"));
    // Domvar options carry the bare block number, 7 from "DB7", where S7 writes the whole "DB100";
    // the controller is named here too, and there is no polling period.
    EXPECT_EQ(dmvModule.options(), QStringLiteral("/plc=PLC1 /db=7"));
}

TEST_F(Equipment, ComplexNamesCompareWithCaseDriverAndModuleNamesWithout)
{
    Report first;
    ASSERT_TRUE(equip(QStringLiteral("Цех1_Агрегат2_S7_PLC1_DB100.xlsx"), first));
    Report second;
    // The name differs from the first one in the case of "plc1" alone. The driver is found again,
    // but the complex lookup tells "S7_plc1" from "S7_PLC1" and makes a second one under it.
    ASSERT_TRUE(equip(QStringLiteral("Цех1_Агрегат2_S7_plc1_DB100.xlsx"), second)) << second.errors.join("\n").toStdString();
    ASSERT_EQ(drivers().size(), 1) << "Драйвер_..._S7_plc1 finds Драйвер_..._S7_PLC1";
    const QList<DescribeComplex> complexes = complexesOf(drivers().first());
    ASSERT_EQ(complexes.size(), 2) << "S7_plc1 is another complex than S7_PLC1";
}

TEST_F(Equipment, MixedAlphabetsInTheShopStopAnS7StepButNotADomvarOne)
{
    Report s7;
    // The "A" in "ЦехA" is Latin, the rest Cyrillic. S7 and TCP both stop on it, with different
    // texts: the S7 one quotes the shop.
    EXPECT_FALSE(equip(QStringLiteral("ЦехA_Агрегат2_S7_PLC1_DB1.xlsx"), s7));
    EXPECT_EQ(s7.errors, QStringList{QStringLiteral("Имя цеха 'ЦехA_Агрегат2' содержит латинские и кирилические символы")});
    Report tcp;
    EXPECT_FALSE(equip(QStringLiteral("ЦехA_Агрегат2_TCP_PLC1_DB1.xlsx"), tcp));
    EXPECT_EQ(tcp.errors, QStringList{QStringLiteral("Имя цеха содержит латинские и кирилические символы")});
    // Checked before the Domvar step, which succeeds and makes a driver of its own.
    EXPECT_TRUE(drivers().isEmpty());
    Report dmv;
    EXPECT_TRUE(equip(QStringLiteral("ЦехA_Агрегат2_DMV_PLC1_DB1.xlsx"), dmv)) << dmv.errors.join("\n").toStdString();
}

TEST_F(Equipment, AClientProjectOrAnUnknownSourceMakesNothing)
{
    setProjectType(ProjectConfig::TypeProjectClient);
    Report client;
    EXPECT_FALSE(equip(QStringLiteral("Цех1_Агрегат2_S7_PLC1_DB100.xlsx"), client));
    // Comparing with a one-element list also proves that no other error was reported along the
    // way.
    EXPECT_EQ(client.errors,
              QStringList{QStringLiteral("Тип проекта 'Клиент' не предусматривает создание описания оборудования")});
    // Back to a server type, so that the next refusal comes from the file name and not from the
    // project.
    setProjectType(ProjectConfig::TypeProjectServerConfiguration);
    Report unknown;
    EXPECT_FALSE(equip(QStringLiteral("tags.xlsx"), unknown));
    EXPECT_EQ(unknown.errors.size(), 8) << "seven help lines and the step's own";
    // value() gives an empty string when the list is shorter, so a wrong count above fails the
    // test without an out-of-range access. Index 7 is the last of the eight.
    EXPECT_EQ(unknown.errors.value(7), QStringLiteral("Тип контроллера не идентифицирован"));
    EXPECT_TRUE(drivers().isEmpty());
}

TEST_F(Equipment, ArchivesAndFoldersAreFoundOrMadeOnce)
{
    Report report;
    // Neither detectDataSource() nor createEquipment() is called: archives and folders are found
    // or made without a known data source.
    auto m = model(QStringLiteral("Цех1_Агрегат2_S7_PLC1_DB100.xlsx"), report);
    const GID_Archive analog = m->archiveAnalog();
    ASSERT_FALSE(analog.isEmpty()) << report.errors.join("\n").toStdString();
    EXPECT_EQ(m->archiveAnalog(), analog);
    EXPECT_EQ(m->archiveByName(QStringLiteral("аналоговый")), analog) << "archive names ignore case";
    // Three lookups, one of them in lower case, and a single creation line: the later two found
    // the archive of the first.
    EXPECT_EQ(report.log.count(QStringLiteral("Создал архив \"Аналоговый\"")), 1);
    EXPECT_EQ(DescribeArchive::find(analog).eventPerRecord(), 1000u);
    EXPECT_EQ(DescribeArchive::find(analog).durationStore(), 180u);

    const DescribeFolder leaf = m->folderByPath({QStringLiteral("Цех1"), QStringLiteral("Насосы")});
    ASSERT_FALSE(leaf.isNull()) << report.errors.join("\n").toStdString();
    EXPECT_EQ(leaf.name(), QStringLiteral("Насосы"));
    // "Цех1" was made on the way to the leaf. Asking for it alone returns that same folder, which
    // the leaf names as its parent.
    const DescribeFolder top = m->folderByPath({QStringLiteral("Цех1")});
    EXPECT_EQ(leaf.gidParent(), top.gid());
    // Cleared so that the next comparison sees one call: "Цех1" is found silently and only
    // "Клапаны" is logged as made.
    report.log.clear();
    const DescribeFolder other = m->folderByPath({QStringLiteral("Цех1"), QStringLiteral("Клапаны")});
    EXPECT_EQ(report.log, QStringList{QStringLiteral("Created folder <Клапаны>")});
    EXPECT_EQ(other.gidParent(), top.gid());
    EXPECT_TRUE(m->folderByPath({}).isNull());
    m->resetPhModel();
}

TEST_F(Equipment, TwoDriversOfTheNameAreAnErrorAndNoThirdIsMade)
{
    DescribeDeviceList devices;
    // The duplicates are put in through the list itself, which accepts two equal names. The name
    // is exactly the one the step derives from the file name below.
    for (int i = 0; i < 2; ++i) {
        DescribeDeviceDummy driver;
        driver.setType(DescribeDevice::Type::IoDriver);
        driver.setName(QStringLiteral("Драйвер_Цех1_Агрегат2_S7_PLC1"));
        driver.setNameDevice(QStringLiteral("IoS7Basic"));
        ASSERT_FALSE(devices.append(driver).isNull());
    }
    Report report;
    EXPECT_FALSE(equip(QStringLiteral("Цех1_Агрегат2_S7_PLC1_DB100.xlsx"), report));
    EXPECT_EQ(report.errors,
              QStringList{QStringLiteral("Драйвер ввода/вывода с именем \"Драйвер_Цех1_Агрегат2_S7_PLC1\" должен быть один")});
    // The step stopped on the ambiguity: it neither picked one of the two nor added another.
    EXPECT_EQ(drivers().size(), 2);
}

TEST_F(Equipment, ADriverHoldsAtMost254Complexes)
{
    Report report;
    // This step already makes the first complex, "S7_PLC1". The loop adds C1 to C252, which gives
    // 253.
    ASSERT_TRUE(equip(QStringLiteral("Цех1_Агрегат2_S7_PLC1_DB100.xlsx"), report));
    const DescribeDevice driver = drivers().first();
    auto m = model(QStringLiteral("Цех1_Агрегат2_S7_PLC1_DB100.xlsx"), report);
    // 253 complexes: one more is made; with 254 none.
    for (int i = 1; i < 253; ++i)
        ASSERT_FALSE(m->createComplex(QStringLiteral("C%1").arg(i), driver).isNull()) << i;
    ASSERT_EQ(complexesOf(driver).size(), 253);
    // The 254th complex is still accepted; the one after it is refused with a null record.
    EXPECT_FALSE(m->createComplex(QStringLiteral("C253"), driver).isNull());
    // The same report served the step and this model, so it is emptied before the one refusal is
    // compared.
    report.errors.clear();
    EXPECT_TRUE(m->createComplex(QStringLiteral("C254"), driver).isNull());
    EXPECT_EQ(report.errors, QStringList{QStringLiteral("Количество комплексов в драйвере ввода-вывода %1 достигло предела")
                                             .arg(driver.name())});
    EXPECT_EQ(complexesOf(driver).size(), 254);
    m->resetPhModel();
}

TEST_F(Equipment, TwoArchivesOfTheNameWarnAndTheFirstIsUsed)
{
    // Two archives of one name, added directly. The first of them in list order is the one the
    // model has to return.
    DescribeArchiveList archives;
    QList<GID_Archive> made;
    for (int i = 0; i < 2; ++i) {
        DescribeArchiveDummy archive;
        archive.setName(QStringLiteral("Дискретный"));
        const DescribeArchive a = archives.append(archive);
        ASSERT_FALSE(a.isNull());
        made << a.gid();
    }
    Report report;
    auto m = model(QStringLiteral("Цех1_Агрегат2_S7_PLC1_DB100.xlsx"), report);
    // In contrast to two drivers of one name, this is a warning and the work goes on.
    EXPECT_EQ(m->archiveDiscrete(), archives.at(0).gid());
    EXPECT_EQ(report.warnings, QStringList{QStringLiteral("Архив с именем \"Дискретный\" должен быть один")});
    // A new list is read: a count of two means that the lookup made no third archive.
    EXPECT_EQ(DescribeArchiveList().count(), 2);
    m->resetPhModel();
}

TEST_F(Equipment, ThroughARolledBackChangeSetNothingStays)
{
    {
        // Declared before the model, which is given its address, so the change set is destroyed
        // after the model.
        CConfigChangeSet changes;
        ASSERT_TRUE(changes.Begin(session->folder(), std::string()));
        Report report;
        auto m = model(QStringLiteral("12_Цех1_Агрегат2_S7_PLC1_DB100.xlsx"), report);
        // Set before the first step that can write, so the equipment and the folders both go
        // through the change set.
        m->setChangeSet(&changes);
        m->detectDataSource();
        ASSERT_TRUE(m->createEquipment()) << report.errors.join("\n").toStdString();
        m->folderByPath({QStringLiteral("Цех1"), QStringLiteral("Насосы")});
        // While the set is open its records can already be read. This also shows that the empty
        // lists after the rollback are not empty because nothing was made.
        ASSERT_EQ(drivers().size(), 1);
        // equip() is not used here, as it has no place for a change set; its closing calls are
        // repeated by hand, ahead of the rollback.
        m->releaseLists();
        m->resetPhModel();
        EXPECT_TRUE(changes.Rollback());
    }
    // The lists are built anew after the rollback, so they show what the project holds and not
    // what the model had loaded.
    EXPECT_TRUE(drivers().isEmpty());
    EXPECT_EQ(DescribeComplexList().count(), 0);
    EXPECT_EQ(DescribeFolderList().count(), 0);
}

} // namespace
