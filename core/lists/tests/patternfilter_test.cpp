// The search filter installed in a parameter list over the in-memory data server.
#include "core/lists/describeparameterlist.h"
#include "core/lists/parameterpatternfilter.h"
#include "core/lists/tests/kindsfixture.h"

namespace kindstest {
namespace {

class PatternFilter : public KindsTest {
protected:
    // Parameters 34, 340 and 3499 all begin with the digits 34, so the identifier 12.34 finds the
    // three of them, while 12.35 shares only the station. Parameter 1.1234 belongs to another
    // station.
    void seed()
    {
        addParameter(12, 34, "Насос 1", "Н1");
        addParameter(12, 340, "Давление насоса", "P нас");
        addParameter(12, 3499, "Pump pressure", "PP");
        addParameter(12, 35, "Температура", "T");
        addParameter(1, 1234, "Water pumps", "WP");
    }

    QStringList found(const QString& pattern, unsigned int scope = PatternMatcher::ScopeName)
    {
        auto* filter = new ParameterPatternFilter(pattern);
        filter->setScope(scope);
        // The filter is handed over to a temporary list, and the names are collected from what
        // that list let in.
        return namesOf(DescribeParameterList(filter));
    }
};

TEST_F(PatternFilter, FindsByStemsAndIdentifiers)
{
    seed();
    const struct {
        // Scope 1 searches names and scope 2 short names, so "нас" with scope 2 finds only the
        // record whose short name is "P нас". With scope 0 words find nothing, while an empty
        // pattern and identifiers work regardless. "012.34" names station 12 but fails, because
        // its leading zero is not in the text 12.34.
        const char* pattern;
        unsigned int scope;
        QStringList expected;
    } table[] = {
        {"насосы", 1, utf8List({"Насос 1", "Давление насоса"})},
        {"давления насосов", 1, utf8List({"Давление насоса"})},
        {"pumps", 1, utf8List({"Pump pressure", "Water pumps"})},
        {"pumping pressures", 1, utf8List({"Pump pressure"})},
        {"нас", 2, utf8List({"Давление насоса"})},
        {"нас", 0, QStringList()},
        {"", 0, utf8List({"Насос 1", "Давление насоса", "Pump pressure", "Температура", "Water pumps"})},
        {"12.34", 0, utf8List({"Насос 1", "Давление насоса", "Pump pressure"})},
        {"12ю34", 1, utf8List({"Насос 1", "Давление насоса", "Pump pressure"})},
        {"12б34", 1, utf8List({"Насос 1", "Давление насоса", "Pump pressure"})},
        {"1.1234", 1, utf8List({"Water pumps"})},
        {"012.34", 1, QStringList()},
        {".*", 1, QStringList()},
    };
    for (const auto& c : table)
        EXPECT_EQ(found(QString::fromUtf8(c.pattern), c.scope), c.expected) << c.pattern << " scope " << c.scope;
}

TEST_F(PatternFilter, LastPatternCountsWhenInstalled)
{
    seed();
    auto* filter = new ParameterPatternFilter(QStringLiteral("12.34"));
    // Replaces an identifier by a word before the list is built. Had the first pattern stayed in
    // force, three records of station 12 would be found and not this one.
    filter->setPattern(QString::fromUtf8("температуры"));
    EXPECT_EQ(namesOf(DescribeParameterList(filter)), utf8List({"Температура"}));
}

TEST(PatternFilterEquality, ScopeDoesNotCount)
{
    auto* a = new ParameterPatternFilter(QString::fromUtf8("насосы"));
    auto* b = new ParameterPatternFilter(QString::fromUtf8("насосов"));
    auto* c = new ParameterPatternFilter(QStringLiteral("12.34"));
    // No list takes these filters over, so the test holds its own reference to each and lets go of
    // it at the end with Release.
    for (auto* f : {a, b, c})
        f->AddRef();
    // The scopes now differ, but both words have the same stem, so the filters still count as
    // equal.
    b->setScope(3);
    EXPECT_TRUE(a->isEqual(b));
    EXPECT_FALSE(a->isEqual(c));
    EXPECT_FALSE(a->isEqual(nullptr));
    for (auto* f : {a, b, c})
        f->Release();
}

} // namespace
} // namespace kindstest
