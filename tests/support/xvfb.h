#pragma once
// An X server of the test process's own for GUI tests that need real windows, fonts or OpenGL
// (Xvfb with a display number it chooses itself, never a display of the machine). On success
// DISPLAY and QT_QPA_PLATFORM=xcb are set for the process; call it before the QApplication
// exists. The server ends with the process however the process ends. Main thread; the first
// call starts the server and later calls answer the first one's result.
#include <string>

namespace testsupport {
bool startXvfb();
// The display of that server (":N"), started if it was not; empty when it cannot be. A test that
// gives the display only to the programs it starts (and keeps its own environment) asks here.
std::string xvfbDisplay();
// startXvfb() when the environment variable ULVO_TEST_XVFB is set; true otherwise.
bool startXvfbWhenAsked();
} // namespace testsupport
