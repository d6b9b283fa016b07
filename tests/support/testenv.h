#pragma once
#include <gtest/gtest.h>

#include <string>

namespace testenv {
// The private folder of the running test: each test gets a fresh one below the process's own
// folder, and while no test runs (before the first, after the last) it is the process's folder.
// Removed at exit unless ULVO_KEEP_TEST_ROOT is set.
const std::string& root();
// Sets the environment roots (registry, runtime folder, data folders, logs) below root() unless
// the caller's environment already sets them, and installs the listener that gives each test its
// own: at its start a fresh folder with the roots moved into it (so a fresh registry database,
// runtime folder, temporary, data and log folders), at its end the environment as it was before
// the test (variables the test set, changed or removed come back). Called by the shared test main.
void setup();
// The folder of the built programs and libraries: ULVO_BIN_DIR when set, else the folder of the
// platform library this process loaded (the build's output folder), so that a test program run by
// hand finds the programs of its own build.
std::string binDir();
// The folder of this test program, where the build puts the tests' own helpers (plug-ins, small
// programs, libraries) beside it.
std::string testsDir();
// A folder of the tests' helpers: the environment variable `variable` when set, else `name` in
// testsDir().
std::string testsFolder(const char* variable, const std::string& name);
// Whether the file `path`, which a test needs from the build, exists; else the failure names it and
// the environment variable `variable` that names the folder to take it from.
::testing::AssertionResult built(const std::string& path, const char* variable);
// What a process is doing, for a test whose child did not start or end in time: its state, the
// kernel function and system call it waits in, its kernel stack where readable, every thread's
// stack where gdb is installed, and how short of memory the machine is.
std::string processReport(long pid);
} // namespace testenv
