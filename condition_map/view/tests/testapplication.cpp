// The application object of the condition map's view tests: one QApplication made before the
// first test and deleted after the last (text drawing needs the application's fonts). The
// screenshot tests ask for an X server of their own (ULVO_TEST_XVFB) before it exists.
#include "tests/support/testapplication.h"

namespace {

::testing::Environment* const g_application =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("condition_map_view_tests"));

} // namespace
