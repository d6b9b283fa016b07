// Writing a record back when the data server refuses: with a reason of the test's choosing, which
// only the in-memory data server gives at will.
#include "core/model/describe.h"
#include "core/model/tests/modelfixture.h"
#include "core/types/tests/msgcapture.h"
#include "platform/ui/messagebox.h"
#include "runtime/cp1251literal.h"

#include <QGuiApplication>

#include <thread>

using modeltest::ModelTest;
using inmemory::store;

// What was written stays when a later change is refused: the data server then goes back to the
// record it last wrote.
TEST_F(ModelTest, ARefusedUpdateGoesBackToTheRecordLastWritten)
{
    CDescribeOfParameter* r = addParameter(0, 1, "A");
    Describe d(r);
    r->SetName("B");
    EXPECT_TRUE(d.update());
    r->SetName("C");
    store().refuseChanges("no");
    EXPECT_FALSE(d.update());
    EXPECT_STREQ(r->GetName(), "B");
}

TEST_F(ModelTest, ARefusedUpdateReachesTheCallerWithItsReason)
{
    MessageCapture log;
    win::clearMessageBoxRecord();
    CDescribeOfParameter* r = addParameter(0, 1, "A");
    constexpr auto kReason = runtime::detail::cp1251(u8"Нет прав на запись");
    store().refuseChanges(CGID_List::GID_ListOfParameter, kReason.data());

    r->SetName("B");
    QString reason;
    EXPECT_FALSE(Describe(r).update(&reason));
    EXPECT_EQ(reason, QString::fromUtf8("Нет прав на запись"));
    EXPECT_TRUE(log.anyContains(QString::fromUtf8("Can't update describe of Parameter.\nReason: Нет прав на запись")));
    // Not an interactive program: traced, no box.
    EXPECT_TRUE(win::messageBoxRecord().empty());

    store().acceptChanges();
    r->SetName("B");
    EXPECT_TRUE(Describe(r).update());
}

TEST_F(ModelTest, ARefusalIsShownInABoxOnlyOnTheGuiThread)
{
    int argc = 1;
    char name[] = "model";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    win::clearMessageBoxRecord();
    const auto previousSink = win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });

    CDescribeOfParameter* r = addParameter(0, 1, "A");
    store().refuseChanges("denied");
    EXPECT_FALSE(Describe(r).update());
    const auto boxes = win::messageBoxRecord();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, "Can't update describe of Parameter.\nReason: denied");

    // Another thread reports to its caller and the trace only.
    QString reason;
    std::thread worker([&] {
        EXPECT_FALSE(Describe(r).update(&reason));
        model::releaseWriteBackLists();
    });
    worker.join();
    EXPECT_EQ(reason, "denied");
    EXPECT_EQ(win::messageBoxRecord().size(), 1u);

    // Nor does a GUI thread that must never wait.
    win::setThreadMayNotBlock(true);
    EXPECT_FALSE(Describe(r).update());
    win::setThreadMayNotBlock(false);
    EXPECT_EQ(win::messageBoxRecord().size(), 1u);
    win::setMessageBoxSink(previousSink);
}
