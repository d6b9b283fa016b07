// The archive dialogs on the real data server: counts, days and the period of repeated data as
// stored, values the editors cannot show kept until their editor changes, the suffixes, and the
// creation of archives.
#include "explorer/dialogs/archivedialogs.h"
#include "explorer/dialogs/tests/dialogstesting.h"

#include "core/types/stringconvert.h"
#include "explorer/controls/statuswidgets.h"
#include "tests/support/pump.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QRegularExpression>
#include <QTimeEdit>
#include <QToolButton>

#include <memory>

using namespace dialogstest;

namespace {

// A copy of the values, not a pointer into the store, so a snapshot stays as it was when a later
// Apply changes the record.
struct Stored {
    unsigned events = 0, days = 0, period = 0;
    bool work = false;
    QString name;
};

// Keeps archive 5 in the store. Tests set its numbers with store, open the dialog on it and
// compare through stored what reached the record.
class ArchiveDialogs : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        if (HasFatalFailure())
            return;
        CDescribeOfArchive* live = addArchive(5, "Тренды");
        ASSERT_NE(live, nullptr);
        m_id = live->idRecord;
    }
    // Writes into the record past the dialog, which allows numbers its editors could not produce.
    // Tests call it before open so that the form loads these values.
    void store(unsigned events, unsigned days, unsigned period)
    {
        ASSERT_TRUE(change(CGID_List::GetGID_ListOfArchive(), m_id, [&](CDescribe& r) {
            auto& a = static_cast<CDescribeOfArchive&>(r);
            a.eventPerRecord = events;
            a.durationStore = days;
            a.periodSaveDuplicateEvent = period;
        }));
    }
    // Searches by gid and not by m_id, so it serves the fixture's archive as well as newly created
    // ones. With no match the defaults come back: zeros, work off and an empty name.
    static Stored stored(std::uint32_t gid)
    {
        Stored out;
        for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GetGID_ListOfArchive())) {
            auto* a = static_cast<CDescribeOfArchive*>(r);
            if (a->gid == gid) {
                out.events = a->eventPerRecord;
                out.days = a->durationStore;
                out.period = a->periodSaveDuplicateEvent;
                out.work = a->isEnableWork();
                out.name = TextCodecWindows1251::instance()->toUnicode(a->name);
            }
        }
        return out;
    }
    static std::unique_ptr<PropertyArchiveDialog> open()
    {
        const DescribeArchive archive = DescribeArchive::find(GID_Archive(5));
        EXPECT_TRUE(archive.isValid());
        auto d = std::make_unique<PropertyArchiveDialog>(archive, nullptr);
        d->show();
        settle();
        return d;
    }
    static void apply(QWidget* d) { QTest::mouseClick(button(d, QDialogButtonBox::Apply), Qt::LeftButton); }

    DWORD m_id = 0;
};

TEST_F(ArchiveDialogs, StoredValuesAreShownAndAFilteredPeriodWrittenAsSeconds)
{
    // The period is stored in seconds: 90 has to appear as 0:01:30, and the 1:00:00 set below has
    // to be written as 3600.
    store(500, 30, 90);
    auto d = open();
    EXPECT_EQ(child<QSpinBox>(d.get(), "spinBoxEventPerRec")->value(), 500);
    EXPECT_EQ(child<QSpinBox>(d.get(), "spinBoxDurationStore")->value(), 30);
    EXPECT_TRUE(child<QCheckBox>(d.get(), "checkBoxSaveDuplicateEvent")->isChecked());
    EXPECT_EQ(child<QTimeEdit>(d.get(), "timeEditPerionSaveDuplicateEvent")->time(), QTime(0, 1, 30));
    EXPECT_FALSE(d->isModifiedMark());
    EXPECT_EQ(child<QSpinBox>(d.get(), "spinBoxEventPerRec")->suffix(), QStringLiteral(" event(s)"));

    child<QTimeEdit>(d.get(), "timeEditPerionSaveDuplicateEvent")->setTime(QTime(1, 0, 0));
    EXPECT_TRUE(d->isModifiedMark());
    apply(d.get());
    EXPECT_EQ(stored(5).period, 3600u);

    // The time editor is hidden but still holds 1:00:00, so the 0 stored next can come from the
    // box alone.
    child<QCheckBox>(d.get(), "checkBoxSaveDuplicateEvent")->setChecked(false);
    EXPECT_FALSE(child<QTimeEdit>(d.get(), "timeEditPerionSaveDuplicateEvent")->isVisible());
    apply(d.get());
    EXPECT_EQ(stored(5).period, 0u) << "unchecked: 0 whatever the time shows";
}

// A stored 0 means that the box is off. The hidden time already stands at one second, so ticking
// the box and applying stores 1 and not another 0, which would read as off again.
TEST_F(ArchiveDialogs, APeriodOfZeroChecksToOneSecond)
{
    store(1000, 90, 0);
    auto d = open();
    auto* box = child<QCheckBox>(d.get(), "checkBoxSaveDuplicateEvent");
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(child<QTimeEdit>(d.get(), "timeEditPerionSaveDuplicateEvent")->isVisible());
    EXPECT_EQ(child<QTimeEdit>(d.get(), "timeEditPerionSaveDuplicateEvent")->time(), QTime(0, 0, 1));
    box->setChecked(true);
    EXPECT_TRUE(child<QTimeEdit>(d.get(), "timeEditPerionSaveDuplicateEvent")->isVisible());
    EXPECT_TRUE(d->isModifiedMark());
    apply(d.get());
    EXPECT_EQ(stored(5).period, 1u);
}

// Values the editors cannot show stay stored until their own editor changes.
struct Unshown {
    // In the order store takes them: events per record, days kept and seconds of the period.
    unsigned events, days, period;
};

// Joins the archive fixture with the parameter interface, so SetUp and the helpers are available
// in the parameterised tests too.
class ArchiveUnshown : public ArchiveDialogs, public ::testing::WithParamInterface<Unshown> {};

TEST_P(ArchiveUnshown, AreKeptByARenameAndWrittenOnlyWhenTheirEditorChanges)
{
    const Unshown v = GetParam();
    store(v.events, v.days, v.period);
    auto d = open();
    EXPECT_FALSE(d->isModifiedMark()) << "an unshowable value is no edit";
    // The rename gives Apply something to write while the three number editors stay untouched, so
    // any change in the numbers would come from the dialog itself.
    retype(child<QLineEdit>(d.get(), "editName"), QStringLiteral("Тренды 2"));
    apply(d.get());
    Stored s = stored(5);
    EXPECT_EQ(s.name, QStringLiteral("Тренды 2"));
    EXPECT_EQ(s.events, v.events);
    EXPECT_EQ(s.days, v.days);
    EXPECT_EQ(s.period, v.period);

    auto* events = child<QSpinBox>(d.get(), "spinBoxEventPerRec");
    // Picks a value that differs from the shown one, because setting an equal value would be no
    // change. It steps down by one, except from 1, where it goes up to 2 to avoid 0.
    events->setValue(events->value() == 1 ? 2 : events->value() - 1);
    apply(d.get());
    s = stored(5);
    EXPECT_EQ(s.events, unsigned(events->value()));
    EXPECT_EQ(s.days, v.days) << "the other editors keep theirs";
    EXPECT_EQ(s.period, v.period);
}

// The last second a QTime can hold is 23:59:59, or 86399, so 86400 is the first period beyond it
// and 90000 is 25 hours. 4294967295 is the largest 32-bit unsigned value and would not fit a spin
// box's int.
INSTANTIATE_TEST_SUITE_P(Values, ArchiveUnshown,
                         ::testing::Values(Unshown{0, 0, 86400}, Unshown{100000, 1000000, 4294967295u},
                                           Unshown{4294967295u, 4294967295u, 90000}, Unshown{0, 90, 4294967u}));

// The spin box prints the number itself, so the suffix may carry the unit alone, after a
// separating space. The numbers cover different plural forms: in Russian 21 goes with 1, and 111
// goes with 5.
TEST_F(ArchiveDialogs, SuffixesNeverRepeatTheNumber)
{
    auto d = open();
    auto* days = child<QSpinBox>(d.get(), "spinBoxDurationStore");
    for (int n : {1, 2, 5, 21, 111}) {
        days->setValue(n);
        EXPECT_FALSE(days->suffix().contains(QRegularExpression(QStringLiteral("[0-9]")))) << n;
        EXPECT_TRUE(days->suffix().startsWith(QLatin1Char(' '))) << n;
    }
}

TEST_F(ArchiveDialogs, ARestartWritesWorkOffThenOn)
{
    store(1000, 90, 0);
    ASSERT_TRUE(change(CGID_List::GetGID_ListOfArchive(), m_id, [](CDescribe& r) {
        // Both bits are set so that the archive counts as running and the restart is on offer.
        r.status |= CDescribe::StatusWork | CDescribe::StatusEnableWork;
    }));
    auto d = open();
    QToolButton* restart = child<DescribeStatusWidget>(d.get(), "widgetDescribeStatus")->restartButton();
    ASSERT_NE(restart, nullptr);
    ASSERT_TRUE(restart->isEnabled());
    child<QSpinBox>(d.get(), "spinBoxEventPerRec")->setValue(7);
    EXPECT_FALSE(restart->isEnabled()) << "not offered while an edit is pending";
    // Putting the stored number back ends the pending edit, so the button has to return without an
    // Apply.
    child<QSpinBox>(d.get(), "spinBoxEventPerRec")->setValue(int(stored(5).events));
    ASSERT_TRUE(restart->isEnabled());
    QTest::mouseClick(restart, Qt::LeftButton);
    // Read before any events are pumped: switching work off belongs to the click, and switching it
    // on again comes later from the event loop.
    EXPECT_FALSE(stored(5).work);
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Cancel)->isEnabled());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return stored(5).work; }));
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Cancel)->isEnabled());
}

// ---- creation

struct Created {
    // Whether the box is ticked, the time to enter (an invalid one leaves the editor alone) and
    // the period expected in the record, in seconds.
    bool filter;
    QTime time;
    unsigned period;
};

class CreateArchive : public ArchiveDialogs, public ::testing::WithParamInterface<Created> {};

TEST_P(CreateArchive, StoresTheFormWithWorkEnabled)
{
    const Created c = GetParam();
    CreateArchiveDialog d(nullptr);
    d.show();
    EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled());
    EXPECT_EQ(child<QSpinBox>(&d, "spinBoxEventPerRec")->value(), 1000);
    EXPECT_EQ(child<QSpinBox>(&d, "spinBoxDurationStore")->value(), 90);
    EXPECT_EQ(child<QLineEdit>(&d, "editName")->maxLength(), 60);
    EXPECT_FALSE(child<QTimeEdit>(&d, "timeEditPerionSaveDuplicateEvent")->isVisible());
    // Two spaces are enough of a name to unlock OK, and the record must hold them untrimmed.
    QTest::keyClicks(child<QLineEdit>(&d, "editName"), QStringLiteral("  "));
    if (c.filter) {
        child<QCheckBox>(&d, "checkBoxSaveDuplicateEvent")->setChecked(true);
        EXPECT_TRUE(child<QTimeEdit>(&d, "timeEditPerionSaveDuplicateEvent")->isVisible());
    }
    // The time is set even when the box is off and the editor hidden, to show that it then has no
    // influence.
    if (c.time.isValid())
        child<QTimeEdit>(&d, "timeEditPerionSaveDuplicateEvent")->setTime(c.time);
    QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_TRUE(d.describe().isValid());
    // The gid comes from the dialog, since archive 5 of the fixture is in the store as well.
    const Stored s = stored(d.describe().gid().toUINT());
    EXPECT_EQ(s.name, QStringLiteral("  "));
    EXPECT_EQ(s.events, 1000u);
    EXPECT_EQ(s.days, 90u);
    EXPECT_TRUE(s.work);
    EXPECT_EQ(s.period, c.period);
}

// Unticked gives 0 with or without a time, ticked alone gives the preset one second, and ticked
// with 1:30:00 gives 5400.
INSTANTIATE_TEST_SUITE_P(Periods, CreateArchive,
                         ::testing::Values(Created{false, QTime(), 0}, Created{true, QTime(), 1},
                                           Created{true, QTime(1, 30, 0), 5400}, Created{false, QTime(1, 30, 0), 0}));

} // namespace
