// Whether the test runs in a sanitizer's build. The sanitizers multiply the cost of every step, so
// a test that repeats a whole run many times (a kill at a random point, a large load) does fewer
// or smaller rounds there: the sanitizer finds what it finds in the code a round runs, and the
// plain build still does every round.
#pragma once

namespace testsupport {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

inline constexpr bool kUnderSanitizer = kThreadSanitizer || kAddressSanitizer;

} // namespace testsupport
