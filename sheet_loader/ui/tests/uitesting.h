#pragma once
// What the loader's window tests share: one QApplication (offscreen, or Xvfb when asked).
#include "tests/support/testapplication.h"

namespace loadertest {

inline QApplication* app() { return testsupport::application("sheetloader-window-test"); }

} // namespace loadertest
