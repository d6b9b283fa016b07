// The parameter manager's matching rules on made-up parameters: kinds, plain text, word
// beginnings, regular expressions, bounds on patterns, and the folder index.
#include "webconfig/parammatch.h"

#include <gtest/gtest.h>

using namespace webconfig;

namespace {

QString u(const char8_t* text) { return QString::fromUtf8(reinterpret_cast<const char*>(text)); }

ParamEntry entry(const QString& name, const QString& shortName = QString(), char kind = 'a',
                 std::uint32_t folder = kRootFolder, const QString& id = QStringLiteral("1.1"))
{
    ParamEntry e;
    e.name = name;
    e.shortName = shortName;
    e.idText = id;
    e.kind = kind;
    e.folder = folder;
    e.fold();
    return e;
}

struct Case {
    const char8_t* name;
    const char8_t* shortName;
    const char8_t* filter;
    const char* kinds;
    bool matches;
};

TEST(ParamMatch, TextModesTable)
{
    const Case cases[] = {
        // plain text: name, short name, identifier, letter case ignored
        {u8"Насос подачи", u8"", u8"НАСОС", "a", true},
        {u8"Pump feed", u8"P1", u8"p1", "a", true},
        {u8"Pump feed", u8"P1", u8"1.1", "a", true}, // the identifier text
        {u8"Pump feed", u8"P1", u8"valve", "a", false},
        // word beginnings: every part at the start of a word, in any case
        {u8"Давление Пара котла", u8"", u8"пар дав", "aw", true},
        {u8"Temperature of boiler", u8"", u8"BOIL temp", "aw", true},
        {u8"Temperature of boiler", u8"", u8"oiler", "aw", false}, // only inside a word
        {u8"Температура", u8"", u8"мпер", "aw", false},
        {u8"tank_level.high", u8"", u8"high", "aw", true},  // after a dot
        {u8"tank_level", u8"", u8"level", "aw", false},     // "_" is part of a word
        {u8"Pump feed", u8"P1", u8"1.1", "aw", false},      // no identifier in word mode
        {u8"a+b (x)", u8"", u8"(x", "aw", true},            // parts are literal text
        {u8"a+b (x)", u8"", u8"b.", "aw", false},
        // regular expressions, letter case ignored; "w" wins over "r"
        {u8"Pump 12 feed", u8"", u8"^pump \\d+", "ar", true},
        {u8"Pump 12 feed", u8"", u8"^feed", "ar", false},
        {u8"Pump feed", u8"P1", u8"1\\.1", "ar", false},     // no identifier in regex mode
        {u8"Pump feed", u8"", u8"(unclosed", "ar", false},   // invalid: nothing
        {u8"Pump feed", u8"", u8"pu.p", "arw", false},       // words: "pu.p" is literal
        // kinds
        {u8"Pump", u8"", u8"", "d", false},
        {u8"Pump", u8"", u8"", "", false},
        {u8"Pump", u8"", u8"", "w", false},
    };
    for (const Case& c : cases) {
        const ParamQuery query(-1, u(c.filter), QString::fromLatin1(c.kinds), {});
        EXPECT_EQ(query.matches(entry(u(c.name), u(c.shortName))), c.matches)
            << QString(u(c.name) + " / " + u(c.filter) + " / " + c.kinds).toStdString();
    }
}

TEST(ParamMatch, KindLettersSelectKinds)
{
    const ParamEntry a = entry("x", {}, 'a'), d = entry("x", {}, 'd'), o = entry("x", {}, 'o'), s = entry("x", {}, 's'),
                     other = entry("x", {}, 'x');
    const ParamQuery ad(-1, {}, QStringLiteral("ad"), {});
    EXPECT_TRUE(ad.matches(a));
    EXPECT_TRUE(ad.matches(d));
    EXPECT_FALSE(ad.matches(o));
    EXPECT_FALSE(ad.matches(s));
    const ParamQuery all(-1, {}, QStringLiteral("adosrw"), {});
    EXPECT_TRUE(all.matches(o));
    EXPECT_TRUE(all.matches(s));
    EXPECT_FALSE(all.matches(other)); // an untyped parameter is none of the four kinds
    EXPECT_EQ(other.kindText(), QStringLiteral("o"));
    EXPECT_EQ(o.kindText(), QStringLiteral("o"));
}

TEST(ParamMatch, PatternsOverTheBoundMatchNothing)
{
    const ParamEntry e = entry(QString(300, QLatin1Char('a')));
    EXPECT_TRUE(ParamQuery(-1, QString(256, QLatin1Char('a')), QStringLiteral("a"), {}).matches(e));
    EXPECT_FALSE(ParamQuery(-1, QString(257, QLatin1Char('a')), QStringLiteral("a"), {}).matches(e));
    EXPECT_FALSE(ParamQuery(-1, QString(257, QLatin1Char('a')), QStringLiteral("ar"), {}).matches(e));
    EXPECT_FALSE(ParamQuery(-1, QString(257, QLatin1Char('a')), QStringLiteral("aw"), {}).matches(e));
}

TEST(ParamMatch, FolderIndexListsEveryFolderBelow)
{
    FolderIndex index;
    // F(1) > G(2) > H(3); K(4) at the root; a cycle 5 <-> 6; 7 names itself as parent.
    index.build({{3, 2}, {2, 1}, {1, kRootFolder}, {4, kRootFolder}, {5, 6}, {6, 5}, {7, 7}});
    EXPECT_EQ(index.below(1), (QSet<std::uint32_t>{2, 3}));
    EXPECT_EQ(index.below(2), (QSet<std::uint32_t>{3}));
    EXPECT_TRUE(index.below(3).isEmpty());
    EXPECT_TRUE(index.below(4).isEmpty());
    EXPECT_EQ(index.below(5), (QSet<std::uint32_t>{6}));
    EXPECT_EQ(index.below(6), (QSet<std::uint32_t>{5}));
    EXPECT_TRUE(index.below(7).isEmpty());
    EXPECT_TRUE(index.below(99).isEmpty());

    const ParamQuery inF(1, {}, QStringLiteral("a"), index.below(1));
    EXPECT_TRUE(inF.matches(entry("p", {}, 'a', 1)));
    EXPECT_TRUE(inF.matches(entry("p", {}, 'a', 3)));
    EXPECT_FALSE(inF.matches(entry("p", {}, 'a', 4)));
    EXPECT_FALSE(inF.matches(entry("p", {}, 'a', kRootFolder)));
    const ParamQuery unknown(99, {}, QStringLiteral("a"), index.below(99));
    EXPECT_FALSE(unknown.matches(entry("p", {}, 'a', 1)));
    EXPECT_TRUE(unknown.restricts());
    EXPECT_FALSE(ParamQuery(-1, {}, {}, {}).restricts());
}

} // namespace
