#pragma once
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
// The folder of the built programs and libraries.
std::string binDir();
// What a process is doing, for a test whose child did not start or end in time: its state, the
// kernel function and system call it waits in, its kernel stack where readable, every thread's
// stack where gdb is installed, and how short of memory the machine is.
std::string processReport(long pid);
} // namespace testenv
