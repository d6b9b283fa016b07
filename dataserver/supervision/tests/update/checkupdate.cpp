// An update-check library for the tests: its entry answers 7 (built without the entry under
// another name when NO_ENTRY is defined).
#ifndef NO_ENTRY
extern "C" __attribute__((visibility("default"))) int CheckUpdate() { return 7; }
#else
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 1; }
#endif
