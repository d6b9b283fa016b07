// The explorer's debug value source on the real data server (a record store of the test's own
// with the parameter runtime): texts injected into a string parameter come back from the data
// server as the texts themselves, numbers as their six significant digits, with the opening's
// word. (The in-memory server reflects no texts.)
// The value-source headers come before the data server's, whose fixture opens its namespace.
#include "explorer/shell/eventsourcedebug.h"
#include "core/model/describeparameter.h"

#include "dataserver/net/tests/runtimefixture.h"
#include "dataserver/store/components/tests/componentfixture.h"
#include "tests/support/pump.h"

#include <QApplication>
#include <QSignalSpy>

namespace {

void application()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "explorer_shell_eventsource_real_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the tracing's exit routines run in its destructor, after their own statics.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

class EventSourceOnTheRealServer : public comptest::RuntimeTest {
protected:
    void SetUp() override
    {
        application();
        RuntimeTest::SetUp();
    }
    static constexpr auto kPosts = QFlags<AbstractValueSource::Post>(AbstractValueSource::Value) |
                                   AbstractValueSource::ReflectFireEvent;
};

TEST_F(EventSourceOnTheRealServer, InjectedTextsReturnAsTextsAndNumbersAsSixDigits)
{
    CDescribeOfParameter* image = paramtest::NewParameter(1, 140, CDescribeOfParameter::TypeString);
    image->SetName("note");
    const GID_Par text(AddParameter(image)->gid);
    records->Flush();

    struct Case {
        QVariant number;
        QString text;
        StateObject state;
        QString expected;
    };
    const Case cases[] = {
        {QVariant(), QStringLiteral("Насос включён"), StateObject::Normal, QStringLiteral("Насос включён")},
        {QVariant(), QStringLiteral("alarm: 3 > 2 & <b>x</b>"), StateObject::Emergency, QStringLiteral("alarm: 3 > 2 & <b>x</b>")},
        {3.14159265, QString(), StateObject::Preemergency, QStringLiteral("3.14159")},
        {1234567.0, QString(), StateObject::Normal, QStringLiteral("1.23457e+06")},
        {QVariant(), QString(), StateObject::Normal, QString()},
    };
    EventSourceDebug source(nullptr, text, 91, kPosts);
    ASSERT_TRUE(source.isOpened());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return source.describe().isValid(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        QSignalSpy changed(&source, &EventSourceDebug::dataChanged);
        const bool fired = c.number.isValid() ? source.fireValue(c.number.toDouble(), c.state) : source.fireValue(c.text, c.state);
        ASSERT_TRUE(fired);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return changed.count() > 0; }, std::chrono::seconds(30)));
        const auto event = changed.last().at(0).value<ValueEvent>();
        EXPECT_EQ(changed.last().at(1).toUInt(), 91u);
        EXPECT_EQ(event.data().toString(), c.expected);
        // The parameter runtime judges the state of what it is given itself: a text, which has
        // no limits, comes back normal whatever state it was injected with.
        EXPECT_EQ(event.state().code(), std::uint8_t(StateObject::Normal));
    }
    source.close();
    EXPECT_FALSE(source.fireValue(QStringLiteral("late"), StateObject::Normal)) << "a closed source injects nothing";
}

} // namespace
