// Qt's offscreen platform plugin keeps its screen and cursor objects past the end of the
// application. The leak checker is told so, with full stacks so that it sees where they come from.
#define ULVO_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used))

ULVO_SANITIZER_HOOK const char* __lsan_default_suppressions()
{
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n";
}

ULVO_SANITIZER_HOOK const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
