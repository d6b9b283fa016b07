#pragma once
// Shared by the tests of named objects, mappings, processes and shell open: the helper program
// and small file utilities.
#include "platform/win/errors.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_ipc {

// Generous: the machine may be loaded; no test waits this long when things work.
constexpr DWORD kPatience = 30000;

inline std::string helper() { return ULVO_IPC_HELPER; }

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> splitNul(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Waits until the child has released the ready semaphore once; fails when the child ends first.
inline void waitReady(HANDLE readySemaphore, const win::ProcessPtr& child)
{
    win::WaitablePtr objects[2] = {win::waitableFromHandle(readySemaphore), child};
    DWORD r = win::waitForObjects(objects, false, kPatience);
    ASSERT_EQ(r, WAIT_OBJECT_0) << "the helper ended early with " << child->exitCode();
}

// Waits for the end of a child and answers its exit code (STILL_ACTIVE when it did not end).
inline DWORD exitCodeOf(const win::ProcessPtr& child)
{
    child->wait(kPatience);
    return child->exitCode();
}

} // namespace testing_ipc
