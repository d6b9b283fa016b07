// QSettings on the registry: Qt code and the registry calls see the same values.
#include "platform/win/errors.h"
#include "platform/winreg/regsettings.h"
#include "platform/winreg/tests/regtest.h"
#include "platform/winreg/winreg.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRect>

using regtest::cp;
using regtest::sz;

namespace {

// Qt reaches the key by this full path, while the registry calls spell it Software\\UlvoTest under
// HKEY_CURRENT_USER. Both spellings must name the same key, so change them together.
const QString kPath = QStringLiteral("HKEY_CURRENT_USER\\Software\\UlvoTest");

// The status is dropped. A failed open shows only as the null that key starts with, so check the
// result before use and close it with RegCloseKey.
HKEY openKey(const char* path)
{
    HKEY key = nullptr;
    RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key);
    return key;
}

struct Stored {
    DWORD type = 0;
    std::string data;
};
Stored stored(HKEY key, const char* name)
{
    Stored s;
    // 0xFFFF is none of the types written here. The default of 0 would not do as the mark of a
    // failed read, since 0 is REG_NONE, a type a value can really have.
    if (regtest::get(key, name, s.type, s.data) != ERROR_SUCCESS)
        s.type = 0xFFFF;
    return s;
}

// The bytes as they lie in memory, low byte first on a little-endian machine: 42 becomes 2a 00 00
// 00.
std::string dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

} // namespace

TEST(RegistrySettings, QtValuesAreStoredAsRegistryTypes)
{
    // The length has to be given, because the first byte is zero and a plain C string would end
    // there, leaving an empty array.
    const QByteArray bytes("\x00\x01\xfe", 3);
    {
        // The block ends the life of the settings object before the registry calls look, so what
        // they find has been stored and is not merely held by Qt.
        auto s = win::openRegistrySettings(kPath);
        ASSERT_EQ(s->status(), QSettings::NoError);
        s->beginGroup(QStringLiteral("Group"));
        s->setValue(QStringLiteral("Text"), QString::fromUtf8("Привет, мир"));
        s->setValue(QStringLiteral("Number"), 42);
        s->setValue(QStringLiteral("Negative"), -1);
        // Above the largest int, 2147483647, but still within 32 bits, so it is expected as a
        // REG_DWORD like the small numbers.
        s->setValue(QStringLiteral("Unsigned"), 4000000000u);
        // Bit 40 does not fit in 32 bits, which forces the eight-byte type.
        s->setValue(QStringLiteral("Huge"), qlonglong(1) << 40);
        s->setValue(QStringLiteral("Flag"), true);
        s->setValue(QStringLiteral("Bytes"), bytes);
        s->setValue(QStringLiteral("List"), QStringList{QStringLiteral("a"), QString::fromUtf8("бв")});
        // These characters do not exist in Windows-1251, so the text cannot be kept as REG_SZ
        // without loss; the table below expects REG_BINARY for it.
        s->setValue(QStringLiteral("Wide"), QString::fromUtf8("日本"));
        s->setValue(QStringLiteral("Real"), 2.5);
        s->setValue(QStringLiteral("Rect"), QRect(1, 2, 3, 4));
        s->setValue(QStringLiteral("Sub/Deep"), 7);
        // In Qt's registry naming a last part of "." means the default value of the key. It is
        // read below from Sub under the empty name.
        s->setValue(QStringLiteral("Sub/."), QStringLiteral("default"));
        s->endGroup();
        s->sync();
        EXPECT_EQ(s->status(), QSettings::NoError);
    }
    HKEY group = openKey("Software\\UlvoTest\\Group");
    ASSERT_NE(group, nullptr);
    struct Case {
        const char* name;
        DWORD type;
        std::string data; // empty: only the type is checked
    };
    // Expected bytes are written out by hand. Bit 40 of Huge falls in byte 40 / 8 = 5, counted
    // from zero, so five zeros come before the 01. In List each string ends with a zero and one
    // more zero ends the list, hence the two at its end.
    const Case cases[] = {
        {"Text", REG_SZ, sz(cp("Привет, мир"))},
        {"Number", REG_DWORD, dword(42)},
        {"Negative", REG_DWORD, dword(0xFFFFFFFFu)},
        {"Unsigned", REG_DWORD, dword(4000000000u)},
        {"Huge", REG_QWORD, std::string("\0\0\0\0\0\x01\0\0", 8)},
        {"Flag", REG_DWORD, dword(1)},
        {"Bytes", REG_BINARY, bytes.toStdString()},
        {"List", REG_MULTI_SZ, "a" + std::string(1, '\0') + cp("бв") + std::string(2, '\0')},
        {"Wide", REG_BINARY, ""},
        {"Real", REG_BINARY, ""},
        {"Rect", REG_BINARY, ""},
    };
    for (const Case& c : cases) {
        Stored s = stored(group, c.name);
        EXPECT_EQ(s.type, c.type) << c.name;
        if (!c.data.empty()) {
            EXPECT_EQ(s.data, c.data) << c.name;
        }
    }
    HKEY sub = openKey("Software\\UlvoTest\\Group\\Sub");
    ASSERT_NE(sub, nullptr);
    // The slash in Sub/Deep has become a key level: the value is called Deep and lives in the key
    // Sub.
    EXPECT_EQ(stored(sub, "Deep").data, dword(7));
    EXPECT_EQ(stored(sub, "").data, sz("default"));
    RegCloseKey(sub);
    RegCloseKey(group);

    // And read back by Qt as they were.
    auto s = win::openRegistrySettings(kPath + QStringLiteral("\\group"));
    // The object was opened on the group itself, in lower case, so the names carry no Group/
    // prefix and the match of the key must ignore case.
    EXPECT_EQ(s->value(QStringLiteral("Text")).toString(), QString::fromUtf8("Привет, мир"));
    EXPECT_EQ(s->value(QStringLiteral("Number")), QVariant(42));
    // A REG_DWORD keeps no sign: -1 is stored as 0xFFFFFFFF. Reading it as int must give -1 again,
    // while the large number on the next line must survive being read as unsigned.
    EXPECT_EQ(s->value(QStringLiteral("Negative")).toInt(), -1);
    EXPECT_EQ(s->value(QStringLiteral("Unsigned")).toUInt(), 4000000000u);
    EXPECT_EQ(s->value(QStringLiteral("Huge")).toLongLong(), qlonglong(1) << 40);
    EXPECT_TRUE(s->value(QStringLiteral("Flag")).toBool());
    EXPECT_EQ(s->value(QStringLiteral("Bytes")).toByteArray(), bytes);
    EXPECT_EQ(s->value(QStringLiteral("List")).toStringList(), (QStringList{QStringLiteral("a"), QString::fromUtf8("бв")}));
    EXPECT_EQ(s->value(QStringLiteral("Wide")), QVariant(QString::fromUtf8("日本")));
    EXPECT_EQ(s->value(QStringLiteral("Real")), QVariant(2.5));
    EXPECT_EQ(s->value(QStringLiteral("Rect")), QVariant(QRect(1, 2, 3, 4)));
    EXPECT_EQ(s->value(QStringLiteral("Sub/Deep")), QVariant(7));
    EXPECT_EQ(s->childGroups(), QStringList{QStringLiteral("Sub")});
}

TEST(RegistrySettings, RegistryValuesAreReadByQt)
{
    HKEY key = regtest::create(HKEY_CURRENT_USER, "Software\\UlvoTest\\Layout");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(regtest::set(key, "Name", REG_SZ, sz(cp("Схема"))), ERROR_SUCCESS);
    // Stored as 13 bytes with no closing zero. A reader that always cuts off the last byte would
    // lose the final "r".
    ASSERT_EQ(regtest::set(key, "Bare", REG_SZ, "no terminator"), ERROR_SUCCESS);
    // The type marks text with variables in it, but Qt is expected to return %HOME% as written and
    // not its expansion.
    ASSERT_EQ(regtest::set(key, "Home", REG_EXPAND_SZ, sz("%HOME%")), ERROR_SUCCESS);
    ASSERT_EQ(regtest::setDword(key, "Width", 640), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set(key, "State", REG_BINARY, std::string("\0\x01\x02", 3)), ERROR_SUCCESS);
    // A slash is legal in a registry value name, but Qt takes it as the group separator. The name
    // would read as b in group a, so the value is expected to stay out of allKeys.
    ASSERT_EQ(regtest::set(key, "a/b", REG_SZ, sz("hidden")), ERROR_SUCCESS);
    HKEY panel = regtest::create(key, "Panels\\Explorer");
    ASSERT_EQ(regtest::set(panel, "Geometry", REG_BINARY, "geo"), ERROR_SUCCESS);
    RegCloseKey(panel);

    // Forward slashes and lower case, root name included, must lead to the key created above.
    auto s = win::openRegistrySettings(QStringLiteral("hkey_current_user/software/ulvotest/layout"));
    EXPECT_EQ(s->value(QStringLiteral("Name")).toString(), QString::fromUtf8("Схема"));
    EXPECT_EQ(s->value(QStringLiteral("Bare")).toString(), QStringLiteral("no terminator"));
    EXPECT_EQ(s->value(QStringLiteral("Home")).toString(), QStringLiteral("%HOME%"));
    EXPECT_EQ(s->value(QStringLiteral("Width")).toInt(), 640);
    EXPECT_EQ(s->value(QStringLiteral("State")).toByteArray(), QByteArray("\0\x01\x02", 3));
    EXPECT_EQ(s->value(QStringLiteral("Panels/Explorer/Geometry")).toByteArray(), QByteArray("geo"));
    EXPECT_EQ(s->childGroups(), QStringList{QStringLiteral("Panels")});
    EXPECT_FALSE(s->allKeys().contains(QStringLiteral("a/b")));

    // Writing one value leaves the others, their types and the hidden one as they were. Qt
    // itself looks keys up with case, but a value written under another spelling is the
    // registry's value of that name.
    s->setValue(QStringLiteral("WIDTH"), 800);
    s->sync();
    EXPECT_EQ(stored(key, "width").data, dword(800));
    // Name, Bare, Home, Width, State and a/b make six; a seventh would mean WIDTH was added beside
    // Width. Panels is a key and does not count.
    EXPECT_EQ(regtest::valueNames(key).size(), 6u);
    // Home could lose its type and Bare could gain a closing zero if sync wrote back what it had
    // merely read.
    EXPECT_EQ(stored(key, "Home").type, REG_EXPAND_SZ);
    EXPECT_EQ(stored(key, "Bare").data, "no terminator");
    EXPECT_EQ(stored(key, "a/b").data, sz("hidden"));
    RegCloseKey(key);
}

TEST(RegistrySettings, ChangesMergeWithOtherWriters)
{
    HKEY key = regtest::create(HKEY_CURRENT_USER, "Software\\UlvoTest\\Merge");
    ASSERT_EQ(regtest::setDword(key, "Shared", 1), ERROR_SUCCESS);
    ASSERT_EQ(regtest::setDword(key, "Gone", 1), ERROR_SUCCESS);

    auto s = win::openRegistrySettings(kPath + QStringLiteral("\\Merge"));
    // This read matters for the test: the object now knows Shared as 1, a stale value that the
    // later sync must not write back over the 2.
    ASSERT_EQ(s->value(QStringLiteral("Shared")).toInt(), 1);
    // Another writer changes the registry behind the settings object's back.
    ASSERT_EQ(regtest::setDword(key, "Shared", 2), ERROR_SUCCESS);
    ASSERT_EQ(regtest::setDword(key, "Other", 3), ERROR_SUCCESS);
    s->setValue(QStringLiteral("Mine"), 4);
    s->remove(QStringLiteral("Gone"));
    // Only the object's own two changes, Mine added and Gone removed, may reach the registry here.
    s->sync();
    EXPECT_EQ(s->status(), QSettings::NoError);

    EXPECT_EQ(stored(key, "Shared").data, dword(2)) << "an untouched value keeps the other writer's change";
    EXPECT_EQ(stored(key, "Other").data, dword(3));
    EXPECT_EQ(stored(key, "Mine").data, dword(4));
    EXPECT_EQ(stored(key, "Gone").type, 0xFFFFu);

    // A settings object made afterwards sees everything, whatever the spelling of its path.
    auto fresh = win::openRegistrySettings(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\ULVOTEST\\MERGE"));
    EXPECT_EQ(fresh->value(QStringLiteral("Shared")).toInt(), 2);
    EXPECT_EQ(fresh->value(QStringLiteral("Other")).toInt(), 3);
    ASSERT_EQ(regtest::setDword(key, "Shared", 5), ERROR_SUCCESS);
    // Qt lets QSettings objects on one file share the data they have read. Both are dropped first,
    // and the next object must find 5, not the 2 read before.
    s.reset();
    fresh.reset();
    QSettings stacked(win::registrySettingsFile(kPath + QStringLiteral("\\Merge")), win::registrySettingsFormat());
    EXPECT_EQ(stacked.value(QStringLiteral("Shared")).toInt(), 5);

    // Removing everything removes the values from the registry.
    stacked.clear();
    stacked.sync();
    EXPECT_TRUE(regtest::valueNames(key).empty());
    RegCloseKey(key);
}

TEST(RegistrySettings, BadPathsAndBadDatabasesAreErrors)
{
    auto s = win::openRegistrySettings(QStringLiteral("HKEY_NOWHERE\\Software\\X"));
    // An unknown root still yields an object, with the failure in its status. Writing and syncing
    // afterwards must not turn that status back to NoError.
    EXPECT_EQ(s->status(), QSettings::FormatError);
    s->setValue(QStringLiteral("a"), 1);
    s->sync();
    EXPECT_NE(s->status(), QSettings::NoError);

    // Unlike value data, which can fall back to REG_BINARY, a key name outside Windows-1251 has no
    // other form, so the path is refused.
    auto wide = win::openRegistrySettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\日本"));
    EXPECT_EQ(wide->status(), QSettings::FormatError);

    // A damaged database is not an empty one.
    HKEY key = regtest::create(HKEY_CURRENT_USER, "Software\\UlvoTest");
    ASSERT_EQ(regtest::setDword(key, "v", 1), ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string path = testenv::root() + "/garbage.db";
    QFile garbage(QString::fromStdString(path));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'z'));
    garbage.close();
    // Kept before the variable changes, since it is what the end of the test puts back.
    const std::string old = win::registryPath();
    ::setenv("ULVO_REGISTRY", path.c_str(), 1);
    // Closing makes the next use open the file the variable now names. Until the path is restored
    // use EXPECT only: a failing ASSERT would return at once and leave later tests on the garbage
    // file.
    win::closeRegistry();
    auto damaged = win::openRegistrySettings(kPath);
    EXPECT_EQ(damaged->status(), QSettings::FormatError);
    ::setenv("ULVO_REGISTRY", old.c_str(), 1);
    // The restored path takes effect only once the damaged registry is closed as well.
    win::closeRegistry();
}
