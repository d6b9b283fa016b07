// A second component for the loading tests, with an export the first one lacks.
#define TESTCOMP_API extern "C" __attribute__((visibility("default")))

TESTCOMP_API const char* TestCompName() { return "TestCompB"; }
TESTCOMP_API int TestCompOnlyInB() { return 42; }
