// Find and replace: replaceAll's rules, the enable rules of "Выполнить" as the user edits, and the
// replace command of the wizard running over the real data server with the dialog answered by the
// dialog sink: every shown row changed and written, the level of access checked, names too long
// for their record refused, the summary said.
#include "param_wizard/parameterlist.h"
#include "param_wizard/replacedialog.h"
#include "param_wizard/tests/wizardtesting.h"

#include "core/lists/describeparameterlist.h"
#include "core/lists/tests/kindsfixture.h"
#include "core/types/stringconvert.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "tests/support/pump.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using testsupport::pumpUntil;

QString u(const char* utf8) { return QString::fromUtf8(utf8); }
// Test sources are UTF-8 while the records hold Windows-1251, where each of these letters takes
// one byte. The returned array owns the bytes, so a constData() pointer taken from it is good only
// until the end of the calling expression.
QByteArray cp(const char* utf8) { return TextCodecWindows1251::instance()->fromUnicode(u(utf8)); }

TEST(ReplaceAll, FindsLeftToRightWithoutOverlapAndNeverSearchesWhatItInserted)
{
    struct Case {
        const char* text;
        const char* search;
        const char* replacement;
        const char* result;
        bool changed;
    };
    // "aa" with "a" to "aa" gives four letters, since inserted text is not searched again. In
    // "aaa" the match at 0 uses two letters and the lone last one stays, giving "ba". An empty
    // search text changes nothing and reports false, as does a search that differs only in letter
    // case.
    const Case cases[] = {
        {"aa", "a", "aa", "aaaa", true},   {"aaa", "aa", "b", "ba", true},   {"Насос", "насос", "x", "Насос", false},
        {"abcabc", "bc", "", "aa", true},  {"abc", "", "x", "abc", false},   {"", "a", "b", "", false},
        {"x.y.z", ".", "..", "x..y..z", true},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(replacing::replaceAll(text, c.search, c.replacement), c.changed) << c.text << " / " << c.search;
        EXPECT_EQ(text, c.result) << c.text << " / " << c.search;
    }
}

// The same pair of texts can give a different button state depending on which field was edited
// last, so the order of the steps here is part of the test.
TEST(ReplaceDialog, RunIsEnabledByTheRuleOfTheLastEdit)
{
    ReplaceDlg dialog;
    EXPECT_FALSE(dialog.runButton()->isEnabled());
    QTest::keyClicks(dialog.replacementEdit(), QStringLiteral("W"));
    EXPECT_FALSE(dialog.runButton()->isEnabled()) << "only \"Чем:\" typed";
    QTest::keyClicks(dialog.searchEdit(), QStringLiteral("S"));
    EXPECT_TRUE(dialog.runButton()->isEnabled());
    QTest::mouseClick(dialog.namesBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.shortNamesBox(), Qt::LeftButton);
    EXPECT_FALSE(dialog.runButton()->isEnabled()) << "both boxes cleared";
    QTest::mouseClick(dialog.shortNamesBox(), Qt::LeftButton);
    EXPECT_TRUE(dialog.runButton()->isEnabled());
    // setText emits textChanged but not textEdited, so from here on the button has to follow
    // programmatic changes as well as typed ones.
    dialog.replacementEdit()->setText(QStringLiteral("S"));
    EXPECT_FALSE(dialog.runButton()->isEnabled()) << "S equal to W";
    dialog.replacementEdit()->setText(QStringLiteral("s"));
    EXPECT_TRUE(dialog.runButton()->isEnabled()) << "letter case counts";
    // Emptying the replacement as the last edit disables the button although "S" is still there to
    // search for. The next step leaves the replacement empty and edits the search text, and that
    // enables it.
    dialog.replacementEdit()->setText(QString());
    EXPECT_FALSE(dialog.runButton()->isEnabled());
    dialog.searchEdit()->setText(QStringLiteral("SS"));
    EXPECT_TRUE(dialog.runButton()->isEnabled()) << "an empty W reached by editing \"Что:\" last deletes";
    const replacing::Request request = dialog.request();
    EXPECT_EQ(request.search, QStringLiteral("SS"));
    EXPECT_TRUE(request.replacement.isEmpty());
    EXPECT_FALSE(request.names);
    EXPECT_TRUE(request.shortNames);
}

// A test adds its parameters first, then calls openWithLevel, answer and replaceAndWait in that
// order, and only then reads the records and the last box.
class WizardReplace : public wizardtest::WizardT<kindstest::KindsTest> {
protected:
    void SetUp() override
    {
        WizardT::SetUp();
        win::clearMessageBoxRecord();
        win::clearDialogRecord();
        // A real display would wait for a person: the summary box is answered here.
        win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });
    }
    void TearDown() override
    {
        // The base teardown runs while both sinks are still set, so a box or dialog raised during
        // it would still get an answer.
        WizardT::TearDown();
        win::setDialogSink({});
        win::setMessageBoxSink({});
    }
    // The number becomes part of the gid, so each parameter of a test needs its own.
    static CDescribeOfParameter* parameter(std::uint16_t number, const char* name, const char* shortName)
    {
        return add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter,
                                         [&](CDescribeOfParameter& r) {
                                             r.gid = CGID_Par(1, number);
                                             r.type = CDescribeOfParameter::TypeAnalog;
                                             r.SetName(cp(name).constData());
                                             r.SetShortName(cp(shortName).constData());
                                         });
    }
    // Answers the dialog with these texts and boxes.
    static void answer(const char* search, const char* replacement, bool names, bool shortNames)
    {
        // The sink runs after this function has returned. The capture copies the pointers and not
        // the characters, so callers must pass text that outlives the sink, as literals do.
        win::setDialogSink([=](const win::DialogRequest& request) {
            win::DialogAnswer result;
            auto* dialog = static_cast<ReplaceDlg*>(request.dialog);
            // static_cast verifies nothing, so the object name is compared before the pointer is
            // used. Any other dialog gets the default answer.
            if (request.objectName != QStringLiteral("ReplaceDlg") || !dialog)
                return result;
            dialog->searchEdit()->setText(u(search));
            // Set after the search text on purpose: if the field is already empty, setting an
            // empty text emits no textChanged, so the search text stays the last edit and a
            // deletion can be run.
            dialog->replacementEdit()->setText(u(replacement));
            // A click toggles the box, so it is sent only when the state differs from the wanted
            // one.
            if (dialog->namesBox()->isChecked() != names)
                QTest::mouseClick(dialog->namesBox(), Qt::LeftButton);
            if (dialog->shortNamesBox()->isChecked() != shortNames)
                QTest::mouseClick(dialog->shortNamesBox(), Qt::LeftButton);
            QTest::mouseClick(dialog->runButton(), Qt::LeftButton);
            result.result = dialog->result();
            return result;
        });
    }
    bool replaceAndWait()
    {
        // Counted before the command is posted, so that a box shown at once is still seen as new.
        // The wait ends only with a message box, so this does not suit a cancelled dialog.
        const std::size_t before = win::messageBoxRecord().size();
        PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdReplace, 0);
        return pumpUntil([&] { return win::messageBoxRecord().size() > before; });
    }
    // Needs at least one recorded box, so call it after replaceAndWait has succeeded.
    QString lastBox() const { return win::messageBoxRecord().back().request.text; }
    static QString nameOf(CDescribeOfParameter* r) { return TextCodecWindows1251::instance()->toUnicode(r->GetName()); }
    static QString shortOf(CDescribeOfParameter* r)
    {
        return TextCodecWindows1251::instance()->toUnicode(r->GetShortName());
    }
    // At least one parameter must exist beforehand, because the wait ends only when the list has
    // rows. The level is set after that, on a filled list.
    void openWithLevel(int level)
    {
        open();
        ASSERT_TRUE(pumpUntil([&] {
            bool ready = false;
            onFrame([&](CMainFrame& frame) { ready = frame.List() && frame.List()->count() > 0; });
            return ready;
        }));
        onFrame([&](CMainFrame& frame) { frame.OnModifyLevelAccess(ERTLevelAccess{level}); });
    }
};

TEST_F(WizardReplace, EveryShownRowIsWrittenAndTheSummarySaysWhatWasRefused)
{
    CDescribeOfParameter* a = parameter(1, "Насос 1", "Н1");
    CDescribeOfParameter* b = parameter(2, "Насос насос", "ННН");
    CDescribeOfParameter* c = parameter(3, "Клапан", "К");
    // 250 + 5 = 255 characters fit the record, but the replacement is 7 letters longer and would
    // need 262.
    CDescribeOfParameter* full = parameter(4, std::string(250, 'x').append("Насос").c_str(), "Н");
    openWithLevel(4);
    answer("Насос", "Электронасос", true, false);
    ASSERT_TRUE(replaceAndWait());
    EXPECT_EQ(nameOf(a), u("Электронасос 1"));
    EXPECT_EQ(nameOf(b), u("Электронасос насос")) << "letter case counts";
    EXPECT_EQ(shortOf(a), u("Н1")) << "short names were not asked for";
    EXPECT_EQ(nameOf(c), u("Клапан"));
    EXPECT_TRUE(nameOf(full).endsWith(u("xНасос"))) << "a name that would not fit is left whole";
    // Changed are a and b, unchanged is c, refused is the long one: four rows in all.
    EXPECT_EQ(lastBox(), u("Заменено в параметрах: 2. Без изменений: 1. Не заменено, имя слишком длинное: 1."));
    // The data server holds the written names: a fresh list reads them.
    DescribeParameterList fresh;
    int renamed = 0;
    for (const DescribeParameter& p : fresh.toList())
        renamed += p.name().startsWith(u("Электронасос")) ? 1 : 0;
    EXPECT_EQ(renamed, 2);

    // An empty replacement deletes every match: "ННН" becomes an empty short name, which is
    // accepted, and "Н1" becomes "1".
    answer("Н", "", false, true);
    ASSERT_TRUE(replaceAndWait());
    EXPECT_EQ(shortOf(b), QString());
    EXPECT_EQ(shortOf(a), u("1"));
    EXPECT_EQ(nameOf(a), u("Электронасос 1"));
}

TEST_F(WizardReplace, BelowTheLevelNothingIsWrittenAndCancelWritesNothing)
{
    CDescribeOfParameter* a = parameter(1, "Насос 1", "Н1");
    // Level 3 is refused and level 4, set further down, is enough. The refusal also shows a box,
    // so replaceAndWait works for it.
    openWithLevel(3);
    answer("Насос", "Клапан", true, true);
    ASSERT_TRUE(replaceAndWait());
    EXPECT_EQ(nameOf(a), u("Насос 1"));
    EXPECT_TRUE(lastBox().startsWith(u("Недостаточно прав")));
    onFrame([&](CMainFrame& frame) { frame.OnModifyLevelAccess(ERTLevelAccess{4}); });
    // A default answer with no button clicked stands for closing the dialog without running.
    win::setDialogSink([](const win::DialogRequest&) { return win::DialogAnswer{}; });
    const std::size_t boxes = win::messageBoxRecord().size();
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdReplace, 0);
    // The record has been growing since SetUp cleared it: the refused run left the first entry,
    // and the second is the cancelled dialog.
    ASSERT_TRUE(pumpUntil([] { return !win::dialogRecord().empty() && win::dialogRecord().size() >= 2; }));
    // The dialog can be recorded before the command has finished with its answer, so the frame is
    // visited once more before checking that nothing followed.
    onFrame([](CMainFrame&) {});
    EXPECT_EQ(win::messageBoxRecord().size(), boxes);
    EXPECT_EQ(nameOf(a), u("Насос 1"));
}

} // namespace
