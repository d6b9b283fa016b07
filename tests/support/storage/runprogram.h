#pragma once
// Runs a program with an argument vector (never through a shell) and waits for it.
#include <string>
#include <vector>

namespace teststorage {

// The program's exit status (-1 when it did not end normally); its standard output and error,
// together, in `output` when given.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

} // namespace teststorage
