// The sink that tests put in place of the trace pages and boxes: replacing it while another thread
// is inside it.
#include "runtime/events/valueeventreport.h"

#include "runtime/heap.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using runtime::events::Said;
using runtime::events::setSink;
using testsupport::eventually;

namespace {

// Makes the runtime say one thing (a leak report) on the calling thread.
void speak()
{
    Heap heap;
    heap.Alloc(16);
    heap.Release();
}

} // namespace

TEST(Sink, ReplacingItWaitsUntilNoThreadIsInsideTheOldOne)
{
    // A sink that captures an object of its caller (a test's capture of what was said) must not
    // run after the object is gone: once setSink returns, the old sink is neither running nor
    // called again.
    std::atomic<bool> inside{false};
    std::atomic<bool> left{false};
    setSink([&](const Said&) {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        left = true;
    });
    std::thread speaker(speak);
    ASSERT_TRUE(eventually([&] { return inside.load(); }));
    setSink({});
    EXPECT_TRUE(left.load()) << "setSink returned while another thread was still inside the old sink";
    speaker.join();
}

TEST(Sink, ASinkMayReplaceItself)
{
    int calls = 0;
    setSink([&](const Said&) {
        ++calls;
        setSink({}); // from inside the sink: must not wait for itself
    });
    speak();
    speak(); // the normal delivery again
    EXPECT_EQ(calls, 1);
}
