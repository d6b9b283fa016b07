// Whether the test runs in a sanitizer's build. The sanitizers multiply the cost of every step, so
// a test that repeats a whole run many times (a kill at a random point, a large load) does fewer
// or smaller rounds there: the sanitizer finds what it finds in the code a round runs, and the
// plain build still does every round.
#pragma once

// GCC names a sanitizer by a macro of its own; clang answers __has_feature.
#if defined(__has_feature)
#define ULVO_TEST_HAS_FEATURE(x) __has_feature(x)
#else
#define ULVO_TEST_HAS_FEATURE(x) 0
#endif

namespace testsupport {

#if defined(__SANITIZE_THREAD__) || ULVO_TEST_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

#if defined(__SANITIZE_ADDRESS__) || ULVO_TEST_HAS_FEATURE(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

inline constexpr bool kUnderSanitizer = kThreadSanitizer || kAddressSanitizer;

} // namespace testsupport

#undef ULVO_TEST_HAS_FEATURE
