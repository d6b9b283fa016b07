/*
 * Queries version information that comes from a text file beside the module, named like it with
 * ".version" added. The helpers write such a pair of files, fetch the block in the usual two steps
 * of size and data, and look up single strings in it. VerQueryValueA hands out pointers into the
 * block, so the block must outlive them. ULVO_TEMP must name a writable folder before these tests
 * run.
 */
#include "platform/win/version.h"
#include "platform/win/tests/process_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A null sideCar writes the module alone. Both streams are temporaries that close at the end of
// their statement, so the files are complete on return.
std::string makeModule(const std::string& name, const char* sideCar)
{
    std::string folder = std::string(std::getenv("ULVO_TEMP")) + "/modules";
    fs::create_directories(folder);
    std::string module = folder + "/" + name;
    std::ofstream(module) << "not really a library";
    if (sideCar)
        std::ofstream(module + ".version") << sideCar;
    return module;
}

std::vector<char> versionBlock(const std::string& module)
{
    // Starts at 7 so that the check for 0 shows the call really wrote to it.
    DWORD handle = 7;
    DWORD size = GetFileVersionInfoSizeA(module.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    // Stays empty when the size is 0, and callers take that as no version information.
    std::vector<char> block(size);
    if (size) {
        EXPECT_TRUE(GetFileVersionInfoA(module.c_str(), 0, size, block.data()));
    }
    return block;
}

std::string stringValue(const std::vector<char>& block, const char* query)
{
    LPVOID p = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), query, &p, &length))
        return "<none>";
    EXPECT_EQ(length, std::strlen(static_cast<const char*>(p)) + 1);
    return static_cast<const char*>(p);
}

} // namespace

TEST(Version, TheSideCarFileGivesTheFixedPartAndTheStrings)
{
    // Mixes the accepted forms: a comment line, spaces around the equals sign, commas between
    // numbers, a CRLF ending and a blank line.
    std::string module = makeModule("Archive.so", "# archive server\n"
                                                  "FileVersion=1.2.3.4\n"
                                                  "ProductVersion = 5, 6\n"
                                                  "FileDescription=Сервер архива\r\n"
                                                  "\n"
                                                  "CompanyName=Ulvo\n");
    auto block = versionBlock(module);
    ASSERT_FALSE(block.empty());

    LPVOID p = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &p, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(p);
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    // The module is called Archive.so; the one without that ending in the next test is reported as
    // an application.
    EXPECT_EQ(fixed->dwFileType, VFT_DLL);

    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &length));
    ASSERT_EQ(length, 4u);
    DWORD translation;
    // Copied out, as the pointer need not be aligned for a DWORD. The low word is the language and
    // the high word the code page; written in that order they give the block name 041904b0 used
    // below.
    std::memcpy(&translation, p, 4);
    EXPECT_EQ(translation & 0xFFFF, 0x0419u);
    EXPECT_EQ(translation >> 16, 0x04B0u);

    EXPECT_EQ(stringValue(block, "\\StringFileInfo\\041904b0\\FileVersion"), "1.2.3.4");
    // Block and string names are found whatever their case.
    EXPECT_EQ(stringValue(block, "\\StringFileInfo\\041904B0\\companyname"), "Ulvo");
    EXPECT_EQ(stringValue(block, "\\StringFileInfo\\041904b0\\FileDescription"),
              "\xd1\xe5\xf0\xe2\xe5\xf0 \xe0\xf0\xf5\xe8\xe2\xe0"); // Windows-1251
    EXPECT_EQ(stringValue(block, "\\StringFileInfo\\040904b0\\FileVersion"), "<none>"); // another language
    EXPECT_EQ(stringValue(block, "\\StringFileInfo\\041904b0\\LegalCopyright"), "<none>");
    EXPECT_EQ(win::fileVersionText(module), "1.2.3.4");

    // Ten bytes cannot hold even the fixed part, so the call must refuse and not write a cut-off
    // block.
    std::vector<char> small(10);
    EXPECT_FALSE(GetFileVersionInfoA(module.c_str(), 0, static_cast<DWORD>(small.size()), small.data()));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Version, ATranslationLineNamesTheStringBlock)
{
    // The line replaces the default language and code page, so the strings are found under
    // 040904e4 and no longer under 041904b0.
    std::string module = makeModule("Viewer", "FileVersion=2.0\nTranslation=040904E4\n");
    auto block = versionBlock(module);
    EXPECT_EQ(stringValue(block, "\\StringFileInfo\\040904e4\\FileVersion"), "2.0");
    EXPECT_EQ(stringValue(block, "\\StringFileInfo\\041904b0\\FileVersion"), "<none>");
    LPVOID p = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &p, &length));
    EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(p)->dwFileVersionMS, 0x00020000u);
    EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(p)->dwFileType, VFT_APP);
}

TEST(Version, AModuleWithoutSideCarHasNoVersion)
{
    std::string module = makeModule("Bare.so", nullptr);
    DWORD handle = 0;
    // The two errors keep apart a module that exists but has no version information and one that
    // does not exist at all.
    EXPECT_EQ(GetFileVersionInfoSizeA(module.c_str(), &handle), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(GetFileVersionInfoSizeA((module + "-missing").c_str(), &handle), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(win::fileVersionText(module), "");
    // VerQueryValueA is given no size, so it has to recognise from the content that this is not a
    // version block.
    char junk[80] = {};
    LPVOID p = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueA(junk, "\\", &p, &length));
}
