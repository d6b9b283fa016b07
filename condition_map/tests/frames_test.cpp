// The frames of the device thread without the device: the status bar's history-load progress and
// the present-space frame over a space of the test's own (models with storages in a temporary
// compound file): deferred activation, saving on deactivation, a refused stream kept until the
// map changes, context jumps and the command states.
#include "mapfixture.h"

#include "condition_map/conditionframe.h"
#include "condition_map/model/conditionarchive.h"
#include "condition_map/statusbar.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/model/model.h"
#include "modelspace_mfc/space/space.h"
#include "platform/mfc/codepage.h"
#include "platform/storage/storage.h"
#include "platform/storage/tests/olepeer.h"
#include "tests/support/presentframetest.h"
#include "tests/support/pump.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace cmap;
using namespace maptest;

namespace {

// The strings are held in code page 1251, while the literals in this file are UTF-8, so they are
// converted before being compared.
std::string text(const CString& s) { return cp1251::toUtf8(s.view()); }

// Tests the bar's counting without a frame: send calls the message handler directly, so each
// effect can be checked on the next line. Only the timer that ends the display needs messages to
// be pumped.
class Progress : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bar.Create());
        bar.SetupPanes();
    }
    void send(UINT message, WPARAM wparam, LPARAM key) { bar.OnProgressMessage(message, wparam, key); }
    CDateTimeStatusBarEx bar;
};

} // namespace

TEST_F(Progress, PanesAndTheIdleState)
{
    ASSERT_EQ(bar.Panes().size(), 5u);
    EXPECT_EQ(bar.Panes()[1].id, 204);
    // The idle text pads both counters to three digits, unlike the progress text during loading.
    EXPECT_EQ(text(bar.Panes()[1].text), "Загрузил 000 из 000");
    EXPECT_EQ(text(bar.Panes()[2].text), "");
    EXPECT_EQ(bar.Panes()[3].id, 202);
    EXPECT_EQ(bar.Panes()[4].id, 201);
    EXPECT_FALSE(bar.ProgressBar().visible);
    EXPECT_EQ(bar.ProgressBar().barColour, RGB(0, 128, 0));
}

TEST_F(Progress, LoadingCountsAnswersAndEndsLoadedThenIdleASecondLater)
{
    // Ten different keys begin and three of them end, so the bar stands at 3 of 10, which is 30
    // percent.
    for (LPARAM key = 1; key <= 10; ++key)
        send(1476, 0, key);
    for (LPARAM key = 1; key <= 3; ++key)
        send(1478, 0, key);
    EXPECT_EQ(text(bar.ProgressBar().text), "Загружаю 3 из 10");
    EXPECT_EQ(bar.ProgressBar().barColour, RGB(128, 0, 0));
    EXPECT_EQ(bar.ProgressBar().upper, 10);
    EXPECT_EQ(bar.ProgressBar().position, 3);
    EXPECT_EQ(bar.ProgressBar().FilledPercent(), 30);
    EXPECT_TRUE(bar.ProgressBar().visible);
    // Data alone never moves the bar.
    send(1477, 12 + 14 * 100, 4);
    EXPECT_EQ(bar.ProgressBar().position, 3);
    EXPECT_EQ(bar.ReceivedIcon(), 1001);
    // The seven keys still open bring the count to 10 of 10. The bar then shows its loaded text
    // and stays visible until the linger timer runs out.
    for (LPARAM key = 4; key <= 10; ++key)
        send(1478, 0, key);
    EXPECT_EQ(text(bar.ProgressBar().text), "Загружено");
    EXPECT_EQ(bar.ProgressBar().barColour, RGB(255, 0, 0));
    EXPECT_TRUE(bar.LingerTimerRunning());
    // A new request while lingering returns to loading.
    send(1476, 0, 11);
    EXPECT_FALSE(bar.LingerTimerRunning());
    EXPECT_EQ(text(bar.ProgressBar().text), "Загружаю 10 из 11");
    send(1478, 0, 11);
    // The timer fires only while messages are pumped. The counters and the received size are
    // cleared together with the hiding, as the next checks show.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !bar.ProgressBar().visible; }));
    EXPECT_EQ(bar.Started(), 0);
    EXPECT_EQ(bar.Finished(), 0);
    EXPECT_EQ(text(bar.PaneText(205)), "");
}

TEST_F(Progress, AnAbortCountsWhatItsKeyStillAwaitedAndUnknownKeysCountNothing)
{
    // Key 7 is begun twice and key 8 once: three started, two of them pending under key 7. The
    // single abort of key 7 therefore finishes two.
    send(1476, 0, 7);
    send(1476, 0, 7);
    send(1476, 0, 8);
    EXPECT_EQ(bar.Pending(7), 2);
    send(1479, 0, 7);
    EXPECT_EQ(bar.Finished(), 2);
    EXPECT_EQ(text(bar.ProgressBar().text), "Загружаю 2 из 3");
    // An end or abort for a key never begun, or already dropped, counts nothing.
    send(1478, 0, 7);
    send(1478, 0, 99);
    send(1479, 0, 99);
    EXPECT_EQ(bar.Finished(), 2);
    EXPECT_EQ(text(bar.ProgressBar().text), "Загружаю 2 из 3");
    send(1478, 0, 8);
    EXPECT_EQ(text(bar.ProgressBar().text), "Загружено");
    // This message hides the bar and clears the counters at once, without waiting for the linger
    // timer.
    send(1475, 0, 0);
    EXPECT_FALSE(bar.ProgressBar().visible);
    EXPECT_EQ(bar.Started(), 0);
}

TEST_F(Progress, ReceivedSizesInKilobytesThenMegabytesWithAPointInAnyLocale)
{
    struct Case {
        float bytes;
        const char* shown;
    };
    // 12595 / 1024 is 12.2998, shown as 12.3. The unit is chosen from the bytes before rounding,
    // so 1048575 still reads 1024.0 Kb while one byte more becomes 1.00 Mb.
    const Case cases[] = {{0, "0.0 Kb"}, {12595, "12.3 Kb"}, {1048575, "1024.0 Kb"}, {1048576, "1.00 Mb"}, {5 * 1048576.0f + 524288, "5.50 Mb"}};
    // Copied into a string because later setlocale calls may overwrite the buffer it returns.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8", "ru_RU.UTF-8"}) {
        // German and Russian number formats use a decimal comma, which must not reach the text. If
        // a locale is not installed the call changes nothing, and the round repeats the previous
        // one.
        std::setlocale(LC_NUMERIC, locale);
        for (const Case& c : cases)
            EXPECT_EQ(text(CDateTimeStatusBarEx::ReceivedText(c.bytes)), c.shown) << locale;
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, before.c_str());
    send(1476, 0, 1);
    // Eight data messages take the icon from 1001 to 1008. The ninth brings the sum to 8 * 1400 +
    // 1395 = 12595, the 12.3 Kb of the table above, and wraps the icon round to 1001.
    for (int i = 0; i < 8; ++i)
        send(1477, 1400, 1);
    EXPECT_EQ(bar.ReceivedIcon(), 1008);
    send(1477, 1395, 1);
    EXPECT_EQ(text(bar.PaneText(205)), "12.3 Kb");
    EXPECT_EQ(bar.ReceivedIcon(), 1001); // after the eighth icon the first again
}

// --- the present-space frame ----------------------------------------------------------------

namespace {

// The space, the frame, the models first and second, and the helpers shows, stream and writeStream
// used below come from the base fixture.
class PresentFrame : public testsupport::PresentFrameTest<CPresentSpaceFrame> {
protected:
    PresentFrame() : PresentFrameTest("Maps", u"ConditionModel", "UlvoConditionTestParent") {}
};

} // namespace

TEST_F(PresentFrame, ASecondActivationWithinHalfASecondShowsOnlyTheSecondAndDeactivationSaves)
{
    EXPECT_EQ(space.GetPresentSpace(), &frame);
    // Activate only marks the model as pending. The next call replaces it before it was ever
    // shown, so first has no document and nothing to save.
    space.Activate(first, false);
    EXPECT_TRUE(frame.IsPending());
    EXPECT_EQ(frame.PendingModel(), first);
    space.Activate(second, false);
    EXPECT_EQ(frame.PendingModel(), second);
    ASSERT_TRUE(shows(second));
    ASSERT_NE(frame.GetDocument(), nullptr);
    EXPECT_EQ(frame.GetDocument()->GetPhModel(), second);
    EXPECT_EQ(stream(first), "-") << "the first map was never shown, so never written";
    EXPECT_EQ(stream(second), "-");
    // Deactivation writes the map even though nothing changed.
    space.Activate(first, false);
    // Checked straight after Activate with no pumping in between, so the old map is written at
    // once even though showing the new one is deferred.
    EXPECT_EQ(stream(second).size(), 66u);
    ASSERT_TRUE(shows(first));
    // The space's save asks the frame first.
    frame.StoreContent();
    EXPECT_EQ(stream(first).size(), 66u);
}

TEST_F(PresentFrame, ARefusedStreamIsKeptUntilTheUserChangesTheMap)
{
    // The explicit length of 23 (6 + 15 + 2) is needed because the bytes contain zeros. The
    // literal is split before the class name because its C is a hex digit and would otherwise be
    // read as part of the escape \x00.
    const std::string damaged("\xFF\xFF\x01\x00\x0F\x00" "CConditionModel" "\x64\x00", 23);
    writeStream(first, damaged);
    space.Activate(first, false);
    ASSERT_TRUE(shows(first));
    EXPECT_TRUE(frame.KeepsStoredStream());
    EXPECT_FALSE(frame.ReadFailure().empty());
    EXPECT_TRUE(frame.GetDocument()->Components().empty());
    // Both ways of saving are tried, the direct one here and the deactivation on the next line,
    // and neither may touch the stored bytes.
    frame.StoreContent();
    space.Activate(second, false);
    EXPECT_EQ(stream(first), damaged) << "a refused stream is not written over by the fresh map";
    space.Activate(first, false);
    ASSERT_TRUE(shows(first));
    CConditionModel* map = frame.GetDocument();
    // A command run on the map counts as the user's change: it lifts the protection, and the next
    // deactivation replaces the damaged stream with a map holding just this component.
    ASSERT_EQ(map->execute(new CCmdCreateComp(map, new CConditionComp(GID_Par(1, 5)))), 1);
    EXPECT_FALSE(frame.KeepsStoredStream());
    space.Activate(second, false);
    ConditionModelPtr back = ReadConditionModel(stream(first));
    ASSERT_EQ(back->Components().size(), 1u);
    EXPECT_EQ(back->Components()[0]->GetGID(), GID_Par(1, 5));
}

TEST_F(PresentFrame, ContextJumpsSetTheModeAndDayOrFollowTheTime)
{
    // In this zone the clocks go back on 27 October 2024, so the range from 1:00 to 5:00 used
    // below spans the change and the day has 25 hours. The day must still start at local midnight.
    Zone z("Europe/Berlin");
    space.Activate(first, false);
    ASSERT_TRUE(shows(first));
    CConditionModel* map = frame.GetDocument();
    // An empty path and an empty range change neither mode nor day.
    const TimeUlvoRange today = map->Day();
    frame.Jump(ContextJump{});
    EXPECT_EQ(map->GetMode(), ModeFollow);
    EXPECT_EQ(map->Day().start(), today.start());
    ContextJump toDay;
    toDay.range = CTimeUlvoRange(CTimeUlvo(localTime(2024, 10, 27, 1).value()), CTimeUlvo(localTime(2024, 10, 27, 5).value()));
    frame.Jump(toDay);
    EXPECT_EQ(map->GetMode(), ModeSelect);
    EXPECT_EQ(map->Day().start(), localTime(2024, 10, 27));
    ContextJump follow;
    // The same begin as before, but an end of -1: the map returns to today instead of staying on
    // 27 October.
    follow.range = CTimeUlvoRange(CTimeUlvo(localTime(2024, 10, 27, 1).value()), CTimeUlvo(-1));
    frame.Jump(follow);
    EXPECT_EQ(map->GetMode(), ModeFollow);
    EXPECT_EQ(map->Day().start(), today.start());
    // A jump naming a model path shows the model the space makes of it, at once (under the
    // space's root "*" of jumped-to models).
    ContextJump other;
    // The backslash separates levels, so this names Boiler below Unit.
    other.text = CString("Unit\\Boiler");
    frame.Jump(other);
    ASSERT_NE(frame.GetPhModel(), nullptr);
    EXPECT_STREQ(frame.GetPhModel()->Property().name.GetString(), "Boiler");
    ASSERT_NE(frame.GetPhModel()->GetParent(), nullptr);
    EXPECT_STREQ(frame.GetPhModel()->GetParent()->Property().name.GetString(), "Unit");
    // No wait comes before this check: unlike Activate, a jump shows its model without a pending
    // phase.
    EXPECT_FALSE(frame.IsPending());
    EXPECT_TRUE(space.IsRollbackActivate());
}

TEST_F(PresentFrame, CommandStatesFollowTheShownMap)
{
    // With no map shown yet even the commands that the table below expects to be enabled are off.
    EXPECT_FALSE(frame.StateOf(32800).enabled);
    EXPECT_FALSE(frame.StateOf(1395).enabled);
    space.Activate(first, false);
    ASSERT_TRUE(shows(first));
    CConditionModel* map = frame.GetDocument();
    struct Case {
        UINT id;
        bool enabled, checked;
    };
    // The states of a freshly shown, empty map. Comparing them with the checks after the table
    // shows which commands depend on content: 1405, 1131 and 57643 are off here and turn on with
    // the first component.
    for (const Case& c : {Case{32800, true, false}, Case{1395, true, true}, Case{1326, true, false}, Case{1405, false, false},
                          Case{1131, false, false}, Case{57643, false, false}, Case{1413, true, true}, Case{1409, true, false},
                          Case{32771, true, true}, Case{32807, true, true}, Case{1387, false, false}, Case{32774, true, false},
                          Case{32775, false, false}}) {
        EXPECT_EQ(frame.StateOf(c.id).enabled, c.enabled) << c.id;
        EXPECT_EQ(frame.StateOf(c.id).checked, c.checked) << c.id;
    }
    ASSERT_EQ(map->execute(new CCmdCreateComp(map, new CConditionComp(GID_Par(1, 5)))), 1);
    EXPECT_TRUE(frame.StateOf(1405).enabled);
    EXPECT_TRUE(frame.StateOf(1131).enabled);
    EXPECT_TRUE(frame.StateOf(57643).enabled);
    CustomView v = map->View();
    // 200 is the largest scale the menu offers, so the zoom-in command 1409 is disabled there and
    // 1414 takes over the check mark.
    v.zoomX = 200;
    map->CustomizeView(v);
    EXPECT_FALSE(frame.StateOf(1409).enabled);
    EXPECT_TRUE(frame.StateOf(1414).checked);
    // The canvas serves the value pane's settings.
    EXPECT_TRUE(frame.OnCommand(32809));
    EXPECT_EQ(map->View().valueColumns, 3);
    EXPECT_TRUE(frame.StateOf(32809).checked);
    // 32771 was checked in the table above, so running it once switches the value pane off.
    EXPECT_TRUE(frame.OnCommand(32771));
    EXPECT_EQ(map->View().valuePane, 0);
    map->SetMode(ModePan);
    EXPECT_TRUE(frame.StateOf(1343).checked);
}

TEST_F(PresentFrame, UpGoesToTheParentAndBackReturns)
{
    SmartPtr<phm::Model> child(new phm::Model(CString("Child")));
    SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, first, child.get()))->Execute();
    space.Activate(child.get(), false);
    ASSERT_TRUE(shows(child.get()));
    // 32774 goes up to the parent. That step is also what enables 32775, which is disabled on a
    // freshly shown map and leads back to the child.
    EXPECT_TRUE(frame.StateOf(32774).enabled);
    EXPECT_TRUE(frame.OnCommand(32774));
    ASSERT_TRUE(shows(first));
    EXPECT_TRUE(frame.StateOf(32775).enabled);
    EXPECT_TRUE(frame.OnCommand(32775));
    ASSERT_TRUE(shows(child.get()));
}

TEST_F(PresentFrame, TheSlideShowStepsThroughTheModelsAndStopsWhenItShowsTheShownOne)
{
    space.Activate(first, false);
    ASSERT_TRUE(shows(first));
    ASSERT_TRUE(frame.OnCommand(32877));
    EXPECT_TRUE(frame.IsSlideShow());
    // The register's models in its order; each step shows the next and arms the following one.
    std::vector<phm::Model*> order;
    for (const auto& [id, model] : space.regModels())
        order.push_back(model);
    // The models first and second plus one more. The order is read from the register rather than
    // assumed, so either branch below can be taken.
    ASSERT_EQ(order.size(), 3u);
    ASSERT_TRUE(shows(order[0]));
    // If the register happens to begin with the model already on screen, the first step changes
    // nothing and arms no further one, so waiting for order[1] would fail.
    if (order[0] != first) {
        // A model shown by the show arms the next step.
        ASSERT_TRUE(shows(order[1]));
    }
    // A step that activates the model already shown changes nothing and arms nothing, while the
    // show stays on; the next command switches it off.
    EXPECT_TRUE(frame.IsSlideShow());
    ASSERT_TRUE(frame.OnCommand(32877));
    EXPECT_FALSE(frame.IsSlideShow());
}

TEST_F(PresentFrame, SendToKeepsOnlyTheGreyItemWithoutDevicesThatTakeAJump)
{
    // SendTo is null at first and appears only while messages are pumped.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return frame.SendTo() != nullptr; }));
    deviceaids::MenuPopup popup;
    // The popup is given its grey placeholder by hand. With no target found, OnInitMenuPopup has
    // to leave that one item as it is.
    popup.items.push_back(MenuSendToDeviceBase::Placeholder());
    frame.SendTo()->OnInitMenuPopup(popup);
    ASSERT_EQ(popup.items.size(), 1u);
    EXPECT_EQ(popup.items[0].id, 4000u);
    EXPECT_FALSE(popup.items[0].enabled);
    EXPECT_TRUE(frame.SendTo()->Targets().empty());
}

TEST_F(PresentFrame, TheContextOfTheMapIsItsPathAndDay)
{
    space.Activate(second, false);
    ASSERT_TRUE(shows(second));
    const ContextJump jump = frame.FillContextJump();
    CString path;
    second->getPath(path, true);
    EXPECT_STREQ(jump.text.GetString(), path.GetString());
    // The request carries the raw values of the day's two ends, so both sides must count time in
    // the same unit.
    EXPECT_EQ(jump.range.m_Begin.m_Ticks, frame.GetDocument()->Day().start().value());
    EXPECT_EQ(jump.range.m_End.m_Ticks, frame.GetDocument()->Day().stop().value());
    EXPECT_TRUE(jump.parameters.isEmpty());
}

// --- the view settings in the registry ----------------------------------------------------

namespace {
// The least a model needs as its host here: it hands out the space and answers every other
// question with null.
class SpaceHost : public IMapHost {
public:
    explicit SpaceHost(phm::Space* space) : m_space(space) {}
    phm::Space* Space() override { return m_space; }
    ReceiverHost* GetReceiverHost(const char*) override { return nullptr; }
    HWND FrameWindow() override { return nullptr; }
    ulvo::TracePagePtr TracePage() override { return ulvo::TracePagePtr(); }

private:
    phm::Space* m_space;
};

// Reads the registry's database with an outside program, so a check does not rest on the same code
// that wrote the value. The ULVO_REGISTRY variable must name that database. The output keeps its
// final line break, which expected texts have to include.
std::string sqlite(const std::string& query)
{
    oletest::Run r = oletest::run("sqlite3", {std::getenv("ULVO_REGISTRY"), query});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
}
} // namespace

TEST(ConditionViewSettings, DetachWritesCustomViewThatSqliteReadsAndAttachReadsItBackOnlyWhole)
{
    phm::Space space;
    SpaceHost host(&space);
    HostScope scope(&host);
    ConditionModelPtr model(new CConditionModel);
    // No space model is involved. The cast gives the null argument the type of a model pointer.
    model->Attach(static_cast<phm::Model*>(nullptr));
    CustomView v = model->View();
    v.zoomX = 75;
    v.valueColumns = 4;
    v.pastColor = 0x00123456;
    model->CustomizeView(v);
    // The settings are written here, not by CustomizeView alone, so the query has to come after
    // it.
    model->Detach();
    const std::string row = sqlite("SELECT type, hex(data) FROM vals WHERE CAST(name AS TEXT) = 'CustomView'");
    // REG_BINARY, 40 bytes little-endian: back, past, future, grid, text, bottom, pane, columns, zoom x, zoom y.
    EXPECT_EQ(row, "3|A0A0A000563412"
                   "00F0F0F00099CCFF0000000000"
                   "01000000010000000400000"
                   "04B000000640000"
                   "00\n");
    // A new model, so the values checked below can only have come from the registry.
    ConditionModelPtr again(new CConditionModel);
    again->Attach(static_cast<phm::Model*>(nullptr));
    EXPECT_EQ(again->View().zoomX, 75);
    EXPECT_EQ(again->View().valueColumns, 4);
    EXPECT_EQ(again->View().pastColor, 0x00123456u);
    again->Detach();
    // A value of another size leaves the defaults.
    sqlite("UPDATE vals SET data = X'0102' WHERE CAST(name AS TEXT) = 'CustomView'");
    // Two bytes now stand where 40 are expected. Nothing is taken over in part: zoom is back at
    // 100 and the columns at 0, although 75 and 4 were read a moment ago.
    ConditionModelPtr third(new CConditionModel);
    third->Attach(static_cast<phm::Model*>(nullptr));
    EXPECT_EQ(third->View().zoomX, 100);
    EXPECT_EQ(third->View().valueColumns, 0);
}
