// The copy vault: asking the source for segments, queueing readers, taking arrived segments, the
// confirmation marks, and releasing with readers waiting.
#include "eventvault/tests/vaulttesting.h"

#include <filesystem>

using namespace vaulttest;
using VaultEventSpace::CContextVaultEvents;
using VaultEventSpace::CKey;
using VaultEventSpace::CState;
using VaultEventSpace::CVaultEventsException;

namespace {

// Drives a Copy vault against a Controller that records what it is asked. GetSegment either queues
// the reader's context in m_Queue and leaves an entry in m_Requests, or answers at once; Insert
// plays the arrival that lets the queue move on. Answers show up in m_Done and in the context's
// m_Train. Confirmation shows up in Map(), where a value holds the event count in its low 16 bits
// and flags above them. The fixture gives each test a fresh folder and a created vault, and a test
// that receives a train releases it itself.
class VaultCopyTest : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        m_Folder = freshFolder("copy");
        m_Controller = std::make_unique<Controller>(m_Folder);
        m_Vault = std::make_unique<Copy>();
        m_Vault->Create(m_Controller.get());
    }
    void TearDown() override
    {
        // Two tests have already released the vault by now, so Release has to accept a second
        // call. The vault goes before the controller, to which it holds a plain pointer.
        m_Vault->Release();
        m_Vault.reset();
        VaultTest::TearDown();
    }
    // A segment as it arrives from the source.
    CSegmentEvents* arriving(LONGLONG start, unsigned n)
    {
        // The fixture keeps ownership and Insert only borrows the segment. A further call destroys
        // the segment returned before.
        m_Arrived = std::make_unique<CSegmentEvents>();
        m_Arrived->m_Train.insert(vectorOf(start, n));
        return m_Arrived.get();
    }

    std::string m_Folder;
    std::unique_ptr<Controller> m_Controller;
    std::unique_ptr<Copy> m_Vault;
    std::unique_ptr<CSegmentEvents> m_Arrived;
};

TEST_F(VaultCopyTest, AReadAsksTheSourceOnceAndWaitingReadersAreQueued)
{
    CContextVaultEvents first, second;
    first.m_Want = CKey(baseDay(), 0);
    second.m_Want = CKey(baseDay(), 0);
    EXPECT_EQ(m_Vault->GetSegment(&first), 0);
    EXPECT_EQ(m_Controller->m_Requests.size(), 1u);
    EXPECT_TRUE(m_Controller->m_Done.empty()) << "the reader hears later";
    EXPECT_EQ(m_Vault->GetSegment(&second), 0);
    EXPECT_EQ(m_Controller->m_Requests.size(), 1u) << "a request is under way";
    EXPECT_EQ(m_Vault->m_Queue.size(), 2u);
    EXPECT_EQ(m_Vault->GetSegment(&first), 0);
    EXPECT_EQ(m_Vault->m_Queue.size(), 2u) << "a reader asking again is queued once";
    EXPECT_EQ(m_Vault->CanClose(), 0) << "never closed while readers wait";
    // An hour without access is far beyond the idle limit, so only the two queued readers can
    // still hold the vault open.
    m_Vault->m_LastAccess = _Now().m_Ticks - 3600 * CTimeUlvoBase::Second;
    EXPECT_EQ(m_Vault->CanClose(), 0);

    const LONGLONG t = baseDay();
    // The key names the arrived segment by start and count; the zero key in the place of the
    // following segment means the source names none.
    CKey key(t, 4), after(0, 0);
    m_Vault->Insert(key, after, arriving(t, 4));
    ASSERT_EQ(m_Controller->m_Done.size(), 1u) << "the first reader is judged against the arrival";
    EXPECT_EQ(m_Controller->m_Done[0], &first);
    EXPECT_EQ(eventsOf(first.m_Train).size(), 4u);
    EXPECT_EQ(m_Controller->m_Requests.size(), 2u) << "the next one asks again";
    ASSERT_EQ(m_Vault->m_Queue.size(), 1u);
    // Nothing arrives this time, so the 4 events the second reader gets can only be those stored
    // by the first Insert.
    m_Vault->Insert(key, after, nullptr);
    EXPECT_TRUE(m_Vault->m_Queue.empty());
    ASSERT_EQ(m_Controller->m_Done.size(), 2u);
    EXPECT_EQ(eventsOf(second.m_Train).size(), 4u);
    // The mask drops the flag bits and leaves the count. The file holds 4 records of 14 bytes, 56
    // in all.
    EXPECT_EQ(m_Vault->Map()[t] & 0xFFFF, 4u);
    EXPECT_EQ(readFile(m_Folder + "/" + hex(t) + ".dat").size(), 4u * 14);
    first.m_Train.Release();
    second.m_Train.Release();
}

TEST_F(VaultCopyTest, ARefusedRequestFallsBackToTheLocalSegment)
{
    const LONGLONG t = baseDay();
    CKey key(t, 3), none;
    m_Vault->Insert(key, none, arriving(t, 3));
    // The stored segment is still unconfirmed, so the source is asked first. Its refusal makes the
    // vault answer from its own 3 events within the same call, hence the result 1 and not 0.
    m_Controller->m_AcceptRequests = 0;
    CContextVaultEvents context;
    context.m_Want = CKey(t, 0);
    EXPECT_EQ(m_Vault->GetSegment(&context), 1);
    EXPECT_EQ(m_Controller->m_Requests.size(), 1u) << "asked, refused";
    EXPECT_EQ(eventsOf(context.m_Train).size(), 3u);
    EXPECT_EQ(m_Controller->m_Done.size(), 1u);
    context.m_Train.Release();
    CContextVaultEvents nothing;
    nothing.m_Want = CKey(t - 1, 0);
    // With the map empty there is no local segment to fall back on, so a refused request ends in
    // 0.
    m_Vault->Map().clear();
    EXPECT_EQ(m_Vault->GetSegment(&nothing), 0);
}

TEST_F(VaultCopyTest, ArrivedSegmentsAreWrittenUnconfirmed)
{
    const LONGLONG t = baseDay();
    CKey key(t, 2), none;
    m_Vault->Insert(key, none, arriving(t, 2));
    EXPECT_EQ(m_Vault->Map()[t], 2u | CState::Unconfirmed) << "an empty queue: only written";
    EXPECT_TRUE(m_Controller->m_Done.empty());
    m_Vault->Release();
    EXPECT_TRUE(pythonChecks(m_Folder, nullptr, {"--copy"}));
}

TEST_F(VaultCopyTest, TheSourceHavingNothingMoreConfirmsTheWholeMap)
{
    const LONGLONG t = baseDay();
    // Two entries are unconfirmed and one is not. They are set directly, without segment files,
    // because only their flags matter here.
    m_Vault->Map() = {{t, 2 | CState::Unconfirmed}, {t + 10, 3 | CState::Unconfirmed}, {t + 20, 1}};
    m_Controller->m_AcceptRequests = 1;
    CContextVaultEvents context;
    context.m_Want = CKey(t + 30, 0);
    m_Vault->GetSegment(&context);
    ASSERT_EQ(m_Vault->m_Queue.size(), 1u);
    CKey key(t + 30, 1), none(0, 0);
    // The arrival at t + 30 lies after the last entry, t + 20, and no segment follows it. That
    // clears the mark on the older entries too, not just on the arrived one; the trace line shows
    // that the whole-map path was taken.
    m_Vault->Insert(key, none, arriving(t + 30, 1));
    EXPECT_TRUE(m_Vault->traced(cp1251(u8"Всю карту сделал локальной")));
    for (const auto& [time, state] : m_Vault->Map())
        EXPECT_FALSE(state & CState::Unconfirmed) << time - t;
    context.m_Train.Release();
}

TEST_F(VaultCopyTest, ModifyIndexConfirmsTheArrivedSegmentAndMarksTheOneAfter)
{
    const LONGLONG t = baseDay();
    const DWORD U = CState::Unconfirmed, A = CState::AfterConfirmed;
    // One call of ModifyIndex: next and want fill the reader's context, first and second are the
    // keys of the arrived segment and the one after it, and changed is the expected return value.
    struct Case {
        const char* name;
        std::map<LONGLONG, DWORD> before;
        LONGLONG first, second;
        BYTE next;
        LONGLONG want;
        std::map<LONGLONG, DWORD> after;
        int changed;
    };
    // In the third row t goes from 1 | U to 1, while t + 5 goes from 2 to 2 | U | A, and the call
    // returns 1. In the last row the reader wants the segment after t and t + 5 arrives, so it is
    // t that loses its mark.
    const Case cases[] = {
        {"no first key", {{t, 1 | U}}, 0, t + 5, 0, 0, {{t, 1 | U}}, 0},
        {"unknown first key", {{t, 1 | U}}, t + 1, t + 5, 0, 0, {{t, 1 | U}}, 0},
        {"confirmed, the next marked", {{t, 1 | U}, {t + 5, 2}}, t, t + 5, 0, 0, {{t, 1}, {t + 5, 2 | U | A}}, 1},
        {"confirmed, the next already unconfirmed", {{t, 1 | U}, {t + 5, 2 | U}}, t, t + 5, 0, 0,
         {{t, 1}, {t + 5, 2 | U}}, 1},
        {"bit 17 set: the next is left", {{t, 1 | U | A}, {t + 5, 2}}, t, t + 5, 0, 0, {{t, 1 | A}, {t + 5, 2}}, 1},
        {"already confirmed", {{t, 1}, {t + 5, 2}}, t, t + 5, 0, 0, {{t, 1}, {t + 5, 2}}, 0},
        {"the segment before the wanted one", {{t, 1 | U}, {t + 5, 2}}, t + 5, t + 9, 1, t,
         {{t, 1}, {t + 5, 2}}, 1},
    };
    for (const Case& c : cases) {
        // The whole map is replaced, so no case sees the marks left by the one before.
        m_Vault->Map() = c.before;
        CContextVaultEvents context;
        context.m_Next = c.next;
        context.m_Want = CKey(c.want, 0);
        CKey first(c.first, 1), second(c.second, 1);
        EXPECT_EQ(m_Vault->ModifyIndex(&context, first, second), c.changed) << c.name;
        EXPECT_EQ(m_Vault->Map(), c.after) << c.name;
    }
    // These entries have no files behind them and are dropped before TearDown releases the vault.
    m_Vault->Map().clear();
}

TEST_F(VaultCopyTest, ReleasingTheVaultAnswersEveryWaitingReader)
{
    CContextVaultEvents a, b;
    a.m_Want = CKey(baseDay(), 0);
    b.m_Want = CKey(baseDay(), 0);
    m_Vault->GetSegment(&a);
    m_Vault->GetSegment(&b);
    ASSERT_EQ(m_Vault->m_Queue.size(), 2u);
    // The contexts live on this stack, so both must be answered and out of the queue before the
    // test returns.
    m_Vault->Release();
    EXPECT_EQ(m_Controller->m_Done.size(), 2u);
    EXPECT_TRUE(m_Vault->m_Queue.empty());
}

TEST_F(VaultCopyTest, ConfirmQueriesAnswersFromTheLocalMapWithoutAsking)
{
    const LONGLONG t = baseDay();
    CKey key(t, 2), none;
    m_Vault->Insert(key, none, arriving(t, 2));
    CContextVaultEvents context;
    context.m_Want = CKey(t, 0);
    m_Vault->GetSegment(&context);
    ASSERT_EQ(m_Vault->m_Queue.size(), 1u) << "an unconfirmed segment: the source is asked";
    // The request count stays at the 1 made by GetSegment; the 2 events come from what Insert
    // stored.
    m_Vault->ConfirmQueries();
    EXPECT_EQ(m_Controller->m_Requests.size(), 1u);
    EXPECT_EQ(eventsOf(context.m_Train).size(), 2u);
    EXPECT_EQ(m_Controller->m_Done.size(), 1u);
    context.m_Train.Release();
}

TEST_F(VaultCopyTest, TheQueueingExceptionReachesReadersInOtherLibraries)
{
    CContextVaultEvents context;
    context.m_Want = CKey(baseDay(), 0);
    CVaultEvents::CIterator it = m_Vault->Map().end();
    bool caught = false;
    try {
        // Being queued is reported by a throw with code 0. The handler matches only if the
        // exception's type is recognised across the library boundary.
        m_Vault->FindSegment(&context, it);
    } catch (const CVaultEventsException& e) {
        caught = true;
        EXPECT_EQ(e.m_Code, 0u);
    }
    EXPECT_TRUE(caught);
    // Empties the queue while the context still exists.
    m_Vault->ReleaseQueries();
}

TEST_F(VaultCopyTest, ACopyIsIdleAfterTwentySecondsAndNeverZipped)
{
    EXPECT_EQ(m_Vault->CanZip(), 0);
    // 19 and 22 seconds lie on either side of the limit, with room for the clock to move between
    // this line and the check.
    m_Vault->m_LastAccess = _Now().m_Ticks - 19 * CTimeUlvoBase::Second;
    EXPECT_EQ(m_Vault->CanClose(), 0);
    m_Vault->m_LastAccess = _Now().m_Ticks - 22 * CTimeUlvoBase::Second;
    EXPECT_EQ(m_Vault->CanClose(), 1);
    EXPECT_FALSE(std::filesystem::exists(m_Folder + "/zip")) << "no zip folder";
}

} // namespace
