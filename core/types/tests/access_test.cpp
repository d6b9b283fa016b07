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

// The tips of a grey control name the level it needs while the level held is below it, in place
// of the control's own tips or after them, and the control's own tips come back once the level
// suffices; a second refusal never takes the first one for the control's own tip.
TEST(LevelAccessTest, ARefusalStandsInTheTipsUntilTheLevelSufficesAndTheOwnTipsComeBack)
{
    const QString why = u("Нужен уровень доступа «Редактор», у вас «Пользователь»");
    const QString other = u("Нужен уровень доступа «Администратор», у вас «Пользователь»");
    const struct {
        const char* ownTool;
        const char* ownStatus;
        LevelAccess::RefusalTip form;
        QString tool, status; // while refused with `why`
    } cases[] = {
        {"Создать набор", "Создать набор в корне", LevelAccess::RefusalTip::Replace, why, why},
        {"", "", LevelAccess::RefusalTip::Replace, why, why},
        {"Создать набор", "Создать набор в корне", LevelAccess::RefusalTip::Append, u("Создать набор\n") + why,
         u("Создать набор в корне. ") + why},
        {"Создать набор", "", LevelAccess::RefusalTip::Append, u("Создать набор\n") + why, why},
        {"", "", LevelAccess::RefusalTip::Append, why, why},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ownTool);
        SCOPED_TRACE(int(c.form));
        QObject control;
        control.setProperty("toolTip", u(c.ownTool));
        control.setProperty("statusTip", u(c.ownStatus));
        LevelAccess::showRefusal(&control, why, c.form);
        EXPECT_EQ(control.property("toolTip").toString(), c.tool);
        EXPECT_EQ(control.property("statusTip").toString(), c.status);
        LevelAccess::showRefusal(&control, why, c.form);
        EXPECT_EQ(control.property("toolTip").toString(), c.tool) << "told twice, said once";
        LevelAccess::showRefusal(&control, other, c.form);
        if (c.form == LevelAccess::RefusalTip::Replace)
            EXPECT_EQ(control.property("toolTip").toString(), other);
        else
            EXPECT_EQ(control.property("toolTip").toString(), QString(c.tool).replace(why, other));
        LevelAccess::showRefusal(&control, QString(), c.form);
        EXPECT_EQ(control.property("toolTip").toString(), u(c.ownTool));
        EXPECT_EQ(control.property("statusTip").toString(), u(c.ownStatus));
        // A control that was never refused keeps whatever tips it has been given since.
        control.setProperty("toolTip", u("новый"));
        LevelAccess::showRefusal(&control, QString(), c.form);
        EXPECT_EQ(control.property("toolTip").toString(), u("новый"));
    }

    // tellNeeded writes the same refusal, named from the two levels, and answers whether it holds
    // the control back.
    QObject control;
    control.setProperty("toolTip", u("свой"));
    control.setProperty("statusTip", u("свой статус"));
    const LevelAccess user(ERTLevelAccess(0)), editor(ERTLevelAccess(2));
    EXPECT_TRUE(user.tellNeeded(&control, editor));
    EXPECT_EQ(control.property("toolTip").toString(), why);
    EXPECT_EQ(control.property("statusTip").toString(), why);
    EXPECT_FALSE(editor.tellNeeded(&control, editor));
    EXPECT_EQ(control.property("toolTip").toString(), u("свой"));
    EXPECT_EQ(control.property("statusTip").toString(), u("свой статус"));
    EXPECT_FALSE(user.tellNeeded(nullptr, editor));
}
