// The check linked into the programs that the thread sanitizer's tree leaves out: a thread of
// our code ends the program and names the list it must leave.

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ThreadGuard, AThreadStartedFromOurCodeEndsTheProgramNamingTheList)
{
    EXPECT_DEATH(
        {
            std::thread t([] {});
            t.join();
        },
        "a thread was started from .*threadguard_tests, but scripts/thread-free-tests lists this program");
}

} // namespace
