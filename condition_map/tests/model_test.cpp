// The condition model: the day from local midnight in three zones, events into minute cells, one
// notice per changed byte, vectors, modes and cursors, commands and the undo history.
#include "mapfixture.h"

#include "core/plugin/applicationconfig.h"
#include "platform/winreg/regsettings.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cstring>

using namespace cmap;
using namespace maptest;

namespace {

// UTC has no offset, Moscow a fixed one on the days used here, and Berlin changes between summer
// and winter time, so a day there can last 23 or 25 hours.
constexpr const char* kZones[] = {"UTC", "Europe/Moscow", "Europe/Berlin"};

// A model with a recorder attached for its lifetime. The recorder is destroyed before the model,
// being declared after it, so the destructor detaches it first. The calls name ISubjectImpl
// because the model has another Attach and Detach, those for joining a phm::Model.
struct Observed {
    ConditionModelPtr model{new CConditionModel};
    Recorder recorder;
    Observed() { model->ISubjectImpl::Attach(&recorder); }
    ~Observed() { model->ISubjectImpl::Detach(&recorder); }
};

// A Qt message handler is a plain function pointer and can capture nothing, so the kept texts have
// to be global. Messages below or beside the critical level are dropped.
QStringList g_log;
void keepLog(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg)
        g_log.append(text);
}

} // namespace

TEST(ConditionDay, RunsFromLocalMidnightToItsLastMillisecondInEveryZoneAlsoOnSwitchDays)
{
    struct Case {
        int y, m, d;
        qint64 berlinHours; // the length of that day in Berlin
    };
    // In Berlin the clock goes forward on 31 March 2024 and back on 27 October 2024, which gives
    // the 23 and 25 hours; the other two days are ordinary ones.
    const Case cases[] = {{2024, 6, 15, 24}, {2024, 3, 31, 23}, {2024, 10, 27, 25}, {2025, 1, 1, 24}};
    for (const char* zone : kZones) {
        Zone z(zone);
        for (const Case& c : cases) {
            ConditionModelPtr model(new CConditionModel);
            model->SetDay(localTime(c.y, c.m, c.d, 13, 5));
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(c.m) + "/" + std::to_string(c.d));
            EXPECT_EQ(model->Day().start(), localTime(c.y, c.m, c.d));
            EXPECT_EQ(model->Day().stop(), localTime(c.y, c.m, c.d, 23, 59, 59, 999));
            const qint64 hours = std::strcmp(zone, "Europe/Berlin") == 0 ? c.berlinHours : 24;
            // The stop is the last millisecond of the day and belongs to it, so the difference is
            // one millisecond short of the full length: for 24 hours 864,000,000,000 - 10,000 =
            // 863,999,990,000 ticks.
            EXPECT_EQ(model->Day().stop().value() - model->Day().start().value(), hours * kHour - kMs);
            // Any moment of the day gives the same day; the first moment of the next does not.
            model->SetDay(localTime(c.y, c.m, c.d, 23, 59, 59, 999));
            EXPECT_EQ(model->Day().start(), localTime(c.y, c.m, c.d));
            // One millisecond after the stop is the next local midnight, so the model must move on
            // to another day.
            model->SetDay(TimeUlvo(localTime(c.y, c.m, c.d, 23, 59, 59, 999).value() + kMs));
            EXPECT_NE(model->Day().start(), localTime(c.y, c.m, c.d));
        }
    }
}

TEST(ConditionDay, ShiftsByWholeLocalDaysAcrossTheSummerTimeSwitch)
{
    Zone z("Europe/Berlin");
    Observed o;
    o.model->SetDay(localTime(2024, 3, 30, 10));
    const qint64 day = 24 * kHour;
    o.model->ShiftDay(day);
    EXPECT_EQ(o.model->Day().start(), localTime(2024, 3, 31));
    o.model->ShiftDay(day);
    EXPECT_EQ(o.model->Day().start(), localTime(2024, 4, 1));
    // Going back 48 elapsed hours from midnight of 1 April would give 23:00 on 29 March, because
    // 31 March has just 23 hours. Landing on 30 March shows that the shift counts calendar days.
    o.model->ShiftDay(-2 * day);
    EXPECT_EQ(o.model->Day().start(), localTime(2024, 3, 30));
    // Each move refreshed: the cells were cleared and the day announced.
    EXPECT_EQ(o.recorder.types(), (std::vector<unsigned>{4115, 4115, 4115}));
    // A change to the same day does nothing; another day refreshes.
    o.recorder.heard.clear();
    o.model->ChangeDay(localTime(2024, 3, 30, 23));
    EXPECT_TRUE(o.recorder.heard.empty());
    // 02:30 occurs twice on this date in Berlin. Both moments belong to the same day, so the
    // result does not depend on which one Qt picks.
    o.model->ChangeDay(localTime(2024, 10, 27, 2, 30));
    ASSERT_EQ(o.recorder.types(), (std::vector<unsigned>{4115}));
    EXPECT_EQ(o.recorder.heard[0].range.start(), localTime(2024, 10, 27));
}

TEST(ConditionCells, EventsAtTheEdgesOfTheDayLandInTheFirstAndLastCellAndOutsideAreIgnored)
{
    for (const char* zone : kZones) {
        Zone z(zone);
        SCOPED_TRACE(zone);
        for (auto [y, m, d] : {std::tuple{2024, 6, 15}, std::tuple{2024, 3, 31}, std::tuple{2024, 10, 27}}) {
            Observed o;
            o.model->SetDay(localTime(y, m, d, 12));
            const TimeUlvo first = localTime(y, m, d);
            const TimeUlvo last = localTime(y, m, d, 23, 59, 59, 999);
            // The two events inside the day carry states 1 and 2, the two just outside it 3 and 4.
            // An outside event that slipped in would therefore show as bit 0x04 or 0x08, or as a
            // third notice.
            o.model->OnStateEvent(CValueEvent(CTimeUlvo(first.value()), 0, 1, 0));
            o.model->OnStateEvent(CValueEvent(CTimeUlvo(last.value()), 0, 2, 0));
            o.model->OnStateEvent(CValueEvent(CTimeUlvo(last.value() + kMs), 0, 3, 0));
            o.model->OnStateEvent(CValueEvent(CTimeUlvo(first.value() - kMs), 0, 4, 0));
            EXPECT_EQ(o.model->CellState(0), 0x01);
            // The last cell is 1439 also on the days of 23 and 25 hours, so a cell stands for a
            // wall-clock minute and not for the minutes elapsed since midnight.
            EXPECT_EQ(o.model->CellState(1439), 0x02);
            int set = 0;
            // Counting the cells that are set finds an event that was put into some unexpected
            // cell, which the two checks above would miss.
            for (int i = 0; i < kCells; ++i)
                set += o.model->CellState(i) != 0;
            EXPECT_EQ(set, 2);
            ASSERT_EQ(o.recorder.types(), (std::vector<unsigned>{4116, 4116}));
            EXPECT_EQ(o.recorder.heard[0].time, first);
            EXPECT_EQ(o.recorder.heard[1].time, last);
            EXPECT_EQ(o.model->CellOfTime(first), 0);
            EXPECT_EQ(o.model->CellOfTime(last), 1439);
        }
    }
}

TEST(ConditionCells, StateCodesSetTheirBitOneNoticePerChangedByte)
{
    Zone z("Europe/Moscow");
    struct Case {
        BYTE state;
        BYTE bits;    // the cell after the event, on an empty cell
    };
    // A code n from 1 to 8 sets bit n - 1, so 5 gives 0x10. The top three bits of the state byte
    // do not count: 0x41 acts as 1 and 0xE8 as 8. Codes 0, 9 and 31 set nothing.
    const Case cases[] = {{0, 0}, {1, 0x01}, {2, 0x02}, {5, 0x10}, {8, 0x80}, {9, 0}, {31, 0}, {0x41, 0x01}, {0xE8, 0x80}, {0x20, 0}};
    for (const Case& c : cases) {
        Observed o;
        o.model->SetDay(localTime(2024, 6, 15));
        o.model->OnStateEvent(CValueEvent(CTimeUlvo(localTime(2024, 6, 15, 10, 30, 15).value()), 0, c.state, 0));
        // The cell is hour times 60 plus minute, with the seconds dropped: 10:30:15 gives 10 * 60
        // + 30 = 630.
        EXPECT_EQ(o.model->CellState(630), c.bits) << "state " << int(c.state);
        // A code without a bit leaves the byte as it was, so no notice is sent for it.
        EXPECT_EQ(o.recorder.heard.size(), c.bits ? 1u : 0u) << "state " << int(c.state);
    }
    Observed o;
    o.model->SetDay(localTime(2024, 6, 15));
    const qint64 t = localTime(2024, 6, 15, 7, 1).value();
    // States add up within a minute: 3 sets 0x04 and 6 sets 0x20, which leaves 0x24 in cell 7 * 60
    // + 1 = 421. The third event finds its bit already set.
    o.model->OnStateEvent(CValueEvent(CTimeUlvo(t), 0, 3, 0));
    o.model->OnStateEvent(CValueEvent(CTimeUlvo(t + 20 * kSecond), 0, 6, 0));
    o.model->OnStateEvent(CValueEvent(CTimeUlvo(t + 40 * kSecond), 0, 3, 0)); // repeated: no notice
    EXPECT_EQ(o.model->CellState(421), 0x24);
    EXPECT_EQ(o.recorder.types(), (std::vector<unsigned>{4116, 4116}));
}

TEST(ConditionCells, NumbersKeepTheLastNonZeroValueAndZeroNeverClears)
{
    Zone z("UTC");
    Observed o;
    o.model->SetDay(localTime(2024, 6, 15));
    const qint64 t = localTime(2024, 6, 15, 0, 5).value();
    // The four events fall into the same minute. 7 is stored, 0 is skipped, the second 7 changes
    // nothing and 12 replaces the 7, so there are two notices for four events.
    o.model->OnNumberEvent(CValueEvent(CTimeUlvo(t), 7, 1, 0));
    o.model->OnNumberEvent(CValueEvent(CTimeUlvo(t + kSecond), 0, 1, 0));
    o.model->OnNumberEvent(CValueEvent(CTimeUlvo(t + 2 * kSecond), 7, 1, 0));
    EXPECT_EQ(o.model->CellNumber(5), 7u);
    o.model->OnNumberEvent(CValueEvent(CTimeUlvo(t + 3 * kSecond), 12, 0, 0));
    EXPECT_EQ(o.model->CellNumber(5), 12u);
    EXPECT_EQ(o.model->CellState(5), 0); // numbers set no state
    EXPECT_EQ(o.recorder.types(), (std::vector<unsigned>{4116, 4116}));
}

TEST(ConditionCells, AVectorNotifiesOnceWithItsSpanCutToTheDayAndRepeatedBitsNotAtAll)
{
    Zone z("Europe/Berlin");
    Observed o;
    o.model->SetDay(localTime(2024, 10, 27));
    const TimeUlvo before = localTime(2024, 10, 26, 23, 50);
    const TimeUlvo a = localTime(2024, 10, 27, 2, 30);
    const TimeUlvo b = localTime(2024, 10, 27, 18, 0, 1);
    // The first event is ten minutes before the day, so it sets no cell and the start of the
    // reported span is cut to midnight. The stop is the exact time of the last event, 18:00:01,
    // and not the edge of its minute.
    o.model->OnStateVector(makeVector({{before, 0, 1}, {a, 0, 2}, {a, 0, 0}, {b, 0, 7}}));
    EXPECT_EQ(o.model->CellState(150), 0x02);
    EXPECT_EQ(o.model->CellState(1080), 0x40);
    ASSERT_EQ(o.recorder.types(), (std::vector<unsigned>{4117}));
    EXPECT_EQ(o.recorder.heard[0].range.start(), o.model->Day().start());
    EXPECT_EQ(o.recorder.heard[0].range.stop(), b);
    o.recorder.heard.clear();
    // None of these four calls changes a cell: the bits are already set, the vector has no events,
    // the pointer is null, and a number of 0 is skipped. A vector must be silent then, and the
    // null one must be accepted.
    o.model->OnStateVector(makeVector({{a, 0, 2}, {b, 0, 7}}));
    o.model->OnStateVector(makeVector({}));
    o.model->OnStateVector(VectorEventPtr());
    o.model->OnNumberVector(makeVector({{a, 0, 1}}));
    EXPECT_TRUE(o.recorder.heard.empty());
    // Two cells change, yet a single range notice covers both, as with the states.
    o.model->OnNumberVector(makeVector({{a, 5, 1}, {b, 9, 1}}));
    EXPECT_EQ(o.model->CellNumber(150), 5u);
    EXPECT_EQ(o.model->CellNumber(1080), 9u);
    EXPECT_EQ(o.recorder.types(), (std::vector<unsigned>{4117}));
}

TEST(ConditionCells, AReversedRangeIsLoggedAsCriticalAndNotifiesNothing)
{
    Observed o;
    g_log.clear();
    // The handler is process-wide, so it is swapped in just around the call and put back before
    // the checks.
    const QtMessageHandler previous = qInstallMessageHandler(keepLog);
    o.model->Update(TimeUlvoRange(o.model->Day().stop(), o.model->Day().start()));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(o.recorder.heard.empty());
    ASSERT_EQ(g_log.size(), 1);
    EXPECT_TRUE(g_log[0].startsWith("Range: from ")) << g_log[0].toStdString();
    EXPECT_TRUE(g_log[0].contains(" to ")) << g_log[0].toStdString();
    EXPECT_TRUE(g_log[0].contains("(file: conditionmodel line: ")) << g_log[0].toStdString();
    EXPECT_TRUE(g_log[0].endsWith("func: CConditionModel::Update )")) << g_log[0].toStdString();
    // A range outside the day notifies nothing either; one across its end is cut.
    o.model->Update(TimeUlvoRange(TimeUlvo(o.model->Day().stop().value() + kSecond), TimeUlvo(o.model->Day().stop().value() + 2 * kSecond)));
    EXPECT_TRUE(o.recorder.heard.empty());
    // The range runs from one second before the end of the day to one second after it. The part
    // inside is still announced, with its stop moved back to the end of the day.
    o.model->Update(TimeUlvoRange(TimeUlvo(o.model->Day().stop().value() - kSecond), TimeUlvo(o.model->Day().stop().value() + kSecond)));
    ASSERT_EQ(o.recorder.heard.size(), 1u);
    EXPECT_EQ(o.recorder.heard[0].range.stop(), o.model->Day().stop());
}

TEST(ConditionModes, FollowingJumpsToTodayFromAnotherDayAndOnlyNotifiesOnToday)
{
    Observed o;
    EXPECT_EQ(o.model->GetMode(), ModeFollow);
    const TimeUlvoRange today = o.model->Day();
    // Yesterday is shown now while the mode is still ModeFollow, so the next SetMode sets a mode
    // that is already in force and must act all the same.
    o.model->ShiftDay(-24 * kHour);
    o.recorder.heard.clear();
    o.model->SetMode(ModeFollow);
    EXPECT_EQ(o.model->Day().start(), today.start());
    // The order matters to observers: the day changes first (4115) and the mode is announced after
    // it (4111), so whoever hears the mode already finds today in the model.
    ASSERT_EQ(o.recorder.types(), (std::vector<unsigned>{4115, 4111}));
    EXPECT_EQ(o.recorder.heard[1].mode, 6);
    o.recorder.heard.clear();
    o.model->SetMode(ModeFollow);
    EXPECT_EQ(o.recorder.types(), (std::vector<unsigned>{4111}));
    // Toggling a mode that is not in force sets it; toggling the current one falls back to
    // ModeSelect.
    o.model->ToggleMode(ModePan);
    EXPECT_EQ(o.model->GetMode(), ModePan);
    o.model->ToggleMode(ModePan);
    EXPECT_EQ(o.model->GetMode(), ModeSelect);
    o.model->ToggleMode(ModeZoomRect);
    EXPECT_EQ(o.model->GetMode(), ModeZoomRect);
}

TEST(ConditionModes, TheCursorFollowsTheModeTableInsideTheDocumentOnly)
{
    Zone z("UTC");
    ConditionModelPtr model(new CConditionModel); // today: following keeps the day
    // One state event fills cell 1, which spans x from 16 to 31 in the top row. The point at x 20
    // is then on a cell with data and the point at x 40 on the empty cell 2.
    model->OnStateEvent(CValueEvent(CTimeUlvo(model->TimeOfCell(1).value()), 0, 1, 0));
    struct Case {
        std::int32_t mode;
        int onCell, elsewhere;
    };
    // Only modes 0 and 6 have a different cursor over a cell with data; the other four show the
    // same one at both points.
    const Case cases[] = {{0, 1017, 1000}, {2, 1016, 1016}, {3, 1014, 1014}, {4, 1009, 1009}, {5, 1008, 1008}, {6, 1017, 4005}};
    for (const Case& c : cases) {
        model->SetMode(c.mode);
        ASSERT_TRUE(model->SetCursorForPoint(POINT{20, 5}));
        EXPECT_EQ(model->CurrentCursor(), c.onCell) << c.mode;
        ASSERT_TRUE(model->SetCursorForPoint(POINT{40, 5}));
        EXPECT_EQ(model->CurrentCursor(), c.elsewhere) << c.mode;
    }
    // The document is 960 by 576 with its right and bottom edges outside, so x 960 and y 576 are
    // refused just as x -1 is.
    EXPECT_FALSE(model->SetCursorForPoint(POINT{960, 5}));
    EXPECT_FALSE(model->SetCursorForPoint(POINT{5, 576}));
    EXPECT_FALSE(model->SetCursorForPoint(POINT{-1, 5}));
}

TEST(ConditionCells, GeometryOfTheDocument)
{
    ConditionModelPtr model(new CConditionModel);
    EXPECT_EQ(model->DocumentRect().right, 960);
    EXPECT_EQ(model->DocumentRect().bottom, 576);
    struct Case {
        POINT pt;
        int cell;
    };
    // A cell is 16 wide and 24 high, with 60 minutes in a row and 24 hours down. The point (959,
    // 575) is in column 959 / 16 = 59 and row 575 / 24 = 23, so in cell 23 * 60 + 59 = 1439.
    // Points outside give -1.
    const Case cases[] = {{{0, 0}, 0}, {{15, 23}, 0}, {{16, 0}, 1}, {{0, 24}, 60}, {{959, 575}, 1439}, {{960, 0}, -1}, {{0, 576}, -1}, {{-1, -1}, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(model->CellAtPoint(c.pt), c.cell) << c.pt.x << "," << c.pt.y;
    // Cell 61 is minute 1 of hour 1, so column 1 and row 1. The right and bottom of the rectangle
    // are where the next cells begin.
    const RECT r = CConditionModel::CellRect(61);
    EXPECT_EQ(r.left, 16);
    EXPECT_EQ(r.top, 24);
    EXPECT_EQ(r.right, 32);
    EXPECT_EQ(r.bottom, 48);
    for (const char* zone : kZones) {
        Zone z(zone);
        model->SetDay(localTime(2024, 6, 15));
        // Turning each cell into a time and back must give the same index, in all three zones; an
        // error in the zone offset would move the whole map.
        for (int i = 0; i < kCells; ++i)
            ASSERT_EQ(model->CellOfTime(model->TimeOfCell(i)), i) << zone << " cell " << i;
        EXPECT_EQ(model->TimeOfCell(61), localTime(2024, 6, 15, 1, 1));
    }
}

TEST(ConditionSettings, DefaultsAndACustomisationNotifiesWithoutAnUndoStep)
{
    ConditionModelPtr model(new CConditionModel);
    const CustomView d = model->View();
    EXPECT_EQ(d.backColor, 0x00A0A0A0u);
    EXPECT_EQ(d.pastColor, 0x00FFE6CCu);
    EXPECT_EQ(d.futureColor, 0x00F0F0F0u);
    EXPECT_EQ(d.gridColor, 0x00FFCC99u);
    EXPECT_EQ(d.textColor, 0u);
    EXPECT_EQ(d.valuePaneBottom, 1);
    EXPECT_EQ(d.valuePane, 1);
    EXPECT_EQ(d.valueColumns, 0);
    EXPECT_EQ(d.zoomX, 100);
    EXPECT_EQ(d.zoomY, 100);
    Recorder r;
    model->ISubjectImpl::Attach(&r);
    CustomView v = d;
    v.zoomX = 50;
    v.valueColumns = 3;
    // A direct call takes effect and notifies with 4119 but does not go through the history, so
    // nextUndo stays null.
    model->CustomizeView(v);
    EXPECT_EQ(model->View().zoomX, 50);
    EXPECT_EQ(model->View().valueColumns, 3);
    EXPECT_EQ(r.types(), (std::vector<unsigned>{4119}));
    EXPECT_EQ(model->nextUndo(), nullptr);
    // Its own undo puts the previous record back.
    SmartPtr<CCmdCustomizeView> cmd(new CCmdCustomizeView(model.get(), d));
    EXPECT_EQ(cmd->m_old.zoomX, 50);
    cmd->Execute();
    EXPECT_EQ(model->View().zoomX, 100);
    cmd->Unexecute();
    EXPECT_EQ(model->View().zoomX, 50);
    model->ISubjectImpl::Detach(&r);
    CString text;
    cmd->Sprint(text);
    EXPECT_STREQ(text.GetString(), "customize view");
}

TEST(ConditionCommands, TypeIdsAndTexts)
{
    ConditionModelPtr model(new CConditionModel);
    SmartPtr<CConditionComp> comp(new CConditionComp(GID_Par(1, 2)));
    struct Case {
        phm::Cmd* cmd;
        unsigned id;
        const char* text;
    };
    // The table holds raw pointers to new commands; the SmartPtr in the loop takes each one over
    // and lets it go at the end of its turn.
    const Case cases[] = {{new CCmdSetMode(2), 4111, "Set mode"},
                          {new CCmdCreateComp(model.get(), comp.get()), 4112, "Create condition component"},
                          {new CCmdDestroyComp(model.get(), comp.get()), 4113, "destroy condition component"},
                          {new CCmdChangeDay(model->Day()), 4115, "Change day"},
                          {new CCmdUpdateTime(TimeUlvo()), 4116, "Update cell"},
                          {new CCmdUpdateRange(model->Day()), 4117, "Update cell range"},
                          {new CCmdCustomizeView(model.get(), model->View()), 4119, "customize view"}};
    for (const Case& c : cases) {
        SmartPtr<phm::Cmd> held(c.cmd);
        EXPECT_EQ(c.cmd->GetTypeID(), c.id);
        EXPECT_EQ(c.cmd->GetStep(), 1);
        CString text;
        c.cmd->Sprint(text);
        EXPECT_STREQ(text.GetString(), c.text);
    }
    // The notification commands do nothing when executed.
    CCmdSetMode mode(2);
    EXPECT_EQ(mode.Execute(), 0);
    EXPECT_EQ(mode.Unexecute(), 0);
}

namespace {
// The numbers come in the order of the map's own vector, so comparing two results checks the order
// as well as the content.
std::vector<std::uint32_t> gids(const CConditionModel& model)
{
    std::vector<std::uint32_t> out;
    for (const auto& c : model.Components())
        out.push_back(c->GetGID().toUINT());
    return out;
}
} // namespace

TEST(ConditionUndo, BatchesAndSingleStepsUndoAndRedoToTheSameComponentsInTheSameOrder)
{
    Observed o;
    // The three creations form one step of the history, so a single undo takes back all of them.
    // Their numbers are deliberately unsorted to show that the map keeps the order of insertion.
    // The vector made keeps the components reachable after they leave the map.
    auto* batch = new phm::CmdBatch(3);
    std::vector<SmartPtr<CConditionComp>> made;
    for (std::uint16_t n : {7, 3, 5}) {
        made.emplace_back(new CConditionComp(GID_Par(1, n)));
        batch->Push(new CCmdCreateComp(o.model.get(), made.back().get()));
    }
    ASSERT_EQ(o.model->execute(batch), 1);
    SmartPtr<CConditionComp> single(new CConditionComp(GID_Par(2, 1)));
    ASSERT_EQ(o.model->execute(new CCmdCreateComp(o.model.get(), single.get())), 1);
    const std::vector<std::uint32_t> all = gids(*o.model);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], GID_Par(1, 7).toUINT());
    EXPECT_EQ(all[3], GID_Par(2, 1).toUINT());
    for (const auto& c : o.model->Components())
        EXPECT_EQ(c->GetModel(), o.model.get());
    // A destroy step in the middle.
    ASSERT_EQ(o.model->execute(new CCmdDestroyComp(o.model.get(), made[1].get())), 1);
    EXPECT_EQ(gids(*o.model), (std::vector<std::uint32_t>{GID_Par(1, 7).toUINT(), GID_Par(1, 5).toUINT(), GID_Par(2, 1).toUINT()}));
    EXPECT_EQ(made[1]->GetModel(), nullptr);

    o.recorder.heard.clear();
    ASSERT_NE(o.model->undo(), nullptr); // the destroy
    // The undone destroy appends the component again: order of the map after the re-creation.
    EXPECT_EQ(gids(*o.model).size(), 4u);
    ASSERT_NE(o.model->undo(), nullptr); // the single
    ASSERT_NE(o.model->undo(), nullptr); // the batch: all three at once, each removal refreshing
    EXPECT_TRUE(o.model->Components().empty());
    int refreshes = 0;
    for (const Heard& h : o.recorder.heard)
        refreshes += h.type == 4115;
    // Each removal refreshes the day: one for the single component and three for the batch make 4.
    // Bringing back the destroyed component adds no such notice.
    EXPECT_EQ(refreshes, 4);
    EXPECT_EQ(o.model->undo(), nullptr);
    ASSERT_NE(o.model->redo(), nullptr);
    // Redoing the batch creates its components in the order they were pushed, 7, 3, 5, although
    // undoing the destroy had put 3 at the end before.
    EXPECT_EQ(gids(*o.model), (std::vector<std::uint32_t>{GID_Par(1, 7).toUINT(), GID_Par(1, 3).toUINT(), GID_Par(1, 5).toUINT()}));
    ASSERT_NE(o.model->redo(), nullptr);
    ASSERT_NE(o.model->redo(), nullptr);
    EXPECT_EQ(gids(*o.model), (std::vector<std::uint32_t>{GID_Par(1, 7).toUINT(), GID_Par(1, 5).toUINT(), GID_Par(2, 1).toUINT()}));
    EXPECT_EQ(o.model->redo(), nullptr);
    // Off the map every component is left with no model.
    o.model->Detach();
    for (const auto& c : made)
        EXPECT_EQ(c->GetModel(), nullptr);
}

TEST(ConditionUndo, TheStepPastTheLimitDropsTheOldest)
{
    Observed o;
    std::vector<phm::Cmd*> cmds;
    // The history holds 1024 steps, so the 1025th pushes out the first.
    for (int i = 0; i < 1025; ++i) {
        SmartPtr<CConditionComp> comp(new CConditionComp(GID_Par(1, static_cast<std::uint16_t>(i))));
        auto* cmd = new CCmdCreateComp(o.model.get(), comp.get());
        cmd->AddRef(); // watched: the test's reference shows when the history lets go
        cmds.push_back(cmd);
        ASSERT_EQ(o.model->execute(cmd), 1);
    }
    EXPECT_EQ(o.model->undoCount(), 1024u);
    EXPECT_EQ(o.model->limit(), 1024);
    // The oldest is held by the test alone, the newest also by the history.
    EXPECT_EQ(cmds.front()->Release(), 0u);
    EXPECT_EQ(o.model->nextUndo(), cmds.back());
    for (std::size_t i = 1; i < cmds.size(); ++i)
        cmds[i]->Release();
    o.model->clearStacks();
    o.model->Detach();
}

TEST(ConditionAttach, AWks10SiteAddsTheCounterOnceWithoutAnUndoStepAndEveryComponentGetsTheMap)
{
    // Writes the site name to the project's settings, where Attach finds it. The sync makes the
    // value visible to settings objects opened later.
    auto store = [](const char* location) {
        auto s = win::openRegistrySettings(getPathRegistryProject());
        s->setValue(QStringLiteral("Location"), QString::fromLatin1(location));
        s->sync();
    };
    store("wks10");
    ConditionModelPtr model(new CConditionModel);
    // The component is put straight into the list, without a command, so it has no map yet; Attach
    // has to give it one, as it does for the counter it adds.
    model->Components().push_back(SmartPtr<CConditionComp>(new CConditionComp(GID_Par(1, 7))));
    // The cast makes the null pointer a phm::Model*, so the call cannot be taken for the one that
    // attaches an observer.
    model->Attach(static_cast<phm::Model*>(nullptr));
    ASSERT_EQ(model->Components().size(), 2u);
    EXPECT_TRUE(model->Components()[1]->IsNumber());
    EXPECT_EQ(model->Components()[1]->GetGID().toUINT(), 0x01F9000Bu);
    EXPECT_EQ(model->nextUndo(), nullptr);
    for (const auto& c : model->Components())
        EXPECT_EQ(c->GetModel(), model.get());
    model->Detach();
    // The counter stays in the list after Detach. Attaching again must recognise it, or each
    // opening of the map would add one more.
    model->Attach(static_cast<phm::Model*>(nullptr)); // already there: not again
    EXPECT_EQ(model->Components().size(), 2u);
    model->Detach();
    for (const auto& c : model->Components())
        EXPECT_EQ(c->GetModel(), nullptr);
    store("WKS9");
    ConditionModelPtr other(new CConditionModel);
    other->Attach(static_cast<phm::Model*>(nullptr));
    // With another site name nothing is added, so the list stays empty.
    EXPECT_TRUE(other->Components().empty());
    other->Detach();
}
