// The in-memory data server of the tests with the real parameter runtime: the same value
// sequences give the same states to a parameter component's window as the runtime gives its
// subscribers, posted or queued, and the record keeps the same current event.
#include "dataserver/net/tests/statecases.h"

#include "tests/support/inmemoryrecorder.h"

#include <memory>

using namespace paramtest;
using inmemory::ObjectKind;
using inmemory::Recorder;
using inmemory::store;

namespace {

constexpr UINT kBase = 1300;

class InMemoryRuntime : public ::testing::Test {
protected:
    void SetUp() override
    {
        CGID_UserUlvo::CurUserUlvo = 1;
        tree = std::make_unique<CTreeObject>(); // for the station switches
        store().reset();
        store().setRealRuntime(true);
    }
    void TearDown() override
    {
        store().reset();
        tree.reset();
        EXPECT_EQ(CParameterAcceptor::LiveCount(), 0);
    }
    std::unique_ptr<CTreeObject> tree;
};

} // namespace

TEST_F(InMemoryRuntime, SequencesGiveTheSameStatesAsTheRuntime)
{
    for (const DWORD mode : {DWORD(ParamModeValue), DWORD(ParamModeValue | ParamModeQueued)}) {
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.name) + (mode & ParamModeQueued ? " queued" : " posted"));
            tree->SetAlarm(1);
            tree->SetBlink(1);
            tree->SetBlinkProfile(c.profile);
            c.station(*tree);
            CDescribeOfParameter* made = c.make();
            const DWORD id = made->gid.AsValue();
            ASSERT_NE(store().add(CGID_List::GID_ListOfParameter, *made), 0xFFFFFFFFu);
            CDescribe::ReleaseDescribe(reinterpret_cast<CDescribe*&>(made));
            auto* record = static_cast<CDescribeOfParameter*>(store().find(ObjectKind::Parameter, id));
            ASSERT_NE(record, nullptr);

            Recorder seen(Recorder::Role::Parameter, kBase);
            IUlvoParameter* component = inmemory::createParameter();
            component->Create();
            component->SetParameter(id);
            component->SetMode(mode);
            component->SetReaction(seen.window(), kBase, 1);
            component->Open();
            for (const Step& s : c.steps)
                store().fire(ObjectKind::Parameter, id, CValueEvent(At(s.ms), wordOf(record, s.value), s.state, s.extra));
            ASSERT_TRUE(seen.waitFor(c.steps.size()));
            ASSERT_EQ(seen.notes().size(), c.steps.size());
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                SCOPED_TRACE("step " + std::to_string(i));
                ASSERT_EQ(seen.notes()[i].events.size(), 1u);
                const CValueEvent& told = seen.notes()[i].events[0];
                EXPECT_EQ(int(std::uint8_t(told.m_State)), int(c.steps[i].stateOut));
                EXPECT_EQ(int(told.m_Extra), int(c.steps[i].extraOut));
            }
            const Step& last = c.steps.back();
            EXPECT_EQ(int(std::uint8_t(record->lastEvent.m_State)),
                      int(KeepsMarks(c.translator) ? last.stateOut : std::uint8_t(last.stateOut & ~0xA0)));
            CValueEvent current;
            component->GetLastEvent(&current);
            EXPECT_EQ(int(std::uint8_t(current.m_State)), int(last.stateOut));
            component->Close();
            component->Release();
            store().reset();
            store().setRealRuntime(true);
        }
    }
}

// Off (the default), values pass as they were fired.
TEST_F(InMemoryRuntime, WithoutTheRuntimeValuesPassUnchanged)
{
    store().setRealRuntime(false);
    CDescribeOfParameter* made = NewAnalog(1, 1);
    store().add(CGID_List::GID_ListOfParameter, *made);
    const DWORD id = made->gid.AsValue();
    CDescribe::ReleaseDescribe(reinterpret_cast<CDescribe*&>(made));
    Recorder seen(Recorder::Role::Parameter, kBase);
    IUlvoParameter* component = inmemory::createParameter();
    component->Create();
    component->SetParameter(id);
    component->SetMode(ParamModeValue);
    component->SetReaction(seen.window(), kBase, 1);
    component->Open();
    store().fire(ObjectKind::Parameter, id, CValueEvent(At(0), std::bit_cast<std::uint32_t>(95.0f), 1));
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_EQ(seen.notes()[0].events[0].m_State, 1);
    component->Close();
    component->Release();
}
