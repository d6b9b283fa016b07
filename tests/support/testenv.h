#pragma once
#include <string>

namespace testenv {
// The private folder of this test process; removed at exit unless ULVO_KEEP_TEST_ROOT is set.
const std::string& root();
// Sets the environment roots (registry, runtime folder, data folders, logs) below root() unless
// the caller's environment already sets them. Called by the shared test main.
void setup();
// The folder of the built programs and libraries.
std::string binDir();
} // namespace testenv
