// The wizard's parameter filters on the real data server's folders: pattern compilation (stems,
// stars, the fifteen specials, "ё"), the identifier filter, the folder walk with missing folders
// and cycles, the descriptions with escaped names and the red external filter, the number form.
#include "param_wizard/filters.h"
#include "param_wizard/parameterrows.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/model/describeparameter.h"
#include "core/types/stringconvert.h"
#include "runtime/records/describe.h"
#include "widgets/naturalorder.h"

#include <libstemmer.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Makes parameter records in memory, puts one filter or a chain of filters over them and asks
// whether each record is accepted. Texts cross between Qt strings and Windows-1251 at the helpers,
// since filters take their search text and return their descriptions in that encoding. A chain is
// built from the inside out, each new filter receiving the one it wraps, and questions to the
// outermost one also take in the inner ones. Tests that need folders use the fixture with the data
// server and add the folders first; a folder filter can be asked both before and after
// prepareBuild, which reads the folders once. The last tests check the order of the rows that such
// a chain lets through.
CString cp(const QString& text)
{
    return CString(TextCodecWindows1251::instance()->fromUnicode(text).constData());
}
QString uni(const CString& text) { return TextCodecWindows1251::instance()->toUnicode(text.GetString(), text.GetLength()); }

// Parameter records of the test (not in the server: the filters read only their fields).
class Records {
public:
    // The records belong to this object, so it has to outlive the parameters made from it and the
    // filter calls that read them.
    ~Records()
    {
        for (CDescribe* record : m_records)
            CDescribe::ReleaseDescribe(record);
    }
    DescribeParameter make(const QString& name, std::uint16_t registrator = 1, std::uint16_t index = 1,
                           std::int32_t folder = -1, const QString& shortName = {}, const QString& source = {})
    {
        CDescribe* record = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        m_records.push_back(record);
        DescribeParameter parameter(record);
        parameter.setGid(GID_Par(CGID_Par(registrator, index)));
        parameter.setName(name);
        parameter.setShortName(shortName);
        parameter.setSourceInfo(source);
        // The folder number is stored unsigned: the default -1 becomes 0xFFFFFFFF.
        parameter.setGidFolder(GID_Folder(static_cast<std::uint32_t>(folder)));
        return parameter;
    }

private:
    std::vector<CDescribe*> m_records;
};

// Holds one reference for the test.
template <class Filter>
struct Held {
    // A filter given to the constructor straight from new is kept by this one reference and let go
    // by the destructor. Filters of a chain are declared inner first, so the outer ones are
    // released before those they wrap.
    explicit Held(Filter* f) : filter(f) { filter->AddRef(); }
    ~Held() { filter->Release(); }
    Filter* operator->() const { return filter; }
    Filter* filter;
};

// Asks through the base interface with the raw record pointer, so any filter of a chain can be
// tested the same way.
bool pass(AbstractFilterDescibeList* filter, const DescribeParameter& parameter)
{
    return filter->IsAccept(parameter.ptr()) != 0;
}

class Filters : public kindstest::KindsTest {};

} // namespace

TEST(PatternCompilation, StemsWholeTextAnchorsStarsAndEscapesSpecials)
{
    // A null encoding means UTF-8 to libstemmer. The stemmer is a C object and has to be deleted
    // by hand at the end.
    sb_stemmer* russian = sb_stemmer_new("russian", nullptr);
    ASSERT_NE(russian, nullptr);
    // Without a star the stem stands unanchored, so it is found anywhere in a text. A star
    // switches to matching the whole text: "насос*" must begin it and "*1" must end it.
    EXPECT_EQ(FilterParameterByPattern::compile(QStringLiteral("насосы"), russian), QStringLiteral("насос"));
    EXPECT_EQ(FilterParameterByPattern::compile(QStringLiteral("насос*"), russian), QStringLiteral("^насос.*$"));
    EXPECT_EQ(FilterParameterByPattern::compile(QStringLiteral("*1"), russian), QStringLiteral("^.*1$"));
    EXPECT_EQ(FilterParameterByPattern::compile(QStringLiteral("(A)"), russian), QStringLiteral("\\(A\\)"));
    EXPECT_EQ(FilterParameterByPattern::compile(QStringLiteral("ёлка"), nullptr), QStringLiteral("елка"))
        << "without a stemmer the text is searched unstemmed";
    // An empty text gives an empty pattern, not an anchored one.
    EXPECT_EQ(FilterParameterByPattern::compile(QString(), russian), QString());
    sb_stemmer_delete(russian);
}

TEST(PatternCompilation, EverySpecialMatchesItselfAndHostileTextsStayValid)
{
    Records records;
    const QString specials = QStringLiteral("[](){}\\/^$.|?*+");
    for (const QChar special : specials) {
        if (special == QLatin1Char('*'))
            continue; // the star is the wildcard
        const QString typed = QStringLiteral("a") + special + QStringLiteral("b");
        // For a typed "a.b" the record "x a.b y" must match and "a b" must not. The second check
        // catches a missing escape: a bare point would accept the space, and a bare "|" or "?"
        // would find a single letter.
        Held<FilterParameterByPattern> filter(new FilterParameterByPattern(cp(typed), 2));
        EXPECT_TRUE(filter->expression().isValid()) << qPrintable(typed);
        EXPECT_TRUE(pass(filter.filter, records.make(QStringLiteral("x ") + typed + QStringLiteral(" y"))))
            << qPrintable(typed);
        EXPECT_FALSE(pass(filter.filter, records.make(QStringLiteral("a b")))) << qPrintable(typed);
    }
    // A run of stars must still compile and accept any name, here one of three letters.
    Held<FilterParameterByPattern> stars(new FilterParameterByPattern(cp(QString(50, QLatin1Char('*'))), 2));
    EXPECT_TRUE(stars->expression().isValid());
    EXPECT_TRUE(pass(stars.filter, records.make(QStringLiteral("всё"))));
    // Unescaped, ten thousand opening brackets would be unclosed groups and make the expression
    // invalid.
    Held<FilterParameterByPattern> longText(new FilterParameterByPattern(cp(QString(10000, QLatin1Char('('))), 2));
    EXPECT_TRUE(longText->expression().isValid());
    EXPECT_FALSE(pass(longText.filter, records.make(QStringLiteral("Насос"))));
}

TEST(WizardPatternFilter, FindsByStemStarAndFieldsOfTheView)
{
    Records records;
    const DescribeParameter pump1 = records.make(QStringLiteral("Насос 1"), 1, 1, -1, QStringLiteral("Н1"));
    const DescribeParameter station = records.make(QStringLiteral("Насосная"));
    const DescribeParameter feed = records.make(QStringLiteral("Подача насоса"));
    // The name lacks the searched word and the short name has it, which tells the two field
    // choices below apart.
    const DescribeParameter valve = records.make(QStringLiteral("Клапан 11"), 1, 2, -1, QStringLiteral("насос"));
    const DescribeParameter spruce = records.make(QStringLiteral("Ёлка"));
    const DescribeParameter fir = records.make(QStringLiteral("Елка"));

    // The second argument chooses the fields searched: with 2 only the name is read, with 7 the
    // short name and the source text as well.
    Held<FilterParameterByPattern> stemmed(new FilterParameterByPattern(cp(QStringLiteral("насосы")), 2));
    EXPECT_TRUE(pass(stemmed.filter, pump1));
    EXPECT_TRUE(pass(stemmed.filter, station));
    EXPECT_TRUE(pass(stemmed.filter, feed));
    EXPECT_FALSE(pass(stemmed.filter, valve)) << "the list view searches the name only";
    Held<FilterParameterByPattern> table(new FilterParameterByPattern(cp(QStringLiteral("насосы")), 7));
    EXPECT_TRUE(pass(table.filter, valve)) << "the table view searches the short name too";

    // The star anchors the text to the start of the name, so "Подача насоса" is refused although
    // it contains the word.
    Held<FilterParameterByPattern> begins(new FilterParameterByPattern(cp(QStringLiteral("насос*")), 2));
    EXPECT_TRUE(pass(begins.filter, pump1));
    EXPECT_FALSE(pass(begins.filter, feed));
    Held<FilterParameterByPattern> ends(new FilterParameterByPattern(cp(QStringLiteral("*1")), 2));
    EXPECT_TRUE(pass(ends.filter, pump1));
    EXPECT_TRUE(pass(ends.filter, valve));
    EXPECT_FALSE(pass(ends.filter, feed));

    // The "ё" is replaced in the typed text only, and names are compared as stored: the expression
    // looks for "елк" at the start, which "Елка" has and "Ёлка" has not.
    Held<FilterParameterByPattern> yo(new FilterParameterByPattern(cp(QStringLiteral("ёлк*")), 2));
    EXPECT_TRUE(pass(yo.filter, fir));
    EXPECT_FALSE(pass(yo.filter, spruce));
}

TEST(WizardPatternFilter, APlainTextFindsWhatTheExpressionFinds)
{
    // Plain texts are searched without the expression: the answers stay the expression's.
    const struct {
        // The pairs carry no expected answer, because the compiled expression supplies it. They
        // cover letter case, stems, "ё", an escaped point that must not accept "аXб", and a digit
        // inside a longer number.
        const char* typed;
        const char* name;
    } cases[] = {{"насосы", "НАСОС 7"},   {"насосы", "ПоДаЧа НаСоСа"}, {"клапан", "Клапан"},
                 {"клапан", "Клапаны"},   {"pump", "PUMP-2"},          {"ёлки", "Елка"},
                 {"ёлки", "Ёлка"},        {"а.б", "а.б"},              {"а.б", "аXб"},
                 {"1", "Насос 10"},       {"линия 2", "Линия 20"},     {"линия 2", "Линия 3"},
                 {"Ъ", "объём"},          {"датчик", "Дат чик"}};
    Records records;
    for (const auto& c : cases) {
        Held<FilterParameterByPattern> filter(new FilterParameterByPattern(cp(QString::fromUtf8(c.typed)), 2));
        const DescribeParameter parameter = records.make(QString::fromUtf8(c.name));
        // The expression is the reference. The filter may take a shorter way to its answer but
        // must agree with it on each pair.
        const bool byExpression = filter->expression().match(parameter.name()).hasMatch();
        EXPECT_EQ(pass(filter.filter, parameter), byExpression) << c.typed << " in " << c.name;
    }
}

TEST(GidFilter, MatchesTheRegistratorAndTheTextOfTheIdentifier)
{
    Records records;
    // The part before the point must equal the whole registrator, while the part after it need
    // only begin the index: 12.3 accepts 12.35 and 12.300 but neither 112.3 nor 12.4.
    Held<FilterParameterByGid> filter(new FilterParameterByGid(QStringLiteral("12.3")));
    EXPECT_TRUE(pass(filter.filter, records.make(QStringLiteral("a"), 12, 3)));
    EXPECT_TRUE(pass(filter.filter, records.make(QStringLiteral("b"), 12, 35)));
    EXPECT_TRUE(pass(filter.filter, records.make(QStringLiteral("c"), 12, 300)));
    EXPECT_FALSE(pass(filter.filter, records.make(QStringLiteral("d"), 112, 3)));
    EXPECT_FALSE(pass(filter.filter, records.make(QStringLiteral("e"), 12, 4)));
}

TEST(NumberForm, SeparatorsBecomeAPoint)
{
    struct Case {
        const char* text;
        bool number;
        const char* normal;
    };
    // The letters "ю" and "б" sit on the point and comma keys of the Russian keyboard layout, so a
    // number typed in that layout is still recognised. A number without a separator, or with a
    // letter before or after it, is not in this form.
    for (const Case& c : {Case{"12,5", true, "12.5"}, Case{"12ю5", true, "12.5"}, Case{"12б5", true, "12.5"},
                          Case{"12.5", true, "12.5"}, Case{"12", false, ""}, Case{"12,5a", false, ""},
                          Case{"a12,5", false, ""}}) {
        QString normal;
        EXPECT_EQ(paramfilters::numberForm(QString::fromUtf8(c.text), &normal), c.number) << c.text;
        // The normal form is compared only on success; a refused text promises nothing about it.
        if (c.number)
            EXPECT_EQ(normal, QString::fromUtf8(c.normal)) << c.text;
    }
    CString description;
    // The form of the typed text decides the kind of filter: "12,5" gives an identifier filter and
    // a description with the point, while "12" has no separator and becomes a text search.
    Held<FilterParameter> gid(paramfilters::buildSearchFilter(cp(QStringLiteral("12,5")), false, nullptr, description));
    EXPECT_NE(dynamic_cast<FilterParameterByGid*>(gid.filter), nullptr);
    EXPECT_EQ(uni(description), QStringLiteral(" с идентификатором <font color=navy><b>12.5</b></font>"));
    Held<FilterParameter> pattern(paramfilters::buildSearchFilter(cp(QStringLiteral("12")), false, nullptr, description));
    EXPECT_NE(dynamic_cast<FilterParameterByPattern*>(pattern.filter), nullptr);
}

// A plain find text is searched in the records' stored Windows-1251 texts: for every typed
// character against every stored one, in each field, the answer is QString's case-insensitive
// search of the decoded text, as it was when each text was decoded first.
TEST(PatternSearch, TheStoredTextsAreSearchedAsTheDecodedTextsWouldBeInAnyLetterCase)
{
    // Decodes a single byte, so the loops below go through the code page and not through Unicode.
    // They start at 1 because a zero byte would end the text.
    auto character = [](int byte) {
        const char b = static_cast<char>(byte);
        return TextCodecWindows1251::instance()->toUnicode(&b, 1);
    };
    Records records;
    std::vector<DescribeParameter> named, shortNamed, sourced;
    for (int b = 1; b < 256; ++b) {
        // The character stands between two letters, so it is searched inside a text and not at its
        // edge. The same text goes into the name, the short name and the source of three separate
        // records.
        const QString text = QStringLiteral("x") + character(b) + QStringLiteral("y");
        named.push_back(records.make(text));
        shortNamed.push_back(records.make(QString(), 1, 1, -1, text));
        sourced.push_back(records.make(QString(), 1, 1, -1, QString(), text));
    }
    int searched = 0, found = 0;
    for (int t = 1; t < 256; ++t) {
        const QString typed = character(t);
        // Specials are left out because they are escaped, which would make the pattern differ from
        // the text to look for.
        if (typed.size() != 1 || QStringLiteral("[](){}\\/^$.|?*+ ").contains(typed))
            continue;
        Held<FilterParameterByPattern> name(new FilterParameterByPattern(cp(typed), 2));
        Held<FilterParameterByPattern> all(new FilterParameterByPattern(cp(typed), 7));
        // The expected answers use the compiled pattern and not the typed character, because
        // compiling may change it: "ё" becomes "е".
        const QString needle = name->expression().pattern();
        // An empty text is contained in every string, so comparing with it would prove nothing.
        if (needle.isEmpty())
            continue;
        ++searched;
        for (std::size_t i = 0; i < named.size(); ++i) {
            const bool expected = named[i].name().contains(needle, Qt::CaseInsensitive);
            found += expected ? 1 : 0;
            // The records were made from byte 1 on, so the one at index i holds byte i + 1, which
            // is the number shown on failure.
            EXPECT_EQ(pass(name.filter, named[i]), expected) << t << " in " << i + 1;
            EXPECT_EQ(pass(all.filter, shortNamed[i]), expected) << t << " in the short name " << i + 1;
            EXPECT_EQ(pass(all.filter, sourced[i]), expected) << t << " in the source " << i + 1;
            // These records have an empty name, so a filter on the name alone must refuse them
            // even where the short name matches.
            EXPECT_FALSE(pass(name.filter, shortNamed[i])) << "the name only";
        }
    }
    // Guards against a loop that skips nearly everything and passes without having compared much.
    EXPECT_GT(searched, 150);
    // If each character found only itself, the two counts would be equal; letters that also match
    // their other case push found higher.
    EXPECT_GT(found, searched) << "letters meet their other case";
    // A text longer than the field, and one that fills the field to its end without a terminator.
    Held<FilterParameterByPattern> pumps(new FilterParameterByPattern(cp(QStringLiteral("НАСОС")), 2));
    // 255 + 5 = 260 characters do not fit, and the cut leaves no complete "насос" to find.
    const DescribeParameter full = records.make(QString(255, QLatin1Char('a')) + QStringLiteral("насос"));
    EXPECT_FALSE(pass(pumps.filter, full)) << "cut to the field";
    // 250 + 5 = 255 characters fit, so the match lies at the very end of the stored text and the
    // search must reach that far without running on.
    const DescribeParameter end = records.make(QString(250, QLatin1Char('a')) + QStringLiteral("Насос"));
    EXPECT_TRUE(pass(pumps.filter, end));
}

TEST(TypeFilter, DescriptionsAndTheEmptyMask)
{
    Records records;
    const DescribeParameter any = records.make(QStringLiteral("a"));
    // A mask without bits accepts no type and adds nothing to the description.
    Held<FilterParameterByType> none(new FilterParameterByType(0));
    EXPECT_FALSE(pass(none.filter, any));
    CString text;
    none->appendDescription(text);
    EXPECT_TRUE(text.IsEmpty());
    // 15 = 8 + 4 + 2 + 1 sets all four type bits and is described by one word for any type instead
    // of a list.
    Held<FilterParameterByType> all(new FilterParameterByType(15));
    EXPECT_TRUE(pass(all.filter, any));
    all->appendDescription(text);
    EXPECT_EQ(uni(text), QStringLiteral("<font color=navy><b>Любые</b></font> параметры"));
    // 9 = 8 + 1 selects two types. The first name gets a capital letter, the second a comma and a
    // small one.
    Held<FilterParameterByType> nine(new FilterParameterByType(9));
    // The description is appended to whatever the text holds, so the former one has to be removed
    // first.
    text.Empty();
    nine->appendDescription(text);
    EXPECT_EQ(uni(text), QStringLiteral("<font color=navy><b>Аналоговые</b></font><font color=navy><b>, строковые"
                                        "</b></font> параметры"));
}

TEST(Descriptions, AnExternalFilterIsNamedInRedAndTypedMarkupIsEscaped)
{
    // A filter that does not derive from FilterParameter and so has no description of its own to
    // offer.
    struct Outside : AbstractFilterDescibeList {
        bool accepts(const Describe&) const override { return true; }
    };
    auto* outside = new Outside;
    Held<FilterParameter> tree(new FilterParameter(outside));
    // The chain runs from the search through the types to the outside filter, but the description
    // starts with the innermost part. The types come second there, which is why "любые" has a
    // small letter and a comma before it.
    Held<FilterParameterByType> types(new FilterParameterByType(15, tree.filter));
    Held<FilterParameterByPattern> search(new FilterParameterByPattern(cp(QStringLiteral("<b>x</b>")), 2, types.filter));
    CString text;
    search->appendDescription(text);
    EXPECT_EQ(uni(text), QStringLiteral("<font color=red>Внешний фильтр</font><font color=navy><b>, любые</b></font> "
                                        "параметры, содержащие <font color=navy><b>\"&lt;b&gt;x&lt;/b&gt;\"</b></font>"));
}

TEST_F(Filters, TheFolderWalkFindsSubfoldersAndEndsOnMissingFoldersAndCycles)
{
    // The data server's small folder numbers (read into tables by number), then large ones (a map).
    for (const int base : {0, 500000}) {
        SCOPED_TRACE(base);
        auto at = [&](int n) { return base + n; };
        // The arguments are the folder's number, its parent and its name, with -1 for a folder at
        // the top. Folder 12 lies in 11, which lies in the chosen 10, while 20 stands apart.
        addFolder(at(10), -1, "Котельная");
        addFolder(at(11), at(10), "Насосы <i>");
        addFolder(at(12), at(11), "Линия 1");
        addFolder(at(20), -1, "Склад");
        Records records;
        Held<FilterParameterByFolder> filter(new FilterParameterByFolder(GID_Folder(std::uint32_t(at(10)))));
        // Walked before the build reads the folders, then from the folders read once: the same answers.
        for (const bool prepared : {false, true}) {
            if (prepared)
                filter->prepareBuild();
            // The chosen folder counts as inside itself.
            EXPECT_TRUE(pass(filter.filter, records.make(QStringLiteral("a"), 1, 1, at(10)))) << prepared;
            // Two steps up, from 12 over 11 to 10, are needed for this answer.
            EXPECT_TRUE(pass(filter.filter, records.make(QStringLiteral("b"), 1, 2, at(12)))) << prepared;
            EXPECT_FALSE(pass(filter.filter, records.make(QStringLiteral("c"), 1, 3, at(20)))) << prepared;
            EXPECT_FALSE(pass(filter.filter, records.make(QStringLiteral("d"), 1, 4, at(99)))) << "a folder that is missing";
        }
        // The folders read by prepareBuild do not include these two, so the filter has to find
        // them later. Their parents then decide: 13 hangs below 12 and is inside, 14 hangs below
        // 20 and is outside.
        addFolder(at(13), at(12), "Новая");
        addFolder(at(14), at(20), "Новая вне");
        EXPECT_TRUE(pass(filter.filter, records.make(QStringLiteral("e"), 1, 5, at(13)))) << "a folder made after the build";
        EXPECT_FALSE(pass(filter.filter, records.make(QStringLiteral("f"), 1, 6, at(14))));

        // The description gives the path from the top folder down to the chosen one, and markup in
        // a folder's name is escaped like typed text.
        Held<FilterParameterByFolder> inner(new FilterParameterByFolder(GID_Folder(std::uint32_t(at(11)))));
        CString text;
        inner->appendDescription(text);
        EXPECT_EQ(uni(text), QStringLiteral("В папке <font color=navy><b>Котельная\\Насосы &lt;i&gt;</b></font>"));
    }
}

TEST_F(Filters, FolderCyclesOfOneAndTwoCountAsOutsideAndAreReportedOnce)
{
    // Folder 30 is its own parent, 31 and 32 are each other's, and 33 hangs below that ring. A
    // walk up from any of them towards 40 would not end by itself.
    addFolder(30, 30, "Сам себе");
    addFolder(31, 32, "Первая");
    addFolder(32, 31, "Вторая");
    addFolder(33, 31, "Под кольцом");
    addFolder(40, -1, "Корень");
    addFolder(41, 40, "Внутри");
    for (const bool prepared : {false, true}) {
        Records records;
        Held<FilterParameterByFolder> filter(new FilterParameterByFolder(GID_Folder(40u)));
        if (prepared)
            filter->prepareBuild();
        // Repeated rounds check that a ring met before still gives the same answer.
        for (int round = 0; round < 3; ++round) {
            EXPECT_FALSE(pass(filter.filter, records.make(QStringLiteral("a"), 1, 1, 30))) << prepared;
            EXPECT_FALSE(pass(filter.filter, records.make(QStringLiteral("b"), 1, 2, 31))) << prepared;
        }
        EXPECT_FALSE(pass(filter.filter, records.make(QStringLiteral("c"), 1, 3, 33))) << "below a ring";
        EXPECT_TRUE(pass(filter.filter, records.make(QStringLiteral("d"), 1, 4, 41))) << prepared;
        // The counter rises with each parameter whose walk ends in a ring: two parameters in three
        // rounds make 6, the one in folder 33 makes 7, and folder 41 adds none.
        EXPECT_EQ(filter->cycles(), 7) << prepared;
    }
    // A ring that holds the chosen folder: the other folder of the ring is below it.
    Records records;
    Held<FilterParameterByFolder> inRing(new FilterParameterByFolder(GID_Folder(31u)));
    inRing->prepareBuild();
    // From 32 the walk reaches the chosen 31 in one step, before any folder repeats, so it is
    // accepted and no cycle is counted.
    EXPECT_TRUE(pass(inRing.filter, records.make(QStringLiteral("e"), 1, 5, 32)));
    EXPECT_TRUE(pass(inRing.filter, records.make(QStringLiteral("f"), 1, 6, 33)));
    EXPECT_EQ(inRing->cycles(), 0);
}

// The folder word a list may refuse by (IFilterUser::KeyOffset): it never refuses a parameter the
// folder filter accepts (folders below, made after the build, in and below rings, missing), and
// after the build it refuses the folders known to lie outside.
TEST_F(Filters, TheFolderWordNeverRefusesWhatTheFolderFilterAcceptsAndRefusesWhatLiesOutside)
{
    addFolder(10, -1, "Котельная");
    addFolder(11, 10, "Насосы");
    addFolder(12, 11, "Линия 1");
    addFolder(20, -1, "Склад");
    addFolder(21, 20, "Полка");
    addFolder(30, 30, "Сам себе");
    addFolder(31, 32, "Первая");
    addFolder(32, 31, "Вторая");
    addFolder(33, 10, "Под котельной");
    Records records;
    for (const std::int32_t chosen : {10, 11, 31, -1}) {
        Held<FilterParameterByFolder> filter(new FilterParameterByFolder(GID_Folder(static_cast<std::uint32_t>(chosen))));
        std::uint32_t offset = 0;
        ASSERT_EQ(filter->KeyOffset(&offset), 1);
        // A list can read this word straight from a record at that byte offset and pass it to
        // IsAcceptKey, without asking the full filter.
        EXPECT_EQ(offset, 688u) << "the parameter's folder word";
        for (const bool prepared : {false, true}) {
            if (prepared) {
                filter->prepareBuild();
                // Done for the first chosen folder only. The filters for the later ones are
                // prepared when 13 and 22 already exist.
                if (chosen == 10) {
                    addFolder(13, 12, "Новая"); // made after the build: not read
                    addFolder(22, 21, "Новая вне");
                }
            }
            int refused = 0;
            // The numbers cover folders inside and outside, both rings, later folders, a missing
            // one (99) and no folder (-1).
            for (const std::int32_t folder : {10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 33, 99, -1}) {
                const bool accepted = pass(filter.filter, records.make(QStringLiteral("p"), 1, 1, folder));
                const bool byWord = filter->IsAcceptKey(static_cast<std::uint32_t>(folder)) != 0;
                // The rule holds in one direction: an accepted parameter must pass by its word,
                // but a word that passes may still be refused by the filter. A wrong refusal would
                // hide a parameter, a needless pass only costs a full check.
                if (accepted)
                    EXPECT_TRUE(byWord) << chosen << " " << folder << " " << prepared;
                refused += byWord ? 0 : 1;
            }
            // With 10 chosen, only 20 and 21 were read and found to lie outside. Folder 22 is
            // outside too, but it was made after the build, so its word is not refused.
            if (!prepared)
                EXPECT_EQ(refused, 0) << "nothing is known before the folders are read";
            else if (chosen == 10)
                EXPECT_EQ(refused, 2) << "20 and 21; rings, missing and later folders are left to the filter";
        }
    }
    // Through the wizard's chain: the search and type links pass the question on.
    Held<FilterParameterByFolder> folder(new FilterParameterByFolder(GID_Folder(10u)));
    folder->prepareBuild();
    Held<FilterParameterByType> types(new FilterParameterByType(1, folder.filter));
    CString description;
    // The search wraps the type filter, which wraps the folder filter, so the answers below have
    // to travel through two links that know nothing of folders.
    Held<FilterParameter> search(paramfilters::buildSearchFilter(cp(QStringLiteral("насосы")), false, types.filter, description));
    std::uint32_t offset = 0;
    ASSERT_EQ(search->KeyOffset(&offset), 1);
    EXPECT_EQ(offset, 688u);
    EXPECT_EQ(search->IsAcceptKey(11), 1);
    EXPECT_EQ(search->IsAcceptKey(20), 0);
    // The parts of a record the chain reads, for a list to ask for ahead: folder, type, name.
    std::uint32_t reads[8] = {};
    // The innermost link reports first: the folder's offset, then the type's, then the name's.
    ASSERT_EQ(search->ReadOffsets(reads, 8), 3);
    EXPECT_EQ(reads[0], 688u);
    EXPECT_EQ(reads[1], 60u);
    EXPECT_EQ(reads[2], 432u);
    // With room for two the call fills two entries and returns 2, not the 3 it could name.
    EXPECT_EQ(search->ReadOffsets(reads, 2), 2) << "never more than the room";
    // A plain tree link over a caller's filter names no word.
    struct Outside : AbstractFilterDescibeList {
        bool accepts(const Describe&) const override { return true; }
    };
    // What an outside filter reads is unknown, so the chain returns 0 for the word's offset, and
    // IsAcceptKey then has to let any value through, even folder 20.
    Held<FilterParameter> tree(new FilterParameter(new Outside));
    Held<FilterParameterByType> overTree(new FilterParameterByType(1, tree.filter));
    EXPECT_EQ(overTree->KeyOffset(&offset), 0);
    EXPECT_EQ(overTree->IsAcceptKey(20), 1);
}

// The rows' natural order passes over the texts' identical start: for texts of digits (with
// zeros), letters of both cases, "ё" and signs, sharing starts of every length, it orders every
// pair as naturalCompareString does.
TEST(RowOrder, PassingOverTheIdenticalStartKeepsTheNaturalOrderOfEveryPair)
{
    // The zero stands twice to make leading zeros more frequent. Latin and Cyrillic letters are
    // mixed in both cases.
    const QString alphabet = QStringLiteral("0019 -xXаАеёЕ");
    std::uint32_t seed = 12345;
    auto next = [&] {
        // A fixed seed and unsigned arithmetic, which wraps by definition, give the same texts in
        // each run. The low bits of such a generator repeat quickly, so they are shifted out.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto text = [&](int length) {
        QString t;
        for (int i = 0; i < length; ++i)
            t += alphabet.at(static_cast<int>(next() % static_cast<std::uint32_t>(alphabet.size())));
        return t;
    };
    // Only the sign of a comparison has a meaning; the two functions may return different
    // magnitudes.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    int compared = 0;
    for (int round = 0; round < 40000; ++round) {
        // A common start of up to five characters can end inside a number. With the start "1" and
        // the rests "9" and "0 ", the numbers to compare are 19 and 10, so the skipping must not
        // split a run of digits.
        const QString start = text(static_cast<int>(next() % 6));
        const QString a = start + text(static_cast<int>(next() % 5));
        const QString b = start + text(static_cast<int>(next() % 5));
        // The fatal check stops at the first pair that differs instead of reporting thousands.
        ASSERT_EQ(sign(paramrows::naturalCompare(a, b)), sign(naturalCompareString(a, b)))
            << qPrintable(a) << " | " << qPrintable(b);
        ++compared;
    }
    // Chosen pairs for cases the random texts may miss: leading zeros, a text that begins another,
    // equal texts and an empty one.
    for (const auto& [a, b] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("Насос 2"), QStringLiteral("Насос 10")},
             {QStringLiteral("Насос 010"), QStringLiteral("Насос 10")},
             {QStringLiteral("Насос 1 б"), QStringLiteral("Насос 1")},
             {QStringLiteral("Насос 12"), QStringLiteral("Насос 12")},
             {QStringLiteral("a01b2"), QStringLiteral("a1b02")},
             {QString(), QStringLiteral("a")}})
        EXPECT_EQ(sign(paramrows::naturalCompare(a, b)), sign(naturalCompareString(a, b)))
            << qPrintable(a) << " | " << qPrintable(b);
    // The checks above only show that both functions agree. This one fixes the direction itself, 2
    // before 10.
    EXPECT_LT(paramrows::naturalCompare(QStringLiteral("Насос 2"), QStringLiteral("Насос 10")), 0);
    EXPECT_EQ(compared, 40000);
}

TEST_F(Filters, RowsFollowTheChainAndSortNaturallyAndStably)
{
    addFolder(50, -1, "Б-папка");
    addFolder(51, -1, "А-папка");
    Records records;
    const QList<DescribeParameter> all{records.make(QStringLiteral("Насос 10"), 1, 3, 50),
                                       records.make(QStringLiteral("Насос 2"), 1, 1, 51),
                                       records.make(QStringLiteral("Клапан"), 2, 1, 50),
                                       records.make(QStringLiteral("Насос 1"), 1, 2, 51)};
    ParameterRows rows;
    // Without a filter all four parameters become rows, sorted by name at once.
    rows.Rebuild(all, nullptr);
    auto names = [&] {
        QStringList out;
        for (const auto& row : rows.Rows())
            out << row.name;
        return out;
    };
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Клапан"), QStringLiteral("Насос 1"), QStringLiteral("Насос 2"),
                                    QStringLiteral("Насос 10")}));
    EXPECT_FALSE(rows.SortBy(ParameterRows::ByName)) << "the same key again changes nothing";
    // Folders are ordered by name and not by number: "А-папка" is 51 yet comes before "Б-папка",
    // which is 50. Inside each folder the former order by name remains, so "Насос 1" stays before
    // "Насос 2".
    ASSERT_TRUE(rows.SortBy(ParameterRows::ByFolder));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Насос 1"), QStringLiteral("Насос 2"), QStringLiteral("Клапан"),
                                    QStringLiteral("Насос 10")}))
        << "one folder's parameters keep their order";
    // The identifiers give 1.1, 1.2, 1.3 and 2.1, so the registrator is compared before the index.
    ASSERT_TRUE(rows.SortBy(ParameterRows::ByGid));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Насос 2"), QStringLiteral("Насос 1"), QStringLiteral("Насос 10"),
                                    QStringLiteral("Клапан")}));

    Held<FilterParameterByPattern> pumps(new FilterParameterByPattern(cp(QStringLiteral("насосы")), 2));
    // A rebuild replaces the former rows; the name "Клапан" lacks the stem, which leaves three.
    rows.Rebuild(all, pumps.filter);
    EXPECT_EQ(rows.Count(), 3);
}
