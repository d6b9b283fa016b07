// Pages of the parameter list kept between requests: every answer is, byte for byte, the one built
// afresh from the records as they are, whatever changed in them since the page was kept. The
// records are the real data server's (the station's store).
#include "core/lists/describeparameterlist.h"
#include "core/model/jsonparcer.h"
#include "core/model/propertyanalog.h"
#include "runtime/records/describe.h"
#include "web/controllers/parameterpages.h"
#include "web/http/jsonwriter.h"
#include "web/tests/realstation.h"
#include "web/tests/rttesting.h"
#include "web/tests/webtesting.h"

#include <QJsonArray>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

using namespace rttesting;

namespace {

// Compares the pages that ParameterPages keeps between requests with answers built directly from
// the station's records. The fixture fills the store with four parameters; a test asks for a page,
// changes records through record() or adds and removes some, and asks again, taking afresh() after
// the change as the expected text. Equal text alone cannot tell a kept page from a rebuilt one, so
// some tests also read the built and reused counters before and after.
struct ParameterPagesTest : ::testing::Test {
    void SetUp() override
    {
        webtesting::application();
        station.emplace();
        ASSERT_TRUE(station->ok()) << station->reason();
        pages.emplace();
        // List positions start at 0 while the numbers start at 1, so record(0) is "Temp" and
        // record(3) is number 4. The third name holds characters special to HTML and JSON, and the
        // fourth is not ASCII.
        addParameter(1, DescribeParameter::Type::Analog, QStringLiteral("Temp"), 7,
                     [](DescribeParameter& p) { p.setUnits(QStringLiteral("°C")); });
        addParameter(2, DescribeParameter::Type::Discrete, QStringLiteral("Pump"));
        addParameter(3, DescribeParameter::Type::String, QStringLiteral("A<b>&\"C\""));
        addParameter(4, DescribeParameter::Type::Analog, QStringLiteral("Давление"));
    }
    void TearDown() override
    {
        pages.reset();
        station.reset();
    }

    // A new list is read at each call and nothing is kept, so the result describes the records at
    // that moment. Call it after a change, not before.
    static QByteArray afresh(int begin, int count)
    {
        return webjson::compact(JsonParcer::toJson(DescribeParameterList().mid(begin, count)));
    }
    // The handle is returned by value, yet setters called on it change the record in the store,
    // which the tests rely on.
    static DescribeParameter record(int index) { return DescribeParameterList().at(index); }

    std::optional<RealStation> station;
    // Made after the data server and ended before it, as the web server's controller is.
    std::optional<webpages::ParameterPages> pages;
};

struct PageCase {
    int begin;
    int count;
};
// With four records, {3, 10} runs past the end, {4, 5} begins exactly there and {9, 1} lies beyond
// it. The negative and zero values have no expected text of their own: whatever the list's mid()
// gives for them is the right answer.
const PageCase kPages[] = {{0, 4}, {0, 100}, {1, 1}, {2, 2}, {3, 10}, {4, 5}, {9, 1}, {-3, 2}, {0, -1}, {0, 0}};

} // namespace

TEST_F(ParameterPagesTest, EveryPageIsTheFreshAnswerAndIsReusedWhileNothingChanges)
{
    for (const PageCase& page : kPages) {
        SCOPED_TRACE(testing::Message() << "begin " << page.begin << ", count " << page.count);
        const QByteArray expected = afresh(page.begin, page.count);
        const webpages::PageCounts before = pages->counts();
        EXPECT_EQ(pages->page(page.begin, page.count), expected);
        EXPECT_EQ(pages->page(page.begin, page.count), expected);
        const webpages::PageCounts after = pages->counts();
        // The first of the two requests may build the page or find it kept, so only one reuse is
        // certain. The bound is therefore a minimum.
        EXPECT_GE(after.reused, before.reused + 1) << "the second request of an unchanged page is not built again";
    }
    // Without records, each comparison above could hold by matching one empty array with another.
    EXPECT_TRUE(afresh(0, 4).startsWith("[{")) << "the records are there";
}

TEST_F(ParameterPagesTest, AChangeOfAnyShownFieldIsAnsweredAtOnce)
{
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"name", [] { record(1).setName(QStringLiteral("Pump 2")); }},
        {"units", [] { record(0).setUnits(QStringLiteral("K")); }},
        {"short name", [] { record(3).setShortName(QStringLiteral("P")); }},
        {"folder", [] { record(2).setGidFolder(GID_Folder(9)); }},
        {"source text", [] { record(3).setSourceInfo(QStringLiteral("<i>")); }},
        {"border in the property block", [] { record(0).propertyAnalog().setBorderHH(99.5); }},
        {"precision in the property block", [] { record(3).propertyAnalog().setPrecision(4); }},
        {"enabled bit of the status", [] { record(2).setEnableWork(false); }},
        {"type", [] { record(2).ptr()->type = CDescribeOfParameter::TypeAnalog; }},
    };
    // The changes add up, each made on the records the earlier ones left. Asking twice before the
    // change makes sure that a page is already kept, so the request after it has something stale
    // to detect.
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        const QByteArray before = pages->page(0, 4);
        ASSERT_EQ(before, afresh(0, 4));
        ASSERT_EQ(pages->page(0, 4), before);
        c.change();
        const QByteArray now = afresh(0, 4);
        // If the change did not show in the fresh text, a stale page would pass the next check
        // unnoticed.
        ASSERT_NE(now, before) << "the change shows in the answer";
        EXPECT_EQ(pages->page(0, 4), now);
        // A second range must be right too, also when the changed record lies outside it, as
        // record 0 does here.
        EXPECT_EQ(pages->page(1, 3), afresh(1, 3));
    }
}

TEST_F(ParameterPagesTest, ANewLastValueKeepsThePageAndAnAddedRecordExtendsIt)
{
    const QByteArray before = pages->page(0, 100);
    // The event is written straight into the record. It changes the record's memory but not the
    // answer, so it must not cause a rebuild.
    record(0).ptr()->lastEvent = CValueEvent(1234567, 42u);
    const webpages::PageCounts counts = pages->counts();
    EXPECT_EQ(pages->page(0, 100), before);
    EXPECT_EQ(pages->page(0, 100), afresh(0, 100)) << "the last value is not part of the answer";
    // Both requests since the counters were read must have used the kept page.
    EXPECT_GE(pages->counts().reused, counts.reused + 2);

    addParameter(5, DescribeParameter::Type::Discrete, QStringLiteral("Valve"));
    const QByteArray extended = afresh(0, 100);
    ASSERT_NE(extended, before);
    EXPECT_EQ(pages->page(0, 100), extended);
}

TEST_F(ParameterPagesTest, ALongPageIsBuiltEveryTimeAndStillRight)
{
    // Numbers 10 to 609 add 600 records to the fixture's four, giving the 604 named below.
    for (std::uint16_t number = 10; number < 610; ++number)
        addParameter(number, DescribeParameter::Type::Analog, QStringLiteral("P%1").arg(number));
    const QByteArray expected = afresh(0, 1000);
    const webpages::PageCounts before = pages->counts();
    EXPECT_EQ(pages->page(0, 1000), expected);
    EXPECT_EQ(pages->page(0, 1000), expected);
    const webpages::PageCounts after = pages->counts();
    EXPECT_EQ(after.reused, before.reused) << "604 records are more than a kept page holds";
    // Neither request finds a kept page, so each is counted as built. The counters show this where
    // the equal texts cannot.
    EXPECT_EQ(after.built, before.built + 2);
    record(600).setName(QStringLiteral("changed"));
    EXPECT_EQ(pages->page(0, 1000), afresh(0, 1000));
    // This range covers positions 100 to 599 and so includes the edge of what is kept; the second
    // request checks the answer once more after the first could have stored it.
    EXPECT_EQ(pages->page(100, 500), afresh(100, 500)) << "500 records are kept";
    EXPECT_EQ(pages->page(100, 500), afresh(100, 500));
}

TEST_F(ParameterPagesTest, ManyThreadsAskingAtOnceGetTheSameAnswers)
{
    // The expected texts are made before the threads start and hold throughout, because no thread
    // changes a record.
    std::vector<QByteArray> expected;
    for (const PageCase& page : kPages)
        expected.push_back(afresh(page.begin, page.count));
    // Each thread counts in its own element, so the counters need no lock, and they are read only
    // after the joins. In all, 8 threads ask for 10 pages in 50 rounds, 4000 requests.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t, &expected, &wrong] {
            for (int round = 0; round < 50; ++round)
                for (std::size_t i = 0; i < std::size(kPages); ++i)
                    if (pages->page(kPages[i].begin, kPages[i].count) != expected[i])
                        ++wrong[std::size_t(t)];
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(wrong[std::size_t(t)], 0) << "thread " << t;
}

TEST_F(ParameterPagesTest, TheOpenListFollowsRecordsAddedAndDeletedBetweenRequests)
{
    // This first request lets the page be kept and the list be opened before the records change.
    ASSERT_EQ(pages->page(0, 100), afresh(0, 100));
    addParameter(6, DescribeParameter::Type::Analog, QStringLiteral("Level"));
    EXPECT_EQ(pages->page(0, 100), afresh(0, 100)) << "an added record is in the next answer";
    // Position 4 was past the end of the four records, so a list that had not noticed the addition
    // would give an empty page.
    EXPECT_EQ(pages->page(4, 1), afresh(4, 1));
    // Removing position 1 shifts the records behind it, so the range asked for last covers other
    // records than it did before.
    ASSERT_TRUE(DescribeList::removeFromList(record(1)));
    const QByteArray without = afresh(0, 100);
    // This makes sure that the deletion reached the fresh answer; otherwise equality with it would
    // prove nothing.
    EXPECT_FALSE(without.contains("\"Pump\"")) << without.constData();
    EXPECT_EQ(pages->page(0, 100), without) << "a deleted record leaves the next answer";
    EXPECT_EQ(pages->page(1, 2), afresh(1, 2));
}
