// The settings file of the installation: a new installation, older files, damaged files, the
// sealed proxy password, the legacy switches, watching, host lists and the independent reader.
#include "core/plugin/applicationconfig.h"
#include "core/plugin/tests/settingstesting.h"
#include "core/types/tests/msgcapture.h"
#include "platform/winreg/regsettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>

#include <libconfig.h++>

#include <gtest/gtest.h>

using namespace settingstesting;

namespace {

// Gives each test the state of a new installation: no settings file, no assets directory, no
// recorded message boxes and no registry values. The first restore() of a test therefore finds
// just what that test wrote.
struct ApplicationConfigTest : ::testing::Test {
    void SetUp() override
    {
        // Stays first: QCoreApplication::applicationDirPath() below needs an existing application
        // object.
        application();
        path = ApplicationConfig::pathFileName();
        QFile::remove(path);
        QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/assets")).removeRecursively();
        win::clearMessageBoxRecord();
        clearRegistry();
    }
    // The registry values a new installation reads as its defaults, and the legacy per-user key
    // of the tray switch, as a new user has them: none.
    static void clearRegistry()
    {
        // An open that yields null is skipped, so clearing also works where there is nothing to
        // open.
        if (auto registry = win::openRegistrySettings(getPathRegistry()))
            registry->clear();
        if (auto legacy = win::openRegistrySettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Norvane")))
            legacy->clear();
    }
    void TearDown() override
    {
        // The variable counts as set with any value, even an empty one. The kept file can be
        // looked at after a run of a single test; the next SetUp() removes it all the same.
        if (!std::getenv("ULVO_KEEP_TEST_ROOT"))
            QFile::remove(path);
        // Cleared in both cases, since a value left here would become a default of the next new
        // file.
        clearRegistry();
    }

    QString path;
};

// Reads every setting of the table through the accessors.
void expectDefaults(const ApplicationConfig& c)
{
    EXPECT_EQ(c.version(), QStringLiteral("3.2"));
    EXPECT_TRUE(c.useHttpGate());
    EXPECT_TRUE(c.useRepositoryServer());
    EXPECT_TRUE(c.useUpdateServer());
    EXPECT_TRUE(c.useBugtrapServer());
    EXPECT_TRUE(c.useTelemetryServer());
    EXPECT_FALSE(c.useOpegGL());
    EXPECT_EQ(c.organizationName(), QStringLiteral("Norvane"));
    // Name, update address, scenario and support text hold only with a cleared registry, because
    // values found there replace these defaults.
    EXPECT_EQ(c.applicationName(), QStringLiteral("Тывела"));
    EXPECT_EQ(c.startUp(), ApplicationConfig::StartUpDefault);
    EXPECT_TRUE(c.launchedProjects().isEmpty());
    EXPECT_TRUE(c.enabledUpdateServer());
    EXPECT_EQ(c.addressUpdateServer(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(c.enableWarningIfDisabled());
    EXPECT_EQ(c.scenarioUpdateServer(), QStringLiteral("client"));
    EXPECT_EQ(c.supportUpdateServer(), QStringLiteral("Contacts support team"));
    EXPECT_FALSE(c.enabledProxyServer());
    // An empty proxy address is acceptable as a default only because the proxy is disabled;
    // DocumentTable shows it refused with enabled = true.
    EXPECT_EQ(c.addressProxyServer(), QString());
    EXPECT_EQ(c.portProxyServer(), 8080);
    EXPECT_EQ(c.userProxyServer(), QString());
    EXPECT_EQ(c.passwordProxyServer(), QString());
    EXPECT_FALSE(c.enabledBugtrap());
    EXPECT_EQ(c.addressBugtrapServer(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c.portBugtrapServer(), 10050);
    EXPECT_TRUE(c.startAppAfterCrash());
    EXPECT_FALSE(c.enabledCollectionTelemetry());
    EXPECT_FALSE(c.addressTelemetryServer().isEmpty());
    EXPECT_EQ(c.portTelemetryServer(), 9009);
    EXPECT_FALSE(c.detailedTelemetry());
    EXPECT_TRUE(c.showSplashWindow());
    EXPECT_FALSE(c.showMessageOnExit());
    EXPECT_FALSE(c.showTracerTrayIcon());
}

} // namespace

TEST_F(ApplicationConfigTest, NewInstallationWritesEveryDefault)
{
    ApplicationConfig c;
    ASSERT_TRUE(c.restore());
    EXPECT_TRUE(boxes().isEmpty());
    expectDefaults(c);
    // The time of creation differs from run to run, so only its form is checked: yyyy.MM.dd HH:mm.
    EXPECT_TRUE(QRegExp(QStringLiteral("\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d")).exactMatch(c.created()));
    ASSERT_TRUE(QFileInfo::exists(path));

    // What python3-libconf reads from the written file.
    const QJsonObject doc = document(readIndependently({path}), path);
    EXPECT_EQ(doc.value("version").toString(), QStringLiteral("3.2"));
    EXPECT_EQ(doc.value("common").toObject().value("name").toString(), QStringLiteral("Тывела"));
    // The expected value is 0, which toInt() would also give for a missing key; the fallback -1
    // makes a missing key fail.
    EXPECT_EQ(doc.value("common").toObject().value("startUp").toInt(-1), 0);
    // The empty list is still written, as a group without members.
    EXPECT_TRUE(doc.value("common").toObject().value("launchedProjects").isObject());
    EXPECT_EQ(doc.value("network").toObject().value("proxyServer").toObject().value("port").toInt(), 8080);
    EXPECT_EQ(doc.value("bugtrap").toObject().value("port").toInt(), 10050);
    // The fallback is the opposite of the expected value, so a missing key fails here too.
    EXPECT_EQ(doc.value("misc").toObject().value("enabledLeakMemoryDetector").toBool(true), false);
    EXPECT_EQ(doc.value("preferences").toObject().keys().size(), 6);
}

TEST_F(ApplicationConfigTest, RegistryValuesAreTheDefaultsOfANewFile)
{
    {
        auto registry = win::openRegistrySettings(getPathRegistry());
        ASSERT_TRUE(registry);
        registry->setValue("Location", QStringLiteral("Станция 5"));
        registry->setValue("Update/src", QStringLiteral("http://updates.local/update"));
        registry->setValue("Update/scenario", QStringLiteral("server"));
        registry->setValue("Update/support", QStringLiteral("Call 01"));
    }
    ApplicationConfig c;
    ASSERT_TRUE(c.restore());
    EXPECT_EQ(c.applicationName(), QStringLiteral("Станция 5"));
    EXPECT_EQ(c.addressUpdateServer(), QStringLiteral("updates.local"));
    EXPECT_EQ(c.scenarioUpdateServer(), QStringLiteral("server"));
    EXPECT_EQ(c.supportUpdateServer(), QStringLiteral("Call 01"));
    EXPECT_TRUE(getPathRegistry().startsWith(QStringLiteral("HKEY_CURRENT_USER\\Software\\")));
}

// Uses the inode number as the sign of a write: storing puts a new file in place of the old one,
// so a changed number means written and an equal one means left alone.
TEST_F(ApplicationConfigTest, OlderFileIsCompletedAndWrittenOnce)
{
    // Mixes the three cases of an upgrade: a setting to keep (organization), settings to drop
    // (common.start, storage, misc.doBackupProjectOnExit) and many that are missing and must be
    // filled in.
    writeBytes(path, "version = \"3.1\";\n"
                     "common = { start = 1; organization = \"Acme\"; };\n"
                     "storage = { path = \"x\"; };\n"
                     "misc = { doBackupProjectOnExit = true; };\n");
    const ino_t before = inode(path);
    ApplicationConfig c;
    ASSERT_TRUE(c.restore());
    const ino_t written = inode(path);
    EXPECT_NE(written, before);
    EXPECT_EQ(c.version(), QStringLiteral("3.2"));
    // The value from the old file wins over the default "Norvane", while the port, absent from the
    // file, gets its default.
    EXPECT_EQ(c.organizationName(), QStringLiteral("Acme"));
    EXPECT_EQ(c.portBugtrapServer(), 10050);
    EXPECT_FALSE(c.config().exists("common.start"));
    EXPECT_FALSE(c.config().exists("storage"));
    EXPECT_FALSE(c.config().exists("misc.doBackupProjectOnExit"));
    EXPECT_TRUE(c.config().exists("misc.enabledLeakMemoryDetector"));

    // Nothing to change: not written again.
    ApplicationConfig again;
    // A second object reads the completed file. If completing it were not stable, every start
    // would rewrite the file and the inode would change again.
    ASSERT_TRUE(again.restore());
    EXPECT_EQ(inode(path), written);
    EXPECT_TRUE(boxes().isEmpty());
}

// Runs restore() on one text after another and separates two kinds of failure. A syntax error
// shows one message box and leaves the file untouched; settings that parse but break a rule, such
// as an enabled proxy with port 0, make restore() return false without a box, and the file is
// still completed.
TEST_F(ApplicationConfigTest, DocumentTable)
{
    struct Case {
        const char* label;
        const char* text;
        bool valid;
        const char* box; // part of the box text, empty for none
        // Whether the other reader accepts the text as written. It is about syntax alone, so it
        // can be true where valid is false.
        bool independentlyParsed;
    };
    const Case cases[] = {
        {"empty file", "", true, "", true},
        {"defaults", "common = { name = \"N\"; };", true, "", true},
        {"damaged syntax", "common = { name = \"N\" \n organization = ; };", false, "Parse error at ", false},
        {"unclosed group", "common = { name = \"N\";\n", false, "Parse error at ", false},
        {"proxy without address", "network = { proxyServer = { enabled = true; port = 3128; }; };", false, "", true},
        {"proxy complete", "network = { proxyServer = { enabled = true; address = \"p\"; port = 3128; }; };", true, "",
         true},
        {"proxy port 0", "network = { proxyServer = { enabled = true; address = \"p\"; port = 0; }; };", false, "", true},
        {"bugtrap port 0", "bugtrap = { enabled = true; port = 0; };", false, "", true},
        {"update server without address", "updateServer = { address = \"\"; };", false, "", true},
        {"update server unused", "preferences = { useUpdateServer = false; };\nupdateServer = { address = \"\"; };",
         true, "", true},
        {"empty organization", "common = { organization = \"\"; };", false, "", true},
        {"wrong type reset", "common = { organization = 5; };\nbugtrap = { port = \"x\"; };", true, "", true},
        {"64-bit number", "bugtrap = { port = 10051L; };", true, "", true},
    };
    QStringList files;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        files << QString::fromStdString(testenv::root()) + QStringLiteral("/doc%1.cfg").arg(i);
        writeBytes(files.back(), cases[i].text);
    }
    // The texts go into files of their own, doc0.cfg onwards, and are read in one call before the
    // loop. restore() works on path only, so this result describes the original texts and not the
    // completed ones.
    const QJsonObject independent = readIndependently(files);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.label);
        EXPECT_EQ(independent.value(files[int(i)]).toObject().value("parsed").toBool(), k.independentlyParsed);
        QFile::remove(path);
        writeBytes(path, k.text);
        // The record outlives an iteration; without clearing it, the box of one damaged case would
        // be counted in the next.
        win::clearMessageBoxRecord();
        MessageCapture capture;
        ApplicationConfig c;
        EXPECT_EQ(c.restore(), k.valid);
        const QStringList shown = boxes();
        // Tests the first character: an empty string starts with the terminating zero and means
        // that no box is expected.
        if (*k.box) {
            // An ASSERT leaves the whole test, so the remaining cases do not run after a failure
            // here; it guards the access to shown[0].
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown[0].startsWith(QString::fromUtf8(k.box) + path + QLatin1Char(':'))) << shown[0].toStdString();
            EXPECT_EQ(readBytes(path), QByteArray(k.text)); // a damaged file is left as it is
        } else {
            EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
            // Every file that was read is complete afterwards, also for the independent reader.
            const QJsonObject doc = document(readIndependently({path}), path);
            EXPECT_EQ(doc.value("version").toString(), QStringLiteral("3.2"));
            // Nine top-level entries, even where the input was empty or held a single group.
            EXPECT_EQ(doc.keys().size(), 9);
        }
        // The QByteArray makes this a comparison of contents; two const char pointers would be
        // compared by address.
        if (QByteArray(k.label) == "wrong type reset") {
            // The number 5 given for a string and the string "x" given for a port are each
            // replaced by the default and logged, and restore() still succeeds.
            EXPECT_EQ(c.organizationName(), QStringLiteral("Norvane"));
            EXPECT_EQ(c.portBugtrapServer(), 10050);
            EXPECT_TRUE(capture.anyContains("wrong type"));
        }
        if (QByteArray(k.label) == "64-bit number") {
            // The suffix L gives the value libconfig's 64-bit type. 10051 differs from the default
            // 10050 by intent of the check: a reset to the default would show.
            EXPECT_EQ(c.portBugtrapServer(), 10051);
        }
    }
}

// A password typed into the file in clear is replaced by its sealed form during restore(), with no
// call of store(), while the accessor still answers the clear text.
TEST_F(ApplicationConfigTest, ClearPasswordIsSealedAtOnce)
{
    writeBytes(path, "network = { proxyServer = { enabled = true; address = \"proxy\"; port = 3128;"
                     " user = \"u\"; password = \"s3cret пароль\"; }; };\n");
    {
        ApplicationConfig c;
        ASSERT_TRUE(c.restore());
        EXPECT_EQ(c.passwordProxyServer(), QStringLiteral("s3cret пароль"));
    }
    const QByteArray text = readBytes(path);
    // Searches for the ASCII part only, which has the same bytes in any of the usual encodings.
    EXPECT_FALSE(text.contains("s3cret"));
    const QJsonObject doc = document(readIndependently({path}), path);
    const QString stored = doc.value("network").toObject().value("proxyServer").toObject().value("password").toString();
    EXPECT_TRUE(stored.startsWith(QStringLiteral("protected:"))) << stored.toStdString();

    // Read again: the sealed form opens, and is kept as it is.
    const ino_t written = inode(path);
    ApplicationConfig again;
    ASSERT_TRUE(again.restore());
    EXPECT_EQ(again.passwordProxyServer(), QStringLiteral("s3cret пароль"));
    // An already sealed password is not sealed anew, so reading does not cause a write.
    EXPECT_EQ(inode(path), written);

    // A damaged sealed form gives no password and a log line.
    again.config().lookup("network.proxyServer.password") = "protected:AAAA";
    MessageCapture capture;
    EXPECT_EQ(again.passwordProxyServer(), QString());
    EXPECT_TRUE(capture.anyContains("damaged"));
}

TEST_F(ApplicationConfigTest, LegacyTrayIconSwitchMovesIntoTheFile)
{
    // Declared outside the block because the key is built from names that the first object
    // supplies, and is used after that object is gone. With the defaults it ends in
    // Norvane\Тывела.
    QString legacy;
    {
        ApplicationConfig c;
        ASSERT_TRUE(c.restore());
        EXPECT_FALSE(c.showTracerTrayIcon());
        legacy = QStringLiteral("HKEY_CURRENT_USER\\Software\\%1\\%2").arg(c.organizationName(), c.applicationName());
    }
    // The file already exists and says false at this point, so the next restore() must let the
    // legacy value win over the stored one.
    win::openRegistrySettings(legacy)->setValue("ShowTrace", true);
    {
        ApplicationConfig c;
        ASSERT_TRUE(c.restore());
        EXPECT_TRUE(c.showTracerTrayIcon());
    }
    // Moving the switch removes it from the registry; left there, it would override a later change
    // in the file at each start.
    EXPECT_FALSE(win::openRegistrySettings(legacy)->contains("ShowTrace"));
    // The switch was written into the file.
    ApplicationConfig c;
    // The registry value is gone by now, so true can only come from the file.
    ASSERT_TRUE(c.restore());
    EXPECT_TRUE(c.showTracerTrayIcon());
}

TEST_F(ApplicationConfigTest, Accessors)
{
    ApplicationConfig c;
    ASSERT_TRUE(c.restore());
    struct Address {
        const char* stored;
        const char* answered;
    };
    const Address addresses[] = {
        {"http://host:8080/update", "host:8080"},
        {"https://host/update", "https://host"},
        {"http://host", "host"},
        {"host/update/update", "host"},
        {"host", "host"},
        {"", ""},
    };
    for (const Address& a : addresses) {
        // The accessor works from the current setting at each call, so a row needs neither store()
        // nor restore().
        c.config().lookup("updateServer.address") = a.stored;
        EXPECT_EQ(c.addressUpdateServer(), QString::fromUtf8(a.answered)) << a.stored;
    }

    const QStringList projects{QStringLiteral("/srv/a/one.tyvproj"), QStringLiteral("/srv/проект/two.tyvproj")};
    c.setLaunchedProjects(projects);
    EXPECT_EQ(c.launchedProjects(), projects);
    // The list is stored as a group whose members are named by index, so the second project is
    // "file1".
    const libconfig::Setting& group = c.config().lookup("common.launchedProjects");
    ASSERT_EQ(group.getLength(), 2);
    EXPECT_STREQ(group[1].getName(), "file1");
    // Setting a shorter list replaces the longer one; no member of the old list may remain.
    c.setLaunchedProjects({QStringLiteral("/x.tyvproj")});
    EXPECT_EQ(c.launchedProjects(), QStringList{QStringLiteral("/x.tyvproj")});

    c.setStartUp(ApplicationConfig::StartUpLastProject);
    EXPECT_EQ(c.startUp(), ApplicationConfig::StartUpLastProject);

    // A preference that is missing counts as on.
    c.config().lookup("preferences").remove("useRepositoryServer");
    EXPECT_TRUE(c.useRepositoryServer());
    c.config().getRoot().remove("preferences");
    EXPECT_TRUE(c.useHttpGate());
    // Other settings raise the reader's exception.
    c.config().lookup("common").remove("name");
    // Unlike a preference, a missing name has no fallback: such accessors rely on restore() having
    // completed the settings.
    EXPECT_THROW(c.applicationName(), libconfig::SettingNotFoundException);

    // The last row of the address table left this empty. With the preferences removed the update
    // server counts as used, and an empty address would then make reread.restore() fail.
    c.config().lookup("updateServer.address") = "10.1.1.1";
    ASSERT_TRUE(c.store());
    ApplicationConfig reread;
    ASSERT_TRUE(reread.restore());
    EXPECT_EQ(reread.launchedProjects(), QStringList{QStringLiteral("/x.tyvproj")});
    EXPECT_EQ(reread.startUp(), ApplicationConfig::StartUpLastProject);
}

// Follows one object through its own write, a replaced file, a write in place and a removal. The
// order matters: each step starts from the file and the watch that the step before left behind.
TEST_F(ApplicationConfigTest, OutsideChangesAreReadAgain)
{
    ApplicationConfig c;
    ASSERT_TRUE(c.restore());
    QSignalSpy changed(&c, &ApplicationConfig::configFileChanged);

    // Its own writes are not changes.
    c.setStartUp(ApplicationConfig::StartUpLastProject);
    ASSERT_TRUE(c.store());
    // wait() runs the event loop and returns false when the time passes without a signal, which is
    // the wanted outcome here.
    EXPECT_FALSE(changed.wait(700));

    // Another program replaces the file.
    QByteArray text = readBytes(path);
    // Relies on the exact spelling "name = value" of the written file; with other spacing nothing
    // would be replaced and the later check would fail.
    text.replace("showSplashWindow = true", "showSplashWindow = false");
    writeBytes(path + ".new", text);
    // QFile::rename() does not overwrite an existing file, so the old one has to go first.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(path + ".new", path));
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_FALSE(c.showSplashWindow());
    // The stored start-up choice was part of the copied text. Had the object fallen back to
    // defaults while the file was being replaced, this would be StartUpDefault.
    EXPECT_EQ(c.startUp(), ApplicationConfig::StartUpLastProject);

    // ... and then writes into it in place: the watch followed the new file.
    changed.clear();
    text.replace("showMessageOnExit = false", "showMessageOnExit = true");
    // The text still holds the earlier splash change, so the file differs from what was last read
    // in one setting only.
    writeBytes(path, text);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_TRUE(c.showMessageOnExit());

    // A removed file is written again in full.
    changed.clear();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_TRUE(QFileInfo::exists(path));
    // This key is one that the defaults supply, so it shows that more than an empty file was
    // written.
    EXPECT_TRUE(readBytes(path).contains("enabledLeakMemoryDetector"));
}

TEST_F(ApplicationConfigTest, HostLists)
{
    const QString assets = ApplicationConfig::pathAssets();
    // SetUp() removed the directory, so asking for its path must also have created it.
    EXPECT_TRUE(QFileInfo(assets).isDir());
    MessageCapture capture;
    EXPECT_TRUE(ApplicationConfig::dataserverHosts().isEmpty()); // no file

    writeBytes(assets + "/DataServerHosts.json",
               R"([{"main": "10.0.0.1:1001", "spare": "10.0.0.2:1001"}, {"main": "10.0.0.3:1001"}])");
    // Keys may repeat across the objects of the array: "main" and "spare" from the first and
    // "main" from the second give three entries. A QMultiMap counts and returns them all.
    const QMultiMap<QString, QVariant> hosts(ApplicationConfig::dataserverHosts());
    EXPECT_EQ(hosts.size(), 3);
    EXPECT_EQ(hosts.values("main").size(), 2);
    EXPECT_TRUE(hosts.values("main").contains(QVariant(QStringLiteral("10.0.0.3:1001"))));
    EXPECT_EQ(hosts.value("spare").toString(), QStringLiteral("10.0.0.2:1001"));

    // Valid JSON, but an object at the top instead of an array: the answer is empty and the reason
    // is logged.
    writeBytes(assets + "/RepositoryHosts.json", R"({"repo": "10.0.0.9"})");
    EXPECT_TRUE(ApplicationConfig::repositoryHosts().isEmpty());
    EXPECT_TRUE(capture.anyContains("contents must be array"));

    // Text cut off in the middle gives an empty answer and the parser's error in the log.
    writeBytes(assets + "/HttpGateHosts.json", R"([{"web": )");
    EXPECT_TRUE(ApplicationConfig::httpgateHosts().isEmpty());
    EXPECT_TRUE(capture.anyContains("error:"));

    writeBytes(assets + "/IntegrateServerHosts.json", R"([{"i": "h:10003"}])");
    EXPECT_EQ(ApplicationConfig::integrateserverHosts().value("i").toString(), QStringLiteral("h:10003"));
}

TEST_F(ApplicationConfigTest, PublishedInstance)
{
    ApplicationConfig c;
    setApplicationConfig(&c);
    EXPECT_EQ(&applicationConfig(), &c);
    // Withdrawn before c goes out of scope, as the published object is the local one itself and
    // not a copy.
    setApplicationConfig(nullptr);
    // The death test runs the call in a child process, so the abort does not end this one; the
    // text is matched against what the child prints.
    EXPECT_DEATH(applicationConfig(), "theApplicationConfig");
}

// Devices of one host that publish their own settings share them: the first device closed leaves
// them to the others, the last one withdraws them, and settings the host published stay the host's.
TEST_F(ApplicationConfigTest, OwnSettingsAreSharedUntilTheLastDeviceWithdrawsThem)
{
    // Held by pointer so that each device can be ended at a chosen point; destroying one withdraws
    // its share just as withdraw() does.
    auto first = std::make_unique<OwnApplicationConfig>();
    auto second = std::make_unique<OwnApplicationConfig>();
    first->publishIfNone(OwnApplicationConfig::Source::Defaults, "first");
    ASSERT_TRUE(hasApplicationConfig());
    const ApplicationConfig* published = &applicationConfig();
    second->publishIfNone(OwnApplicationConfig::Source::Defaults, "second");
    // The address is compared, not the contents: a second set of defaults would look the same but
    // would not be shared.
    EXPECT_EQ(&applicationConfig(), published);
    first->withdraw();
    ASSERT_TRUE(hasApplicationConfig()) << "the second device still runs";
    EXPECT_EQ(&applicationConfig(), published);
    // A device opened again meanwhile takes the same settings.
    first->publishIfNone(OwnApplicationConfig::Source::Defaults, "first again");
    EXPECT_EQ(&applicationConfig(), published);
    second.reset();
    // The first device took a share again after its withdraw(), so the end of the second one is
    // not yet the last.
    EXPECT_TRUE(hasApplicationConfig());
    first.reset();
    EXPECT_FALSE(hasApplicationConfig());

    ApplicationConfig host;
    setApplicationConfig(&host);
    {
        OwnApplicationConfig device;
        device.publishIfNone(OwnApplicationConfig::Source::Defaults, "device");
        EXPECT_EQ(&applicationConfig(), &host);
    }
    // The device found the host's settings in place, so its end must not withdraw them.
    EXPECT_EQ(&applicationConfig(), &host);
    // Needed before host is destroyed, and so that a later test starts with nothing published.
    setApplicationConfig(nullptr);
}
