// The name rules N1-N4 and the create dialog that applies them while the user types.
#include "modelspace/createphmodeldialog.h"
#include "modelspace/phnamerules.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace phm;

namespace {

// Builds the application object on the first call and hands back the same one afterwards, since
// widgets cannot exist without it. QApplication keeps references to argc and argv for its whole
// life, so these are static too. The object is never deleted, which keeps widget teardown out of
// the static destructors at exit.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "schemespace_names_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Returns a fresh list on each call, so no test sees another's changes. "Tank." ends in a dot on
// purpose: "TANK." then breaks two rules at once and shows which of them is reported.
ModelVector siblings()
{
    ModelVector v;
    v.append(ModelPtr(new Model(QStringLiteral("Boiler"), UniqueId(1))));
    v.append(ModelPtr(new Model(QString::fromUtf8("Насос"), UniqueId(2))));
    v.append(ModelPtr(new Model(QStringLiteral("Tank."), UniqueId(3))));
    return v;
}

} // namespace

TEST(SchemeSpaceNames, TheRulesOfANewName)
{
    const ModelVector v = siblings();
    // Rows that break two rules fix the order of the checks: "a<b." reports the characters and
    // "TANK." the duplicate, both ahead of the dot. An empty text is refused without a warning,
    // while blanks alone pass. " Boiler" passes as well, because names are compared untrimmed.
    const struct {
        const char* text;
        bool acceptable;
        bool warning;
        const char* messageStart;
    } cases[] = {
        {"", false, false, ""},
        {"   ", true, false, ""},
        {"a:b", false, true, "Name contains invalid characters: <b>"},
        {"a|b", false, true, "Name contains invalid characters"},
        {"BOILER", false, true, "The name must be unique!"},
        {"НАСОС", false, true, "The name must be unique!"},
        {"Pump.", false, true, "Name must not end with dot"},
        {"Pump..", false, true, "Name must not end with dot"},
        {"Pump.2", true, false, ""},
        {"TANK.", false, true, "The name must be unique!"},
        {"a<b.", false, true, "Name contains invalid characters"},
        {" Boiler", true, false, ""},
    };
    for (const auto& c : cases) {
        const NameCheck check = checkNewModelName(v, QString::fromUtf8(c.text));
        EXPECT_EQ(check.acceptable, c.acceptable) << c.text;
        EXPECT_EQ(check.warning, c.warning) << c.text;
        const QString start = QString::fromUtf8(c.messageStart);
        // Each string starts with the empty string, so startsWith would accept any message here; a
        // row without a message needs its own check.
        if (start.isEmpty())
            EXPECT_TRUE(check.message.isEmpty()) << c.text << ": " << check.message.toStdString();
        else
            EXPECT_TRUE(check.message.startsWith(start)) << c.text << ": " << check.message.toStdString();
    }
    // The message carries markup such as <b>, so a typed "<" has to arrive escaped or it would be
    // read as the start of a tag.
    EXPECT_TRUE(checkNewModelName(v, QStringLiteral("a<b")).message.contains(QStringLiteral("&lt;")));
}

TEST(SchemeSpaceNames, ARenameKeepsItsOwnNameButNotAChangeOfCase)
{
    const ModelVector v = siblings();
    const Model& boiler = *v.first();
    EXPECT_TRUE(checkModelRename(boiler, v, QStringLiteral("Boiler")).acceptable);
    // Comparison with the siblings ignores case, and the model's own entry is excused for the
    // exact same text alone: "Boiler" passes, "boiler" does not.
    EXPECT_FALSE(checkModelRename(boiler, v, QStringLiteral("boiler")).acceptable);
    EXPECT_TRUE(checkModelRename(boiler, v, QStringLiteral("Boiler.")).acceptable) << "no dot rule";
    const NameCheck both = checkModelRename(boiler, v, QString::fromUtf8("Насос?"));
    EXPECT_TRUE(both.message.startsWith(QStringLiteral("Name contains invalid characters")));
}

TEST(SchemeSpaceNames, TheDialogShowsABrokenRuleBeforeTheUserTypes)
{
    app();
    ModelVector v = siblings();
    // The dialog is given the address of v, which is declared first and therefore destroyed after
    // it.
    CreatePhModelDialog dialog(&v, QStringLiteral("boiler"), QStringLiteral("New model"), nullptr);
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("editName"));
    auto* mark = dialog.findChild<QLabel*>(QStringLiteral("labelExclamation"));
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(edit && mark && box);
    // A child widget reports isVisible() as true only while its window is shown, so the checks of
    // the mark depend on this call.
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New model"));
    EXPECT_FALSE(box->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_TRUE(mark->isVisible());
    EXPECT_FALSE(mark->pixmap(Qt::ReturnByValue).isNull()) << "the exclamation picture is a resource of the library";
    EXPECT_TRUE(edit->styleSheet().contains(QStringLiteral("red")));
    EXPECT_EQ(edit->toolTip(), QStringLiteral("The name must be unique!"));

    // setText emits its change signal synchronously, so button, mark and style can be checked
    // without running the event loop.
    edit->setText(QStringLiteral("Pump 1"));
    EXPECT_TRUE(box->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(mark->isVisible());
    EXPECT_TRUE(edit->styleSheet().isEmpty());
    EXPECT_EQ(dialog.name(), QStringLiteral("Pump 1"));

    edit->clear();
    EXPECT_FALSE(box->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(mark->isVisible()) << "an empty name alone is no warning";
}
