/*
 * Compares the computer name and environment calls with what gethostname() and getenv() report.
 * Both calls share a size rule: on success the length leaves out the closing zero, and for a short
 * buffer the size needed includes it. The variable test is one sequence in which each step builds
 * on the value set before.
 */
#include "platform/win/envvars.h"
#include "platform/win/errors.h"
#include "platform/win/sysinfo.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <unistd.h>

TEST(SystemInfo, ComputerNameIsTheUpperCasedHostName)
{
    char host[256] = {};
    // One byte is held back so that the zero-filled array still ends in a zero if the name is cut.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(win::hostName(), host);

    // Keeps the part before the first dot, cut to the longest computer name: "build7.lan" becomes
    // "BUILD7". Without a dot, find() gives npos and the whole name is kept.
    std::string expected = std::string(host).substr(0, std::string(host).find('.')).substr(0, MAX_COMPUTERNAME_LENGTH);
    // toupper() is undefined for negative values, hence the detour through unsigned char.
    for (char& c : expected)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    char buffer[MAX_COMPUTERNAME_LENGTH + 1];
    // Goes in as the room in the buffer and comes back as the length of the name.
    DWORD size = sizeof buffer;
    ASSERT_TRUE(GetComputerNameA(buffer, &size));
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(size, expected.size());

    // A short buffer answers the size needed, with the zero.
    char small[1];
    size = sizeof small;
    EXPECT_FALSE(GetComputerNameA(small, &size));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, expected.size() + 1);
    EXPECT_FALSE(GetComputerNameA(buffer, nullptr));
}

TEST(EnvironmentVariables, SetGetAndRemove)
{
    EXPECT_TRUE(SetEnvironmentVariableA("ULVO_TEST_VALUE", "abc"));
    char buffer[16];
    EXPECT_EQ(GetEnvironmentVariableA("ULVO_TEST_VALUE", buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_STREQ(std::getenv("ULVO_TEST_VALUE"), "abc");

    // A short buffer answers the size needed, with the zero; nothing is copied.
    char small[3] = {'x', 'x', 'x'};
    // "abc" needs 4 bytes with its zero and there are 3.
    EXPECT_EQ(GetEnvironmentVariableA("ULVO_TEST_VALUE", small, sizeof small), 4u);
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(GetEnvironmentVariableA("ULVO_TEST_VALUE", nullptr, 0), 4u);

    // Names are found without regard to case; setting through another case changes the same one.
    EXPECT_EQ(GetEnvironmentVariableA("ulvo_test_value", buffer, sizeof buffer), 3u);
    EXPECT_TRUE(SetEnvironmentVariableA("Ulvo_Test_Value", "xyz"));
    EXPECT_STREQ(std::getenv("ULVO_TEST_VALUE"), "xyz");
    // The variable keeps its first spelling, and no second one appears beside it.
    EXPECT_EQ(std::getenv("Ulvo_Test_Value"), nullptr);

    EXPECT_TRUE(SetEnvironmentVariableA("ULVO_TEST_VALUE", ""));
    // Zero is the answer for an empty variable and for a missing one, so only the last error tells
    // them apart.
    EXPECT_EQ(GetEnvironmentVariableA("ULVO_TEST_VALUE", buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS); // present and empty

    // A null value removes the variable, unlike the empty string above.
    EXPECT_TRUE(SetEnvironmentVariableA("ULVO_TEST_VALUE", nullptr));
    EXPECT_EQ(GetEnvironmentVariableA("ULVO_TEST_VALUE", buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

TEST(EnvironmentVariables, BadNamesAreRefused)
{
    const char* names[] = {nullptr, "", "A=B"};
    for (const char* name : names) {
        // Cleared on each round, so the code checked below cannot be left over from the name
        // before.
        SetLastError(0);
        EXPECT_FALSE(SetEnvironmentVariableA(name, "x"));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}
