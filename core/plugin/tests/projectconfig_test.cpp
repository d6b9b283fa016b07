// The project file: new projects, a table of project files read and upgraded (also read by
// python3-libconf), failures shown to the user, scene limits, the run description, aliases and
// watching.
#include "core/plugin/applicationconfig.h"
#include "core/plugin/projectconfig.h"
#include "core/plugin/tests/settingstesting.h"
#include "core/types/tests/msgcapture.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>

#include <libconfig.h++>

#include <gtest/gtest.h>

using namespace settingstesting;

namespace {

// Each case gets a fresh fixture, and through it the path of a project file that it writes itself,
// by writeBytes() or by store().
struct ProjectConfigTest : ::testing::Test {
    void SetUp() override
    {
        application();
        // The test's own folder (testenv): no project file of an earlier case is there.
        folder = QString::fromStdString(testenv::root()) + QStringLiteral("/projects");
        ASSERT_TRUE(QDir().mkpath(folder));
        path = folder + QStringLiteral("/station.tyvproj");
        // The record of message boxes is shared by the whole process; without this, boxes() could
        // return those of an earlier case.
        win::clearMessageBoxRecord();
        removeHostLists();
    }
    // Runs also after a failed ASSERT has left a case early, so host lists written by a case can't
    // give aliases to the next one.
    void TearDown() override { removeHostLists(); }

    // The host lists of the installation, which give the aliases: none unless a case writes them.
    static void removeHostLists()
    {
        // A list that isn't there makes remove() return false, which is ignored: absence is what
        // is wanted.
        const QString assets = ApplicationConfig::pathAssets();
        for (const char* name : {"DataServerHosts.json", "RepositoryHosts.json", "HttpGateHosts.json",
                                 "IntegrateServerHosts.json"})
            QFile::remove(assets + QLatin1Char('/') + QLatin1String(name));
    }

    QString folder;
    QString path;
};

// A complete client project.
const char kClient[] = "version = \"3.3.1\";\n"
                       "common = { name = \"Цех\"; type = \"client\"; idStation = 3; ruleBackup = 0; };\n"
                       "network = { offline = false;\n"
                       "  localServer = { address = \"auto\"; port = 1000; };\n"
                       "  hostServer = { address = \"10.0.0.1\"; port = 1001; };\n"
                       "  hostIServer = { address = \"\"; port = 10003; };\n"
                       "  httpGate = { address = \"10.0.0.2\"; };\n"
                       "  repositoryServer = { address = \"10.0.0.3\"; }; };\n"
                       "storage = { path = \"/srv/storage\"; };\n"
                       "mnemoscheme = { scene = { colorBackground = \"#c0c0c0\"; minimalWidth = 850;"
                       " maximalWidth = 17000; minimalHeight = 480; maximalHeight = 9600; }; };\n";

// The client project with every occurrence of `from` replaced. A text that isn't found changes
// nothing and gives no error, so `from` must match kClient to the blank. "port = 1000;" needs its
// semicolon, for example, or it would also hit the 10003 of the integration server.
QByteArray with(const char* from, const char* to)
{
    QByteArray text(kClient);
    text.replace(from, to);
    return text;
}

} // namespace

TEST_F(ProjectConfigTest, NewProjectIsIncompleteUntilNamedAndServed)
{
    ProjectConfig p(path);
    ASSERT_TRUE(p.create());
    EXPECT_FALSE(QFileInfo::exists(path)); // create() writes nothing
    ASSERT_TRUE(p.store());

    // Read back by the separate reader, so that a mistake made alike in writing and reading can't
    // hide. The values below are the defaults of a new project.
    const QJsonObject doc = document(readIndependently({path}), path);
    EXPECT_EQ(doc.value("version").toString(), QStringLiteral("3.3.1"));
    EXPECT_EQ(doc.value("common").toObject().value("type").toString(), QStringLiteral("client"));
    EXPECT_EQ(doc.value("common").toObject().value("idStation").toInt(), -1);
    const QJsonObject network = doc.value("network").toObject();
    EXPECT_EQ(network.value("localServer").toObject().value("address").toString(), QStringLiteral("auto"));
    EXPECT_EQ(network.value("localServer").toObject().value("port").toInt(), 1000);
    EXPECT_EQ(network.value("hostServer").toObject().value("port").toInt(), 1001);
    EXPECT_EQ(network.value("hostIServer").toObject().value("port").toInt(), 10003);
    EXPECT_EQ(network.value("httpGate").toObject().value("address").toString(), QStringLiteral("127.0.0.1"));
    const QString storage = doc.value("storage").toObject().value("path").toString();
    EXPECT_TRUE(storage.endsWith(QStringLiteral("/Storage")));
    // The storage folder is not just named in the file; it has to exist on disk by now.
    EXPECT_TRUE(QFileInfo(storage).isDir());
    const QJsonObject scene = doc.value("mnemoscheme").toObject().value("scene").toObject();
    EXPECT_EQ(scene.value("colorBackground").toString(), QStringLiteral("#c0c0c0"));
    EXPECT_EQ(scene.value("maximalHeight").toInt(), 9600);

    // With false, restore() accepts only a complete project; with true, an incomplete one passes
    // too. The new project lacks a name and a host address, and the steps below add one at a time,
    // each stored and then read by a new object.
    ProjectConfig read(path);
    EXPECT_FALSE(read.restore(false));
    EXPECT_TRUE(read.restore(true));
    read.setName(QStringLiteral("Проект"));
    ASSERT_TRUE(read.store());
    // A name alone is not enough: the host server still has no address.
    EXPECT_FALSE(ProjectConfig(path).restore(false));
    read.setAddressHostServer(QStringLiteral("server1"));
    ASSERT_TRUE(read.store());
    ProjectConfig complete(path);
    EXPECT_TRUE(complete.restore(false));
    EXPECT_EQ(complete.name(), QStringLiteral("Проект"));
    EXPECT_EQ(complete.mnemoschemeSceneColorBackground(), QColor(192, 192, 192));
    // An incomplete project is reported by the result alone, without a message box.
    EXPECT_TRUE(boxes().isEmpty());
}

// Each row is a project file with the expected result of restore(false), whether that call
// rewrites the file, and how the message box begins. Rows that are not valid fall in two groups:
// without a box the file is readable but incomplete, with one it could not be read as a project.
TEST_F(ProjectConfigTest, DocumentTable)
{
    struct Case {
        const char* label;
        QByteArray text;
        bool valid;
        bool written;
        const char* box; // the start of the box's text, empty for none
    };
    // Most rows change one thing in kClient. The replace() calls chained to with() work on its
    // result, so one row can change several places. A missing integration server is the one gap
    // among the valid rows that causes no rewrite: its values come from defaults.
    const Case cases[] = {
        {"complete", QByteArray(kClient), true, false, ""},
        {"older version", with("3.3.1", "3.2"), true, true, ""},
        {"client with a fixed local address", with("address = \"auto\"", "address = \"10.1.1.1\""), true, true, ""},
        {"configuration server without the service", with("type = \"client\"", "type = \"SERVER_CONFIGURATION\""), true,
         true, ""},
        {"configuration server with devices", with("ruleBackup = 0;", "ruleBackup = 0; devices = \"/A=1\";").replace("\"client\"", "\"server_configuration\""),
         true, true, ""},
        {"no backup rule on a server", with("ruleBackup = 0;", "").replace("\"client\"", "\"server_registration\""), true,
         true, ""},
        {"obsolete settings", with("port = 1001; }", "port = 1001; inherit = true; }")
                                  .replace("\"10.0.0.2\"; }", "\"10.0.0.2\"; inherit = 1; sameAsHostServer = true; }")
                                  .replace("offline = false;", "offline = false; proxyServer = { a = 1; };"),
         true, true, ""},
        {"no repository group", with("repositoryServer = { address = \"10.0.0.3\"; }; ", ""), true, true, ""},
        {"no scene", with("mnemoscheme", "other"), true, true, ""},
        {"no integration server", with("hostIServer = { address = \"\"; port = 10003; };", ""), true, false, ""},
        {"empty name", with("\"Цех\"", "\"\""), false, false, ""},
        {"no host address", with("\"10.0.0.1\"", "\"\""), false, false, ""},
        {"port zero", with("port = 1001", "port = 0"), false, false, ""},
        {"empty storage", with("\"/srv/storage\"", "\"\""), false, false, ""},
        {"no name", with("name = \"Цех\";", ""), false, false, "No <b>'common.name'</b> setting in project file"},
        {"no network", with("network", "other"), false, false, "No <b>'network'</b> setting in project file"},
        {"wrong type", with("port = 1000;", "port = \"x\";"), false, false, "Wrong type of <b>'network.localServer.port'</b>"},
        {"damaged syntax", with("port = 1000; };", "port = 1000;"), false, false, "Parse error at "},
    };
    // All the files are written first, so that the independent reader has to be started just once
    // for the table.
    QStringList files;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        files << folder + QStringLiteral("/case%1.tyvproj").arg(i);
        writeBytes(files.back(), cases[i].text);
    }
    // Taken before any restore(), so it shows the files as written here and not as upgraded.
    const QJsonObject independent = readIndependently(files);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.label);
        const QString file = files[int(i)];
        // The independent reader agrees on what is damaged.
        EXPECT_EQ(independent.value(file).toObject().value("parsed").toBool(), QByteArray(k.label) != "damaged syntax");
        // Boxes are counted per row, so those of the row before have to go first.
        win::clearMessageBoxRecord();
        // An upgrade is recognized by a new inode, which counts on the file being replaced by a
        // new one when it is stored. Text written into the old file would go unnoticed here.
        const ino_t before = inode(file);
        ProjectConfig p(file);
        EXPECT_EQ(p.restore(false), k.valid);
        EXPECT_EQ(inode(file) != before, k.written);
        const QStringList shown = boxes();
        // Such a file gave no document, so the checks after this block don't apply. Only the start
        // of the text is compared, as a parse error goes on with details.
        if (*k.box) {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown[0].startsWith(QString::fromUtf8(k.box))) << shown[0].toStdString();
            continue;
        }
        EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
        // The rows that failed above without a box, such as the empty name or port zero, pass
        // here: they are only incomplete.
        EXPECT_TRUE(p.restore(true));
        // What the upgrade wrote, as the independent reader sees it.
        const QJsonObject doc = document(readIndependently({file}), file);
        const QJsonObject common = doc.value("common").toObject();
        const QJsonObject network = doc.value("network").toObject();
        EXPECT_EQ(doc.value("version").toString(), QStringLiteral("3.3.1"));
        EXPECT_TRUE(common.contains("ruleBackup"));
        EXPECT_FALSE(network.contains("proxyServer"));
        EXPECT_FALSE(network.value("hostServer").toObject().contains("inherit"));
        EXPECT_FALSE(network.value("httpGate").toObject().contains("inherit"));
        EXPECT_FALSE(network.value("httpGate").toObject().contains("sameAsHostServer"));
        // The background colour and the four size limits. In the row "no scene" the group was
        // renamed to "other", so there all five must have been added.
        EXPECT_EQ(doc.value("mnemoscheme").toObject().value("scene").toObject().keys().size(), 5);
        const QString label = QString::fromUtf8(k.label);
        if (label == "client with a fixed local address") {
            EXPECT_EQ(network.value("localServer").toObject().value("address").toString(), QStringLiteral("auto"));
        }
        if (label == "configuration server without the service") {
            // The type was given in capitals and is recognized all the same. The service is added
            // as the whole device list, while the backup rule of 0 that was there is kept.
            EXPECT_EQ(common.value("devices").toString(), QStringLiteral("/SyncRelay=2"));
            EXPECT_EQ(p.typeProject(), ProjectConfig::TypeProjectServerConfiguration);
            EXPECT_EQ(common.value("ruleBackup").toInt(), 0);
        }
        if (label == "configuration server with devices") {
            // Devices already listed stay in front, and the service is appended after a blank.
            EXPECT_EQ(common.value("devices").toString(), QStringLiteral("/A=1 /SyncRelay=2"));
        }
        if (label == "no backup rule on a server") {
            // The row took the rule out, and for this server type the upgrade fills in 1. The rows
            // that had 0 are not touched.
            EXPECT_EQ(common.value("ruleBackup").toInt(), 1);
        }
        if (label == "no repository group") {
            EXPECT_EQ(network.value("repositoryServer").toObject().value("address").toString(), QStringLiteral("10.0.0.2"));
        }
        if (label == "no integration server") {
            // The getters answer for a group that is not in the file: an empty address and the
            // default port. With no address the integration server counts as not used.
            EXPECT_EQ(p.addressIntegrationServer(), QString());
            EXPECT_EQ(p.portIntegrationServer(), 10003);
            EXPECT_FALSE(p.useIntegrationServer());
        }
    }
}

// Even restore(true), which forgives gaps in a project, fails when there is no usable file.
TEST_F(ProjectConfigTest, UnusablePathsAreShown)
{
    MessageCapture capture;
    // An object without a path. This is only logged, whereas the three cases below are logged and
    // shown to the user as well.
    ProjectConfig none;
    EXPECT_FALSE(none.restore(true));
    EXPECT_TRUE(capture.anyContains("Name file project config is empty."));
    EXPECT_TRUE(boxes().isEmpty());

    struct Case {
        QString path;
        const char* log;
        const char* box;
    };
    // A folder that carries the project suffix, so that only the check for a regular file can turn
    // it down.
    QDir().mkpath(folder + "/dir.tyvproj");
    writeBytes(folder + "/empty.tyvproj", "");
    const Case cases[] = {
        {folder + "/missing.tyvproj", "is not exists", "File project <b>%1</b> is not exists"},
        {folder + "/dir.tyvproj", "is not file", "File project <b>%1</b> is not file"},
        {folder + "/empty.tyvproj", "has size zero", "File project <b>%1</b> has size zero"},
    };
    for (const Case& k : cases) {
        win::clearMessageBoxRecord();
        capture.clear();
        ProjectConfig p(k.path);
        EXPECT_FALSE(p.restore(true));
        EXPECT_TRUE(capture.anyContains(QString::fromUtf8(k.log))) << k.log;
        // Comparing whole lists also demands that there is exactly one box, with the full path in
        // it.
        EXPECT_EQ(boxes(), QStringList{QString::fromUtf8(k.box).arg(k.path)});
    }
}

// The values of the last good read must go on answering after a read that fails on the syntax; a
// document emptied before parsing would lose them.
TEST_F(ProjectConfigTest, AFailedReadKeepsTheDocument)
{
    writeBytes(path, kClient);
    ProjectConfig p(path);
    ASSERT_TRUE(p.restore());
    // Leaves out the brace that closes the local server's group, the same damage as in the row
    // "damaged syntax" of the table.
    writeBytes(path, with("port = 1000; };", "port = 1000;"));
    EXPECT_FALSE(p.restore());
    EXPECT_EQ(p.name(), QStringLiteral("Цех"));
    EXPECT_EQ(p.portLocalServer(), 1000);
}

// Works on the document in memory: nothing is stored, so the file keeps the text of kClient.
TEST_F(ProjectConfigTest, Accessors)
{
    writeBytes(path, kClient);
    ProjectConfig p(path);
    ASSERT_TRUE(p.restore());
    EXPECT_EQ(p.idStation(), 3);
    p.setIdStation(7);
    EXPECT_EQ(p.idStation(), 7);
    p.setRuleBackup(ProjectConfig::AskAboutToBackup);
    EXPECT_TRUE(p.isAskAboutToBackup());

    struct Type {
        const char* text;
        ProjectConfig::TypeProject type;
    };
    // Upper and lower case make no difference, and "client" may stand inside a longer text, as in
    // "Thin CLIENT". "server" alone doesn't say which server it is and stays unknown.
    const Type types[] = {{"client", ProjectConfig::TypeProjectClient},
                          {"Thin CLIENT", ProjectConfig::TypeProjectClient},
                          {"SERVER_CONFIGURATION", ProjectConfig::TypeProjectServerConfiguration},
                          {"server_registration", ProjectConfig::TypeProjectServerRegistration},
                          {"", ProjectConfig::TypeProjectUnknown},
                          {"server", ProjectConfig::TypeProjectUnknown}};
    for (const Type& t : types) {
        // Set directly in the document, past setType(), to try texts that the setter would not
        // write. lookup() throws when the setting is absent, so this relies on the type being in
        // kClient.
        p.config().lookup("common.type") = t.text;
        EXPECT_EQ(p.typeProject(), t.type) << t.text;
    }
    p.setType(ProjectConfig::TypeProjectServerRegistration);
    EXPECT_EQ(p.typeProjectString(), QStringLiteral("server_registration"));
    EXPECT_EQ(ProjectConfig::typeProjectString(ProjectConfig::TypeProjectUnknown), QStringLiteral("unknown_type"));

    // The integration server's setters add what is missing.
    p.config().lookup("network").remove("hostIServer");
    // Reading the port with the group gone gives the default. The first setter then has to create
    // what is missing, and the second must not lose the port just set.
    EXPECT_EQ(p.portIntegrationServer(), 10003);
    p.setPortIntegrationServer(10004);
    p.setAddressIntegrationServer(QStringLiteral("iserver"));
    EXPECT_EQ(p.addressIntegrationServer(), QStringLiteral("iserver"));
    EXPECT_EQ(p.portIntegrationServer(), 10004);
    EXPECT_TRUE(p.useIntegrationServer());

    // Run times are local times in whole seconds.
    const TimeUlvo start = TimeUlvo::fromQDateTime(QDateTime(QDate(2024, 3, 9), QTime(14, 5, 6)));
    p.setTimeStart(start);
    EXPECT_EQ(p.timeStart(), start);
    EXPECT_EQ(QString::fromUtf8(static_cast<const char*>(p.config().lookup("timeStart"))), QStringLiteral("09.03.2024 14:05:06"));
    // A time that was never set reads as a default TimeUlvo, not as an error.
    EXPECT_EQ(p.timeStop(), TimeUlvo());
    // The time from the start to the given moment: 50000000 ticks at 10000000 a second, so 5 s
    // after the start.
    EXPECT_EQ(p.timeSpanAtStart(TimeUlvo(start.value() + 50000000)).value(), 50000000);

    EXPECT_EQ(ProjectConfig::suffixFileProject(), QStringLiteral("tyvproj"));
    EXPECT_EQ(ProjectConfig::dotSuffixFileProjectX(), QStringLiteral(".tyvprojx"));
    EXPECT_EQ(ProjectConfig::mimeProject(), QStringLiteral("application/vnd.ulvo.tyvela.project/tyvproj"));
    EXPECT_EQ(ProjectConfig::mimeProjectX(), QStringLiteral("application/vnd.ulvo.tyvela.project/tyvprojx"));
}

// A value outside the limits is not refused but moved to the nearest limit, and the signal goes
// out only when the value kept differs from the one before.
TEST_F(ProjectConfigTest, SceneLimits)
{
    ProjectConfig p(path);
    ASSERT_TRUE(p.create());
    QSignalSpy maxHeight(&p, &ProjectConfig::mnemoschemeSceneMaximalHeightChanged);
    QSignalSpy minWidth(&p, &ProjectConfig::mnemoschemeSceneMinimalWidthChanged);
    p.setMnemoschemeSceneMaximalHeight(20000);
    EXPECT_EQ(p.mnemoschemeSceneMaximalHeight(), 9600);
    EXPECT_EQ(maxHeight.count(), 0); // 9600 already
    // Two real changes: 9600 to 5000, then 20000 is cut to 9600 again. That makes the count of 2,
    // and setting 9600 once more adds nothing.
    p.setMnemoschemeSceneMaximalHeight(5000);
    p.setMnemoschemeSceneMaximalHeight(20000);
    EXPECT_EQ(p.mnemoschemeSceneMaximalHeight(), 9600);
    EXPECT_EQ(maxHeight.count(), 2);
    p.setMnemoschemeSceneMaximalHeight(9600);
    EXPECT_EQ(maxHeight.count(), 2);
    // The lower limits are below the defaults: the width goes from its default to 320, not to 100,
    // which is one change.
    p.setMnemoschemeSceneMinimalWidth(100);
    EXPECT_EQ(p.mnemoschemeSceneMinimalWidth(), 320);
    EXPECT_EQ(minWidth.count(), 1);
    p.setMnemoschemeSceneMinimalHeight(100);
    EXPECT_EQ(p.mnemoschemeSceneMinimalHeight(), 240);
    p.setMnemoschemeSceneMaximalWidth(100000);
    EXPECT_EQ(p.mnemoschemeSceneMaximalWidth(), 17000);
    p.setMnemoschemeSceneColorBackground(QColor(1, 2, 3));
    EXPECT_EQ(p.mnemoschemeSceneColorBackground(), QColor(1, 2, 3));
}

// The flag tells whether the project is running now. Without both a start and a stop time the
// description is empty.
TEST_F(ProjectConfigTest, RunDescription)
{
    ProjectConfig p(path);
    ASSERT_TRUE(p.create());
    EXPECT_EQ(p.projectDescription(true), QString());
    const QDateTime now = QDateTime::currentDateTime();
    // Half past midnight of the current day, as the text depends on how many days ago the start
    // was: today just the time, the day before with a word for yesterday, earlier the date.
    const QDateTime today(now.date(), QTime(0, 30, 0));
    const TimeUlvo start = TimeUlvo::fromQDateTime(today);
    p.setTimeStart(start);
    EXPECT_EQ(p.projectDescription(true), QString()); // no stop yet

    // The stop is 2 hours after the start. For a running project the text ends with "now works"
    // and leaves the duration out; otherwise it gives the time worked.
    p.setTimeStop(TimeUlvo::fromQDateTime(today.addSecs(2 * 3600)));
    EXPECT_EQ(p.projectDescription(true), QStringLiteral("Was launched в 0:30 | now works"));
    // The span is 2 * 3600 * 10000000 = 72000000000 ticks, too much for 32 bits, hence the 64-bit
    // constant at the front of the product.
    EXPECT_EQ(p.projectDescription(false),
              QStringLiteral("Was launched в 0:30 | worked ") + TimeUlvoSpan(Q_INT64_C(2) * 3600 * 10000000).toStringRound());

    // A stop equal to the start stands for a run that did not end properly. The running project
    // then shows both this and "now works".
    p.setTimeStop(start);
    EXPECT_EQ(p.projectDescription(true), QStringLiteral("Was launched в 0:30 | was completed emergency | now works"));
    EXPECT_EQ(p.projectDescription(false), QStringLiteral("Was launched в 0:30 | was completed emergency"));

    // The stop time stays where it was, so the rest of the text changes with the start; only the
    // beginning is checked here and below.
    p.setTimeStart(TimeUlvo::fromQDateTime(today.addDays(-1)));
    EXPECT_TRUE(p.projectDescription(false).startsWith(QStringLiteral("Was launched вчера в 0:30 | ")));
    const TimeUlvo older = TimeUlvo::fromQDateTime(today.addDays(-10));
    p.setTimeStart(older);
    EXPECT_TRUE(p.projectDescription(false).startsWith(QStringLiteral("Was launched ") + older.toString(QStringLiteral("d MMMM ")) + " | "));
}

// A host list is an array of objects that map an alias to an address. The lists are written before
// the project is read, so they are in place whenever the aliases are looked up.
TEST_F(ProjectConfigTest, AliasesFromTheHostLists)
{
    const QString assets = ApplicationConfig::pathAssets();
    writeBytes(assets + "/DataServerHosts.json", R"([{"main": "10.0.0.1:1001"}, {"second": "10.0.0.1:1001"}])");
    writeBytes(assets + "/RepositoryHosts.json", R"([{"repo": "10.0.0.3"}])");
    writeBytes(path, kClient);
    ProjectConfig p(path);
    ASSERT_TRUE(p.restore());
    EXPECT_EQ(p.aliasHostServer(), QStringLiteral("main"));
    EXPECT_EQ(p.fullAddressHostServer(), QStringLiteral("main ( 10.0.0.1:1001 )"));
    EXPECT_EQ(p.aliasRepositoryServer(), QStringLiteral("repo"));
    // There is no list for the HTTP gate, so its address stands in for the alias.
    EXPECT_EQ(p.aliasHttpGate(), QStringLiteral("10.0.0.2"));
    p.setAddressIntegrationServer(QStringLiteral("i"));
    EXPECT_EQ(p.aliasIntegrationServer(), QStringLiteral("i:10003"));
    // Without an alias the full form is just address and port; the brackets would only repeat it.
    EXPECT_EQ(p.fullAddressIntegrationServer(), QStringLiteral("i:10003"));
    QFile::remove(assets + "/DataServerHosts.json");
    QFile::remove(assets + "/RepositoryHosts.json");
}

TEST_F(ProjectConfigTest, ChangesSettleBeforeOneReRead)
{
    writeBytes(path, kClient);
    ProjectConfig p(path);
    ASSERT_TRUE(p.restore());
    // Made after the first restore(), so it counts only what comes from the writes below.
    QSignalSpy changed(&p, &ProjectConfig::projectFileChanged);

    // Its own writes are no changes.
    p.setIdStation(9);
    ASSERT_TRUE(p.store());
    // A wait that ends in false lasts its full 2.6 s, which gives a wrongly noticed write the time
    // to be reported.
    EXPECT_FALSE(changed.wait(2600));

    QElapsedTimer clock;
    clock.start();
    writeBytes(path, with("idStation = 3", "idStation = 4"));
    // The events have to run during this second, so that the first write can be noticed on its
    // own; a plain sleep would let both writes arrive together.
    while (clock.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    writeBytes(path, with("idStation = 3", "idStation = 5"));
    ASSERT_TRUE(changed.wait(10000));
    // The second write comes at 1 s or later and has to start the delay anew. A delay of about 2 s
    // counted from the first write would end near 2 s, from the second near 3 s, so 2900 tells
    // them apart with a little slack.
    EXPECT_GE(clock.elapsed(), 2900);
    // The last text wins: neither the 4 of the first write nor the 9 that the project stored
    // itself.
    EXPECT_EQ(p.idStation(), 5);
    // No second signal follows for the earlier write, so the two writes are reported as one
    // change.
    EXPECT_FALSE(changed.wait(2600));
    EXPECT_EQ(changed.count(), 1);
}
