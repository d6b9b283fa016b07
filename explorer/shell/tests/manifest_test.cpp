// The manifests beside the component libraries: the I/O driver manifest with the driver's
// configuration text (the test driver IoTestDriver, copied into a component folder of the test's
// own), the device manifest, hostile manifests, and the device-library test that reads ELF
// symbols without running the library.
#include "explorer/shell/configiodriver.h"
#include "explorer/shell/shellutils.h"
#include "explorer/shell/tests/shelltesting.h"

#include "platform/win/library.h"


#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLibrary>

#include <libconfig.h++>

using shelltest::ComponentFolder;

namespace {

const QByteArray kDriverManifest = R"(doctype = "IoDriver.Manifest";
group = "Тестовые драйверы";
title = "Тестовый протокол";
library = "IoTestDriver";
global_options = { period = { type = "int"; }; };
)";

class ManifestTest : public ::testing::Test {
protected:
    ComponentFolder folder;
};

TEST_F(ManifestTest, DriverManifestAndConfigurationTextAreReadAndTheLibraryLetGo)
{
    ASSERT_TRUE(folder.copyLibrary(QStringLiteral("IoTestDriver.so"), QStringLiteral("IoTestDriver.so")))
        << "the test driver is built into tests/plugins";
    folder.write(QStringLiteral("IoTestDriver.manifest"), kDriverManifest);
    ConfigIoDriver config;
    ASSERT_TRUE(config.open(folder.path() + QStringLiteral("/IoTestDriver.manifest")));
    EXPECT_TRUE(config.isValidManifest());
    EXPECT_EQ(config.group(), QStringLiteral("Тестовые драйверы"));
    EXPECT_EQ(config.title(), QStringLiteral("Тестовый протокол"));
    EXPECT_EQ(config.library(), QStringLiteral("IoTestDriver"));
    EXPECT_NE(config.globalOptions(), nullptr);
    EXPECT_EQ(config.complexAlias(), QStringLiteral("Сервер"));
    EXPECT_EQ(config.moduleAlias(), QStringLiteral("Область данных"));
    EXPECT_EQ(config.inputAlias(), QStringLiteral("Сигнал"));
    ASSERT_NE(config.complexOptions(), nullptr);
    EXPECT_TRUE(config.complexOptions()->exists("gidMeterPeriodRead"));
    EXPECT_NE(config.input(), nullptr);
    // The library was loaded only while the text was read.
    QLibrary probe(folder.path() + QStringLiteral("/IoTestDriver.so"));
    EXPECT_FALSE(probe.isLoaded());
}

TEST_F(ManifestTest, DoctypeIgnoresCaseAndAMissingTitleIsInvalidWithoutAMessage)
{
    folder.write(QStringLiteral("a.manifest"), "doctype = \"iodriver.manifest\"; group = \"G\"; title = \"T\"; library = \"Nope\";");
    ConfigIoDriver valid;
    EXPECT_FALSE(valid.open(folder.path() + QStringLiteral("/a.manifest"))) << "the library is missing";
    EXPECT_TRUE(valid.isValidManifest());
    EXPECT_EQ(valid.group(), QStringLiteral("G"));
    EXPECT_EQ(valid.title(), QStringLiteral("T"));

    folder.write(QStringLiteral("b.manifest"), "doctype = \"IoDriver.Manifest\"; group = \"G\"; library = \"Nope\";");
    shelltest::LogCapture log;
    ConfigIoDriver invalid;
    EXPECT_FALSE(invalid.open(folder.path() + QStringLiteral("/b.manifest")));
    EXPECT_FALSE(invalid.isValidManifest());
    EXPECT_TRUE(log.criticals().isEmpty()) << log.criticals().join('\n').toStdString();
}

TEST_F(ManifestTest, AMissingConfigurationTextGivesTheDefaultCaptions)
{
    folder.write(QStringLiteral("c.manifest"), "doctype = \"IoDriver.Manifest\"; group = \"G\"; title = \"T\"; library = \"Gone\";");
    ConfigIoDriver config(folder.path() + QStringLiteral("/c.manifest"));
    EXPECT_FALSE(config.isOpened());
    shelltest::LogCapture log;
    EXPECT_EQ(config.complexAlias(), QStringLiteral("Complex"));
    EXPECT_EQ(config.moduleAlias(), QStringLiteral("Module"));
    EXPECT_EQ(config.inputAlias(), QStringLiteral("Input"));
    EXPECT_TRUE(log.criticals().join('\n').contains(QStringLiteral("Config option ' complex.alias ' is not found")) ||
                log.criticals().join('\n').contains(QStringLiteral("complex.alias")));
}

// Names that would reach outside the component folder, texts too big to read, values of the wrong
// type: each gives the empty answer, never a file outside the folder and never an exception.
TEST_F(ManifestTest, HostileManifestsAreRefused)
{
    struct Case {
        const char* name;
        QByteArray text;
    };
    const Case cases[] = {
        {"dotdot", "doctype = \"IoDriver.Manifest\"; group = \"G\"; title = \"T\"; library = \"../x\";"},
        {"slash", "doctype = \"IoDriver.Manifest\"; group = \"G\"; title = \"T\"; library = \"/usr/lib/x\";"},
        {"backslash", "doctype = \"IoDriver.Manifest\"; group = \"G\"; title = \"T\"; library = \"a\\\\b\";"},
        {"emptylibrary", "doctype = \"IoDriver.Manifest\"; group = \"G\"; title = \"T\"; library = \"\";"},
        {"numbergroup", "doctype = \"IoDriver.Manifest\"; group = 5; title = \"T\"; library = \"L\";"},
        {"grouplibrary", "doctype = \"IoDriver.Manifest\"; group = \"G\"; title = \"T\"; library = { a = 1; };"},
        {"numberdoctype", "doctype = 1; group = \"G\"; title = \"T\"; library = \"L\";"},
        {"syntax", "doctype = \"IoDriver.Manifest\" group"},
        {"huge", "doctype = \"IoDriver.Manifest\"; group = \"G\"; title = \"" + QByteArray(10 * 1024 * 1024, 'a') +
                     "\"; library = \"L\";"},
        {"nul", QByteArray("doctype = \"IoDriver.Manifest\"; group = \"G\0\"; title = \"T\"; library = \"L\";", 70)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name) + QStringLiteral(".manifest");
        folder.write(name, c.text);
        ConfigIoDriver config;
        EXPECT_FALSE(config.open(folder.path() + QLatin1Char('/') + name));
        EXPECT_FALSE(config.isValidManifest());
        EXPECT_TRUE(config.library().isEmpty() || ConfigIoDriver::isPlainName(config.library()));
        EXPECT_EQ(config.complexAlias(), QStringLiteral("Complex"));
    }
}

TEST_F(ManifestTest, PlainNamesOnly)
{
    for (const char* good : {"IoModbusPoll", "a.b", "x_y-z"})
        EXPECT_TRUE(ConfigIoDriver::isPlainName(QString::fromLatin1(good))) << good;
    for (const char* bad : {"", "..", "../x", "a/b", "a\\b", "x..y"})
        EXPECT_FALSE(ConfigIoDriver::isPlainName(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(ConfigIoDriver::isPlainName(QString(201, QLatin1Char('a'))));
}

TEST_F(ManifestTest, DeviceManifestTypesAndTheErrorsItThrows)
{
    folder.write(QStringLiteral("d.manifest"),
                 "doctype = \"device.manifest\"; name = \"Имя\"; library = \"Lib\"; type = \"IoServer\";"
                 "global_options = {}; local_options = {};");
    DeviceManifest manifest(folder.path() + QStringLiteral("/d.manifest"));
    EXPECT_TRUE(manifest.isValid());
    EXPECT_EQ(manifest.name(), QStringLiteral("Имя"));
    EXPECT_EQ(manifest.library(), QStringLiteral("Lib"));
    EXPECT_EQ(manifest.description(), QString());
    EXPECT_EQ(manifest.type(), DescribeDevice::Type::IoDriver);
    EXPECT_NO_THROW(manifest.globalOptions());

    const std::pair<const char*, DescribeDevice::Type> types[] = {
        {"SystemService", DescribeDevice::Type::SystemService}, {"UserTool", DescribeDevice::Type::UserTool},
        {"UserService", DescribeDevice::Type::UserService},     {"IoDriver", DescribeDevice::Type::IoDriver},
        {"ioDriver", DescribeDevice::Type::UnknownType},         {"Other", DescribeDevice::Type::UnknownType},
    };
    for (const auto& [text, type] : types) {
        folder.write(QStringLiteral("t.manifest"), QByteArray("doctype = \"Device.Manifest\"; type = \"") + text + "\";");
        EXPECT_EQ(DeviceManifest(folder.path() + QStringLiteral("/t.manifest")).type(), type) << text;
    }

    folder.write(QStringLiteral("w.manifest"), "doctype = \"Device.Manifest\"; name = 5; library = \"../up\";");
    DeviceManifest wrong(folder.path() + QStringLiteral("/w.manifest"));
    EXPECT_EQ(wrong.name(), QString()) << "a wrong type gives the empty answer";
    EXPECT_EQ(wrong.library(), QString()) << "a name outside the folder counts as missing";
    EXPECT_THROW(wrong.globalOptions(), libconfig::SettingNotFoundException);
    EXPECT_THROW(DeviceManifest(folder.path() + QStringLiteral("/missing.manifest")), libconfig::FileIOException);
    folder.write(QStringLiteral("s.manifest"), "doctype = ");
    EXPECT_THROW(DeviceManifest(folder.path() + QStringLiteral("/s.manifest")), libconfig::ParseException);
}

TEST_F(ManifestTest, IsDeviceReadsTheSymbolTableWithoutLoading)
{
    ASSERT_TRUE(folder.copyLibrary(QStringLiteral("IoTestDriver.so"), QStringLiteral("IoTestDriver.so")));
    ASSERT_TRUE(folder.copyLibrary(QStringLiteral("Clipboard.so"), QStringLiteral("Clipboard.so")));
    shelltest::LogCapture log;
    EXPECT_TRUE(isDevice(folder.path() + QStringLiteral("/IoTestDriver.so")));
    EXPECT_FALSE(QLibrary(folder.path() + QStringLiteral("/IoTestDriver.so")).isLoaded()) << "never loaded";
    EXPECT_FALSE(isDevice(folder.path() + QStringLiteral("/Clipboard.so"))) << "a library without CreateObject";
    EXPECT_TRUE(log.warnings().join('\n').contains(QStringLiteral("is not device")));
    EXPECT_TRUE(log.criticals().isEmpty());

    EXPECT_FALSE(isDevice(folder.path() + QStringLiteral("/none.so")));
    EXPECT_TRUE(log.criticals().isEmpty()) << "a missing file is no error";

    folder.write(QStringLiteral("text.so"), "CreateObject is only text here");
    EXPECT_FALSE(isDevice(folder.path() + QStringLiteral("/text.so")));
    EXPECT_TRUE(log.criticals().join('\n').contains(QStringLiteral("Dll can't load")));

    // A shared object cut short: every offset is checked against the file.
    QFile real(folder.path() + QStringLiteral("/IoTestDriver.so"));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const QByteArray bytes = real.readAll();
    for (int size : {16, 64, 4096, int(bytes.size() / 2)}) {
        folder.write(QStringLiteral("cut.so"), bytes.left(size));
        EXPECT_FALSE(isDevice(folder.path() + QStringLiteral("/cut.so"))) << size;
    }
}

TEST(ShellUtilities, TemplateProtocolKeepsTheSpanStyle)
{
    const QString text = templateProtocol().arg(QStringLiteral("Modbus"));
    EXPECT_TRUE(text.contains(QStringLiteral("<span style=\"font-weight:600;color:#00007f;\">Modbus</span>")));
    EXPECT_TRUE(text.contains(QStringLiteral("Протокол: ")));
}

TEST(ShellUtilities, StatusBarCounterShowsOnlyPositiveCounts)
{
    StatusBar bar;
    bar.show();
    bar.setCounter(3);
    EXPECT_EQ(bar.counterLabel()->text(), QStringLiteral("3"));
    EXPECT_TRUE(bar.counterField()->isVisible());
    bar.setCounter(0);
    EXPECT_FALSE(bar.counterField()->isVisible());
    bar.setCounter(-2);
    EXPECT_FALSE(bar.counterField()->isVisible());
}

} // namespace

namespace {

// The manifests installed beside the built drivers: each is valid and, with its driver library,
// gives the driver's configuration text.
TEST(InstalledManifests, EveryBuiltDriverHasAValidManifestAndItsConfigurationText)
{
    const QString folder = QString::fromStdString(win::platformFolder());
    int checked = 0;
    for (const char* name : {"IoModbusPoll", "IoTcpListener", "IoPrastel", "IoDomvar", "IoMelsecSerial", "IoS7Redundant",
                             "IoOpcClient", "IoCanBusNode", "IoLtrCrate"}) {
        SCOPED_TRACE(name);
        const QString library = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".so");
        if (!QFile::exists(library))
            continue;
        ConfigIoDriver config;
        EXPECT_TRUE(config.open(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".manifest")));
        EXPECT_TRUE(config.isValidManifest());
        EXPECT_EQ(config.library(), QLatin1String(name));
        EXPECT_FALSE(config.group().isEmpty());
        EXPECT_NE(config.complex(), nullptr);
        ++checked;
    }
    EXPECT_GT(checked, 0) << "the drivers are built with the tests";
    if (QFile::exists(folder + QStringLiteral("/SignalMock.so"))) {
        DeviceManifest device(folder + QStringLiteral("/SignalMock.manifest"));
        EXPECT_TRUE(device.isValid());
        EXPECT_EQ(device.library(), QStringLiteral("SignalMock"));
        EXPECT_EQ(device.type(), DescribeDevice::Type::UserTool);
    }
}

} // namespace
