// The parameter component on a real record store, runtime object tree and parameter runtime.
#include "dataserver/store/components/tests/componentfixture.h"

#include "dataserver/net/proxyparameter.h"
#include "dataserver/net/proxyrecords.h"
#include "dataserver/net/tests/statecases.h"
#include "dataserver/store/notifications.h"
#include "dataserver/supervision/runtimerecords.h"
#include "dataserver/supervision/treeobject.h"
#include "runtime/cp1251literal.h"

#include <gtest/gtest.h>

#include <memory>

namespace comptest {
namespace {

using inmemory::Recorder;
using runtime::detail::cp1251;
// Exercises parameter components end to end: one component fires values or blinks, the runtime
// derives their states, and a second component bound to the same record passes them to a
// Recorder's window. The fixture's Bound does the set-up in the order the components need, with
// binding, mode and reaction in place before Open. Recorder and reaction share this base number,
// so a note can be compared by its offset alone. Components are released by the test that made
// them, and the teardown checks that no acceptor is left alive.
constexpr UINT kBase = 1300;

class ParameterComponent : public RuntimeTest {
protected:
    void TearDown() override
    {
        // The base teardown comes first, so acceptors that it lets go are not counted as left
        // over.
        RuntimeTest::TearDown();
        EXPECT_EQ(CParameterAcceptor::LiveCount(), 0);
    }
    // With the default arguments the component has no window to tell, which suits one that only
    // fires values. The caller must release the result.
    IUlvoParameter* Bound(DWORD id, HWND window = nullptr, DWORD mode = 0)
    {
        IUlvoParameter* p = NewParameter();
        p->Create();
        p->SetParameter(id);
        p->SetMode(mode);
        p->SetReaction(window, kBase, 1);
        p->Open();
        return p;
    }
};

TEST_F(ParameterComponent, AnUnboundComponentAnswersDefaults)
{
    IUlvoParameter* p = NewParameter();
    int type = 0;
    p->GetItemType(&type);
    EXPECT_EQ(type, kUlvoNoItemType);
    EXPECT_EQ(p->Create(), 0);
    EXPECT_EQ(p->Open(), 0);
    EXPECT_EQ(p->GetName(), CString(cp1251(u8"[пар]").data())) << "kind 0 leaves the proxy closed";
    p->GetItemType(&type);
    EXPECT_EQ(type, kUlvoNoItemType);
    EXPECT_EQ(p->LockStream(1), 1);
    // The pointer starts as a non-null dummy, so the check proves that GetDescribe writes null and
    // does not just leave the argument alone.
    CDescribe* rec = reinterpret_cast<CDescribe*>(1);
    p->GetDescribe(&rec);
    EXPECT_EQ(rec, nullptr);
    p->Release();
}

TEST_F(ParameterComponent, BindingsNameTheComponent)
{
    IUlvoParameter* p = NewParameter();
    p->Create();
    p->SetStation(3);
    p->Open();
    EXPECT_STREQ(p->GetName().GetString(), "3 [station]");
    // The component is bound again without a new Create: setting another target and opening once
    // more replaces the earlier name.
    p->SetFolder(12);
    p->Open();
    EXPECT_STREQ(p->GetName().GetString(), "12 [folder]");
    // Starts at 5 so that the 0 expected below must have been written by QueryHistory.
    int accepted = 5;
    CTimeUlvoRange range(CTimeUlvo(paramtest::At(0)), CTimeUlvo(paramtest::At(1000)));
    p->SetInput(0x00010101);
    p->Open();
    EXPECT_EQ(p->QueryHistory(&range, 1, 0, &accepted), 0);
    EXPECT_EQ(accepted, 0) << "history is only for parameters";
    p->Release();
}

// Values written through one component reach another with the states the runtime derives.
TEST_F(ParameterComponent, ValuesComeBackWithTheStatesOfTheRuntime)
{
    int number = 100;
    for (const paramtest::Case& c : paramtest::cases()) {
        SCOPED_TRACE(c.name);
        // The tree is shared by all cases, so alarm, blink and profile are set afresh before the
        // case's own station step changes them.
        tree->SetAlarm(1);
        tree->SetBlink(1);
        tree->SetBlinkProfile(c.profile);
        c.station(*tree);
        CDescribeOfParameter* image = c.make();
        // The low 16 bits of the made id are kept and the second part is replaced by a running
        // number, 100 for the first case and 101 for the next, so that cases can share one store
        // without equal ids.
        image->gid = CGID_Par(static_cast<std::uint16_t>(image->gid.AsValue() & 0xFFFF), static_cast<std::uint16_t>(number++));
        CDescribeOfParameter* record = AddParameter(image);
        ASSERT_NE(record, nullptr);
        const DWORD id = record->gid.AsValue();

        Recorder seen(Recorder::Role::Parameter, kBase);
        IUlvoParameter* watcher = Bound(id, seen.window(), ParamModeValue);
        IUlvoParameter* source = Bound(id);
        int type = 0;
        watcher->GetItemType(&type);
        EXPECT_EQ(type, IDI_EDescribeOfParameter);
        for (const paramtest::Step& s : c.steps) {
            const CValueEvent event(paramtest::At(s.ms), paramtest::wordOf(record, s.value), s.state, s.extra);
            // A string parameter's values go to the synchronisation service unless written directly.
            if (record->type == CDescribeOfParameter::TypeString)
                source->FireDirect(&event);
            else
                source->Fire(&event);
        }
        // One note with one event is expected per step; waiting for the full number keeps the
        // indexing below within the notes received.
        ASSERT_TRUE(seen.waitFor(c.steps.size()));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            ASSERT_EQ(seen.notes()[i].events.size(), 1u);
            EXPECT_EQ(int(std::uint8_t(seen.notes()[i].events[0].m_State)), int(c.steps[i].stateOut));
            EXPECT_EQ(int(seen.notes()[i].events[0].m_Extra), int(c.steps[i].extraOut));
        }
        CValueEvent current;
        watcher->GetLastEvent(&current);
        const std::uint8_t last = c.steps.back().stateOut;
        // The mask 0xA0 covers bits 0x80 and 0x20. If a case ended in state 0xE1, the watcher
        // would still have been told 0xE1, but the record would be expected to hold 0x41 unless
        // the translator keeps the marks.
        EXPECT_EQ(int(std::uint8_t(current.m_State)),
                  int(paramtest::KeepsMarks(c.translator) ? last : std::uint8_t(last & ~0xA0)))
            << "the record keeps the change marks only where its translator does";
        source->Release();
        watcher->Release();
    }
}

TEST_F(ParameterComponent, BlinkIsToldToSubscribersThatAskForIt)
{
    CDescribeOfParameter* record = AddParameter(paramtest::NewAnalog(1, 7));
    ASSERT_NE(record, nullptr);
    Recorder seen(Recorder::Role::Parameter, kBase);
    IUlvoParameter* watcher = Bound(record->gid.AsValue(), seen.window(), ParamModeBlink);
    IUlvoParameter* source = Bound(record->gid.AsValue());
    EXPECT_EQ(source->FireBlink(1), 0);
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_EQ(seen.notes()[0].offset, ParamBlink);
    ASSERT_EQ(seen.notes()[0].events.size(), 1u);
    // Just the blink bit is tested, since the event may carry other state bits as well.
    EXPECT_TRUE(seen.notes()[0].events[0].m_State & EventBlink);
    source->Release();
    watcher->Release();
}

} // namespace
} // namespace comptest
