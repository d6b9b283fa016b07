// Levels of access and permissions.
#include "core/types/levelaccess.h"
#include "core/types/permission.h"

#include "core/types/tests/qtprint.h"

#include <gtest/gtest.h>

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

TEST(LevelAccessTest, TableOfLevels)
{
    const struct {
        int level;
        const char* text;
        bool advancedUser, editor, advancedEditor, administrator;
    } cases[] = {
        {0, "Пользователь", false, false, false, false},
        {1, "Опытный пользователь", true, false, false, false},
        {2, "Редактор", true, true, false, false},
        {3, "Главный редактор", true, true, true, false},
        {4, "Администратор", true, true, true, true},
        {5, "-?-", true, true, true, true},
        {-1, "-?-", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const LevelAccess level{ERTLevelAccess(c.level)};
        EXPECT_EQ(level.toString(), u(c.text));
        EXPECT_EQ(level.isAdvancedUser(), c.advancedUser);
        EXPECT_EQ(level.isEditor(), c.editor);
        EXPECT_EQ(level.isAdvancedEditor(), c.advancedEditor);
        EXPECT_EQ(level.isAdministrator(), c.administrator);
        // No library carries the user images: the program's resources provide them.
        EXPECT_TRUE(level.toIcon().isNull());
        EXPECT_EQ(static_cast<ERTLevelAccess>(level), ERTLevelAccess(c.level));
        EXPECT_TRUE(level == ERTLevelAccess(c.level));
        EXPECT_EQ(level.toVariant().value<LevelAccess>(), level);
    }
    EXPECT_EQ(LevelAccess(), LevelAccess(ERTLevelAccess(0)));
    LevelAccess level;
    level = ERTLevelAccess(3);
    EXPECT_NE(level, LevelAccess());
    EXPECT_TRUE(level != ERTLevelAccess(2));
}

TEST(PermissionTest, Words)
{
    Permission p;
    EXPECT_TRUE(p.isNegative());
    EXPECT_TRUE(p.isAll());
    EXPECT_EQ(p.toString(), u("a0000000"));

    const struct {
        void (*change)(Permission&);
        std::uint32_t word;
        bool all, station, group, negative;
        const char* text;
    } steps[] = {
        {[](Permission& x) { x.setStation(GID_Station(5)); }, 0x80000005u, false, true, false, true, "80000005"},
        {[](Permission& x) { x.setNegative(false); }, 0x00000005u, false, true, false, false, "00000005"},
        {[](Permission& x) { x.setUserGroup(GID_UserGroup(0x12345)); }, 0x40002345u, false, false, true, false,
         "40002345"},
        {[](Permission& x) { x.setNegative(true); }, 0xC0002345u, false, false, true, true, "c0002345"},
        {[](Permission& x) { x.setAll(); }, 0xA0000000u, true, false, false, true, "a0000000"},
        {[](Permission& x) { x.setNegative(false); }, 0x20000000u, true, false, false, false, "20000000"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        s.change(p);
        EXPECT_EQ(p.toCGID_Location().AsValue(), s.word);
        EXPECT_EQ(p.isAll(), s.all);
        EXPECT_EQ(p.isStation(), s.station);
        EXPECT_EQ(p.isUserGroup(), s.group);
        EXPECT_EQ(p.isNegative(), s.negative);
        EXPECT_EQ(p.toString(), u(s.text));
    }

    // The unused bits 16-28 stay through every setter.
    CGID_Location location;
    location.AsRef() = 0x0ABC0007u;
    Permission kept(location);
    EXPECT_TRUE(kept == location);
    kept.setUserGroup(GID_UserGroup(9));
    kept.setNegative(true);
    kept.setAll();
    kept.setStation(GID_Station(300));
    EXPECT_EQ(kept.toCGID_Location().AsValue(), 0x8ABC012Cu);
    EXPECT_EQ(kept.station(), GID_Station(300));
    EXPECT_EQ(kept.userGroup(), GID_UserGroup(300));

    // The MFC layer's empty word names nothing.
    const Permission empty{CGID_Location()};
    EXPECT_FALSE(empty.isAll() || empty.isStation() || empty.isUserGroup());
    EXPECT_TRUE(empty.isNegative());
    EXPECT_NE(empty, Permission());
    Permission assigned;
    assigned = CGID_Location();
    EXPECT_EQ(assigned, empty);
    EXPECT_TRUE(assigned != Permission());
}

TEST(PermissionTest, RichText)
{
    const auto html = [](const char* colour, const char* verb, const char* place) {
        return QStringLiteral("<a href='dummy'><span style='text-decoration: underline; color:%1;'>%2</span></a> %3")
            .arg(u(colour), u(verb), u(place));
    };
    Permission p;
    EXPECT_EQ(p.toStringHTML(), html("#ff0000", "Disable", "<b>at any place</b>"));
    p.setNegative(false);
    EXPECT_EQ(p.toStringHTML(), html("#007f00", "Enable", "<b>at any place</b>"));
    // A station or group whose record is not found shows only the coloured verb.
    p.setStation(GID_Station(5));
    EXPECT_EQ(p.toStringHTML(), html("#007f00", "Enable", ""));
    p.setUserGroup(GID_UserGroup(2));
    p.setNegative(true);
    EXPECT_EQ(p.toStringHTML(), html("#ff0000", "Disable", ""));
    EXPECT_EQ(Permission(CGID_Location()).toStringHTML(), html("#ff0000", "Disable", ""));
}
