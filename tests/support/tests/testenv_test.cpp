// Where a test program finds the helpers of its build when it runs by hand, outside ctest, without
// the variables ctest sets: the build's output folder and the tests' own folder; and what a test
// says when one is missing.
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string canonical(const std::string& path)
{
    std::error_code ec;
    const fs::path p = fs::canonical(path, ec);
    return ec ? path : p.string();
}

TEST(TestEnvironment, WithoutTheVariableTheProgramsAreThoseOfThisBuild)
{
    ::unsetenv("ULVO_BIN_DIR");
    EXPECT_EQ(canonical(testenv::binDir()), canonical(ULVO_TEST_OUTPUT_DIR));
    EXPECT_TRUE(testenv::built(testenv::binDir() + "/Platform.so", "ULVO_BIN_DIR"));
    EXPECT_EQ(canonical(testenv::testsDir()), canonical(ULVO_TEST_PROGRAM_DIR));

    // A variable that is set wins (another build's programs); an empty one counts as unset.
    ::setenv("ULVO_BIN_DIR", "/elsewhere/bin", 1);
    EXPECT_EQ(testenv::binDir(), "/elsewhere/bin");
    ::setenv("ULVO_BIN_DIR", "", 1);
    EXPECT_EQ(canonical(testenv::binDir()), canonical(ULVO_TEST_OUTPUT_DIR));
}

TEST(TestEnvironment, AHelpersFolderIsTheVariablesOrTheOneBesideTheProgram)
{
    struct Case {
        const char* value; // nullptr: unset
        std::string want;
    };
    for (const Case& c : {Case{nullptr, testenv::testsDir() + "/plugins"}, Case{"", testenv::testsDir() + "/plugins"},
                          Case{"/other/plugins", "/other/plugins"}}) {
        if (c.value)
            ::setenv("ULVO_TEST_SOME_HELPERS", c.value, 1);
        else
            ::unsetenv("ULVO_TEST_SOME_HELPERS");
        EXPECT_EQ(testenv::testsFolder("ULVO_TEST_SOME_HELPERS", "plugins"), c.want) << (c.value ? c.value : "unset");
    }
}

TEST(TestEnvironment, AMissingHelperIsNamedWithTheVariableThatMovesIt)
{
    const std::string missing = testenv::root() + "/nowhere/IoTestDriver.so";
    const ::testing::AssertionResult found = testenv::built(missing, "ULVO_TEST_DRIVERS");
    EXPECT_FALSE(found);
    EXPECT_NE(std::string(found.message()).find(missing + " is missing"), std::string::npos) << found.message();
    EXPECT_NE(std::string(found.message()).find("set ULVO_TEST_DRIVERS"), std::string::npos) << found.message();
    // A folder of that name is no library.
    EXPECT_FALSE(testenv::built(testenv::root(), "ULVO_TEST_DRIVERS"));
}

} // namespace
