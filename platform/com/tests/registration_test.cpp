/*
 * Tests registration against the registry itself: the keys a module writes and removes, lookup by
 * ProgID, and a real server library created through its registered path. Small helpers read, write
 * and list default values under HKEY_CLASSES_ROOT, so the tests look at the keys directly rather
 * than through the code under test. The hooks of the two classes append to one shared list, which
 * shows whether they ran and in which order. The last test needs ComTestServer.so beside the
 * platform library and goes through its exported entry points.
 */
#include "platform/com/com.h"
#include "platform/com/tests/testserver.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr CLSID CLSID_Alpha = com::guid("8A4F3C20-0000-4000-8000-0000000000A1");
constexpr CLSID CLSID_Beta = com::guid("8A4F3C20-0000-4000-8000-0000000000B2");

// Class name and the flag its hook received, in order of the calls.
std::vector<std::pair<std::string, bool>> g_hooks;

class Alpha final : public com::ComObject<IUnknown> {};

// Alpha has both ProgIDs and Beta has none, so the two entries cover the full and the smallest set
// of keys. Beta reuses the creator of Alpha because these tests create no object of it.
const com::ClassEntry kClasses[] = {
    {CLSID_Alpha, &com::createInstance<Alpha>, "Alpha component", "Ulvo.Alpha.1", "Ulvo.Alpha",
     [](bool registered) { g_hooks.emplace_back("alpha", registered); }},
    {CLSID_Beta, &com::createInstance<Alpha>, "Beta component", nullptr, nullptr,
     [](bool registered) { g_hooks.emplace_back("beta", registered); }},
};

const std::string kAlphaKey = "CLSID\\" + com::guidToString(CLSID_Alpha);
const std::string kBetaKey = "CLSID\\" + com::guidToString(CLSID_Beta);

std::optional<std::string> readDefault(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char buffer[1024] = {};
    // One byte less than the zeroed buffer, so the text ends in a zero even if the stored value
    // has no terminator.
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // A missing value and one of another type both read as nothing, just like a missing key.
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    return std::string(buffer);
}

bool writeDefault(const std::string& path, const std::string& value)
{
    HKEY key = nullptr;
    // Opens the key or creates it, so a test can both change a value and add a new key.
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LSTATUS status = RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool exists(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Every key below a path with its default value.
void snapshot(const std::string& path, std::map<std::string, std::string>& out)
{
    // The marker keeps a key without a default value apart from one whose default is empty text.
    out[path] = readDefault(path).value_or("<none>");
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // Set again on every turn, because RegEnumKeyExA replaces it with the length of the name
        // it found.
        DWORD size = sizeof name;
        // Running out of subkeys is reported as an error code too, so this is the normal way out
        // of the loop.
        if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        snapshot(path + "\\" + name, out);
    }
    RegCloseKey(key);
}

class Registration : public ::testing::Test {
protected:
    void SetUp() override { g_hooks.clear(); }
    com::ServerModule module{kClasses};
};

} // namespace

TEST_F(Registration, WritesTheKeysOfEveryClass)
{
    // "/opt/улво/Alpha.so": the registry keeps the path as Windows-1251 text.
    ASSERT_EQ(module.registerServer("/opt/\xD1\x83\xD0\xBB\xD0\xB2\xD0\xBE/Alpha.so"), S_OK);
    const std::string clsid = com::guidToString(CLSID_Alpha);
    EXPECT_EQ(readDefault(kAlphaKey), "Alpha component");
    // The four Cyrillic letters take eight bytes in the UTF-8 argument and four here: D1 83
    // becomes F3, D0 BB becomes EB, D0 B2 becomes E2 and D0 BE becomes EE.
    EXPECT_EQ(readDefault(kAlphaKey + "\\InprocServer32"), "/opt/\xF3\xEB\xE2\xEE/Alpha.so");
    EXPECT_EQ(readDefault(kAlphaKey + "\\ProgID"), "Ulvo.Alpha.1");
    EXPECT_EQ(readDefault(kAlphaKey + "\\VersionIndependentProgID"), "Ulvo.Alpha");
    EXPECT_EQ(readDefault("Ulvo.Alpha"), "Alpha component");
    EXPECT_EQ(readDefault("Ulvo.Alpha\\CLSID"), clsid);
    EXPECT_EQ(readDefault("Ulvo.Alpha\\CurVer"), "Ulvo.Alpha.1");
    EXPECT_EQ(readDefault("Ulvo.Alpha.1"), "Alpha component");
    EXPECT_EQ(readDefault("Ulvo.Alpha.1\\CLSID"), clsid);

    EXPECT_EQ(readDefault(kBetaKey), "Beta component");
    EXPECT_TRUE(exists(kBetaKey + "\\InprocServer32"));
    // The null ProgIDs of Beta must leave no key behind, not even an empty one.
    EXPECT_FALSE(exists(kBetaKey + "\\ProgID"));
    EXPECT_FALSE(exists(kBetaKey + "\\VersionIndependentProgID"));

    // One call for each class, in table order, with true for registered.
    EXPECT_EQ(g_hooks, (std::vector<std::pair<std::string, bool>>{{"alpha", true}, {"beta", true}}));
}

TEST_F(Registration, RegisteringTwiceLeavesTheSameKeysAndValues)
{
    ASSERT_EQ(module.registerServer("/opt/ulvo/Alpha.so"), S_OK);
    std::map<std::string, std::string> first, second;
    for (const std::string& root : {kAlphaKey, kBetaKey, std::string("Ulvo.Alpha"), std::string("Ulvo.Alpha.1")})
        snapshot(root, first);
    ASSERT_EQ(module.registerServer("/opt/ulvo/Alpha.so"), S_OK);
    for (const std::string& root : {kAlphaKey, kBetaKey, std::string("Ulvo.Alpha"), std::string("Ulvo.Alpha.1")})
        snapshot(root, second);
    EXPECT_EQ(first, second);
    // Alpha has its class key and three subkeys, Beta its class key and one, Ulvo.Alpha itself and
    // two, Ulvo.Alpha.1 itself and one: 4 + 2 + 3 + 2 = 11. The number also guards against two
    // equal but incomplete snapshots.
    EXPECT_EQ(first.size(), 11u);
}

TEST_F(Registration, UnregisteringRemovesTheClassesButKeepsOneAProgramServes)
{
    ASSERT_EQ(module.registerServer("/opt/ulvo/Alpha.so"), S_OK);
    // This key marks Alpha as served by a program too; Beta gets none and so goes completely.
    ASSERT_TRUE(writeDefault(kAlphaKey + "\\LocalServer32", "/opt/ulvo/alpha-server"));
    // Drops the entries of the registration, leaving only those of the removal to compare.
    g_hooks.clear();
    ASSERT_EQ(module.unregisterServer(), S_OK);
    EXPECT_EQ(g_hooks, (std::vector<std::pair<std::string, bool>>{{"alpha", false}, {"beta", false}}));

    EXPECT_FALSE(exists(kAlphaKey + "\\InprocServer32"));
    EXPECT_TRUE(exists(kAlphaKey + "\\LocalServer32"));
    // The program still needs to be found by name, so the ProgID keys stay along with the class
    // key.
    EXPECT_EQ(readDefault("Ulvo.Alpha.1\\CLSID"), com::guidToString(CLSID_Alpha));
    EXPECT_FALSE(exists(kBetaKey));
    // Unregistering what is not registered is no failure.
    EXPECT_EQ(module.unregisterServer(), S_OK);
}

TEST_F(Registration, AProgIdThatNamesAnotherClassIsLeftAlone)
{
    ASSERT_EQ(module.registerServer("/opt/ulvo/Alpha.so"), S_OK);
    // Points the versioned name at Beta, as if another component had taken it over. Removing Alpha
    // must then delete its own class key and Ulvo.Alpha, which still names it, but not this one.
    ASSERT_TRUE(writeDefault("Ulvo.Alpha.1\\CLSID", com::guidToString(CLSID_Beta)));
    ASSERT_EQ(module.unregisterServer(), S_OK);
    EXPECT_FALSE(exists(kAlphaKey));
    EXPECT_FALSE(exists("Ulvo.Alpha"));
    EXPECT_TRUE(exists("Ulvo.Alpha.1"));
}

TEST_F(Registration, ClassIdsAreFoundByProgId)
{
    ASSERT_EQ(module.registerServer("/opt/ulvo/Alpha.so"), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Ulvo.Alpha.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Alpha);
    // Cleared so that the next lookup cannot pass on the result of the previous one.
    clsid = {};
    // Registry key names are compared without regard to case, so the lower-case spelling finds the
    // same class.
    EXPECT_EQ(CLSIDFromProgID(u"ulvo.alpha", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Alpha);
    EXPECT_EQ(CLSIDFromProgID(u"Ulvo.Gamma", &clsid), REGDB_E_CLASSNOTREG);
    // It held the id of Alpha before the call, so null here shows that a failed lookup clears the
    // output.
    EXPECT_EQ(clsid, CLSID_NULL);
    // A backslash separates registry keys, so such text is refused as a ProgID and not reported as
    // an unknown class.
    EXPECT_EQ(CLSIDFromProgID(u"CLSID\\x", &clsid), CO_E_CLASSSTRING);
    // Here the ProgID does exist but its CLSID text cannot be parsed, which is told apart from a
    // missing class.
    ASSERT_TRUE(writeDefault("Ulvo.Broken\\CLSID", "{not a guid}"));
    EXPECT_EQ(CLSIDFromProgID(u"Ulvo.Broken", &clsid), CO_E_CLASSSTRING);
}

TEST(InprocServer, CreatedThroughTheRegistryFromTheProgramsFolder)
{
    // Built beside Platform.so, in the programs' folder.
    const std::string platform = com::libraryPathOf(reinterpret_cast<const void*>(&CoCreateInstance));
    const std::string path = std::filesystem::path(platform).parent_path() / "ComTestServer.so";
    // The handle stays open through the test, so the entry points fetched below remain valid
    // whatever the runtime does with its own.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
    auto unregisterServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllUnregisterServer"));
    auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(library, "DllCanUnloadNow"));
    ASSERT_TRUE(registerServer && unregisterServer && canUnloadNow);
    // The library finds its own path from the address of this entry point, so no path is passed
    // in.
    ASSERT_EQ(registerServer(), S_OK);
    const auto registered = readDefault("CLSID\\" + com::guidToString(CLSID_TestCounter) + "\\InprocServer32");
    ASSERT_TRUE(registered);
    EXPECT_NE(registered->find("/ComTestServer.so"), std::string::npos) << *registered;

    // Without this the creations below would answer CO_E_NOTINITIALIZED before looking at the
    // registry.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
        // Lives in its own block so that it is released before the second canUnloadNow, which
        // expects no object left.
        CComPtr<comtest::ICounter> counter;
        ASSERT_EQ(counter.CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        EXPECT_EQ(counter->Next(), 1);
        EXPECT_EQ(counter->Next(), 2);
        // Asked through the handle opened by the test, yet it sees the object made by the runtime:
        // both use one loaded copy of the library.
        EXPECT_EQ(canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(canUnloadNow(), S_OK);

    // Only the file name counts: the library is looked up by the component rules.
    const std::string key = "CLSID\\" + com::guidToString(CLSID_TestCounter) + "\\InprocServer32";
    // Folder, letter case and extension all differ from the real file, and the server must still
    // be found.
    ASSERT_TRUE(writeDefault(key, "C:\\Program Files\\Ulvo\\COMTESTSERVER.DLL"));
    CComPtr<comtest::ICounter> again;
    EXPECT_EQ(again.CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    // Empties the pointer, which the following calls use again as their output.
    again.Release();
    ASSERT_TRUE(writeDefault(key, "/tmp/elsewhere/Missing.so"));
    EXPECT_EQ(again.CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER), CO_E_DLLNOTFOUND);
    ASSERT_TRUE(writeDefault(key, "/tmp/elsewhere/Platform.so")); // a library that is no server
    EXPECT_EQ(again.CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER), CO_E_ERRORINDLL);
    // Not registered for other contexts.
    EXPECT_EQ(again.CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_LOCAL_SERVER), REGDB_E_CLASSNOTREG);

    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_FALSE(exists("UlvoTest.Counter.1"));
    // The library is still loaded, but the runtime finds the class through its key, and that is
    // gone.
    EXPECT_EQ(again.CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER), REGDB_E_CLASSNOTREG);
    // Balances the one successful CoInitializeEx above.
    CoUninitialize();
}
