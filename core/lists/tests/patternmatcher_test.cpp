// The parameter search rule on its own: stems of Russian and English words, identifier patterns
// and their keyboard-layout separators, scopes and equality.
#include "core/lists/patternmatcher.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

struct Search {
    const char* pattern;
    const char* name;
    bool passes;
};

// No scope is set here, so the matches also show that the name is searched by default.
TEST(PatternMatcher, FindsOtherGrammaticalForms)
{
    // A row passes when each stem of the pattern occurs somewhere in the name, without regard to
    // case. "давления  насоса" finds "Насос: давление на входе" although the order differs and two
    // spaces part the words. "12.34 " ends in a space, so it is searched as text and not as an
    // identifier.
    const Search table[] = {
        // Russian: other forms of the word find the name.
        Search{"насосы", "насос", true}, Search{"насосы", "Насос 1", true}, Search{"насоса", "НАСОСЫ ЦЕХА", true},
        Search{"Насосы", "насос", true}, Search{"НАСОСЫ", "насос", true}, Search{"давления", "Датчик давление", true},
        Search{"температуры", "Температура воды", true}, Search{"насосы", "компрессор", false},
        // English.
        Search{"pumps", "Pump 1", true}, Search{"pumping", "pump station", true},
        Search{"pressures", "Pressure sensor", true}, Search{"valves", "pump", false},
        // Every word must be found, in any order, in the same text.
        Search{"давления  насоса", "Насос: давление на входе", true}, Search{"давления насоса", "Насос", false},
        Search{"water pumps", "Pump of water", true},
        // The text is text: signs of regular expressions match themselves only.
        Search{"a.c", "abc", false}, Search{"a.c", "xa.cx", true}, Search{"(.*)", "(.*) here", true},
        Search{"(.*)", "anything", false}, Search{"[", "x[y", true}, Search{"\\d+", "12", false},
        // Empty and blank patterns let everything pass.
        Search{"", "anything", true}, Search{"   ", "anything", true},
        // Texts that only look like identifiers are words.
        Search{"12.34 ", "a 12.34 b", true}, Search{"12.34.5", "12.34.5", true}, Search{"12.", "x 12.", true}};
    for (const Search& c : table) {
        PatternMatcher matcher(u(c.pattern));
        // The short name is left empty and the identifier is the same in each row, so only the
        // name can decide.
        EXPECT_EQ(matcher.accepts(u(c.name), QString(), GID_Par(1, 1)), c.passes)
            << c.pattern << " in " << c.name << " stems " << matcher.stems().join(u("|")).toStdString();
    }
}

// What a pattern is recognised as: whether it is an identifier, its text with a dot as separator,
// and its station.
struct Number {
    const char* pattern;
    bool isNumber;
    const char* numberText;
    int registrator;
};

TEST(PatternMatcher, SeparatorsOfBothKeyboardLayouts)
{
    // The letters ю and б share their keys with the dot and the comma, so an identifier typed in
    // the Russian layout is still understood, but only in lower case. "012.34" keeps its zero in
    // the text while its station reads as 12. Spaces, a missing part, a third part or digits other
    // than 0 to 9 make the pattern plain words.
    const Number table[] = {
        Number{"12.34", true, "12.34", 12}, Number{"12,34", true, "12.34", 12},   Number{"12ю34", true, "12.34", 12},
        Number{"12б34", true, "12.34", 12}, Number{"012.34", true, "012.34", 12}, Number{"12Ю34", false, "", 0},
        Number{"12Б34", false, "", 0},      Number{"12.34 ", false, "", 0},       Number{" 12.34", false, "", 0},
        Number{"12.34.5", false, "", 0},    Number{"12.", false, "", 0},          Number{".34", false, "", 0},
        Number{"12x34", false, "", 0},      Number{"١٢.٣٤", false, "", 0}};
    for (const Number& c : table) {
        PatternMatcher matcher(u(c.pattern));
        EXPECT_EQ(matcher.isNumber(), c.isNumber) << c.pattern;
        if (c.isNumber) {
            EXPECT_EQ(matcher.numberText(), u(c.numberText)) << c.pattern;
            EXPECT_EQ(matcher.identifier().idRegistrator(), c.registrator) << c.pattern;
            EXPECT_TRUE(matcher.stems().isEmpty()) << c.pattern;
        } else {
            // For plain words it is enough that one of the two is empty.
            EXPECT_TRUE(matcher.numberText().isEmpty() || matcher.identifier().isEmpty()) << c.pattern;
        }
    }
}

struct Identifier {
    const char* pattern;
    int registrator;
    int parameter;
    bool passes;
};

TEST(PatternMatcher, IdentifierSearchNeedsTheStationAndTheText)
{
    // Both conditions must hold. 12.340 passes, since the station is 12 and its text contains
    // "12.34". 112.34 contains the same text but has the wrong station, and 12.35 has the right
    // station without the text. "012.34" agrees on the station, yet its zero is missing from
    // "12.34".
    const Identifier table[] = {Identifier{"12.34", 12, 34, true}, Identifier{"12ю34", 12, 340, true},
                                Identifier{"12б34", 12, 3499, true}, Identifier{"12,34", 12, 35, false},
                                Identifier{"12.34", 112, 34, false}, Identifier{"12.34", 1, 1234, false},
                                Identifier{"012.34", 12, 34, false},
                                // Station 65535 is the empty identifier: all pass.
                                Identifier{"65535.1", 3, 4, true}};
    for (const Identifier& c : table) {
        PatternMatcher matcher(u(c.pattern));
        matcher.setScope(0); // not used by identifier searches
        const GID_Par gid(static_cast<std::uint16_t>(c.registrator), static_cast<std::uint16_t>(c.parameter));
        // The name and the short name both hold "12.34", so the rows that fail prove that an
        // identifier search does not look at them.
        EXPECT_EQ(matcher.accepts(u("12.34"), u("12.34"), gid), c.passes)
            << c.pattern << " vs " << gid.toString().toStdString();
    }
}

TEST(PatternMatcher, ScopeChoosesTheTextsSearched)
{
    PatternMatcher matcher(u("насосы"));
    const QString name = u("Насос 1");
    const QString shortName = u("Н1");
    const struct {
        unsigned int scope;
        bool byName;
        bool byShortName;
    } table[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    // The scope is a set of bits, 1 for the name and 2 for the short name. The second call swaps
    // the two texts, so the word is then found only through the short name.
    for (const auto& c : table) {
        matcher.setScope(c.scope);
        EXPECT_EQ(matcher.accepts(name, shortName, GID_Par(1, 1)), c.byName) << c.scope;
        EXPECT_EQ(matcher.accepts(shortName, name, GID_Par(1, 1)), c.byShortName) << c.scope;
    }
    // Stems split between the name and the short name do not make a match.
    matcher.setPattern(u("насос давление"));
    matcher.setScope(3);
    // Both texts are in scope, but each holds just one of the two stems. One text has to contain
    // them all.
    EXPECT_FALSE(matcher.accepts(u("насос"), u("давление"), GID_Par(1, 1)));
    // Empty patterns pass whatever the scope.
    matcher.setScope(0);
    matcher.setPattern(u("   "));
    EXPECT_TRUE(matcher.accepts(u("x"), u("y"), GID_Par(1, 1)));
}

TEST(PatternMatcher, ModesFollowTheLastPattern)
{
    PatternMatcher matcher(u("12.34"));
    EXPECT_TRUE(matcher.isNumber());
    // A new pattern must drop what the old one left behind: the identifier is empty again and only
    // the stem remains.
    matcher.setPattern(u("насосы"));
    EXPECT_FALSE(matcher.isNumber());
    EXPECT_TRUE(matcher.identifier().isEmpty());
    EXPECT_EQ(matcher.stems(), QStringList{u("насос")});
    matcher.setPattern(u("Two  words"));
    // The double space does not add an empty stem.
    EXPECT_EQ(matcher.stems().size(), 2);
}

// Patterns are compared by what they search for and not by how they were typed: the same stems
// from other word forms and spacing are equal.
TEST(PatternMatcher, SameSelectionIgnoresScope)
{
    PatternMatcher a(u("насосы давления"));
    PatternMatcher b(u("насосов  давление"));
    b.setScope(2);
    EXPECT_TRUE(a.sameSelection(b));
    PatternMatcher c(u("насосы"));
    EXPECT_FALSE(a.sameSelection(c));
    PatternMatcher d(u("12.34"));
    PatternMatcher e(u("12ю34"));
    PatternMatcher f(u("012.34"));
    EXPECT_TRUE(d.sameSelection(e));
    // Both name station 12, but the texts "12.34" and "012.34" differ and would select different
    // records.
    EXPECT_FALSE(d.sameSelection(f));
}

} // namespace
