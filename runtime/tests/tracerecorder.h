#pragma once
// Records the messages that the runtime library traces. A test program that links
// tracerecorder.cpp stands in for the tracing library's message calls with the narrow texts:
// its definitions take their place when the libraries are loaded (the dynamic linker resolves
// the runtime library's calls to the program first), so every message is recorded here whatever
// the tracing library does with it.
#include <cstdint>
#include <string>
#include <vector>

namespace tracerecorder {

struct Message {
    bool common; // the common page, else the calling thread's page
    std::string text;
    std::string text2;
    std::uint32_t color;
};

std::vector<Message> messages();
void clear();
// Whether some message holds `part` in its first or second text.
bool contains(const std::string& part);

} // namespace tracerecorder
