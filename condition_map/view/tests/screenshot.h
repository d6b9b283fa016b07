#pragma once
// The map tests' pictures, saved for review as <name>.png under ULVO_SCREENSHOT_DIR (else
// ./screenshots) when the test runs on an X server of its own (ULVO_TEST_XVFB).
#include "tests/support/screenshot.h"

using testsupport::saveShot;
