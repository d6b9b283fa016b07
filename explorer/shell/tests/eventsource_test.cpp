// The explorer's debug value source over the in-memory data server: values injected by hand
// arrive converted to the record's type (events fired here are reflected back to the source),
// carry the opening's word, and a closed source injects nothing.
#include "explorer/shell/eventsourcedebug.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/model/describeparameter.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QSignalSpy>

namespace {

class EventSourceTest : public kindstest::KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        inmemory::registerWithRuntime();
    }
    CDescribeOfParameter* parameter(std::uint16_t number, std::uint32_t type)
    {
        CDescribeOfParameter* p = addParameter(1, number, "Параметр");
        if (p)
            change(p->gidListOwner, p->idRecord, [type](CDescribe& r) { static_cast<CDescribeOfParameter&>(r).type = type; });
        return p;
    }
    static constexpr auto kPosts = QFlags<AbstractValueSource::Post>(AbstractValueSource::Value) |
                                   AbstractValueSource::ReflectFireEvent;
};

TEST_F(EventSourceTest, InjectedNumbersAndTextsTakeTheRecordsType)
{
    CDescribeOfParameter* discrete = parameter(1, 57);
    CDescribeOfParameter* analog = parameter(3, 56);
    ASSERT_TRUE(discrete && analog);

    struct Case {
        CDescribeOfParameter* record;
        QVariant number;
        QString text;
        QVariant expected;
    };
    const Case cases[] = {
        {discrete, 2.5, QString(), QVariant(3u)},
        {discrete, 2.4, QString(), QVariant(2u)},
        {discrete, QVariant(), QStringLiteral("abc"), QVariant(0u)},
        {analog, QVariant(), QStringLiteral("abc"), QVariant(0.0)},
        {analog, 1.25, QString(), QVariant(1.25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toString().toStdString());
        EventSourceDebug source(nullptr, DescribeParameter(c.record).gid(), 77, kPosts);
        ASSERT_TRUE(source.isOpened());
        ASSERT_TRUE(testsupport::pumpUntil([&] { return source.describe().isValid(); }));
        QSignalSpy changed(&source, &EventSourceDebug::dataChanged);
        const bool fired = c.number.isValid() ? source.fireValue(c.number.toDouble(), StateObject::Normal)
                                              : source.fireValue(c.text, StateObject::Normal);
        ASSERT_TRUE(fired);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return changed.count() > 0; }, std::chrono::seconds(30)));
        const auto event = changed.last().at(0).value<ValueEvent>();
        EXPECT_EQ(changed.last().at(1).toUInt(), 77u);
        if (c.expected.userType() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(event.data().toDouble(), c.expected.toDouble());
        else
            EXPECT_EQ(event.data().toString(), c.expected.toString());
    }
}

TEST_F(EventSourceTest, OpeningRulesAndAClosedSourceInjectsNothing)
{
    CDescribeOfParameter* first = parameter(4, 56);
    CDescribeOfParameter* second = parameter(5, 56);
    ASSERT_TRUE(first && second);
    EventSourceDebug source;
    EXPECT_FALSE(source.fireValue(1.0, StateObject::Normal)) << "closed";
    EXPECT_TRUE(source.openParameter(DescribeParameter(first).gid(), 1, kPosts));
    EXPECT_FALSE(source.openParameter(DescribeParameter(first).gid(), 2, kPosts)) << "the same record again";
    EXPECT_EQ(source.userData(), 1u);
    EXPECT_FALSE(source.openInput(GID_Input(), 3, kPosts)) << "an empty identifier";
    EXPECT_TRUE(source.isOpened());
    EXPECT_TRUE(source.openParameter(DescribeParameter(second).gid(), 4, kPosts));
    EXPECT_EQ(source.userData(), 4u);
    source.close();
    EXPECT_FALSE(source.fireValue(QStringLiteral("1"), StateObject::Normal));
}

} // namespace
