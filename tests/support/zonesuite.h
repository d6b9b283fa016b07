#pragma once
// The time and zone tests run in several programs, one per zone (TZ); each names its test suites
// after its zone so that the test names of the programs stay apart.
#include <cstdlib>
#include <string>

#ifndef ULVO_TEST_ZONE
#define ULVO_TEST_ZONE Local
#endif
#define ULVO_ZONE_CAT2(a, b) a##_##b
#define ULVO_ZONE_CAT(a, b) ULVO_ZONE_CAT2(a, b)
#define ZONE_SUITE(name) ULVO_ZONE_CAT(name, ULVO_TEST_ZONE)

namespace zonetest {

inline std::string zone()
{
    const char* tz = std::getenv("TZ");
    return tz ? tz : "";
}

} // namespace zonetest
