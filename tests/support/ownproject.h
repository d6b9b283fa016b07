#pragma once
// A project folder of the running test's own, below its private folder, made the current project:
// the devices' model spaces keep their files there.
#include "runtime/environment/projectenv.h"
#include "tests/support/testenv.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

inline std::string useOwnProject()
{
    const std::string folder = testenv::root() + "/project";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/.ulvoproj") << "common = { name = \"proj\"; };\n";
    try {
        project::SetPath(folder.c_str());
    } catch (const std::exception&) {
        // No solution file: the folder is taken all the same.
    }
    return folder;
}

} // namespace testsupport
