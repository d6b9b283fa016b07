// A component for the loading tests: answers its own name and counts calls while it is loaded.
#define TESTCOMP_API extern "C" __attribute__((visibility("default")))

namespace {
int g_calls = 0;
}

TESTCOMP_API const char* TestCompName() { return "TestCompA"; }
TESTCOMP_API int TestCompCalls() { return ++g_calls; }
