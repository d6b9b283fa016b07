// What the supervision reads of a driver: the manifest and the meters of the configuration text
// the driver library gives; manifests from outside (wrong types, paths, huge texts, includes,
// syntax errors) are refused without an exception and with one line in the log.
#include "explorer/shell/hardware/tests/hwtesting.h"

#include "explorer/shell/hardware/hardwaredriverconfig.h"

#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>

using namespace hwtest;

namespace {

class HardwareDriverConfigTest : public HardwareTest {
protected:
    // A manifest file of the test's own with that text.
    QString manifest(const QString& name, const QByteArray& text)
    {
        const QString folder = QString::fromStdString(testenv::root()) + QStringLiteral("/manifests");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".manifest");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return path;
    }
    static QByteArray text(const char* doctype, const char* group, const char* title, const char* library)
    {
        QByteArray out;
        if (doctype)
            out += QByteArray("doctype = ") + doctype + ";\n";
        if (group)
            out += QByteArray("group = ") + group + ";\n";
        if (title)
            out += QByteArray("title = ") + title + ";\n";
        if (library)
            out += QByteArray("library = ") + library + ";\n";
        return out;
    }
};

} // namespace

TEST_F(HardwareDriverConfigTest, AValidManifestAndTheDriversTextGiveTheGroupAndTheMeters)
{
    HardwareDriverConfig config(manifest(QStringLiteral("probe"),
                                         text("\"IoDriver.Manifest\"", "\"Группа\"", "\"Протокол\"", "\"IoHwProbe\"")));
    ASSERT_TRUE(config.isValidManifest());
    ASSERT_TRUE(config.isOpened());
    EXPECT_EQ(config.group(), QStringLiteral("Группа"));
    EXPECT_EQ(config.title(), QStringLiteral("Протокол"));
    EXPECT_EQ(config.library(), QStringLiteral("IoHwProbe"));
    ASSERT_EQ(config.complexMeters().size(), 2);
    const HardwareDriverConfig::Meter& period = config.complexMeters().at(0);
    EXPECT_EQ(period.key, QStringLiteral("gidMeterPeriod"));
    EXPECT_EQ(period.caption, QStringLiteral("Период опроса"));
    EXPECT_TRUE(period.hasUnits);
    EXPECT_EQ(period.units, QStringLiteral("мс"));
    EXPECT_TRUE(period.hasPrecision);
    EXPECT_EQ(period.precision, 1);
    const HardwareDriverConfig::Meter& load = config.complexMeters().at(1);
    EXPECT_EQ(load.key, QStringLiteral("GIDMETERLOAD")) << "the key's letters are compared without case";
    EXPECT_EQ(load.caption, load.key) << "no settings: the key is the caption";
    EXPECT_FALSE(load.hasUnits);
    EXPECT_FALSE(load.hasPrecision);
    ASSERT_EQ(config.moduleMeters().size(), 2);
    EXPECT_EQ(config.moduleMeters().at(1).caption, QStringLiteral("Продолжительность получения данных"));
    EXPECT_FALSE(config.moduleMeters().at(1).hasPrecision);
    EXPECT_TRUE(logLines().filter(QStringLiteral("critical:")).isEmpty()) << qPrintable(logLines().join('\n'));
}

TEST_F(HardwareDriverConfigTest, ManifestsOfEveryKindAnswerAsTheyShould)
{
    struct Case {
        const char* what;
        QByteArray text;
        bool valid;
        bool opened;
        const char* logged; // a word of the critical line, or null for none
    };
    const Case cases[] = {
        {"small letters in the doctype", text("\"iodriver.manifest\"", "\"Г\"", "\"Т\"", "\"IoHwProbe\""), true, true, nullptr},
        {"another doctype", text("\"Device.Manifest\"", "\"Г\"", "\"Т\"", "\"IoHwProbe\""), false, false, nullptr},
        {"no title", text("\"IoDriver.Manifest\"", "\"Г\"", nullptr, "\"IoHwProbe\""), false, false, nullptr},
        {"a group that is a number", text("\"IoDriver.Manifest\"", "5", "\"Т\"", "\"IoHwProbe\""), false, false, nullptr},
        {"a doctype that is a group", text("{ a = 1; }", "\"Г\"", "\"Т\"", "\"IoHwProbe\""), false, false, nullptr},
        {"a library up the tree", text("\"IoDriver.Manifest\"", "\"Г\"", "\"Т\"", "\"../IoHwProbe\""), false, false, "plain file name"},
        {"a library in a folder", text("\"IoDriver.Manifest\"", "\"Г\"", "\"Т\"", "\"tests/IoHwProbe\""), false, false, "plain file name"},
        {"an absolute library", text("\"IoDriver.Manifest\"", "\"Г\"", "\"Т\"", "\"/usr/lib/x\""), false, false, "plain file name"},
        {"an empty library", text("\"IoDriver.Manifest\"", "\"Г\"", "\"Т\"", "\"\""), false, false, "plain file name"},
        {"a missing library", text("\"IoDriver.Manifest\"", "\"Г\"", "\"Т\"", "\"IoHwMissing\""), true, false, "is not exists"},
        {"a library without configuration", text("\"IoDriver.Manifest\"", "\"Г\"", "\"Т\"", "\"IoHwNoConfig\""), true, false, "Can not load config for"},
        {"a syntax error", QByteArray("doctype = \"IoDriver.Manifest\"\ngroup = ;;{"), false, false, "Parse error"},
        {"an include", QByteArray("@include \"/etc/passwd\"\n") + text("\"IoDriver.Manifest\"", "\"Г\"", "\"Т\"", "\"IoHwProbe\""), false, false, "include"},
        {"a NUL byte", QByteArray("doctype = \"IoDriver.Manifest\";\0group = \"x\";", 44), false, false, "NUL"},
        {"ten megabytes", QByteArray("# ") + QByteArray(10 << 20, 'x'), false, false, "I/O error"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = logLines().filter(QStringLiteral("critical:")).size();
        HardwareDriverConfig config(manifest(QStringLiteral("case%1").arg(n++), c.text));
        EXPECT_EQ(config.isValidManifest(), c.valid);
        EXPECT_EQ(config.isOpened(), c.opened);
        if (c.valid) {
            EXPECT_EQ(config.group(), QStringLiteral("Г"));
        }
        const QStringList lines = logLines().filter(QStringLiteral("critical:")).mid(before);
        if (c.logged) {
            ASSERT_EQ(lines.size(), 1) << qPrintable(lines.join('\n'));
            EXPECT_TRUE(lines.first().contains(QLatin1String(c.logged))) << qPrintable(lines.first());
            EXPECT_TRUE(lines.first().contains(QStringLiteral("(file:"))) << "the suite's form";
        } else {
            EXPECT_TRUE(lines.isEmpty()) << qPrintable(lines.join('\n'));
        }
    }
}

TEST_F(HardwareDriverConfigTest, AMissingManifestIsLoggedAndAnswersNothing)
{
    HardwareDriverConfig config(QString::fromStdString(testenv::root()) + QStringLiteral("/none.manifest"));
    EXPECT_FALSE(config.isValidManifest());
    EXPECT_FALSE(config.isOpened());
    EXPECT_TRUE(logged({QStringLiteral("critical:"), QStringLiteral("Manifest file"), QStringLiteral("is not exists")}));
    HardwareDriverConfig empty;
    EXPECT_FALSE(empty.open(QString()));
}

TEST_F(HardwareDriverConfigTest, OnlyPlainNamesStandForFilesOfTheProgramsFolder)
{
    for (const char* name : {"IoHwProbe", "Io Hw", "Имя", "a.b"})
        EXPECT_TRUE(HardwareDriverConfig::isPlainName(QString::fromUtf8(name))) << name;
    for (const char* name : {"", "..", "../x", "a/b", "a\\b", "c:x", "x..y", "a\nb"})
        EXPECT_FALSE(HardwareDriverConfig::isPlainName(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(HardwareDriverConfig::isPlainName(QString(81, QLatin1Char('a'))));

    CDescribeOfIUDevice* escaping = addDriver(1, 20, "Побег", "../IoHwProbe");
    CDescribeOfIUDevice* plain = addDriver(1, 21, "Пробный", "IoHwProbe");
    EXPECT_TRUE(HardwareDriverConfig::manifestPathOfDevice(DescribeDevice::find(GID_Device(escaping->gid))).isEmpty());
    EXPECT_EQ(HardwareDriverConfig::manifestPathOfDevice(DescribeDevice::find(GID_Device(plain->gid))),
              HardwareDriverConfig::folder() + QStringLiteral("/IoHwProbe.manifest"));

    // A complex finds its manifest through its I/O driver; a complex of another kind of device,
    // or of none, has none; a module through its complex.
    CDescribeOfIUDevice* tool = addTool(1, 22, "Инструмент", "IoHwProbe");
    CDescribeOfComplex* driven = addHwComplex(1, "К1", plain);
    CDescribeOfComplex* ofTool = addHwComplex(2, "К2", tool);
    CDescribeOfComplex* loose = addHwComplex(3, "К3", nullptr);
    CDescribeOfModul* module = addHwModule(1, 1, "М1");
    EXPECT_EQ(HardwareDriverConfig::manifestPathOfComplex(DescribeComplex::find(GID_Complex(driven->gid))),
              HardwareDriverConfig::folder() + QStringLiteral("/IoHwProbe.manifest"));
    EXPECT_TRUE(HardwareDriverConfig::manifestPathOfComplex(DescribeComplex::find(GID_Complex(ofTool->gid))).isEmpty());
    EXPECT_TRUE(HardwareDriverConfig::manifestPathOfComplex(DescribeComplex::find(GID_Complex(loose->gid))).isEmpty());
    EXPECT_EQ(HardwareDriverConfig::manifestPathOfModule(DescribeModule::find(GID_Module(module->gid))),
              HardwareDriverConfig::folder() + QStringLiteral("/IoHwProbe.manifest"));
}
