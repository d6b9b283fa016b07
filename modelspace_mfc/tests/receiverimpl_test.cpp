// The default receiver gives back every payload and overriding one notification keeps the rest.
#include "core/plugin/values/receiverimpl.h"
#include "runtime/events/vector.h"

#include <gtest/gtest.h>

namespace {
struct Counting : ReceiverImpl {
    int values = 0;
    void OnChgValue(CValueEvent* event) override
    {
        ++values;
        // Handing the event on keeps the default handling, so the override adds a count and takes
        // nothing away.
        ReceiverImpl::OnChgValue(event);
    }
};
} // namespace

TEST(ReceiverImpl, ReleasesVectorsAndIgnoresWhatItDoesNotOverride)
{
    Counting r;
    // The test frees no vector itself: odd i hands 50 of them to OnChgVector, even i the other 50
    // to OnReplyHistory.
    for (int i = 0; i < 100; ++i) {
        CVectorEvent* v = CVectorEvent::Create(16, "test");
        ASSERT_NE(v, nullptr);
        if (i % 2)
            r.OnChgVector(v);
        else
            r.OnReplyHistory(v);
    }
    // Null reaches the override too, hence values ends at 1.
    r.OnChgValue(nullptr);
    r.OnChgState(nullptr);
    r.OnResetBlink(nullptr);
    r.OnReplyLastEvent(nullptr);
    r.OnEndHistory(7);
    r.OnConnect(nullptr);
    EXPECT_EQ(r.values, 1);
    EXPECT_EQ(r.eventSource(), nullptr);
}
