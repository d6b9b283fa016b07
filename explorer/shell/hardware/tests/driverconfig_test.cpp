// The meters the supervision reads from a driver's configuration text: through the shell's reader
// of the manifest and the text the driver library gives, and from schemes of every shape.
#include "explorer/shell/hardware/tests/hwtesting.h"

#include "explorer/shell/hardware/hardwaremeters.h"

#include "explorer/shell/configiodriver.h"
#include "explorer/shell/shellutils.h"

#include <libconfig.h++>

using namespace hwtest;

namespace {

// The tests check how a driver's configuration scheme is turned into a list of meters. One reads
// the probe driver's manifest and text through ConfigIoDriver and passes its complex and module
// options on; the other parses small texts with libconfig and looks a path up in them. Both end in
// hardwareMeters, which takes a setting or null and keeps the order of the text.
class HardwareDriverConfigTest : public HardwareTest {};

// The meters of the scheme at `path` of a configuration text.
QList<HardwareMeter> metersOf(const char* text, const char* path)
{
    libconfig::Config config;
    config.readString(text);
    // A path missing from the text is passed on as null, which gives an empty list. The
    // configuration dies with this call, so the meters must not point into it.
    return hardwareMeters(config.exists(path) ? &config.lookup(path) : nullptr);
}

} // namespace

TEST_F(HardwareDriverConfigTest, TheDriversTextGivesTheMetersOfComplexesAndModules)
{
    ConfigIoDriver config(pathApplication() + QStringLiteral("/IoHwProbe.manifest"));
    // The manifest must be valid and the driver's text opened before the options mean anything, so
    // a failure here stops the test.
    ASSERT_TRUE(config.isValidManifest());
    ASSERT_TRUE(config.isOpened());
    EXPECT_EQ(config.group(), QStringLiteral("Пробные контроллеры"));
    const QList<HardwareMeter> complex = hardwareMeters(config.complexOptions());
    ASSERT_EQ(complex.size(), 2);
    EXPECT_EQ(complex.at(0).key, QStringLiteral("gidMeterPeriod"));
    EXPECT_EQ(complex.at(0).caption, QStringLiteral("Период опроса"));
    EXPECT_TRUE(complex.at(0).hasUnits);
    EXPECT_EQ(complex.at(0).units, QStringLiteral("мс"));
    EXPECT_TRUE(complex.at(0).hasPrecision);
    EXPECT_EQ(complex.at(0).precision, 1);
    EXPECT_EQ(complex.at(1).key, QStringLiteral("GIDMETERLOAD")) << "the key's letters are compared without case";
    EXPECT_EQ(complex.at(1).caption, complex.at(1).key) << "no settings: the key is the caption";
    EXPECT_FALSE(complex.at(1).hasUnits);
    EXPECT_FALSE(complex.at(1).hasPrecision);
    const QList<HardwareMeter> module = hardwareMeters(config.moduleOptions());
    ASSERT_EQ(module.size(), 2);
    EXPECT_EQ(module.at(0).caption, QStringLiteral("Период получения данных"));
    EXPECT_EQ(module.at(0).units, QStringLiteral("мсек"));
    EXPECT_EQ(module.at(1).caption, QStringLiteral("Продолжительность получения данных"));
    EXPECT_FALSE(module.at(1).hasPrecision);
    EXPECT_FALSE(module.at(1).hasUnits);
}

TEST_F(HardwareDriverConfigTest, SchemesOfEveryShapeGiveOnlyTheirMeterGroups)
{
    EXPECT_TRUE(hardwareMeters(nullptr).isEmpty());
    EXPECT_TRUE(metersOf("module : { options = [ \"scriptDecode\" ]; };", "module.options").isEmpty())
        << "a list of keys holds no descriptor";
    EXPECT_TRUE(metersOf("module : { options = \"gidMeterX\"; };", "module.options").isEmpty());
    // Of the five entries two drop out: gidMeterPlain is a string, not a group, and other lacks
    // the key's beginning. The remaining three take places 0, 1 and 2.
    const QList<HardwareMeter> mixed = metersOf(
        "m : { o : {"
        "  gidMeterPlain = \"not a group\";"
        "  other : { settings : { name = \"Другое\"; }; };"
        "  gidmeterSmall : { };"
        "  gidMeterWrong : { settings : { name = 5; units = [ 1 ]; precision = \"two\"; }; };"
        "  gidMeterFlat : { settings = \"text\"; };"
        "}; };",
        "m.o");
    // The places below are read without further checks, so the count has to hold first. Malformed
    // settings cost a meter its caption, units or precision, but not its place in the list.
    ASSERT_EQ(mixed.size(), 3);
    EXPECT_EQ(mixed.at(0).key, QStringLiteral("gidmeterSmall"));
    EXPECT_EQ(mixed.at(1).caption, QStringLiteral("gidMeterWrong")) << "a name of the wrong type counts as absent";
    EXPECT_FALSE(mixed.at(1).hasUnits);
    EXPECT_FALSE(mixed.at(1).hasPrecision);
    EXPECT_EQ(mixed.at(2).caption, QStringLiteral("gidMeterFlat"));
}
