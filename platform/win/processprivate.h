#pragma once
// Private to the platform library: starting a program that outlives our interest in it.
#include <string>
#include <vector>

namespace win::priv {

// Starts `program` (found as startProcess finds it) with `args` in a session of its own, with
// this process's environment, and reaps it when it ends. False with the last error set.
bool startDetached(const std::string& program, const std::vector<std::string>& args, const std::string& folder);

} // namespace win::priv
