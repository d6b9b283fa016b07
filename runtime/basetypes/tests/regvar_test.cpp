// The registry navigator on the registry stand-in (each test process has a registry of its own).
#include "platform/mfc/codepage.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/basetypes/regvar.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives CRegVar against keys under HKEY_CURRENT_USER and checks the outcome from two sides:
// through the object's own members and through plain registry calls. The helpers stored, store and
// keyExists are the plain side; they open and close handles of their own and share nothing with
// the object under test. A typical test constructs the object with a root and a main path, selects
// a topic (a subkey), sets m_Default, calls SelectVar and then reads m_Value. That order matters,
// because SelectVar uses the topic open at that moment and the default set before it. Topic names
// differ from test to test, so values left by one do not disturb another.
const char* const kPath = "Software\\Norvane\\Solution\\Project";

// A value as stored, read with the plain registry calls.
struct Stored {
    // A Stored that no call has filled reads as an absent value, not as a successful one.
    LSTATUS rc = ERROR_FILE_NOT_FOUND;
    DWORD type = 0;
    // The raw bytes, with any stored terminator included, which is why expected texts below add a
    // '\0' by hand.
    std::string data;
};

// Reads in two passes: the first query has no buffer and yields only type and size, the second
// fetches the bytes. If the key cannot be opened or the value is absent, data stays empty and rc
// keeps the registry's error, which callers compare with ERROR_FILE_NOT_FOUND.
Stored stored(const std::string& keyPath, const char* name)
{
    Stored s;
    HKEY key = nullptr;
    s.rc = RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key);
    if (s.rc != ERROR_SUCCESS)
        return s;
    DWORD size = 0;
    s.rc = RegQueryValueExA(key, name, nullptr, &s.type, nullptr, &size);
    if (s.rc == ERROR_SUCCESS) {
        s.data.resize(size);
        s.rc = RegQueryValueExA(key, name, nullptr, &s.type, reinterpret_cast<BYTE*>(s.data.data()), &size);
        // The second query sets size to the bytes it really delivered, so the string is fitted to
        // that count.
        s.data.resize(size);
    }
    RegCloseKey(key);
    return s;
}

// Writes the bytes exactly as given and adds no terminator, so a test can also store a text
// without one. ASSERT_EQ requires a void function, and when it fails it leaves this helper only;
// the calling test goes on.
void store(const std::string& keyPath, const char* name, DWORD type, const std::string& data)
{
    HKEY key = nullptr;
    // RegCreateKeyExA opens an existing key or creates it with its missing parents, so a nested
    // path such as E\Kb can be stored in one call.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Opens without creating, so asking for a key does not bring it into being.
bool keyExists(const std::string& keyPath)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A topic is a direct subkey of the main path; "Outer\\Inner" passed as the topic reaches one
// level deeper.
std::string topicPath(const char* topic) { return std::string(kPath) + "\\" + topic; }

// The four bytes of v in memory order: 30 becomes 1E 00 00 00. The explicit length keeps the zero
// bytes, at which a plain C string would end.
std::string dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

} // namespace

// Selecting a value that does not exist writes m_Default to the registry and also hands it back in
// m_Value.
TEST(RegVar, MissingValueIsCreatedWithTheDefault)
{
    CRegVar reg(HKEY_CURRENT_USER, kPath);
    // The constructor that takes a path opens the main key at once, before a topic is chosen.
    EXPECT_TRUE(keyExists(kPath));
    ASSERT_TRUE(reg.SelectTopic("CLSID_Device"));
    reg.m_Default = 30u;
    EXPECT_TRUE(reg.SelectVar("Delay"));
    EXPECT_EQ(static_cast<unsigned int>(reg.m_Value), 30u);
    EXPECT_EQ(reg.m_Value.m_Type, REG_DWORD);
    // Compares the objects whole, so type, size and even the part of the buffer beyond the value
    // must agree.
    EXPECT_EQ(std::memcmp(&reg.m_Value, &reg.m_Default, sizeof reg.m_Value), 0);

    Stored s = stored(topicPath("CLSID_Device"), "Delay");
    EXPECT_EQ(s.rc, ERROR_SUCCESS);
    EXPECT_EQ(s.type, REG_DWORD);
    EXPECT_EQ(s.data, dword(30));

    // Next time the stored value wins over another default.
    CRegVar again(HKEY_CURRENT_USER, kPath);
    again.SelectTopic("CLSID_Device");
    again.m_Default = 99u;
    again.SelectVar("Delay");
    // The first object stored 30, so the new default of 99 is neither returned nor written.
    EXPECT_EQ(static_cast<unsigned int>(again.m_Value), 30u);
}

// One object writes four kinds of value as defaults and a second one reads them back, so the
// results must have passed through the registry.
TEST(RegVar, ValuesRoundTripWithTheirTypes)
{
    // In code page 1251 each of the 13 characters takes one byte, so size() is also the character
    // count.
    const std::string russian = cp1251::fromUtf8("Значение ёлки");
    // The length of 6 is explicit because the data begins with a zero byte and has another inside.
    const std::string blob("\0\x01\xff\0zz", 6);
    {
        CRegVar reg(HKEY_CURRENT_USER, kPath);
        reg.SelectTopic("Types");
        reg.m_Default = 0x01020304u;
        reg.SelectVar("Number");
        reg.m_Default = russian.c_str();
        reg.SelectVar("Text");
        // Assign takes a pointer and a length and gives a REG_BINARY value, while a char pointer
        // is taken as text up to its terminator.
        reg.m_Default.Assign(blob.data(), static_cast<DWORD>(blob.size()));
        reg.SelectVar("Blob");
        reg.m_Default = -7;
        reg.SelectVar("Negative");
    }
    // Texts are stored in the registry's usual form, with their terminator.
    Stored text = stored(topicPath("Types"), "Text");
    EXPECT_EQ(text.type, REG_SZ);
    EXPECT_EQ(text.data, russian + std::string(1, '\0'));
    EXPECT_EQ(stored(topicPath("Types"), "Blob").data, blob);

    CRegVar reg(HKEY_CURRENT_USER, kPath);
    reg.SelectTopic("Types");
    // This default stays set for all the reads below. A value that was missing would come back as
    // the number 1, which none of the checks accept.
    reg.m_Default = 1u;
    reg.SelectVar("Number");
    EXPECT_EQ(reg.m_Value.m_Type, REG_DWORD);
    EXPECT_EQ(reg.m_Value.m_Size, 4u);
    EXPECT_EQ(static_cast<unsigned int>(reg.m_Value), 0x01020304u);
    reg.SelectVar("Text");
    EXPECT_EQ(reg.m_Value.m_Type, REG_SZ);
    // m_Size leaves the terminator out: 14 bytes are stored for this text, but 13 are reported.
    EXPECT_EQ(reg.m_Value.m_Size, russian.size());
    EXPECT_EQ(std::string(static_cast<char*>(reg.m_Value)), russian);
    reg.SelectVar("Blob");
    EXPECT_EQ(reg.m_Value.m_Type, REG_BINARY);
    EXPECT_EQ(std::string(reg.m_Value.m_Data, reg.m_Value.m_Size), blob);
    reg.SelectVar("Negative");
    EXPECT_EQ(static_cast<int>(reg.m_Value), -7);

    // Save writes what m_Value holds.
    reg.m_Value = 77u;
    EXPECT_TRUE(reg.Save());
    EXPECT_EQ(stored(topicPath("Types"), "Negative").data, dword(77));
}

// The type of m_Default does not convert a value that is already there: the text is read as text,
// and its type in the registry stays REG_SZ.
TEST(RegVar, ExistingValueOfAnotherTypeIsReadAsItIs)
{
    store(topicPath("T"), "Mode", REG_SZ, std::string("abc\0", 4));
    CRegVar reg(HKEY_CURRENT_USER, kPath);
    reg.SelectTopic("T");
    reg.m_Default = 5u;
    reg.SelectVar("Mode");
    EXPECT_EQ(reg.m_Value.m_Type, REG_SZ);
    EXPECT_EQ(reg.m_Value.m_Size, 3u); // the stored terminator is not counted
    EXPECT_STREQ(reg.m_Value.m_Data, "abc");
    EXPECT_EQ(stored(topicPath("T"), "Mode").type, REG_SZ);
}

// The limits are 256 bytes for binary data and 255 characters for text, which leaves one byte for
// the terminator. Cutting happens in m_Value on reading, while the longer value in the registry
// keeps its full length.
TEST(RegVar, LongValuesAreCutAndNeverOverwritten)
{
    // The longest text that survives uncut: 255 characters and the terminator make 256 bytes.
    const std::string text255(255, 'a');
    const std::string text300(300, 'b');
    const std::string bytes1000(1000, '\x5a');
    store(topicPath("Long"), "Text300", REG_SZ, text300 + std::string(1, '\0'));
    store(topicPath("Long"), "Bytes1000", REG_BINARY, bytes1000);

    CRegVar reg(HKEY_CURRENT_USER, kPath);
    reg.SelectTopic("Long");
    reg.m_Default = text255.c_str();
    reg.SelectVar("Text255");
    EXPECT_EQ(reg.m_Value.m_Size, 255u);
    EXPECT_EQ(stored(topicPath("Long"), "Text255").data, text255 + std::string(1, '\0'));

    reg.m_Default = 1u;
    reg.SelectVar("Text300");
    EXPECT_EQ(reg.m_Value.m_Type, REG_SZ);
    EXPECT_EQ(reg.m_Value.m_Size, 255u);
    // Built from the pointer alone, so this also needs a terminator right after the 255th
    // character.
    EXPECT_EQ(std::string(reg.m_Value.m_Data), text300.substr(0, 255));
    reg.SelectVar("Bytes1000");
    EXPECT_EQ(reg.m_Value.m_Type, REG_BINARY);
    EXPECT_EQ(reg.m_Value.m_Size, 256u);
    // All 256 bytes are data here, so the length is passed and no terminator is relied on.
    EXPECT_EQ(std::string(reg.m_Value.m_Data, 256), bytes1000.substr(0, 256));
    // The values the user set stay as they are.
    EXPECT_EQ(stored(topicPath("Long"), "Text300").data.size(), 301u);
    EXPECT_EQ(stored(topicPath("Long"), "Bytes1000").data, bytes1000);

    // A long default is cut when it is written.
    reg.m_Default = text300.c_str();
    reg.SelectVar("NewText");
    // 300 characters were offered and 255 are written, followed by a terminator.
    EXPECT_EQ(stored(topicPath("Long"), "NewText").data, std::string(255, 'b') + std::string(1, '\0'));
}

// Walks through the life of a topic: opening, deleting the open one, closing, deleting by name,
// and the fallback to the main key.
TEST(RegVar, TopicsOpenCloseAndDelete)
{
    CRegVar reg(HKEY_CURRENT_USER, kPath);
    EXPECT_TRUE(reg.m_IsMain);
    // With no topic open there is nothing to close, and the call answers FALSE.
    EXPECT_FALSE(reg.CloseTopic());
    ASSERT_TRUE(reg.SelectTopic("A"));
    EXPECT_TRUE(reg.m_IsTopic);
    EXPECT_STREQ(reg.m_Topic, "A");
    EXPECT_TRUE(keyExists(topicPath("A")));
    // Without a name, DeleteTopic removes the open topic's key and leaves no topic open, so the
    // same call a few lines below fails.
    EXPECT_TRUE(reg.DeleteTopic());
    EXPECT_FALSE(keyExists(topicPath("A")));
    EXPECT_FALSE(reg.m_IsTopic);
    EXPECT_FALSE(reg.DeleteTopic());

    reg.SelectTopic("B");
    EXPECT_TRUE(reg.CloseTopic());
    // Closing moves the name from m_Topic to m_LastTopic; the key itself stays, as the deletion of
    // "b" shows.
    EXPECT_STREQ(reg.m_LastTopic, "B");
    EXPECT_TRUE(reg.m_Topic.IsEmpty());
    // An empty name is refused and does not stand for the main key or the last topic.
    EXPECT_FALSE(reg.DeleteTopic(""));
    EXPECT_FALSE(reg.DeleteTopic("Missing"));
    EXPECT_TRUE(reg.DeleteTopic(CString("b"))); // names ignore case
    EXPECT_FALSE(keyExists(topicPath("B")));

    // Values go to the topic while one is open, else to the main key.
    reg.m_Default = 1u;
    reg.SelectVar("OnMain");
    EXPECT_EQ(stored(kPath, "OnMain").rc, ERROR_SUCCESS);
    reg.SelectTopic("C");
    reg.SelectVar("OnTopic");
    EXPECT_EQ(stored(topicPath("C"), "OnTopic").rc, ERROR_SUCCESS);
    EXPECT_EQ(stored(kPath, "OnTopic").rc, ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(reg.CloseMain());
    EXPECT_FALSE(reg.m_IsMain);
    EXPECT_TRUE(reg.m_VarName.IsEmpty());
}

// With TRUE the topic becomes the new main key, so each further call goes one level down: first
// Outer, then Outer\Inner.
TEST(RegVar, EnterTopicDescendsAndReturns)
{
    CRegVar reg(HKEY_CURRENT_USER, kPath);
    ASSERT_TRUE(reg.EnterTopic("Outer", TRUE));
    // After descending, the entered key serves as the main key and no topic counts as open.
    // m_MainPath still holds the path given at opening, which is what allows the return further
    // down.
    EXPECT_FALSE(reg.m_IsTopic);
    EXPECT_STREQ(reg.m_MainPath, kPath);
    reg.m_Default = 3u;
    reg.SelectVar("Below");
    EXPECT_EQ(stored(topicPath("Outer"), "Below").rc, ERROR_SUCCESS);
    ASSERT_TRUE(reg.EnterTopic("Inner", TRUE));
    reg.SelectVar("Deeper");
    EXPECT_EQ(stored(topicPath("Outer\\Inner"), "Deeper").rc, ERROR_SUCCESS);

    // Without descending, the topic is selected below the main path given at opening.
    ASSERT_TRUE(reg.EnterTopic(CString("Side"), FALSE));
    EXPECT_TRUE(reg.m_IsTopic);
    reg.m_Default = 4u;
    reg.SelectVar("Here");
    EXPECT_EQ(stored(topicPath("Side"), "Here").rc, ERROR_SUCCESS);
    // Had the topic been taken below the key entered last, this key would exist.
    EXPECT_FALSE(keyExists(topicPath("Outer\\Inner\\Side")));
}

// The entries are stored out of order and in mixed case, so the expected lists show that
// enumeration sorts by name and ignores case: ka before Kb, first before Second.
TEST(RegVar, EnumeratesKeysAndValues)
{
    store(topicPath("E\\Kb"), "x", REG_DWORD, dword(1));
    store(topicPath("E\\ka"), "x", REG_DWORD, dword(1));
    store(topicPath("E"), "Second", REG_SZ, std::string("two\0", 4));
    store(topicPath("E"), "first", REG_DWORD, dword(1));
    store(topicPath("E"), "Third", REG_BINARY, std::string(600, 'q'));

    // The parent key is opened as the main key with no topic, so the counts and enumerations below
    // refer to the main key.
    CRegVar reg(HKEY_CURRENT_USER, topicPath("E").c_str());
    // One call fills both counts, which is why m_CountVal can be checked without another load.
    EXPECT_EQ(reg.LoadCountSubKey(), 2u);
    EXPECT_EQ(reg.m_CountVal, 3u);
    std::vector<std::string> keys;
    CString name;
    // GoKey returns FALSE for an index past the last subkey, here 2, and that ends the loop.
    for (DWORD i = 0; reg.GoKey(i, &name); ++i)
        keys.push_back(name.toStdString());
    EXPECT_EQ(keys, (std::vector<std::string>{"ka", "Kb"}));
    // The name is optional; a null pointer only asks whether the index exists.
    EXPECT_TRUE(reg.GoKey(0, nullptr));

    std::vector<std::string> values;
    // GoVar also makes the value current: it sets m_VarName and loads m_Value, as the checks after
    // the loop use.
    for (DWORD i = 0; reg.GoVar(i, &name); ++i) {
        values.push_back(name.toStdString());
        EXPECT_STREQ(reg.m_VarName, name);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"first", "Second", "Third"}));
    ASSERT_TRUE(reg.GoVar(1, nullptr));
    EXPECT_EQ(reg.m_Value.m_Type, REG_SZ);
    EXPECT_EQ(reg.m_Value.m_Size, 3u);
    // A value longer than the buffer is enumerated too, cut.
    ASSERT_TRUE(reg.GoVar(2, nullptr));
    EXPECT_EQ(reg.m_Value.m_Size, 256u);
    EXPECT_EQ(reg.m_VarName, "Third");

    // LoadCountVal counts the values of the open topic, so it gives 0 here although the main key
    // holds three.
    EXPECT_EQ(reg.LoadCountVal(), 0u); // no topic open
    reg.SelectTopic("ka");
    EXPECT_EQ(reg.LoadCountVal(), 1u);
}

TEST(RegVar, BinaryValuesAndFieldTables)
{
    CRegVar reg(HKEY_CURRENT_USER, kPath);
    reg.SelectTopic("Bin");
    const unsigned char data[5] = {1, 0, 2, 0, 3};
    EXPECT_TRUE(reg.WriteBinary("Raw", data, sizeof data));
    unsigned char back[8] = {};
    // The size goes both ways: the capacity of 8 goes in, the stored length of 5 comes out.
    DWORD size = sizeof back;
    EXPECT_TRUE(reg.ReadBinary("Raw", back, size));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(back, data, 5), 0);
    // Room for 2 bytes is too little for the stored 5, so the read fails and delivers no cut
    // value.
    DWORD small = 2;
    EXPECT_FALSE(reg.ReadBinary("Raw", back, small));
    DWORD any = sizeof back;
    EXPECT_FALSE(reg.ReadBinary("Missing", back, any));

    struct Settings {
        DWORD number;
        char text[16];
        unsigned char blob[4];
    } settings{42, "default text", {9, 8, 7, 6}};
    // Each row ties a registry value to a field by name, registry type, offset in the structure
    // and field size. Reordering or resizing the fields is harmless as long as the rows use
    // offsetof and sizeof.
    const CNameRegVar table[] = {
        {"Number", REG_DWORD, offsetof(Settings, number), sizeof(DWORD)},
        {"Text", REG_SZ, offsetof(Settings, text), sizeof settings.text},
        {"Blob", REG_BINARY, offsetof(Settings, blob), sizeof settings.blob},
    };
    // The first load writes the structure's content as the defaults.
    EXPECT_TRUE(reg.LoadVars(&settings, table, 3));
    EXPECT_EQ(stored(topicPath("Bin"), "Number").data, dword(42));
    // The text ends at its terminator: 12 characters and one zero are written, not the whole field
    // of 16 bytes.
    EXPECT_EQ(stored(topicPath("Bin"), "Text").data, std::string("default text\0", 13));
    EXPECT_EQ(stored(topicPath("Bin"), "Blob").data, std::string("\x09\x08\x07\x06", 4));

    // Values changed in the registry come back; a shorter text stays terminated in its field.
    store(topicPath("Bin"), "Number", REG_DWORD, dword(7));
    // Only three bytes are stored, without a terminator, so LoadVars has to supply one in the
    // field.
    store(topicPath("Bin"), "Text", REG_SZ, "abc");
    // Six bytes for a field of four: the first four are taken and the rest is dropped.
    store(topicPath("Bin"), "Blob", REG_BINARY, std::string("\x01\x02\x03\x04\x05\x06", 6));
    EXPECT_TRUE(reg.LoadVars(&settings, table, 3));
    EXPECT_EQ(settings.number, 7u);
    EXPECT_STREQ(settings.text, "abc");
    EXPECT_EQ(std::memcmp(settings.blob, "\x01\x02\x03\x04", 4), 0);

    // A text as long as its field is cut to stay terminated.
    store(topicPath("Bin"), "Text", REG_SZ, std::string(20, 'L'));
    reg.LoadVars(&settings, table, 3);
    EXPECT_EQ(std::string(settings.text), std::string(15, 'L'));

    settings.number = 100;
    std::strcpy(settings.text, "saved");
    // SaveVars replaces values that already exist, while LoadVars writes just those that are
    // missing.
    EXPECT_TRUE(reg.SaveVars(&settings, table, 3));
    EXPECT_EQ(stored(topicPath("Bin"), "Number").data, dword(100));
    EXPECT_EQ(stored(topicPath("Bin"), "Text").data, std::string("saved\0", 6));
    // No rows is a success with nothing to do, and so is a null structure on loading.
    EXPECT_TRUE(reg.SaveVars(&settings, table, 0));
    EXPECT_TRUE(reg.LoadVars(nullptr, table, 3));
}

TEST(RegVar, DefaultsAndAKeyThatCannotBeOpened)
{
    EXPECT_STREQ(CRegVar::GetStartTopicDef(), "SoftWare\\Unknown");
    EXPECT_STREQ(CRegVar::SectionCustomize(), "Customize");
    EXPECT_EQ(CRegVar::m_StartKeyDef, HKEY_CURRENT_USER);
    {
        // The default constructor just notes the root and the path. No key is opened or created
        // until one of the open calls.
        CRegVar plain;
        EXPECT_EQ(plain.m_hRoot, HKEY_CURRENT_USER);
        EXPECT_STREQ(plain.m_MainPath, "SoftWare\\Unknown");
        EXPECT_FALSE(plain.m_IsMain);
        EXPECT_EQ(plain.m_hMain, nullptr);
        EXPECT_FALSE(keyExists("SoftWare\\Unknown"));
        EXPECT_TRUE(plain.OpenMainDefault());
        EXPECT_TRUE(keyExists("Software\\ulvo"));
        plain.m_Default = 1u;
        plain.SelectVar("V");
        EXPECT_EQ(stored("SOFTWARE\\ULVO", "V").rc, ERROR_SUCCESS);
    }

    // A root that does not exist: nothing opens, reads give the default, writes fail.
    const HKEY bogus = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7FFFFF01u));
    CRegVar reg(bogus, "Any\\Path");
    // m_IsMain is set although no key was opened; the null m_hMain shows the failure.
    EXPECT_TRUE(reg.m_IsMain);
    EXPECT_EQ(reg.m_hMain, nullptr);
    EXPECT_FALSE(reg.SelectTopic("T"));
    reg.m_Default = 12u;
    // SelectVar answers TRUE and supplies the default even with no key to store it in, so its
    // result does not prove that a value was written. Save does report the failure.
    EXPECT_TRUE(reg.SelectVar("X"));
    EXPECT_EQ(static_cast<unsigned int>(reg.m_Value), 12u);
    EXPECT_FALSE(reg.Save());
    CString name;
    EXPECT_FALSE(reg.GoKey(0, &name));
    EXPECT_FALSE(reg.GoVar(0, &name));
    EXPECT_EQ(reg.LoadCountSubKey(), 0u);
    EXPECT_TRUE(reg.OpenMain());
}

TEST(RegVar, CopiesShareTheOpenKeys)
{
    CRegVar reg(HKEY_CURRENT_USER, kPath);
    reg.SelectTopic("Shared");
    reg.m_Default = 8u;
    reg.SelectVar("Value");
    {
        // The copy takes over the handle values and does not open the keys again. The two flags
        // decide whether an object closes its keys, so they are cleared in the copy before it goes
        // out of scope.
        CRegVar copy(reg);
        EXPECT_EQ(copy.m_hTopic, reg.m_hTopic);
        // A default other than the stored 8 shows that the copy really read the value through the
        // shared handle.
        copy.m_Default = 0u;
        copy.SelectVar("Value");
        EXPECT_EQ(static_cast<unsigned int>(copy.m_Value), 8u);
        // The copy is dropped without closing the keys its source still uses.
        copy.m_IsTopic = FALSE;
        copy.m_IsMain = FALSE;
    }
    reg.SelectVar("Value");
    EXPECT_EQ(static_cast<unsigned int>(reg.m_Value), 8u);
}
