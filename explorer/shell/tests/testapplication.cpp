// The application object of the explorer shell's test programs: one QApplication made before the
// first test and deleted after the last, as a program's main() ends its own (Qt's thread storage
// of the GUI thread, made by Qt's own statics, must outlive it). The screenshot tests ask for an
// X server of their own before the application exists.
#include "tests/support/testapplication.h"

namespace {

::testing::Environment* const g_application =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("explorer_shell_tests"));

} // namespace
