/*
 * Exercises component loading through the Win32-style calls and the win:: functions beside them.
 * The fixture points ULVO_PLUGIN_PATH at the test components before a test body runs, so a test
 * may change the variable and leave it changed. Libraries are told apart by calling TestCompName
 * inside them, and a counter inside TestCompA shows whether it was loaded afresh or is still the
 * earlier loading. The test that changes unloading for the rest of the process runs its steps in a
 * child.
 */
#include "platform/win/errors.h"
#include "platform/win/library.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using NameFn = const char* (*)();
using CountFn = int (*)();

// The test components' folder: the plug-in path of the test's environment, else the one built.
const std::string& pluginFolder()
{
    // Worked out once, at the first call, before a test body has changed the variable. SetUp can
    // therefore put the variable back from this value.
    static const std::string folder = [] {
        const char* p = std::getenv("ULVO_PLUGIN_PATH");
        // An empty variable counts as unset.
        return std::string(p && *p ? p : ULVO_TEST_PLUGIN_DIR);
    }();
    return folder;
}

std::string binFolder()
{
    std::string dir = testenv::binDir();
    return dir.empty() ? ULVO_TEST_BIN_DIR : dir;
}

std::string nameOf(HMODULE m)
{
    // The library answers with the name it was built with, whatever its file is called:
    // OutsideComp.so, a copy, says TestCompA. A missing symbol gives an empty string.
    auto fn = reinterpret_cast<NameFn>(GetProcAddress(m, "TestCompName"));
    return fn ? fn() : "";
}

// A folder outside the trusted ones, holding a copy of a test component under another name.
std::string outsideFolderWith(const std::string& fileName)
{
    fs::path folder = fs::path(testenv::root()) / "outside";
    fs::create_directories(folder);
    // Overwriting lets several tests make the same copy under one root.
    fs::copy_file(fs::path(pluginFolder()) / "TestCompA.so", folder / fileName, fs::copy_options::overwrite_existing);
    return folder.string();
}

class Library : public testing::Test {
protected:
    // The final 1 makes setenv replace a value that an earlier test left behind.
    void SetUp() override { ::setenv("ULVO_PLUGIN_PATH", pluginFolder().c_str(), 1); }
};

} // namespace

TEST_F(Library, ComponentsAreFoundByNameWithoutRegardToCase)
{
    ASSERT_FALSE(pluginFolder().empty());
    // The file is TestCompA.so; a .dll ending, a .so ending or none must all lead to it.
    const char* names[] = {"testcompa", "TESTCOMPA.dll", "TestCompA.so", "TestCompA", "tEsTcOmPa.DLL"};
    std::vector<HMODULE> handles;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        HMODULE m = LoadLibraryA(name);
        ASSERT_NE(m, nullptr) << GetLastError();
        EXPECT_EQ(nameOf(m), "TestCompA");
        // Repeated handles are kept too, since each load adds a reference that needs its own
        // FreeLibrary.
        handles.push_back(m);
    }
    // One library, counted: every load answers the same handle.
    for (HMODULE m : handles)
        EXPECT_EQ(m, handles.front());
    HMODULE direct = win::loadComponent("testcompb");
    ASSERT_NE(direct, nullptr);
    EXPECT_NE(direct, handles.front());
    EXPECT_EQ(nameOf(direct), "TestCompB");
    EXPECT_TRUE(FreeLibrary(direct));
    for (HMODULE m : handles)
        EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(Library, MissingSymbolsAndLibrariesAreReported)
{
    HMODULE a = LoadLibraryA("TestCompA.dll");
    HMODULE b = LoadLibraryA("TestCompB.dll");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Shows that B does have the symbol, so the null from A below means that the lookup stays
    // inside the given module.
    auto only = reinterpret_cast<CountFn>(GetProcAddress(b, "TestCompOnlyInB"));
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only(), 42);

    // Cleared first, so the code read below must have been set by the failing call.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(a, "TestCompOnlyInB"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // Win32 callers may pass a small number in place of a name pointer. The value 1 must be
    // refused without being read as a string address.
    EXPECT_EQ(GetProcAddress(a, reinterpret_cast<LPCSTR>(std::uintptr_t{1})), nullptr); // by ordinal
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    EXPECT_EQ(LoadLibraryA("NoSuchComponent"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryA("kernel32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    FreeLibrary(a);
    FreeLibrary(b);
}

TEST_F(Library, NamesWithPathsAreRefused)
{
    // Covers both separators, a drive, an absolute path, the parent folder and names with nothing
    // before the ending. ERROR_INVALID_NAME, not ERROR_MOD_NOT_FOUND, shows that the name itself
    // was rejected.
    const char* names[] = {"../TestCompA",       "plugins/TestCompA", "plugins\\TestCompA.dll",
                           "C:\\x\\TestCompA.dll", "/tmp/TestCompA.so", "..",
                           "", ".dll"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
    // This file exists in a searched folder, so only the form of the name can cause the refusal.
    std::string absolute = pluginFolder() + "/TestCompA.so";
    EXPECT_EQ(LoadLibraryA(absolute.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(win::loadComponent(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(Library, FilesOutsideTheTrustedFoldersAreNotLoaded)
{
    const std::string outside = outsideFolderWith("OutsideComp.so");
    ASSERT_EQ(::chdir(outside.c_str()), 0); // the working folder is never searched
    EXPECT_EQ(LoadLibraryA("OutsideComp"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    // Relative entries of the plug-in path are ignored; absolute ones are trusted.
    ::setenv("ULVO_PLUGIN_PATH", (pluginFolder() + ":.:outside").c_str(), 1);
    // The working folder holds the copy, so honouring the "." entry would make this load succeed.
    EXPECT_EQ(LoadLibraryA("OutsideComp"), nullptr);
    ::setenv("ULVO_PLUGIN_PATH", ("/no/such/folder::" + outside + "/").c_str(), 1);
    // The missing folder, the empty entry and the trailing slash must not keep the search from
    // reaching the copy. The changed variable takes effect although loads were already tried.
    HMODULE m = LoadLibraryA("outsidecomp.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(nameOf(m), "TestCompA");
    EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(Library, OneFolderIsSearchedAloneWithTheSameNameRules)
{
    const std::string outside = outsideFolderWith("OutsideComp.so");
    // The answer has the spelling on disk, not the caller's: "outsidecomp" gives OutsideComp.so.
    EXPECT_EQ(win::findComponentIn(outside, "outsidecomp"), outside + "/OutsideComp.so");
    EXPECT_EQ(win::findComponentIn(outside, "OutsideComp"), outside + "/OutsideComp.so");
    // Only that folder: a component of the trusted folders is not found there.
    EXPECT_EQ(win::findComponentIn(outside, "TestCompA"), "");
    EXPECT_EQ(win::findComponentIn(pluginFolder(), "OutsideComp"), "");
    // Joined to the folder, "../outside/OutsideComp" would lead back to the existing copy, so the
    // empty answer comes from the name rule.
    for (const char* name : {"../outside/OutsideComp", "x/OutsideComp", "..", ""})
        EXPECT_EQ(win::findComponentIn(outside, name), "") << name;
    EXPECT_EQ(win::findComponentIn(outside, nullptr), "");
}

TEST_F(Library, AFileThatIsNoLibraryIsRefused)
{
    fs::path folder = fs::path(testenv::root()) / "broken";
    fs::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load.
    std::ofstream(folder / "BrokenComp.so") << "not a library";
    ::setenv("ULVO_PLUGIN_PATH", folder.c_str(), 1);
    // The file is found but cannot be loaded, which has its own error code. The message on stderr
    // must name the file.
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadLibraryA("BrokenComp"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("BrokenComp.so"), std::string::npos);
}

TEST_F(Library, HandlesAreCountedAndTheLastFreeUnloads)
{
    HMODULE first = LoadLibraryA("TestCompA");
    HMODULE second = LoadLibraryA("TestCompA");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first, second);
    auto calls = reinterpret_cast<CountFn>(GetProcAddress(first, "TestCompCalls"));
    ASSERT_NE(calls, nullptr);
    // The count lives in the library and marks one loading: 1 and 2 here, then 1 again after the
    // reload below.
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(calls(), 2);
    // This lookup adds no reference: two loads are still undone by two frees.
    EXPECT_EQ(GetModuleHandleA("testcompa.dll"), first);

    EXPECT_TRUE(FreeLibrary(first));
    // One of the two references is left, so the handle still works.
    EXPECT_NE(GetProcAddress(first, "TestCompCalls"), nullptr);
    EXPECT_TRUE(FreeLibrary(first));
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(first, "TestCompCalls"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleA("TestCompA"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    // Loaded afresh: a new handle and the library's state starts again.
    HMODULE again = LoadLibraryA("TestCompA");
    ASSERT_NE(again, nullptr);
    // A different handle keeps holders of the old one from reaching the new loading by accident.
    EXPECT_NE(again, first);
    calls = reinterpret_cast<CountFn>(GetProcAddress(again, "TestCompCalls"));
    EXPECT_EQ(calls(), 1);
    FreeLibrary(again);
}

// Kept loaded once released: still mapped after its last release, and found again as it was left.
// In a child process, since the choice lasts for the process.
TEST(LibraryDeathTest, ReleasedLibrariesStayLoadedOnceAskedTo)
{
    ::setenv("ULVO_PLUGIN_PATH", pluginFolder().c_str(), 1);
    const std::string path = win::findComponent("TestCompA");
    ASSERT_FALSE(path.empty());
    // Each stage leaves with its own exit code, so a failure tells how far the child got. _Exit
    // ends it without running exit handlers or static destructors.
    auto child = [&] {
        win::keepReleasedLibrariesLoaded();
        HMODULE first = LoadLibraryA("TestCompA");
        auto calls = first ? reinterpret_cast<CountFn>(GetProcAddress(first, "TestCompCalls")) : nullptr;
        if (!calls || calls() != 1 || !FreeLibrary(first))
            std::_Exit(2);
        if (GetModuleHandleA("TestCompA") != nullptr)
            std::_Exit(3); // released as far as the handles go
        // RTLD_NOLOAD answers only if the library is already mapped. Success adds a reference,
        // which dlclose gives back.
        void* mapped = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!mapped)
            std::_Exit(4);
        ::dlclose(mapped);
        HMODULE again = LoadLibraryA("TestCompA");
        calls = again ? reinterpret_cast<CountFn>(GetProcAddress(again, "TestCompCalls")) : nullptr;
        // The count goes on from the 1 before the release; a fresh loading would answer 1.
        if (!calls || calls() != 2)
            std::_Exit(5);
        FreeLibrary(again);
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}

TEST_F(Library, ProgramModuleFileNamesAndFolders)
{
    HMODULE program = GetModuleHandleA(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program, GetModuleHandleA(nullptr));
    EXPECT_TRUE(FreeLibrary(program)); // never unloaded
    EXPECT_EQ(program, GetModuleHandleA(nullptr));

    // The kernel's link to the running program gives an expected path that does not depend on the
    // code under test.
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    char buffer[4096];
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), exe.size());
    EXPECT_EQ(std::string(buffer), exe);
    EXPECT_EQ(GetModuleFileNameA(program, buffer, sizeof buffer), exe.size());
    EXPECT_EQ(std::string(buffer), exe);
    EXPECT_EQ(win::moduleFolder(), fs::path(exe).parent_path().string());

    // A short buffer: the path is cut, ends with a zero and the answer is the buffer size.
    char small[5];
    // Five bytes hold four characters and the zero, hence substr(0, 4) below. A full fit answers
    // the length without the zero.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), exe.substr(0, 4));

    HMODULE a = LoadLibraryA("TestCompA");
    ASSERT_NE(a, nullptr);
    GetModuleFileNameA(a, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), fs::canonical(fs::path(pluginFolder()) / "TestCompA.so").string());
    FreeLibrary(a);

    const std::string platform = win::platformFolder();
    EXPECT_TRUE(fs::exists(fs::path(platform) / "Platform.so")) << platform;
    EXPECT_EQ(platform, fs::canonical(binFolder()).string());
}

TEST_F(Library, LoadAndFreeFromManyThreads)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // t + i alternates the two libraries within a thread and between neighbouring
                // threads, so loads and unloads of both can overlap. Six threads of 50 rounds make
                // 300 cycles.
                HMODULE m = LoadLibraryA((t + i) % 2 ? "TestCompA" : "testcompb.dll");
                // The name is asked for while this thread still holds its reference, so another
                // thread's free must not unmap the library under the call.
                if (!m || nameOf(m).empty() || !FreeLibrary(m))
                    ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}
