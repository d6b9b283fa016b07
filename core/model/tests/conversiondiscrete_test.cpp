// Discrete conversions: parsing the conversion text of a discrete parameter and rendering it.
#include "core/model/conversiondiscrete.h"
#include "core/model/describeparameterdummy.h"

#include <gtest/gtest.h>

using C = ConversionDiscreteParameter;
using W = ConversionDiscreteParameter::NumberWidth;

TEST(DiscreteConversion, ParsingAndRendering)
{
    // Each row gives the text to parse, then the expected type, width, case flag, custom text and
    // rendering. Rendering normalises: "heX8" comes back as "HEX8" and "Hex" as "hex", so in these
    // rows the case of the x decides the flag. Rows that are not hex expect the flag to be true,
    // even for "bin64" or an empty text.
    const struct {
        const char* text;
        C::Type type;
        W width;
        bool uppercase;
        const char* custom;
        const char* rendered;
    } cases[] = {
        {"", C::Type::Table, W::Auto, true, "", ""},
        {"HEX16", C::Type::Hex, W::Word, true, "", "HEX16"},
        {"hex16", C::Type::Hex, W::Word, false, "", "hex16"},
        {"Hex", C::Type::Hex, W::Auto, false, "", "hex"},
        {"heX8", C::Type::Hex, W::Byte, true, "", "HEX8"},
        {"bin64", C::Type::Bin, W::QWord, true, "", "bin64"},
        {"BIN32", C::Type::Bin, W::DWord, true, "", "bin32"},
        {"bin", C::Type::Bin, W::Auto, true, "", "bin"},
        {"timespansec", C::Type::TimeSpanSec, W::Auto, true, "", "TimeSpanSec"},
        {"TIMESEC", C::Type::TimeSec, W::Auto, true, "", "TimeSec"},
        {"kg", C::Type::Dec, W::Auto, true, "kg", "kg"},
        {"м³/ч", C::Type::Dec, W::Auto, true, "м³/ч", "м³/ч"},
        {"dec", C::Type::Dec, W::Auto, true, "", "dec"},
        {"decimal", C::Type::Dec, W::Auto, true, "", "dec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const C conversion = C::fromString(QString::fromUtf8(c.text));
        EXPECT_EQ(conversion.type(), c.type);
        EXPECT_EQ(conversion.numberWidth(), c.width);
        EXPECT_EQ(conversion.isUppercase(), c.uppercase);
        EXPECT_EQ(conversion.custom(), QString::fromUtf8(c.custom));
        EXPECT_EQ(conversion.toString(), QString::fromUtf8(c.rendered));
        // A conversion parsed from text alone has no record behind it.
        EXPECT_TRUE(conversion.describe().ptr() == nullptr);
    }
}

TEST(DiscreteConversion, DefaultsEditsAndEquality)
{
    // A default-built conversion differs from one parsed from an empty text, which gives Table
    // with the case flag set.
    C c;
    EXPECT_EQ(c.type(), C::Type::UnknownType);
    EXPECT_EQ(c.numberWidth(), W::Auto);
    EXPECT_FALSE(c.isUppercase());
    EXPECT_EQ(c.toString(), "");

    // An empty custom text turns the unknown conversion into plain decimal, not into Table.
    c.setCustom("");
    EXPECT_EQ(c, C("dec"));
    // A keyword given as custom text is parsed, so this sets both type and width; the two setters
    // below then change "hex32" step by step into "HEX8".
    c.setCustom("hex32");
    EXPECT_TRUE(c.isTypeHex());
    EXPECT_EQ(c.numberWidthToString(), "32");
    c.setUppercase(true);
    c.setNumberWidth(W::Byte);
    EXPECT_EQ(c.toString(), "HEX8");
    EXPECT_NE(c, C("hex8"));
    EXPECT_EQ(c, C("HEX8"));

    // The record the conversion was read from takes part in equality.
    DescribeParameterDummy p;
    p.initDescribeDiscrete();
    p.setUnits("bin16");
    // The conversion text comes from the record's units: "bin16" gives type Bin and width Word.
    const C fromRecord(p);
    EXPECT_TRUE(fromRecord.isTypeBin());
    EXPECT_EQ(fromRecord.numberWidth(), W::Word);
    EXPECT_EQ(fromRecord.describe(), p);
    EXPECT_NE(fromRecord, C("bin16"));

    const QVariant v = fromRecord.toVariant();
    EXPECT_EQ(QString(v.typeName()), "ConversionDiscreteParameter");
    // The round trip must keep the link to the record too, since equality includes it.
    EXPECT_EQ(v.value<C>(), fromRecord);
}

TEST(DiscreteConversion, WidthsAndKeywords)
{
    // The values sit on both sides of each limit: 255 still fits one byte, 256 needs two. Zero
    // gives Byte, not Auto.
    const struct {
        std::uint64_t value;
        W width;
    } widths[] = {{0, W::Byte}, {255, W::Byte}, {256, W::Word}, {65535, W::Word}, {65536, W::DWord},
                  {4294967295ull, W::DWord}, {4294967296ull, W::QWord}};
    for (const auto& w : widths)
        EXPECT_EQ(C::identifyNumberWidth(w.value), w.width) << w.value;
    EXPECT_EQ(C::numberWidthFromString("x8"), W::Byte);
    // 128 is not a known width, and the answer is Byte, not Auto; Auto is for a text without
    // digits, as in "hex" below.
    EXPECT_EQ(C::numberWidthFromString("x128"), W::Byte);
    EXPECT_EQ(C::numberWidthFromString("x64"), W::QWord);
    EXPECT_EQ(C::numberWidthFromString("hex"), W::Auto);
    EXPECT_EQ(C::numberWidthToString(W::Auto), "");
    EXPECT_TRUE(C::isTimeSec("timesec"));
    EXPECT_FALSE(C::isTimeSec("TimeSpanSec"));
    EXPECT_TRUE(C::isDec("DECIMAL"));
    EXPECT_FALSE(C::isHex("he"));
}

TEST(DiscreteConversion, Descriptions)
{
    // The size is asserted first because first() and last() need a list that is not empty.
    ASSERT_EQ(C::items().size(), 6);
    EXPECT_EQ(C::items().first().first, "Текст из таблицы");
    EXPECT_EQ(C::items().last().second, C::Type::TimeSpanSec);
    EXPECT_EQ(C::descriptionItem(C::Type::Hex), "Шестнадцатиричное число");
    EXPECT_EQ(C::descriptionItem(C::Type::UnknownType), "Unknown conversion");
    // The text overload describes the conversion that the text parses to: "kg" is no keyword, so
    // it counts as a decimal with a unit.
    EXPECT_EQ(C::descriptionItem(QString("kg")), "Десятичное число с ед.измерения");
    EXPECT_EQ(C::descriptionItem(QString("")), "Текст из таблицы");
    EXPECT_EQ(C::descriptionItem(QString("TimeSec")), "Время");
}
