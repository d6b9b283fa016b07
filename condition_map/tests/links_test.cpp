// The map's links: the parameter wizard's link made on first use and set up on every use (flags
// 612, 610 with Ctrl held), the reports when no wizard runs or it refuses; no property dialog
// without a selection or without the explorer's plug-in.
#include "mapfixture.h"

#include "condition_map/links.h"
#include "condition_map/tests/fakewizard.h"
#include "core/plugin/qtplugins.h"
#include "platform/ui/messagebox.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace cmap;
using cmaptest::FakeWizard;

namespace {

// The callbacks are empty because the tests use this object just for its address, which the fake
// wizard keeps as lastOwner.
class Owner : public IOwnerParamFinder {
public:
    void OnClosed() override {}
    void OnSelectionChanged(DescribeParameterContainer*) override {}
    void OnParametersChosen(DescribeParameterContainer*) override {}
};

// Each test runs with its own message box sink, so a report becomes a string "caption: text" in
// boxes and is answered with IDOK instead of waiting for a user.
class Links : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink captures this, so it must not outlive the fixture; the sink it replaces is kept
        // and put back in TearDown.
        previous = win::setMessageBoxSink([this](const win::MessageBoxRequest& r) {
            boxes.push_back((r.caption + QStringLiteral(": ") + r.text).toStdString());
            return IDOK;
        });
    }
    void TearDown() override { win::setMessageBoxSink(previous); }
    win::MessageBoxSink previous;
    std::vector<std::string> boxes;
};

} // namespace

TEST_F(Links, TheWizardLinkIsMadeOnceAndSetUpOnEveryUse)
{
    Owner owner;
    FakeWizard wizard;
    ParamWizardLink link(&owner);
    // The second argument stands for the Ctrl key: false sets the link up with flags 612, true
    // with 610.
    ASSERT_TRUE(link.OpenWith(&wizard, false));
    ASSERT_TRUE(link.OpenWith(&wizard, true));
    ASSERT_TRUE(link.Open(false)); // a kept link needs no search
    EXPECT_EQ(wizard.creates, 1);
    EXPECT_EQ(wizard.lastOwner, &owner);
    // Three uses give three setups but a single create, so the flags follow the key on each use
    // and not the state when the link was made.
    ASSERT_EQ(wizard.link.setups.size(), 3u);
    EXPECT_EQ(wizard.link.setups[0].flags, 612);
    EXPECT_EQ(wizard.link.setups[1].flags, 610);
    EXPECT_EQ(wizard.link.setups[2].flags, 612);
    for (const auto& s : wizard.link.setups) {
        EXPECT_FALSE(s.filter);
        EXPECT_EQ(s.tag, 0);
    }
    EXPECT_TRUE(boxes.empty());
    // The wizard closed its side: the next use makes a new link.
    link.Forget();
    // Forget drops the kept link, so the same wizard is asked again and creates goes from 1 to 2.
    ASSERT_TRUE(link.OpenWith(&wizard, false));
    EXPECT_EQ(wizard.creates, 2);
}

TEST_F(Links, NoWizardOrARefusalIsReportedAndKeepsNoLink)
{
    Owner owner;
    ParamWizardLink link(&owner);
    EXPECT_FALSE(link.Open(false)); // nothing runs in this process
    // A null wizard ends in the same report as a search that finds none, hence the equal texts in
    // boxes[0] and boxes[1].
    EXPECT_FALSE(link.OpenWith(nullptr, false));
    FakeWizard wizard;
    // Here a wizard exists but gives no link, which has a report text of its own. Link() must stay
    // null, or the next Open would take the failed link for a kept one.
    wizard.refuse = true;
    EXPECT_FALSE(link.OpenWith(&wizard, false));
    EXPECT_EQ(link.Link(), nullptr);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "Ошибка: Отсутствует сервис <Волшебник>!");
    EXPECT_EQ(boxes[1], "Ошибка: Отсутствует сервис <Волшебник>!");
    EXPECT_EQ(boxes[2], "Ошибка: Ошибка создания интефейса IParamFinder!");
}

TEST_F(Links, NoPropertyDialogWithoutASelectionOrWithoutTheExplorer)
{
    EXPECT_FALSE(ShowSourceProperty(nullptr));
    // An existing but empty plug-in folder makes the lookup of the explorer fail, so the call
    // below returns false although a component is given.
    const std::string empty = testenv::root() + "/no-plugins";
    std::filesystem::create_directories(empty);
    ASSERT_TRUE(qtplugins::setTestFolder(QString::fromStdString(empty)));
    SmartPtr<CConditionComp> comp(new CConditionComp(GID_Par(1, 2)));
    EXPECT_FALSE(ShowSourceProperty(comp.get()));
    qtplugins::setTestFolder(QString());
}

namespace {
// The reference counts are constant, so the fakes can live on the stack. The log is shared between
// them to show the order of the calls, while each keeps its own requests.
class FakeReports : public ReportComposerInterface {
public:
    explicit FakeReports(std::vector<std::string>& log, const char* name) : m_log(log), m_name(name) {}
    int AddRef() override { return 1; }
    int Release() override { return 1; }
    int QueryInterface(const ULVOIID&, IUlvoUnknown** out) override
    {
        if (out)
            *out = nullptr;
        return 0;
    }
    int jump(const ContextJump&) override { return 0; }
    int createReport(const report::CContext& request) override
    {
        m_log.push_back(m_name);
        requests.push_back(request);
        return 1;
    }
    std::vector<report::CContext> requests;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};
} // namespace

TEST_F(Links, AReportGoesToEveryWizardInOrderOverTheViewedDayAndToNoneIsReported)
{
    maptest::Zone z("Europe/Berlin");
    ConditionModelPtr map(new CConditionModel);
    map->SetDay(maptest::localTime(2024, 3, 31, 12));
    const report::CContext request = MakeReportRequest(*map, nullptr);
    EXPECT_EQ(request.type, 0);
    EXPECT_EQ(request.saveAs, 0);
    EXPECT_EQ(request.period, 0);
    EXPECT_EQ(request.reserved, 0);
    // This day has 23 hours in Berlin, so the end must come from the local clock: begin plus 24
    // hours would reach into 1 April.
    EXPECT_EQ(request.range.m_Begin.m_Ticks, maptest::localTime(2024, 3, 31).value());
    EXPECT_EQ(request.range.m_End.m_Ticks, maptest::localTime(2024, 3, 31, 23, 59, 59, 999).value());
    EXPECT_TRUE(request.parameters.isEmpty()); // no events: no parameters
    std::vector<std::string> order;
    FakeReports a(order, "a"), b(order, "b");
    // Both fakes return 1 and the result is 2, so an accepted request does not stop the round.
    EXPECT_EQ(SendReport(request, {&a, &b}), 2);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(b.requests.size(), 1u);
    EXPECT_EQ(b.requests[0].range.m_Begin.m_Ticks, request.range.m_Begin.m_Ticks);
    EXPECT_TRUE(boxes.empty());
    // An empty list and the call that looks for running wizards both return 0 and report once
    // each, which makes the two boxes.
    EXPECT_EQ(SendReport(request, {}), 0);
    EXPECT_EQ(SendReport(request), 0); // nothing runs in this process
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Ошибка: Отсутствует устройство <Отчеты>!");
}
