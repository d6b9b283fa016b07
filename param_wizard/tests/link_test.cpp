// The wizard's link with fake callers: Create before and after the initialisation, each Setup
// flag, containers with the tag and each identifier once, a second caller's OnClosed, none after
// Close, the close box, a closing device, a filter's references and a Setup that cannot be posted.
#include "param_wizard/tests/wizardtesting.h"

#include "core/lists/filterdescribelist.h"
#include "param_wizard/filters.h"

#include <thread>

using namespace wizardtest;
using testsupport::eventually;

namespace {

// A filter that takes everything, to count references.
class CountedFilter : public AbstractFilterDescibeList {
public:
    bool accepts(const Describe&) const override { return true; }
};

// The gtest comparison macros cannot take a braced list holding commas as an argument, so this
// turns one into the vector type that the fake callers record.
std::vector<std::uint32_t> ids(std::initializer_list<std::uint32_t> list) { return list; }

} // namespace

TEST_F(Wizard, CreateBeforeTheInitialisationAnswersNullAndALaterCreateLinks)
{
    // False leaves the frame uninitialised, so the first Create below waits in vain and returns
    // null without making a link. The same caller can try again after Initialize.
    TestDevice& device = open(false);
    Caller& caller = newCaller();
    EXPECT_EQ(device.Create(&caller), nullptr) << "the frame never initialised within the wait";
    EXPECT_FALSE(device.Link().IsOpen());
    device.Initialize();
    ASSERT_TRUE(eventually([&] { return device.DeviceIsInitialize() != 0; }));
    EXPECT_NE(device.Create(&caller), nullptr);
    EXPECT_TRUE(device.Link().IsOpen());
    // The Create that returned null counts here too, so two calls give at least two activations.
    // The check is a lower bound and leaves room for further ones.
    EXPECT_GE(m_host.activations.load(), 2) << "each Create asks the host to activate the wizard";
}

TEST_F(Wizard, SelectionReportsCarryTheTagAndEachParameterOnce)
{
    TestDevice& device = open();
    Caller& caller = newCaller();
    IParamFinder* link = device.Create(&caller);
    ASSERT_NE(link, nullptr);
    // The low bits are the mask of parameter types, the higher ones are flags, and 7 is the tag
    // that must come back with the report.
    ASSERT_TRUE(link->Setup(ParamFinderReportSelection | 15, nullptr, 7));
    Parameters records;
    const DescribeParameter a = records.make(1), b = records.make(2);
    // Numbers 2, 1, 2 go in and 2, 1 must come out: the first occurrence sets the place and the
    // repeat is dropped. The snapshot below is taken without a wait, so a report has to be made
    // before onFrame returns.
    onFrame([&](CMainFrame& frame) { frame.SetSelection({b, a, b}); });
    onFrame([&](CMainFrame& frame) { frame.SetSelection({}); });
    const auto seen = caller.snapshot(caller.selections);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].gids, ids({2, 1})) << "top row first, the duplicate once";
    EXPECT_EQ(seen[0].tag, 7);
    // Clearing the selection is a report as well, with an empty container, which is why two
    // reports are expected rather than one.
    EXPECT_TRUE(seen[1].gids.empty());
    EXPECT_TRUE(caller.snapshot(caller.choices).empty()) << "0x20 was not asked for";
}

TEST_F(Wizard, WithoutTheReportFlagNothingIsReported)
{
    TestDevice& device = open();
    Caller& caller = newCaller();
    IParamFinder* link = device.Create(&caller);
    ASSERT_NE(link, nullptr);
    // Only the type mask is passed, with neither report flag, so the caller stays linked but the
    // selection below must leave its record empty.
    ASSERT_TRUE(link->Setup(15, nullptr, 3));
    Parameters records;
    const DescribeParameter a = records.make(5);
    onFrame([&](CMainFrame& frame) { frame.SetSelection({a}); });
    EXPECT_TRUE(caller.snapshot(caller.selections).empty());
}

TEST_F(Wizard, AddDeliversTheSelectionThenAsksToCloseTheWindow)
{
    TestDevice& device = open();
    Caller& caller = newCaller();
    IParamFinder* link = device.Create(&caller);
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->Setup(ParamFinderReportChosen | ParamFinderCloseAfterAdd | 2, nullptr, 0));
    Parameters records;
    const DescribeParameter a = records.make(9);
    onFrame([&](CMainFrame& frame) { frame.SetSelection({a}); });
    onFrame([&](CMainFrame& frame) { EXPECT_TRUE(frame.StateOf(IdAdd).enabled); });
    PostMessageA(link->GetWindow(), WM_COMMAND, IdAdd, 0);
    // Waiting for OnClosed is enough for both callbacks: the choice is delivered before the window
    // is asked to close, so it can be read right after this without a wait of its own.
    ASSERT_TRUE(eventually([&] { return caller.closed.load() == 1; })) << "0x40 closed the window";
    const auto chosen = caller.snapshot(caller.choices);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].gids, ids({9}));
    // The request to the host has its own wait, as it may come after the caller's OnClosed. The
    // link is gone by then while the device is still open.
    EXPECT_TRUE(eventually([&] { return m_host.wantClose.load() == 1; })) << "the host decides about the device";
    EXPECT_TRUE(device.DeviceIsOpen());
    EXPECT_FALSE(device.Link().IsOpen());
}

TEST_F(Wizard, ASecondCallerReplacesTheFirstWhichHearsOnClosed)
{
    TestDevice& device = open();
    Caller& first = newCaller();
    Caller& second = newCaller();
    ASSERT_NE(device.Create(&first), nullptr);
    ASSERT_NE(device.Create(&second), nullptr);
    // The counters are read with no wait, so the first caller must have been told by the time the
    // second Create returns.
    EXPECT_EQ(first.closed.load(), 1);
    EXPECT_EQ(second.closed.load(), 0);
}

TEST_F(Wizard, AnOnClosedThatThrowsNeverReachesTheNewCaller)
{
    TestDevice& device = open();
    Caller& first = newCaller();
    Caller& second = newCaller();
    first.throwOnClose = true;
    ASSERT_NE(device.Create(&first), nullptr);
    // The exception thrown by the first caller's OnClosed has to be swallowed on the way: the
    // second caller still gets its link, and the first is counted as told once.
    EXPECT_NE(device.Create(&second), nullptr);
    EXPECT_EQ(first.closed.load(), 1);
    EXPECT_TRUE(device.Link().IsOpen());
}

TEST_F(Wizard, CloseCallsNoCallbackAndTheCloseBoxDoes)
{
    TestDevice& device = open();
    Caller& caller = newCaller();
    IParamFinder* link = device.Create(&caller);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->Close());
    // Gives a callback that was wrongly queued the time to arrive; without it the zero below could
    // pass too early.
    settle();
    EXPECT_EQ(caller.closed.load(), 0);

    // The first link was ended by its own caller, so a new caller is linked to show the other way
    // of closing, where the window ends the link and OnClosed is due.
    Caller& other = newCaller();
    ASSERT_NE(device.Create(&other), nullptr);
    PostMessageA(device.Link().GetWindow(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(eventually([&] { return other.closed.load() == 1; }));
    EXPECT_TRUE(device.DeviceIsOpen()) << "the close box only asks";
}

TEST_F(Wizard, NoCallbackAfterCloseEvenWhenTheCallerGoesAtOnce)
{
    TestDevice& device = open();
    Parameters records;
    const DescribeParameter a = records.make(3);
    for (int round = 0; round < 50; ++round) {
        // Made and deleted by hand, so that its memory is gone while the reporter may still be at
        // work. The test expects no particular number of reports; a callback after Close would
        // touch a deleted object.
        auto* caller = new Caller;
        IParamFinder* link = device.Create(caller);
        ASSERT_NE(link, nullptr);
        link->Setup(ParamFinderReportSelection | 15, nullptr, round);
        // The wizard reports while the caller closes and deletes its owner object at once.
        std::thread reporter([&] { onFrame([&](CMainFrame& frame) { frame.SetSelection({a}); }); });
        // Close has to wait out a report in progress and stop later ones before it returns,
        // because the delete follows at once.
        link->Close();
        delete caller;
        // A std::thread destroyed while joinable ends the program, and the lambda uses locals by
        // reference, so the round cannot end before the reporter does.
        reporter.join();
    }
}

TEST_F(Wizard, ClosingTheDeviceTellsTheLinkedCaller)
{
    TestDevice& device = open();
    Caller& caller = newCaller();
    ASSERT_NE(device.Create(&caller), nullptr);
    EXPECT_EQ(device.CloseDevice(), 1);
    EXPECT_EQ(caller.closed.load(), 1);
    // The caller is told before CloseDevice returns, but the device finishes on its own, so that
    // part is polled.
    ASSERT_TRUE(eventually([&] { return device.isFinished(); }));
    EXPECT_FALSE(device.DeviceIsOpen());
}

TEST_F(Wizard, AFilterIsKeptOnlyWithItsFlagAndDroppedAtTheClose)
{
    TestDevice& device = open();
    Caller& caller = newCaller();
    IParamFinder* link = device.Create(&caller);
    ASSERT_NE(link, nullptr);
    auto* filter = new CountedFilter;
    filter->AddRef(); // the caller's own reference
    // One AddRef gives a count of 1, so a new filter starts at 0 and belongs to nobody until
    // someone takes a reference.
    ASSERT_EQ(filter->refCount(), 1);
    ASSERT_TRUE(link->Setup(15, filter, 0));
    // Setup reaches the frame as a posted message. The count means something only after that
    // message has been handled.
    settle();
    EXPECT_EQ(filter->refCount(), 1) << "without 0x100 the wizard keeps nothing";
    ASSERT_TRUE(link->Setup(ParamFinderUseFilter | 15, filter, 4));
    settle();
    EXPECT_EQ(filter->refCount(), 2);
    onFrame([&](CMainFrame&) { EXPECT_EQ(device.Link().ExternalFilter(), filter); });
    PostMessageA(link->GetWindow(), WM_CLOSE, 0, 0);
    settle();
    EXPECT_EQ(filter->refCount(), 1) << "the close drops the external filter";
    onFrame([&](CMainFrame&) { EXPECT_EQ(device.Link().Tag(), 0); });
    filter->Release();
}

TEST_F(Wizard, ASetupThatCannotBePostedHoldsNothing)
{
    ParamFinderLink link; // no window
    auto* filter = new CountedFilter;
    filter->AddRef();
    // With no window there is no message whose handling could release the filter later, so the
    // failing Setup itself must leave the count where it was.
    EXPECT_FALSE(link.Setup(ParamFinderUseFilter | 15, filter, 1));
    EXPECT_EQ(filter->refCount(), 1);
    filter->Release();
}

namespace {

// Counts its destructions. The counter is atomic because a filter may die on the wizard's thread
// while the test reads the number, and it must outlive the filters that refer to it.
class TreeFilter : public FilterParameter {
public:
    explicit TreeFilter(std::atomic<int>& gone) : m_gone(gone) {}
    ~TreeFilter() override { ++m_gone; }

private:
    std::atomic<int>& m_gone;
};

} // namespace

TEST_F(Wizard, TheChainPutsTypesInFrontOfTheTreeAndTheExternalFilterBehind)
{
    TestDevice& device = open();
    Caller& caller = newCaller();
    IParamFinder* link = device.Create(&caller);
    ASSERT_NE(link, nullptr);
    auto* external = new CountedFilter;
    external->AddRef();
    ASSERT_TRUE(link->Setup(ParamFinderUseFilter | ParamFinderSingleSelection | 15, external, 0));
    std::atomic<int> gone{0};
    onFrame([&](CMainFrame& frame) {
        // The second argument says whether the filter comes from the tab now shown. The frame
        // takes the filter over in both cases, so a refused one is destroyed here and not leaked.
        frame.OnTreeFilter(new TreeFilter(gone), false);
        EXPECT_EQ(gone.load(), 1) << "a filter from another tab goes at once";
        EXPECT_EQ(frame.Chain(), nullptr);
        frame.OnTreeFilter(nullptr, true);
        EXPECT_EQ(frame.Chain(), nullptr) << "a null filter changes nothing";
        frame.OnTreeFilter(new TreeFilter(gone), true);
        ASSERT_NE(frame.Chain(), nullptr);
        EXPECT_TRUE(frame.SingleSelection());
        CString text;
        frame.Chain()->appendDescription(text);
        EXPECT_TRUE(QString::fromLatin1(text.GetString()).startsWith(QStringLiteral("<font color=red>")));
    });
    EXPECT_EQ(external->refCount(), 3) << "the caller, the setup and the chain";
    PostMessageA(link->GetWindow(), WM_CLOSE, 0, 0);
    settle();
    EXPECT_EQ(external->refCount(), 1) << "the close leaves no chain on the external filter";
    // The refused filter made it 1, and the one held by the chain makes it 2 when the close takes
    // the chain down.
    EXPECT_EQ(gone.load(), 2);
    external->Release();
}

TEST_F(Wizard, ASetupRebuildsTheListsChainWithTheTypesItAsks)
{
    TestDevice& device = open();
    Caller& caller = newCaller();
    IParamFinder* link = device.Create(&caller);
    ASSERT_NE(link, nullptr);
    // Gives the mask of the type filter at the front of the chain, or -1 when there is no chain
    // yet or another filter stands first; dynamic_cast of a null pointer is null, so both cases
    // need no separate check.
    const auto typesOfTheChain = [&] {
        int mask = -1;
        onFrame([&](CMainFrame& frame) {
            if (auto* types = dynamic_cast<FilterParameterByType*>(frame.Chain()))
                mask = types->mask();
        });
        return mask;
    };
    ASSERT_TRUE(eventually([&] { return typesOfTheChain() == 15; })) << "before a setup: every type";
    // Outflow parameters only (as the condition map asks): the list follows without a click.
    ASSERT_TRUE(link->Setup(ParamFinderReportChosen | ParamFinderCloseAfterAdd | 4, nullptr, 0));
    EXPECT_TRUE(eventually([&] { return typesOfTheChain() == 4; }));
    // A second Setup replaces the mask instead of adding to it: 4 becomes 2, not 6.
    ASSERT_TRUE(link->Setup(2, nullptr, 0));
    EXPECT_TRUE(eventually([&] { return typesOfTheChain() == 2; }));
}
