// The wizard's parameter filters on the real data server's folders: pattern compilation (stems,
// stars, the fifteen specials, "ё"), the identifier filter, the folder walk with missing folders
// and cycles, the descriptions with escaped names and the red external filter, the number form.
#include "param_wizard/filters.h"
#include "param_wizard/parameterrows.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/model/describeparameter.h"
#include "core/types/stringconvert.h"
#include "runtime/records/describe.h"

#include <libstemmer.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

CString cp(const QString& text)
{
    return CString(TextCodecWindows1251::instance()->fromUnicode(text).constData());
}
QString uni(const CString& text) { return TextCodecWindows1251::instance()->toUnicode(text.GetString(), text.GetLength()); }

// Parameter records of the test (not in the server: the filters read only their fields).
class Records {
public:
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
        parameter.setGidFolder(GID_Folder(static_cast<std::uint32_t>(folder)));
        return parameter;
    }

private:
    std::vector<CDescribe*> m_records;
};

// Holds one reference for the test.
template <class Filter>
struct Held {
    explicit Held(Filter* f) : filter(f) { filter->AddRef(); }
    ~Held() { filter->Release(); }
    Filter* operator->() const { return filter; }
    Filter* filter;
};

bool pass(AbstractFilterDescibeList* filter, const DescribeParameter& parameter)
{
    return filter->IsAccept(parameter.ptr()) != 0;
}

class Filters : public kindstest::KindsTest {};

} // namespace

TEST(PatternCompilation, StemsWholeTextAnchorsStarsAndEscapesSpecials)
{
    sb_stemmer* russian = sb_stemmer_new("russian", nullptr);
    ASSERT_NE(russian, nullptr);
    EXPECT_EQ(FilterParameterByPattern::compile(QStringLiteral("насосы"), russian), QStringLiteral("насос"));
    EXPECT_EQ(FilterParameterByPattern::compile(QStringLiteral("насос*"), russian), QStringLiteral("^насос.*$"));
    EXPECT_EQ(FilterParameterByPattern::compile(QStringLiteral("*1"), russian), QStringLiteral("^.*1$"));
    EXPECT_EQ(FilterParameterByPattern::compile(QStringLiteral("(A)"), russian), QStringLiteral("\\(A\\)"));
    EXPECT_EQ(FilterParameterByPattern::compile(QStringLiteral("ёлка"), nullptr), QStringLiteral("елка"))
        << "without a stemmer the text is searched unstemmed";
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
        Held<FilterParameterByPattern> filter(new FilterParameterByPattern(cp(typed), 2));
        EXPECT_TRUE(filter->expression().isValid()) << qPrintable(typed);
        EXPECT_TRUE(pass(filter.filter, records.make(QStringLiteral("x ") + typed + QStringLiteral(" y"))))
            << qPrintable(typed);
        EXPECT_FALSE(pass(filter.filter, records.make(QStringLiteral("a b")))) << qPrintable(typed);
    }
    Held<FilterParameterByPattern> stars(new FilterParameterByPattern(cp(QString(50, QLatin1Char('*'))), 2));
    EXPECT_TRUE(stars->expression().isValid());
    EXPECT_TRUE(pass(stars.filter, records.make(QStringLiteral("всё"))));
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
    const DescribeParameter valve = records.make(QStringLiteral("Клапан 11"), 1, 2, -1, QStringLiteral("насос"));
    const DescribeParameter spruce = records.make(QStringLiteral("Ёлка"));
    const DescribeParameter fir = records.make(QStringLiteral("Елка"));

    Held<FilterParameterByPattern> stemmed(new FilterParameterByPattern(cp(QStringLiteral("насосы")), 2));
    EXPECT_TRUE(pass(stemmed.filter, pump1));
    EXPECT_TRUE(pass(stemmed.filter, station));
    EXPECT_TRUE(pass(stemmed.filter, feed));
    EXPECT_FALSE(pass(stemmed.filter, valve)) << "the list view searches the name only";
    Held<FilterParameterByPattern> table(new FilterParameterByPattern(cp(QStringLiteral("насосы")), 7));
    EXPECT_TRUE(pass(table.filter, valve)) << "the table view searches the short name too";

    Held<FilterParameterByPattern> begins(new FilterParameterByPattern(cp(QStringLiteral("насос*")), 2));
    EXPECT_TRUE(pass(begins.filter, pump1));
    EXPECT_FALSE(pass(begins.filter, feed));
    Held<FilterParameterByPattern> ends(new FilterParameterByPattern(cp(QStringLiteral("*1")), 2));
    EXPECT_TRUE(pass(ends.filter, pump1));
    EXPECT_TRUE(pass(ends.filter, valve));
    EXPECT_FALSE(pass(ends.filter, feed));

    Held<FilterParameterByPattern> yo(new FilterParameterByPattern(cp(QStringLiteral("ёлк*")), 2));
    EXPECT_TRUE(pass(yo.filter, fir));
    EXPECT_FALSE(pass(yo.filter, spruce));
}

TEST(GidFilter, MatchesTheRegistratorAndTheTextOfTheIdentifier)
{
    Records records;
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
    for (const Case& c : {Case{"12,5", true, "12.5"}, Case{"12ю5", true, "12.5"}, Case{"12б5", true, "12.5"},
                          Case{"12.5", true, "12.5"}, Case{"12", false, ""}, Case{"12,5a", false, ""},
                          Case{"a12,5", false, ""}}) {
        QString normal;
        EXPECT_EQ(paramfilters::numberForm(QString::fromUtf8(c.text), &normal), c.number) << c.text;
        if (c.number)
            EXPECT_EQ(normal, QString::fromUtf8(c.normal)) << c.text;
    }
    CString description;
    Held<FilterParameter> gid(paramfilters::buildSearchFilter(cp(QStringLiteral("12,5")), false, nullptr, description));
    EXPECT_NE(dynamic_cast<FilterParameterByGid*>(gid.filter), nullptr);
    EXPECT_EQ(uni(description), QStringLiteral(" с идентификатором <font color=navy><b>12.5</b></font>"));
    Held<FilterParameter> pattern(paramfilters::buildSearchFilter(cp(QStringLiteral("12")), false, nullptr, description));
    EXPECT_NE(dynamic_cast<FilterParameterByPattern*>(pattern.filter), nullptr);
}

TEST(TypeFilter, DescriptionsAndTheEmptyMask)
{
    Records records;
    const DescribeParameter any = records.make(QStringLiteral("a"));
    Held<FilterParameterByType> none(new FilterParameterByType(0));
    EXPECT_FALSE(pass(none.filter, any));
    CString text;
    none->appendDescription(text);
    EXPECT_TRUE(text.IsEmpty());
    Held<FilterParameterByType> all(new FilterParameterByType(15));
    EXPECT_TRUE(pass(all.filter, any));
    all->appendDescription(text);
    EXPECT_EQ(uni(text), QStringLiteral("<font color=navy><b>Любые</b></font> параметры"));
    Held<FilterParameterByType> nine(new FilterParameterByType(9));
    text.Empty();
    nine->appendDescription(text);
    EXPECT_EQ(uni(text), QStringLiteral("<font color=navy><b>Аналоговые</b></font><font color=navy><b>, строковые"
                                        "</b></font> параметры"));
}

TEST(Descriptions, AnExternalFilterIsNamedInRedAndTypedMarkupIsEscaped)
{
    struct Outside : AbstractFilterDescibeList {
        bool accepts(const Describe&) const override { return true; }
    };
    auto* outside = new Outside;
    Held<FilterParameter> tree(new FilterParameter(outside));
    Held<FilterParameterByType> types(new FilterParameterByType(15, tree.filter));
    Held<FilterParameterByPattern> search(new FilterParameterByPattern(cp(QStringLiteral("<b>x</b>")), 2, types.filter));
    CString text;
    search->appendDescription(text);
    EXPECT_EQ(uni(text), QStringLiteral("<font color=red>Внешний фильтр</font><font color=navy><b>, любые</b></font> "
                                        "параметры, содержащие <font color=navy><b>\"&lt;b&gt;x&lt;/b&gt;\"</b></font>"));
}

TEST_F(Filters, TheFolderWalkFindsSubfoldersAndEndsOnMissingFoldersAndCycles)
{
    addFolder(10, -1, "Котельная");
    addFolder(11, 10, "Насосы <i>");
    addFolder(12, 11, "Линия 1");
    addFolder(20, -1, "Склад");
    Records records;
    Held<FilterParameterByFolder> filter(new FilterParameterByFolder(GID_Folder(10u)));
    EXPECT_TRUE(pass(filter.filter, records.make(QStringLiteral("a"), 1, 1, 10)));
    EXPECT_TRUE(pass(filter.filter, records.make(QStringLiteral("b"), 1, 2, 12)));
    EXPECT_FALSE(pass(filter.filter, records.make(QStringLiteral("c"), 1, 3, 20)));
    EXPECT_FALSE(pass(filter.filter, records.make(QStringLiteral("d"), 1, 4, 99))) << "a folder that is missing";

    Held<FilterParameterByFolder> inner(new FilterParameterByFolder(GID_Folder(11u)));
    CString text;
    inner->appendDescription(text);
    EXPECT_EQ(uni(text), QStringLiteral("В папке <font color=navy><b>Котельная\\Насосы &lt;i&gt;</b></font>"));
}

TEST_F(Filters, FolderCyclesOfOneAndTwoCountAsOutsideAndAreReportedOnce)
{
    addFolder(30, 30, "Сам себе");
    addFolder(31, 32, "Первая");
    addFolder(32, 31, "Вторая");
    addFolder(40, -1, "Корень");
    Records records;
    Held<FilterParameterByFolder> filter(new FilterParameterByFolder(GID_Folder(40u)));
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(pass(filter.filter, records.make(QStringLiteral("a"), 1, 1, 30)));
        EXPECT_FALSE(pass(filter.filter, records.make(QStringLiteral("b"), 1, 2, 31)));
    }
    EXPECT_EQ(filter->cycles(), 6);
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
    ASSERT_TRUE(rows.SortBy(ParameterRows::ByFolder));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Насос 1"), QStringLiteral("Насос 2"), QStringLiteral("Клапан"),
                                    QStringLiteral("Насос 10")}))
        << "one folder's parameters keep their order";
    ASSERT_TRUE(rows.SortBy(ParameterRows::ByGid));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Насос 2"), QStringLiteral("Насос 1"), QStringLiteral("Насос 10"),
                                    QStringLiteral("Клапан")}));

    Held<FilterParameterByPattern> pumps(new FilterParameterByPattern(cp(QStringLiteral("насосы")), 2));
    rows.Rebuild(all, pumps.filter);
    EXPECT_EQ(rows.Count(), 3);
}
