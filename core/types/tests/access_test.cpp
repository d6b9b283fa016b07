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

TEST(LevelAccessTest, NeededTextNamesTheLevelNeededAndTheLevelHeld)
{
    const struct {
        int needed, held;
        const char* text;
    } cases[] = {
        {2, 0, "Нужен уровень доступа «Редактор», у вас «Пользователь»"},
        {1, 0, "Нужен уровень доступа «Опытный пользователь», у вас «Пользователь»"},
        {4, 3, "Нужен уровень доступа «Администратор», у вас «Главный редактор»"},
        {4, 9, "Нужен уровень доступа «Администратор», у вас «-?-»"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LevelAccess::neededText(LevelAccess(ERTLevelAccess(c.needed)), LevelAccess(ERTLevelAccess(c.held))),
                  QString::fromUtf8(c.text))
            << c.needed << " " << c.held;
}
