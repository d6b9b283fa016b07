// The registry calls: typed values, names without case, enumeration order, deletion, the buffer
// protocol and handles.
#include "platform/win/errors.h"
#include "platform/winreg/tests/regtest.h"
#include "platform/winreg/winreg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using regtest::cp;
using regtest::sz;

namespace {

// The key is named after the running test. SetUp makes it and TearDown removes it with everything
// below it; `key` stays open through the test body, and a test closes the further handles it
// opens.
class Registry : public ::testing::Test {
protected:
    // Each test has a key of its own, so that the tests also pass run in one process.
    void SetUp() override
    {
        // For the first test below this gives Software\UlvoTest\ValuesKeepTheirTypeAndBytes. That
        // test spells the whole path out again, so renaming the test or the middle key means
        // changing it there too.
        path = std::string("Software\\UlvoTest\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        key = regtest::create(HKEY_CURRENT_USER, path);
        // A fatal failure here makes gtest skip the test body, so the tests use `key` without
        // checking it again.
        ASSERT_NE(key, nullptr);
    }
    void TearDown() override
    {
        // The tree is deleted by path and not through the handle: RegDeleteTreeA without a subkey
        // would empty the key but leave it in place.
        RegCloseKey(key);
        RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str());
    }
    std::string path;
    HKEY key = nullptr;
};

} // namespace

// Values are written through one handle and read through another, which shows that they belong to
// the stored key and not to the handle that wrote them.
TEST_F(Registry, ValuesKeepTheirTypeAndBytes)
{
    for (const auto& v : regtest::typedValues("x"))
        ASSERT_EQ(regtest::set(key, v.name, v.type, v.data), ERROR_SUCCESS) << v.name;
    // Through a second handle opened by another spelling of the path.
    HKEY again = nullptr;
    // Differs from the fixture's path in case and ends with a backslash, so it opens the key only
    // if neither matters. The last part has to match the name of this test.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\ulvotest\\VALUESKEEPTHEIRTYPEANDBYTES\\", 0, KEY_READ, &again),
              ERROR_SUCCESS);
    for (const auto& v : regtest::typedValues("x")) {
        // 99 is no registry type, so a read that succeeds without filling in the type fails the
        // comparison below.
        DWORD type = 99;
        std::string data;
        ASSERT_EQ(regtest::get(again, v.name, type, data), ERROR_SUCCESS) << v.name;
        EXPECT_EQ(type, v.type) << v.name;
        EXPECT_EQ(data, v.data) << v.name;
    }
    // Setting again replaces type and data.
    ASSERT_EQ(regtest::setDword(key, "Text", 7), ERROR_SUCCESS);
    DWORD type = 0;
    std::string data;
    ASSERT_EQ(regtest::get(again, "text", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    // A DWORD is kept as four bytes, lowest first, so 7 is 07 00 00 00. The length is passed
    // because a string made from the bare literal would stop at the first zero and hold one byte.
    EXPECT_EQ(data, std::string("\x07\0\0\0", 4));
    // A null name is the default value.
    ASSERT_EQ(regtest::get(again, "", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, sz("default x"));
    EXPECT_EQ(RegQueryValueExA(again, nullptr, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);

    // The first delete matches in another case. The second uses the original spelling and finds
    // nothing, so one value had answered to both spellings.
    EXPECT_EQ(RegDeleteValueA(key, "NUMBER"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "Number"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(key, "Number", nullptr, &type, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, NamesIgnoreCaseAndKeepIt)
{
    struct Case {
        const char* created;
        const char* opened;
    };
    const Case cases[] = {
        {"Alpha\\Beta", "ALPHA\\beta"},
        {"Ключ\\Подраздел", "КЛЮЧ\\подраздел"},
        {"Ёлка", "ёЛКА"},
        {"Їжак Ґанок Ўлад", "їЖАК ґАНОК ўЛАД"},
        {"Mixed_Имя_1", "mIXED_иМЯ_1"},
    };
    // In each round the first spelling has to create the key and the second has to reach the same
    // one.
    for (const Case& c : cases) {
        HKEY created = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyExA(key, cp(c.created).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                                  &disposition),
                  ERROR_SUCCESS);
        EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY)) << c.created;
        ASSERT_EQ(regtest::setDword(created, cp("Значение").c_str(), 5), ERROR_SUCCESS);

        HKEY opened = nullptr;
        // The second spelling goes through the create call as well: if it folded differently, a
        // new key would appear and the disposition would be REG_CREATED_NEW_KEY.
        ASSERT_EQ(RegCreateKeyExA(key, cp(c.opened).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                                  &disposition),
                  ERROR_SUCCESS)
            << c.opened;
        EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY)) << c.opened;
        DWORD type = 0;
        std::string data;
        EXPECT_EQ(regtest::get(opened, cp("зНАЧЕНИЕ"), type, data), ERROR_SUCCESS) << c.opened;
        // Writing through another spelling keeps the first spelling of the value's name.
        ASSERT_EQ(regtest::setDword(opened, cp("ЗНАЧЕНИЕ").c_str(), 6), ERROR_SUCCESS);
        // Read through the first handle, a list of exactly one name shows both that the write
        // through `opened` reached this key and that it did not add a second value.
        EXPECT_EQ(regtest::valueNames(created), std::vector<std::string>{cp("Значение")});
        RegCloseKey(created);
        RegCloseKey(opened);
    }
    // The names are kept as first written.
    HKEY alpha = nullptr;
    ASSERT_EQ(RegOpenKeyExA(key, "alpha", 0, KEY_READ, &alpha), ERROR_SUCCESS);
    // The loop also reached this key as ALPHA\beta through the create call, and that spelling must
    // not replace the stored one.
    EXPECT_EQ(regtest::subKeys(alpha), std::vector<std::string>{"Beta"});
    RegCloseKey(alpha);
    // Latin letters do not fold to Cyrillic ones that look alike.
    HKEY none = nullptr;
    EXPECT_EQ(RegOpenKeyExA(key, cp("аlpha").c_str(), 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
    // RegOpenKeyExA clears the result before it looks for the key, so a failed open leaves null
    // and not an old handle.
    EXPECT_EQ(none, nullptr);
}

TEST_F(Registry, EnumerationIsByNameWithoutCase)
{
    // Created in a scrambled order; enumerated by the upper-case form, as Windows sorts them.
    const std::vector<std::string> created = {"beta", "_under", "Alpha", cp("Яблоко"), "gamma2", cp("ёж"),
                                              "Gamma10", cp("арбуз"), "ALPHA1", "1digit"};
    // The order compares character by character, so Gamma10 comes before gamma2 because 1 is less
    // than 2. The underscore follows the Latin letters because it lies above the upper-case ones;
    // folding to lower case would put it before them. Ё has a lower code than А, so ёж precedes
    // арбуз.
    const std::vector<std::string> expected = {"1digit", "Alpha", "ALPHA1", "beta", "Gamma10", "gamma2",
                                               "_under", cp("ёж"), cp("арбуз"), cp("Яблоко")};
    // Every name is used for a subkey and for a value, so one expected list serves both
    // enumerations.
    for (const std::string& name : created) {
        HKEY sub = regtest::create(key, name);
        ASSERT_NE(sub, nullptr) << name;
        RegCloseKey(sub);
        ASSERT_EQ(regtest::setDword(key, name.c_str(), 1), ERROR_SUCCESS);
    }
    EXPECT_EQ(regtest::subKeys(key), expected);
    EXPECT_EQ(regtest::valueNames(key), expected);
    EXPECT_EQ(regtest::subKeys(key), expected); // and again

    DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxValueNameLen = 0, maxValueLen = 0;
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLen, nullptr, &values,
                               &maxValueNameLen, &maxValueLen, nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, expected.size());
    EXPECT_EQ(values, expected.size());
    // The longest name is Gamma10 with 7 characters, not counting a terminator. Яблоко has to
    // count as 6, one for each letter; at two bytes a letter it would give 12.
    EXPECT_EQ(maxSubKeyLen, 7u);
    EXPECT_EQ(maxValueNameLen, 7u);
    // The values were all written as DWORDs, so the longest data is 4 bytes.
    EXPECT_EQ(maxValueLen, 4u);
    // FILETIME counts steps of 100 nanoseconds, so the high half grows by one about every 7
    // minutes. For a present-day time it cannot be zero, while a time that was never filled in
    // would be.
    EXPECT_GT(written.dwHighDateTime, 0u);

    // Enumeration with data, and the end.
    char name[64];
    // nameSize goes in as the room in the buffer, 64, and comes back as the length of the name, 5
    // for Alpha. It therefore has to be set again before the next call.
    DWORD nameSize = sizeof name, type = 0, value = 0, size = sizeof value;
    ASSERT_EQ(RegEnumValueA(key, 1, name, &nameSize, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "Alpha");
    EXPECT_EQ(nameSize, 5u);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 1u);
    nameSize = sizeof name;
    // Ten values have the indexes 0 to 9, so 10 is the first one past the end.
    EXPECT_EQ(RegEnumValueA(key, 10, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    nameSize = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(key, 10, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // A name buffer one short.
    nameSize = 5;
    // Alpha needs 6 characters with its terminator, and a room of 5 is refused.
    EXPECT_EQ(RegEnumKeyExA(key, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
}

TEST_F(Registry, DeleteKeyAndTree)
{
    // Missing parents are created on the way, so this one call makes Tree, Branch and Leaf.
    HKEY leaf = regtest::create(key, "Tree\\Branch\\Leaf");
    ASSERT_NE(leaf, nullptr);
    ASSERT_EQ(regtest::setDword(leaf, "v", 1), ERROR_SUCCESS);
    RegCloseKey(leaf);
    HKEY tree = regtest::create(key, "Tree");
    ASSERT_EQ(regtest::setDword(tree, "top", 1), ERROR_SUCCESS);
    HKEY other = regtest::create(key, "Tree\\Other");
    RegCloseKey(other);

    // A key with subkeys is not deleted by RegDeleteKey.
    EXPECT_EQ(RegDeleteKeyA(key, "tree"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(key, "Tree\\Missing"), ERROR_FILE_NOT_FOUND);
    // Tree\Other has no subkeys and can go. Tree itself was refused above because it still held
    // Branch and Other.
    EXPECT_EQ(RegDeleteKeyA(key, "TREE\\other"), ERROR_SUCCESS);

    // RegDeleteTree with no subkey empties the key and keeps it.
    EXPECT_EQ(RegDeleteTreeA(tree, nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(regtest::subKeys(tree).empty());
    EXPECT_TRUE(regtest::valueNames(tree).empty());
    // The handle opened before the tree was emptied still works, since the key's own row was kept.
    EXPECT_EQ(regtest::setDword(tree, "still", 1), ERROR_SUCCESS);

    // Emptying Tree removed the first Leaf, so it is made again. This handle is left open on
    // purpose, to outlive the deletion on the next line.
    leaf = regtest::create(key, "Tree\\Branch\\Leaf");
    EXPECT_EQ(RegDeleteTreeA(key, "TREE"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExA(key, "Tree", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(key, "Tree\\Branch\\Leaf", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeA(key, "Tree"), ERROR_FILE_NOT_FOUND);

    // Handles to deleted keys answer so, even after a key of the same name is made again.
    DWORD v = 0, size = sizeof v;
    // The new Leaf was never given a value "v", so the answer also shows that the deleted key is
    // noticed before the value is looked up; otherwise this would be ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegQueryValueExA(leaf, "v", nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size), ERROR_KEY_DELETED);
    EXPECT_EQ(regtest::setDword(tree, "x", 1), ERROR_KEY_DELETED);
    // A handle is tied to the id of its key and not to the path. The new Tree has another id, so
    // `tree` stays dead while `again` works.
    HKEY again = regtest::create(key, "Tree");
    EXPECT_EQ(regtest::setDword(tree, "x", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(regtest::setDword(again, "x", 1), ERROR_SUCCESS);
    // Closing concerns the handle table alone, so it succeeds although the keys are gone.
    EXPECT_EQ(RegCloseKey(leaf), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(tree), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);

    // Roots are never deleted.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, BufferSizeProtocol)
{
    ASSERT_EQ(regtest::set(key, "s", REG_SZ, sz("abc")), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set(key, "bare", REG_SZ, "abc"), ERROR_SUCCESS); // stored without terminator
    ASSERT_EQ(regtest::set(key, "multi", REG_MULTI_SZ, std::string("a\0b", 3)), ERROR_SUCCESS);

    // One read of a value: the room offered, and what the status, the size and the buffer must be
    // afterwards.
    struct Case {
        const char* name;
        bool withBuffer;
        DWORD room;
        LSTATUS status;
        DWORD size;          // *dataSize afterwards
        const char* content; // buffer afterwards (from its start), for successful reads
        std::size_t contentSize;
    };
    const Case cases[] = {
        {"s", false, 0, ERROR_SUCCESS, 4, nullptr, 0},    // null buffer: the size, with the terminator
        {"s", true, 3, ERROR_MORE_DATA, 4, nullptr, 0},   // one short: the size needed
        {"s", true, 0, ERROR_MORE_DATA, 4, nullptr, 0},   // no room at all
        {"s", true, 4, ERROR_SUCCESS, 4, "abc\0", 4},     // exact
        {"s", true, 10, ERROR_SUCCESS, 4, "abc\0", 4},    // larger
        {"bare", true, 3, ERROR_SUCCESS, 3, "abc", 3},    // as stored: no room for a terminator
        {"bare", true, 10, ERROR_SUCCESS, 3, "abc\0", 4}, // a terminator added after the data
        {"multi", true, 10, ERROR_SUCCESS, 3, "a\0b\0\0", 5},
        {"missing", true, 10, ERROR_FILE_NOT_FOUND, 10, nullptr, 0},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // The filling makes it visible which bytes the call wrote: an added terminator replaces an
        // x, and a refused read leaves the first x in place.
        std::memset(buffer, 'x', sizeof buffer);
        DWORD size = c.room, type = 0;
        LSTATUS rc = RegQueryValueExA(key, c.name, nullptr, &type, c.withBuffer ? reinterpret_cast<LPBYTE>(buffer) : nullptr,
                                      &size);
        EXPECT_EQ(rc, c.status) << c.name << " room " << c.room;
        EXPECT_EQ(size, c.size) << c.name << " room " << c.room;
        // The type is reported even when the buffer is missing or too short. For a missing value
        // it is not set, and the size keeps the 10 that was passed in.
        if (c.status != ERROR_FILE_NOT_FOUND) {
            EXPECT_EQ(type, c.name == std::string("multi") ? REG_MULTI_SZ : REG_SZ);
        }
        if (c.content) {
            // Both strings are built with a length because the contents hold zeros. For "multi"
            // the 3 stored bytes are followed by the two zeros that end such a list, which makes
            // 5, while the reported size stays 3.
            EXPECT_EQ(std::string(buffer, c.contentSize), std::string(c.content, c.contentSize)) << c.name;
        }
        if (c.status == ERROR_MORE_DATA) {
            EXPECT_EQ(buffer[0], 'x') << "nothing is written into a short buffer";
        }
    }
    // A buffer without a size is refused; neither buffer nor size only tells the value exists.
    char buffer[8];
    EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, "bad", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);

    // Enumeration follows the same protocol for the data.
    char name[16];
    DWORD nameSize = sizeof name, size = 2, type = 0;
    // In order the names are bare, multi and s, because the refused "bad" was not stored. Index 1
    // is therefore the value with 3 bytes.
    ASSERT_EQ(regtest::valueNames(key)[1], "multi");
    EXPECT_EQ(RegEnumValueA(key, 1, name, &nameSize, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 3u);
    // The call before had room for the name and so replaced nameSize with its length, although the
    // data did not fit.
    nameSize = sizeof name;
    size = 0;
    EXPECT_EQ(RegEnumValueA(key, 1, name, &nameSize, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
}

TEST_F(Registry, HandlesAreCheckedAndClosedOnce)
{
    HKEY sub = regtest::create(key, "Handles");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    // The first close took the handle out of the table, so the same word no longer stands for a
    // key.
    EXPECT_EQ(RegCloseKey(sub), ERROR_INVALID_HANDLE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(sub, "v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(regtest::setDword(sub, "v", 1), ERROR_INVALID_HANDLE);
    HKEY child = nullptr;
    EXPECT_EQ(RegOpenKeyExA(sub, "x", 0, KEY_READ, &child), ERROR_INVALID_HANDLE);
    EXPECT_EQ(child, nullptr);

    // Words that were never given out, and handles of other kinds.
    HANDLE event = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x12345678));
    // The last word lies in the range of the predefined keys without being one of the roots, and
    // so takes a different way through the check than the other two.
    for (HKEY foreign : {HKEY(nullptr), reinterpret_cast<HKEY>(event), reinterpret_cast<HKEY>(std::uintptr_t(0x80000010))})
        EXPECT_EQ(RegQueryValueExA(foreign, "v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);

    // Predefined keys: opening them with no subkey gives them back; closing them is harmless.
    HKEY same = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &same), ERROR_SUCCESS);
    EXPECT_EQ(same, HKEY_CURRENT_USER);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    // An open key opened again with no subkey is a second handle to it.
    HKEY second = nullptr;
    ASSERT_EQ(RegOpenKeyExA(key, "", 0, KEY_READ, &second), ERROR_SUCCESS);
    // The two handles must differ, or closing the second would also close the fixture's key. The
    // write below shows that `key` is still open.
    EXPECT_NE(second, key);
    EXPECT_EQ(RegCloseKey(second), ERROR_SUCCESS);
    EXPECT_EQ(regtest::setDword(key, "alive", 1), ERROR_SUCCESS);
}

TEST_F(Registry, ClassesRootIsMachineSoftwareClasses)
{
    HKEY clsid = regtest::create(HKEY_CLASSES_ROOT, "CLSID\\{0001}");
    ASSERT_NE(clsid, nullptr);
    ASSERT_EQ(regtest::set(clsid, "", REG_SZ, sz("Thing")), ERROR_SUCCESS);
    RegCloseKey(clsid);
    HKEY same = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\clsid\\{0001}", 0, KEY_READ, &same), ERROR_SUCCESS);
    DWORD type = 0;
    std::string data;
    EXPECT_EQ(regtest::get(same, "", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, sz("Thing"));
    RegCloseKey(same);
    // A value set directly on HKEY_CLASSES_ROOT has to land in Software\Classes itself.
    EXPECT_EQ(regtest::set(HKEY_CLASSES_ROOT, "Top", REG_SZ, sz("t")), ERROR_SUCCESS);
    HKEY classes = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes", 0, KEY_READ, &classes), ERROR_SUCCESS);
    // The exact lists require that nothing else has written to Software\Classes in this registry.
    // These entries lie outside the fixture's key, so TearDown does not remove them.
    EXPECT_EQ(regtest::valueNames(classes), std::vector<std::string>{"Top"});
    EXPECT_EQ(regtest::subKeys(classes), std::vector<std::string>{"CLSID"});
    RegCloseKey(classes);
    // The trees of the user and of the machine are apart.
    HKEY user = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\CLSID", 0, KEY_READ, &user), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, ThreadsShareTheRegistry)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread starts.
        // The handle `key` is used by all four threads at once.
        threads.emplace_back([this, t] {
            HKEY own = regtest::create(key, "Thread" + std::to_string(t));
            for (DWORD i = 0; i < 50; ++i) {
                // A failed ASSERT inside the lambda ends this thread's function and not the test,
                // so the test still gets to the joins.
                ASSERT_EQ(regtest::setDword(own, ("v" + std::to_string(i)).c_str(), i), ERROR_SUCCESS);
                // The four threads race to create the same key: one makes it and the others must
                // open it without an error.
                HKEY shared = regtest::create(key, "Shared");
                ASSERT_EQ(regtest::setDword(shared, "last", i), ERROR_SUCCESS);
                RegCloseKey(shared);
            }
            RegCloseKey(own);
        });
    }
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 4; ++t) {
        HKEY own = nullptr;
        ASSERT_EQ(RegOpenKeyExA(key, ("thread" + std::to_string(t)).c_str(), 0, KEY_READ, &own), ERROR_SUCCESS);
        // Fifty different names, v0 to v49, have to be there; a write lost among the threads would
        // lower the count.
        EXPECT_EQ(regtest::valueNames(own).size(), 50u);
        RegCloseKey(own);
    }
}
