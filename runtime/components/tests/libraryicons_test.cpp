// The icons a component library carries in its file, read without loading it.
#include "runtime/components/libraryicons.h"

#include "runtime/components/tests/componenttesting.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace componenttesting;

namespace {

std::string plugin(const char* file) { return std::string(std::getenv("ULVO_PLUGIN_PATH")) + "/" + file; }

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Width and height from a PNG's header, and the colour of its first pixel row start (the test
// pictures are plain colours, filter byte 0).
unsigned pngWidth(const std::vector<unsigned char>& png)
{
    if (png.size() < 24 || std::memcmp(png.data(), "\x89PNG", 4) != 0)
        return 0;
    return unsigned(png[16]) << 24 | unsigned(png[17]) << 16 | unsigned(png[18]) << 8 | png[19];
}

struct LibraryIcons : ComponentTest {};

} // namespace

TEST_F(LibraryIcons, ALibraryCarriesItsIconsInEachSize)
{
    const std::vector<runtime::LibraryIcon> icons = runtime::libraryIcons(plugin("TestDevice.so"));
    ASSERT_EQ(icons.size(), 4u);
    const unsigned expected[][2] = {{0, 16}, {0, 32}, {1, 16}, {1, 32}};
    for (std::size_t i = 0; i < icons.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(icons[i].index, expected[i][0]);
        EXPECT_EQ(icons[i].size, expected[i][1]);
        EXPECT_EQ(pngWidth(icons[i].png), expected[i][1]);
    }
    EXPECT_NE(icons[0].png, icons[2].png);
    EXPECT_FALSE(loaded("TestDevice")) << "reading the icons must not load the library";

    runtime::LibraryIcon icon;
    ASSERT_TRUE(runtime::libraryIcon(plugin("TestDevice.so"), 1, 32, icon));
    EXPECT_EQ(icon.png, icons[3].png);
    ASSERT_TRUE(runtime::libraryIcon(plugin("TestDevice.so"), 0, 48, icon)); // the nearest size
    EXPECT_EQ(icon.size, 32u);
    ASSERT_TRUE(runtime::libraryIcon(plugin("TestDevice.so"), 0, 20, icon));
    EXPECT_EQ(icon.size, 16u);
    EXPECT_FALSE(runtime::libraryIcon(plugin("TestDevice.so"), 2, 16, icon));
}

TEST_F(LibraryIcons, FilesWithoutIconsOrDamagedOnesHaveNone)
{
    const std::string good = readAll(plugin("TestDevice.so"));
    const std::size_t magic = good.find("ULVOICON");
    ASSERT_NE(magic, std::string::npos);
    auto patched = [&](std::size_t at, const std::string& bytes) {
        std::string copy = good;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    const std::string folder = testenv::root();
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"no library", "not a shared library\n"},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"entry count beyond the section", patched(magic + 8, std::string("\xFF\xFF\xFF\x7F", 4))},
        {"picture longer than the section", patched(magic + 12 + 8, std::string("\xF0\xFF\xFF\xFF", 4))},
        {"another mark", patched(magic, "ULVOICOM")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder + "/damaged.so";
        writeAll(path, c.bytes);
        EXPECT_TRUE(runtime::libraryIcons(path).empty());
    }
    EXPECT_TRUE(runtime::libraryIcons(plugin("TestCompA.so")).empty()); // a library without icons
    EXPECT_TRUE(runtime::libraryIcons(folder + "/missing.so").empty());
    EXPECT_TRUE(runtime::libraryIcons(folder).empty()); // a folder
}
