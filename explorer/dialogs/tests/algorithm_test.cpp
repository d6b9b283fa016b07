// The algorithm dialogs on the real data server: the form, what Apply writes, the restart (work
// off at once, on again when the restart ends) offered only while nothing else is pending, the
// note's own rule for the mark, and the creation of algorithms.
#include "explorer/dialogs/algorithmdialogs.h"
#include "explorer/dialogs/tests/dialogstesting.h"

#include "core/lists/describealgorithmlist.h"
#include "core/types/stringconvert.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/statuswidgets.h"
#include "tests/support/pump.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTest>
#include <QToolButton>

#include <cstring>
#include <memory>

using namespace dialogstest;

namespace {

// Record texts are zero-terminated Windows-1251 bytes, so they are decoded before being compared
// with the Unicode literals of the tests.
QString fromRecord(const char* text) { return TextCodecWindows1251::instance()->toUnicode(text); }

// Puts one running algorithm into the store and opens its property dialog on demand. The tests
// drive the widgets by object name and then look at the stored record, so they check what was
// really written and not what the dialog believes.
class AlgorithmDialogs : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone; without this test
        // the code below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        CDescribeOfAlgorithm* live = addAlgorithm("Дозатор");
        ASSERT_NE(live, nullptr);
        // The identifier is kept instead of the pointer; stored() looks the record up again each
        // time and so sees its present state.
        m_id = live->idRecord;
        // Working with work enabled, as the runtime reports a running algorithm.
        ASSERT_TRUE(change(CGID_List::GetGID_ListOfAlgorithm(), m_id, [](CDescribe& r) {
            r.status |= CDescribe::StatusWork | CDescribe::StatusEnableWork;
            std::strcpy(static_cast<CDescribeOfAlgorithm&>(r).fileName, "dose.lua");
            std::strcpy(static_cast<CDescribeOfAlgorithm&>(r).options, "/blink=0");
        }));
    }
    // Null when no record has the identifier, which is why tests assert the result before reading
    // through it.
    CDescribeOfAlgorithm* stored() const
    {
        for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GetGID_ListOfAlgorithm()))
            if (r->idRecord == m_id)
                return static_cast<CDescribeOfAlgorithm*>(r);
        return nullptr;
    }
    std::unique_ptr<PropertyAlgorithmDialog> open()
    {
        // Stays a default handle when the list has no match, and the expectation below then
        // reports it.
        DescribeAlgorithm handle;
        for (const DescribeAlgorithm& a : DescribeAlgorithmList().toList())
            if (a.idRecord() == m_id)
                handle = a;
        EXPECT_TRUE(handle.isValid());
        auto d = std::make_unique<PropertyAlgorithmDialog>(handle, nullptr);
        d->show();
        settle();
        return d;
    }
    static QToolButton* restart(QWidget* d)
    {
        return child<DescribeStatusWidget>(d, "widgetDescribeStatus")->restartButton();
    }

    DWORD m_id = 0;
};

TEST_F(AlgorithmDialogs, ShowsTheRecordAndWritesTheForm)
{
    auto d = open();
    EXPECT_EQ(child<QLineEdit>(d.get(), "editName")->text(), QStringLiteral("Дозатор"));
    EXPECT_EQ(child<QLineEdit>(d.get(), "editName")->maxLength(), 128);
    EXPECT_TRUE(child<QCheckBox>(d.get(), "checkBoxWork")->isChecked());
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Property algorithm \"Дозатор\""));
    EXPECT_FALSE(child<QWidget>(d.get(), "widgetDiagnosticParameter")->isVisible()) << "no diagnostic parameter";
    EXPECT_FALSE(d->isModifiedMark());

    // The note is changed first and alone, which shows that it sets the mark without help from the
    // name.
    child<QPlainTextEdit>(d.get(), "editNote")->setPlainText(QStringLiteral("строка 1\nстрока 2"));
    EXPECT_TRUE(d->isModifiedMark());
    retype(child<QLineEdit>(d.get(), "editName"), QStringLiteral("Дозатор 2"));
    QTest::mouseClick(button(d.get(), QDialogButtonBox::Apply), Qt::LeftButton);
    // The record is read right after the click with no event pumping, so Apply has to write before
    // it returns.
    ASSERT_NE(stored(), nullptr);
    EXPECT_EQ(fromRecord(stored()->name), QStringLiteral("Дозатор 2"));
    EXPECT_EQ(fromRecord(stored()->note), QStringLiteral("строка 1\nстрока 2"));
    EXPECT_EQ(fromRecord(stored()->fileName), QStringLiteral("dose.lua")) << "untouched fields kept";
    EXPECT_EQ(fromRecord(stored()->options), QStringLiteral("/blink=0"));
    EXPECT_FALSE(d->isModifiedMark());
}

// The note differs from the name here: typing the stored name again makes the restart available in
// NoRestartWhilePendingOrInvalid, while restoring the note's text does not take the mark away.
TEST_F(AlgorithmDialogs, TheNoteTypedAndDeletedAgainLeavesTheMark)
{
    auto d = open();
    auto* note = child<QPlainTextEdit>(d.get(), "editNote");
    const QString before = note->toPlainText();
    note->setFocus();
    // With the cursor at the end, the two backspaces below delete exactly the "ab" typed here and
    // leave the record's text.
    note->moveCursor(QTextCursor::End);
    QTest::keyClicks(note, QStringLiteral("ab"));
    EXPECT_TRUE(d->isModifiedMark());
    QTest::keyClick(note, Qt::Key_Backspace);
    QTest::keyClick(note, Qt::Key_Backspace);
    EXPECT_EQ(note->toPlainText(), before);
    EXPECT_TRUE(d->isModifiedMark()) << "the note's own rule: back to the record's text sets nothing";
}

// The restart is two writes with a locked form between them. The first is checked straight after
// the click, the second after the event loop has run, and then the form must be usable again.
TEST_F(AlgorithmDialogs, TheRestartWritesWorkOffThenOnAndLocksTheForm)
{
    auto d = open();
    ASSERT_TRUE(restart(d.get())->isEnabled());
    QTest::mouseClick(restart(d.get()), Qt::LeftButton);
    ASSERT_NE(stored(), nullptr);
    // No events are pumped between the click and this check, so the first write must happen inside
    // the click's handler.
    EXPECT_FALSE(stored()->status & CDescribe::StatusEnableWork) << "work off at once";
    EXPECT_FALSE(child<QCheckBox>(d.get(), "checkBoxWork")->isEnabled());
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Cancel)->isEnabled());
    EXPECT_TRUE(child<QWidget>(d.get(), "widgetWarning")->isVisible());
    // The condition fetches the record anew on each call, so it notices the second write whenever
    // the dialog makes it.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return bool(stored()->status & CDescribe::StatusEnableWork); }));
    EXPECT_TRUE(child<QCheckBox>(d.get(), "checkBoxWork")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(d.get(), "checkBoxWork")->isEnabled());
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Cancel)->isEnabled());
    // The dialog's own two writes must not look like an edit by the user.
    EXPECT_FALSE(d->isModifiedMark());
}

TEST_F(AlgorithmDialogs, NoRestartWhilePendingOrInvalid)
{
    auto d = open();
    ASSERT_TRUE(restart(d.get())->isEnabled());
    retype(child<QLineEdit>(d.get(), "editName"), QStringLiteral("Дозатор 3"));
    EXPECT_FALSE(restart(d.get())->isEnabled()) << "a pending rename";
    // Typing the stored name back ends the pending state without Apply, so the button follows a
    // comparison with the record and not the mere fact of typing.
    retype(child<QLineEdit>(d.get(), "editName"), QStringLiteral("Дозатор"));
    EXPECT_TRUE(restart(d.get())->isEnabled());
    child<QLineEdit>(d.get(), "editName")->clear();
    EXPECT_FALSE(restart(d.get())->isEnabled()) << "an empty name";
}

// Apply is not pressed: the proposal has to follow the text in the name editor, not the name in
// the record.
TEST_F(AlgorithmDialogs, RenamingProposesTheNameForANewDiagnosticParameter)
{
    auto d = open();
    retype(child<QLineEdit>(d.get(), "editName"), QStringLiteral("Насос"));
    EXPECT_EQ(child<ReceiverEditWidget>(d.get(), "editDiagParameter")->nameNewReceiver(), QStringLiteral("Насос"));
}

// ---- creation

TEST_F(AlgorithmDialogs, AnAlgorithmWithOnlyANameIsCreatedWorking)
{
    CreateAlgorithmDialog d(nullptr);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Create alrogithm"));
    // OK is locked while the name is empty. A click on a disabled button does nothing, so the
    // accepted result further down also proves that typing a name unlocked it.
    EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    auto* name = child<QLineEdit>(&d, "editName");
    EXPECT_EQ(name->maxLength(), 128);
    retype(name, QStringLiteral("Смеситель"));
    child<QPlainTextEdit>(&d, "editNote")->setPlainText(QStringLiteral("a\nb"));
    QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_TRUE(d.describe().isValid());
    const std::uint32_t id = d.describe().idRecord();
    // m_id belongs to the fixture's algorithm, so the new record is searched for by the identifier
    // the dialog reports.
    CDescribeOfAlgorithm* inStore = nullptr;
    for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GetGID_ListOfAlgorithm()))
        if (r->idRecord == id)
            inStore = static_cast<CDescribeOfAlgorithm*>(r);
    ASSERT_NE(inStore, nullptr);
    EXPECT_EQ(fromRecord(inStore->name), QStringLiteral("Смеситель"));
    // The form was given nothing but a name and a note; enabled work is what creation itself adds.
    EXPECT_TRUE(inStore->status & CDescribe::StatusEnableWork);
    EXPECT_EQ(fromRecord(inStore->fileName), QString());
    EXPECT_EQ(fromRecord(inStore->options), QString());
    EXPECT_EQ(fromRecord(inStore->note), QStringLiteral("a\nb"));
    EXPECT_TRUE(inStore->gidDiagParameter.IsEmpty());
}

} // namespace
