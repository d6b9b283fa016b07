// The clients of the core library on the real data server: typed lists and list objects over the
// list component, value sources over the parameter component and the parameter runtime.
#include "dataserver/store/components/tests/componentfixture.h"

#include "core/lists/describeparameterlist.h"
#include "core/lists/describeparameterlistobject.h"
#include "core/model/describeparameterdummy.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "dataserver/net/tests/runtimefixture.h"
#include "dataserver/store/notifications.h"
#include "platform/win/threads.h"
#include "platform/winmsg/winmsg.h"
#include "tests/support/eventually.h"
#include "tests/support/pump.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace comptest {
namespace {

using Post = AbstractValueSource::Post;

void application()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "dataserver_clients_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Serves the calling thread's Qt events and messages until `done` holds; false after the limit.
using testsupport::pumpUntil;

class Clients : public RuntimeTest {
protected:
    void SetUp() override
    {
        application();
        RuntimeTest::SetUp();
        tree->SetAlarm(1);
        tree->SetBlink(1);
    }
    // An analog parameter 1.number with a high border at 8.
    CDescribeOfParameter* Analog(std::uint16_t number, const char* name)
    {
        CDescribeOfParameter* image = paramtest::NewAnalog(1, number);
        std::strcpy(image->name, name);
        image->propertyAnalog.borderH = 8;
        image->propertyAnalog.activeBorders = 8;
        return AddParameter(image);
    }
};

TEST_F(Clients, ATypedListAppendsWritesBackAndRemoves)
{
    Analog(1, "one");
    DescribeParameterList list; // created on the parameter list at once
    ASSERT_TRUE(list.isCreated());
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0).name(), QStringLiteral("one"));

    CDescribeOfParameter* image = paramtest::NewAnalog(1, 2);
    std::strcpy(image->name, "two");
    const DescribeParameter added = list.append(DescribeParameterDummy(*image));
    {
        CDescribe* made = image;
        CDescribe::ReleaseDescribe(made);
    }
    ASSERT_FALSE(added.isNull()) << "the component wrote the new record's identity back";
    EXPECT_EQ(added.name(), QStringLiteral("two"));
    ASSERT_TRUE(pumpUntil([&] { return list.count() == 2; }));
    EXPECT_TRUE(list.remove(added));
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfParameter()).size(), 1u);
}

TEST_F(Clients, AListObjectFollowsChangesMadeByOthersOnItsThread)
{
    Analog(1, "first");
    std::atomic<bool> ready{false}, done{false};
    std::atomic<int> seenCount{0};
    std::atomic<bool> removed{false}, renamed{false};
    std::vector<std::string> seen;
    std::thread worker([&] {
        DescribeParameterListObject list;
        QObject::connect(&list, &DescribeParameterListObject::describeAppended,
                         [&](UINT i, const DescribeParameter& d) { seen.push_back("appended " + std::to_string(i) + " " + d.name().toStdString()); ++seenCount; });
        QObject::connect(&list, &DescribeParameterListObject::describeChanged,
                         [&](UINT i, const DescribeParameter& d) {
                             seen.push_back("changed " + std::to_string(i) + " " + d.name().toStdString());
                             ++seenCount;
                             renamed = renamed || d.name() == QStringLiteral("other");
                         });
        QObject::connect(&list, &DescribeListObject::describeRemoved,
                         [&](UINT i) {
                             seen.push_back("removed " + std::to_string(i));
                             ++seenCount;
                             removed = true;
                         });
        ASSERT_TRUE(list.create());
        EXPECT_EQ(list.count(), 1);
        ready = true;
        ASSERT_TRUE(pumpUntil([&] { return removed.load(); }));
        done = true;
    });
    ASSERT_TRUE(testsupport::eventually([&] { return ready.load(); }));
    // Another consumer changes the list through its own component.
    IUlvoListOfItems* editor = OpenList(CGID_List::GetGID_ListOfParameter());
    CDescribeOfParameter* image = paramtest::NewAnalog(1, 2);
    std::strcpy(image->name, "second");
    ASSERT_EQ(editor->AddNewObject(image), 0);
    {
        CDescribe* made = image;
        CDescribe::ReleaseDescribe(made);
    }
    ASSERT_TRUE(testsupport::eventually([&] { return seenCount >= 1; }));
    CDescribe* rec = nullptr;
    ASSERT_EQ(editor->MoveTo(1, &rec), 0);
    std::strcpy(static_cast<CDescribeOfParameter*>(rec)->name, "other");
    ASSERT_EQ(editor->Uodate(), 0);
    ASSERT_TRUE(testsupport::eventually([&] { return renamed.load(); }));
    ASSERT_EQ(editor->MoveTo(0, &rec), 0);
    ASSERT_EQ(editor->Delete(), 0);
    worker.join();
    editor->Release();
    ASSERT_TRUE(done);
    std::string all;
    for (const std::string& line : seen)
        all += line + "; ";
    // The runtime object of the new record marks it working as it opens: that change is told too.
    ASSERT_GE(seen.size(), 3u) << all;
    EXPECT_EQ(seen.front(), "appended 1 second") << all;
    const auto removal = std::find(seen.begin(), seen.end(), std::string("removed 0"));
    ASSERT_NE(removal, seen.end()) << all;
    ASSERT_GE(removal - seen.begin(), 2) << all;
    EXPECT_EQ(*(removal - 1), "changed 1 other") << all;
    // (A list object reads the record when it signals: an early change may show a later name.)
    for (auto it = seen.begin() + 1; it + 1 < removal; ++it)
        EXPECT_TRUE(it->starts_with("changed 1 ")) << all;
    // The runtime's own change of the record (its working mark) may be told after the removal of
    // the one before it: then at its new place.
    for (auto it = removal + 1; it != seen.end(); ++it)
        EXPECT_EQ(*it, "changed 0 other") << all;
}

TEST_F(Clients, ValueSourcesHearTheStatesOfTheRuntime)
{
    CDescribeOfParameter* record = Analog(7, "level");
    const GID_Par gid(record->gid);
    ValueSourceParameter source;
    std::vector<CValueEvent> values, blinks;
    QObject::connect(&source, &AbstractValueSource::dataValueChanged, [&](CValueEvent e) { values.push_back(e); });
    QObject::connect(&source, &AbstractValueSource::dataStateBlinkChanged, [&](CValueEvent e) { blinks.push_back(e); });
    ASSERT_TRUE(source.open(gid, Post::Value | Post::Blink | Post::ReflectFireEvent));
    // The source may first hear the record's value as it stood (on a slow machine before the fired
    // one): each step waits for the state it expects, and a wrong one fails it at the deadline.
    const auto lastState = [&] { return values.empty() ? -1 : int(values.back().m_State & 0x1F); };
    ASSERT_TRUE(source.fireEvent(9.0f));
    EXPECT_TRUE(pumpUntil([&] { return lastState() == 4; }))
        << "above the high border: the runtime's state, not the one fired; last " << lastState();
    ASSERT_TRUE(source.fireEvent(1.0f));
    EXPECT_TRUE(pumpUntil([&] { return lastState() == 1; })) << "last " << lastState();

    ASSERT_TRUE(source.fireBlink(true));
    ASSERT_TRUE(pumpUntil([&] { return !blinks.empty(); }));
    EXPECT_TRUE(blinks.back().m_State & EventBlink);

    // A locked stream and its release leave the source working.
    source.lockStream(true);
    source.lockStream(false);
    ASSERT_TRUE(source.fireEvent(9.5f));
    EXPECT_TRUE(pumpUntil([&] { return lastState() == 4; })) << "last " << lastState();
    EXPECT_TRUE(source.close());
}

} // namespace
} // namespace comptest
