// The history client: its engine's life and the virtual operations a component overrides.
#include "modelspace_mfc/history/historyclient.h"
#include "modelspace_mfc/history/pheventsource.h"

#include <gtest/gtest.h>

namespace {
// Counts the interval requests and can refuse them: with answer false the && stops early and the
// base class never sees the range.
struct Client : phm::PhHistoryClient {
    bool answer = true;
    int calls = 0;
    bool SetHistoryInterval(const TimeUlvoRange& range) override
    {
        ++calls;
        return answer && PhHistoryClient::SetHistoryInterval(range);
    }
};
} // namespace

TEST(PhHistoryClient, InitAnswersWhatTheOverriddenIntervalAnswersAndUninitIsIdempotent)
{
    EXPECT_STREQ(phm::PhHistoryEngine::chrID(), "PhHistoryEngine");
    phm::PhEventSource source;
    const TimeUlvoRange range(TimeUlvo::fromMSecsSinceEpoch(0), TimeUlvo::fromMSecsSinceEpoch(1000));
    Client c;
    EXPECT_EQ(c.GetHistoryEngine(), nullptr);
    EXPECT_FALSE(c.RefreshHistory(range)); // no engine: nothing to do, no crash
    CValueEvent last{};
    // Without an engine there is no last event either; the same call succeeds once the client is
    // initialised below.
    EXPECT_FALSE(c.GetLastEvent(last));

    // A refused interval makes InitHistoryClient answer false, yet the engine stays in place, so a
    // client whose init failed must still be uninitialised.
    c.answer = false;
    EXPECT_FALSE(c.InitHistoryClient(&source, range, nullptr));
    EXPECT_EQ(c.calls, 1);
    EXPECT_NE(c.GetHistoryEngine(), nullptr);
    c.UninitHistoryClient();
    // The second call meets a client without an engine and must leave it so.
    c.UninitHistoryClient();
    EXPECT_EQ(c.GetHistoryEngine(), nullptr);

    c.answer = true;
    // The same client object can be initialised again after its engine is gone.
    EXPECT_TRUE(c.InitHistoryClient(&source, range, nullptr));
    EXPECT_TRUE(c.UpdateHistory(range));
    EXPECT_TRUE(c.GetLastEvent(last));
    // The range runs from 1000 ms back to 0 and is refused although an engine exists.
    EXPECT_FALSE(c.RefreshHistory(TimeUlvoRange(range.stop(), range.start()))); // end before start
    c.UninitHistoryClient();
}
