// The hardware simulator over the in-memory data server, with a stand-in for the device
// supervisor (it stops a driver device whose enable mark goes and starts it again when the mark
// comes back): generated sequences, the marks it sets and takes back, the undo journal after a
// run that did not end, and the window offscreen (a screenshot, closing, SIGTERM).
#include "iodrivers/signalmock/mainwindow.h"
#include "iodrivers/signalmock/tests/application.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/model/describeparameter.h"
#include "core/types/stringconvert.h"
#include "runtime/events/valueevent.h"
#include "tests/support/pump.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

using namespace signalmock;

namespace {

using testsupport::pumpUntil;

constexpr std::uint32_t kWork = CDescribe::StatusWork;
constexpr std::uint32_t kEnable = CDescribe::StatusEnableWork;

class SignalMockTest : public kindstest::KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        inmemory::registerWithRuntime();
        ASSERT_TRUE(m_dir.isValid());
        // A journal of its own for each test, so that none replays another's and the default path
        // stays untouched.
        m_journal = m_dir.path() + QStringLiteral("/undo.json");
        // The device supervisor's stand-in.
        QObject::connect(&m_supervisor, &QTimer::timeout, [this] {
            // Runs from the event loop of the test's thread, which means also inside the waits of
            // Simulation::start(). Without the event processing there, no device would ever be
            // seen to stop.
            for (CDescribe* r : inmemory::store().records(CGID_List(CGID_List::GID_ListOfIUDevice))) {
                const DWORD id = r->idRecord;
                // A stubborn device keeps its working bit whatever its enable bit says.
                if (m_stubborn.count(static_cast<CDescribeOfIUDevice*>(r)->gid.AsValue()))
                    continue;
                const bool enabled = r->status & kEnable;
                const bool working = r->status & kWork;
                // A driver that stops takes back the working marks of its complexes.
                const CGID_IUDevice device = static_cast<CDescribeOfIUDevice*>(r)->gid;
                // The complexes lose their marks in the same tick, before the device's own bit
                // goes. Whoever sees the device stopped therefore also sees its complexes free.
                if (!enabled && working && m_releasing.count(device.AsValue()))
                    for (CDescribe* c : inmemory::store().records(CGID_List(CGID_List::GID_ListOfComplex)))
                        if (static_cast<CDescribeOfComplex*>(c)->gidDevice == device)
                            inmemory::store().change(CGID_List(CGID_List::GID_ListOfComplex), c->idRecord,
                                                     [](CDescribe& d) { d.status &= ~kWork; });
                // The working bit follows the enable bit in both directions, and the store is
                // changed only when the two differ.
                if (enabled != working)
                    inmemory::store().change(CGID_List(CGID_List::GID_ListOfIUDevice), id, [enabled](CDescribe& d) {
                        d.status = enabled ? (d.status | kWork) : (d.status & ~kWork);
                    });
            }
        });
        m_supervisor.start(10);
    }
    void TearDown() override
    {
        // Stopped first, so that no tick reads the store while the base fixture takes it down.
        m_supervisor.stop();
        KindsTest::TearDown();
    }

    static void set(CDescribe* r, std::uint32_t bits)
    {
        // A fatal assertion leaves only this helper; the calling test is marked failed but carries
        // on.
        ASSERT_NE(r, nullptr);
        inmemory::store().change(r->gidListOwner, r->idRecord, [bits](CDescribe& d) { d.status |= bits; });
    }
    // Takes complexes too: module 0xFF with input 0xFFFF addresses the complex itself, as in
    // CGID_Input(1, 0xFF, 0xFFFF).
    static std::uint32_t status(const CGID_Input& id)
    {
        CDescribe* r = inmemory::store().find(inmemory::ObjectKind::Input, id.AsValue());
        return r ? r->status : 0;
    }
    static std::uint32_t deviceStatus(std::uint16_t number)
    {
        CDescribe* r = inmemory::store().find(inmemory::ObjectKind::IUDevice, CGID_IUDevice(1, number).AsValue());
        return r ? r->status : 0;
    }
    static CValueEvent last(const CGID_Input& id)
    {
        CValueEvent e(0, 0, 0, 0);
        inmemory::store().lastEvent(inmemory::ObjectKind::Input, id.AsValue(), &e);
        return e;
    }
    CDescribeOfParameter* parameter(std::uint16_t number, std::uint32_t type, const std::function<void(CDescribeOfParameter&)>& fill)
    {
        // fill runs after the id and type are set, so it can wrap the record as a parameter of
        // that type.
        return add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter, [&](CDescribeOfParameter& r) {
            r.gid = CGID_Par(1, number);
            r.type = type;
            r.SetName("p");
            fill(r);
        });
    }
    // Two driver devices (one that never stops), a tool, and two complexes: complex 1 enabled with
    // four inputs, complex 2 enabled and already working.
    void seed()
    {
        // Devices 1 and 2 get the driver type; device 3 gets another one, so start() must leave it
        // enabled.
        for (std::uint16_t n : {1, 2, 3}) {
            set(addDevice(1, n, "dev", "IoModbusPoll", ETypeIUDevice(n == 3 ? 1 : 4)), kEnable | kWork);
        }
        // Device 2 makes start() wait up to its limit.
        m_stubborn.insert(CGID_IUDevice(1, 2).AsValue());
        // Range 0 to 10, for the first input of each module: 0 to 9 and then 0 again.
        parameter(10, CDescribeOfParameter::TypeAnalog, [](CDescribeOfParameter& r) {
            DescribeParameter p(&r);
            PropertyAnalogParameter analog = p.propertyAnalog();
            analog.setMinViewport(0);
            analog.setMaxViewport(10);
        });
        // Three table states, for the second input: 0, 1, 2, held for eleven rounds each.
        parameter(11, CDescribeOfParameter::TypeDiscrete, [](CDescribeOfParameter& r) {
            DescribeParameter p(&r);
            DescribeParameter::initializeAsDescribeParameterDiscrete(p);
            PropertyDiscreteParameterDummy table;
            table.setCount(3);
            p.setPropertyDiscrete(table);
        });
        // In complex 2 only the complex record is marked working. Its module and inputs are merely
        // enabled, so if they stay unmarked it is because the complex was skipped.
        for (std::uint8_t c : {1, 2}) {
            set(addComplex(c, "K", CGID_IUDevice(1, 1)), c == 2 ? kEnable | kWork : kEnable);
            set(addModule(c, 1, "M"), kEnable);
            // The first and fourth inputs share an analog kind, the second is discrete and the
            // third is text.
            const EInterface kinds[] = {EInterface(851), EInterface(852), EInterface(855), EInterface(851)};
            for (std::uint16_t n = 1; n <= 4; ++n) {
                CDescribeOfInput* in = addInput(c, 1, n, "in", kinds[n - 1]);
                inmemory::store().change(in->gidListOwner, in->idRecord, [n](CDescribe& d) {
                    auto& r = static_cast<CDescribeOfInput&>(d);
                    r.status |= kEnable;
                    // Inputs 3 and 4 have no parameter: the text counts from 0 and the analog one
                    // falls back to -100 to 100.
                    r.gidParameter = n == 1 ? CGID_Par(1, 10) : n == 2 ? CGID_Par(1, 11) : CGID_Par();
                });
            }
        }
    }

    QTemporaryDir m_dir;
    QString m_journal;
    QTimer m_supervisor;
    std::set<std::uint32_t> m_stubborn;
    // Devices that clear the marks of their complexes when they stop. Empty unless a test fills
    // it, so by default complex 2 stays marked.
    std::set<std::uint32_t> m_releasing;
};

} // namespace

TEST_F(SignalMockTest, SimulatesTheInputsItMarksAndTakesBackOnlyItsOwnMarks)
{
    seed();
    {
        Simulation sim(m_journal);
        // Returns only after both drivers were waited for, so the checks below need no pumping.
        sim.start();
        EXPECT_TRUE(QFile::exists(m_journal));
        EXPECT_FALSE(deviceStatus(1) & kEnable);
        EXPECT_FALSE(deviceStatus(1) & kWork) << "the supervisor stopped it";
        EXPECT_FALSE(deviceStatus(2) & kEnable);
        EXPECT_TRUE(deviceStatus(2) & kWork) << "it never stopped; the wait was bounded";
        EXPECT_TRUE(deviceStatus(3) & kEnable) << "not a driver";
        // The stubborn device is counted too, since it was disabled even though it kept running.
        EXPECT_EQ(sim.stoppedDevices().size(), 2);
        EXPECT_TRUE(status(CGID_Input(1, 0xFF, 0xFFFF)) & kWork);
        EXPECT_TRUE(status(CGID_Input(1, 1, 4)) & kWork);
        EXPECT_FALSE(status(CGID_Input(2, 1, 1)) & kWork) << "a complex already working is skipped with its tree";
        // One source per input of complex 1; its complex and module records are marked but get
        // none.
        ASSERT_EQ(sim.sources().size(), 4);

        std::vector<float> analog;
        std::vector<std::uint32_t> discrete;
        // Three states of eleven rounds make 33, and the 34th shows the wrap. Calling the rounds
        // directly ties index i to round i, whatever the timer does.
        for (int i = 0; i < 34; ++i) {
            sim.generateValues();
            // An analog value is stored as the bit pattern of a 32-bit float, a discrete one as
            // the plain number.
            analog.push_back(std::bit_cast<float>(last(CGID_Input(1, 1, 1)).m_Value));
            discrete.push_back(last(CGID_Input(1, 1, 2)).m_Value);
        }
        EXPECT_EQ(analog[0], 0.0f);
        EXPECT_EQ(analog[9], 9.0f);
        EXPECT_EQ(analog[10], 0.0f) << "0 to 10: the maximum is never reached";
        EXPECT_EQ(discrete[0], 0u);
        EXPECT_EQ(discrete[10], 0u);
        EXPECT_EQ(discrete[11], 1u);
        EXPECT_EQ(discrete[22], 2u);
        EXPECT_EQ(discrete[33], 0u) << "three states, eleven times each";
        // The 34th text, as the count starts at 0.
        EXPECT_EQ(sim.sources()[2]->lastText(), QStringLiteral("Text 33"));
        EXPECT_EQ(sim.sources()[3]->minimum().toDouble(), -100.0);
        EXPECT_EQ(last(CGID_Input(1, 1, 1)).m_State.Code(), 1);

        sim.restore();
    }
    EXPECT_FALSE(QFile::exists(m_journal));
    EXPECT_FALSE(status(CGID_Input(1, 0xFF, 0xFFFF)) & kWork);
    EXPECT_FALSE(status(CGID_Input(1, 1, 3)) & kWork);
    // This mark was there before start(), so it is not in the list that restore() goes through.
    EXPECT_TRUE(status(CGID_Input(2, 0xFF, 0xFFFF)) & kWork) << "a mark it did not set stays";
    EXPECT_TRUE(deviceStatus(1) & kEnable);
    EXPECT_TRUE(deviceStatus(2) & kEnable) << "also the device that did not stop is enabled again";
    // restore() sets only the enable bit; the working bit returns with a later supervisor tick.
    ASSERT_TRUE(pumpUntil([] { return deviceStatus(1) & kWork; }));
}

TEST_F(SignalMockTest, TheComplexesOfARunningDriverAreSimulatedOnceItStopped)
{
    seed();
    // Complex 2 shows the working mark because its driver runs; stopped, the driver takes it back.
    m_releasing.insert(CGID_IUDevice(1, 1).AsValue());
    // The counterpart of the test before: the same tree, but complex 2 is free by the time start()
    // scans it, so its four inputs join those of complex 1.
    Simulation sim(m_journal);
    sim.start();
    EXPECT_FALSE(deviceStatus(1) & kWork);
    EXPECT_TRUE(status(CGID_Input(2, 0xFF, 0xFFFF)) & kWork);
    EXPECT_TRUE(status(CGID_Input(2, 1, 1)) & kWork);
    EXPECT_EQ(sim.sources().size(), 8) << "the inputs of both complexes";
    sim.restore();
    // This time the mark on complex 2's input was the simulator's own, so it has to go.
    EXPECT_FALSE(status(CGID_Input(2, 1, 1)) & kWork);
    ASSERT_TRUE(pumpUntil([] { return deviceStatus(1) & kWork; }));
}

TEST_F(SignalMockTest, ARunThatDidNotEndIsUndoneAtTheNextStart)
{
    seed();
    {
        // On the heap so that it can be destroyed without restore(). The destructor leaves marks,
        // disabled devices and journal behind.
        auto* killed = new Simulation(m_journal);
        killed->start();
        // The run ends without restoring anything, as a killed process would.
        delete killed;
    }
    EXPECT_TRUE(QFile::exists(m_journal));
    EXPECT_FALSE(deviceStatus(1) & kEnable);
    EXPECT_TRUE(status(CGID_Input(1, 1, 1)) & kWork);

    // The shared journal path is all that connects the two runs.
    Simulation next(m_journal);
    // Without the undo first, this start() would find complex 1 still marked and both drivers
    // disabled, and would end with no sources and no stopped devices.
    next.start();
    // The journal's changes were undone first; this run then made its own (the same tree).
    EXPECT_EQ(next.sources().size(), 4);
    EXPECT_EQ(next.stoppedDevices().size(), 2);
    next.restore();
    EXPECT_FALSE(QFile::exists(m_journal));
    EXPECT_TRUE(deviceStatus(1) & kEnable);
    EXPECT_FALSE(status(CGID_Input(1, 1, 1)) & kWork);
    // Holds exactly when the enable bit is set: OR-ing in a bit that is already there changes
    // nothing.
    EXPECT_TRUE(status(CGID_Input(2, 1, 1)) == (status(CGID_Input(2, 1, 1)) | kEnable));
}

TEST_F(SignalMockTest, TheWindowShowsTheSimulationOffscreenAndClosingRestores)
{
    seed();
    // The QPointer turns null when the window is destroyed, which is how the tests below wait for
    // the end of a close.
    QPointer<MainWindow> window = new MainWindow(new Simulation(m_journal));
    ASSERT_TRUE(pumpUntil([&] { return window->simulation()->sources().size() == 4; }));
    window->showNormal();
    // The text is empty until the first round has fired, so this waits for the timer.
    ASSERT_TRUE(pumpUntil([&] { return !window->simulation()->sources()[0]->lastText().isEmpty(); }));
    const QPixmap shot = window->grab();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QDir::currentPath() + QStringLiteral("/signalmock_window.png")));
    window->close();
    ASSERT_TRUE(pumpUntil([&] { return window.isNull(); }));
    // Checked only after the window is gone, when the undo has to be complete.
    EXPECT_FALSE(status(CGID_Input(1, 1, 1)) & kWork);
    EXPECT_TRUE(deviceStatus(1) & kEnable);
}

TEST_F(SignalMockTest, SigtermClosesTheWindowAndRestores)
{
    seed();
    QPointer<MainWindow> window = new MainWindow(new Simulation(m_journal));
    closeOnTerminate(window);
    // Expected without any pumping: the marks must be set by the time the window has been made.
    EXPECT_TRUE(status(CGID_Input(1, 1, 1)) & kWork);
    // raise() returns after the handler has run, but the window goes only while events are
    // processed, hence the wait.
    std::raise(SIGTERM);
    ASSERT_TRUE(pumpUntil([&] { return window.isNull(); }));
    EXPECT_FALSE(status(CGID_Input(1, 1, 1)) & kWork);
    EXPECT_TRUE(deviceStatus(2) & kEnable);
    EXPECT_FALSE(QFile::exists(m_journal));
}

namespace {
// The type a signal handler may write to; volatile makes the test read the count again after
// raise().
volatile std::sig_atomic_t g_hostSignals = 0;
void hostHandler(int) { g_hostSignals = g_hostSignals + 1; }
} // namespace

TEST_F(SignalMockTest, AHostsOwnSigtermHandlerIsLeftInPlace)
{
    struct sigaction host {}, before {};
    host.sa_handler = &hostHandler;
    sigemptyset(&host.sa_mask);
    // Installed before closeOnTerminate() so that it finds a handler in place. The previous action
    // is kept in before and put back at the end, for the tests that follow.
    ASSERT_EQ(::sigaction(SIGTERM, &host, &before), 0);
    seed();
    QPointer<MainWindow> window = new MainWindow(new Simulation(m_journal));
    closeOnTerminate(window);
    struct sigaction after {};
    // A null new action only reads the current one.
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, &hostHandler);
    g_hostSignals = 0;
    std::raise(SIGTERM);
    // Needs no pumping, because the handler runs before raise() returns. A count of 1 shows the
    // host's handler still receives the signal.
    EXPECT_EQ(g_hostSignals, 1);
    // The host's stop closes the window.
    window->close();
    // With the signal left to the host, the ordinary close must do the whole undo.
    ASSERT_TRUE(pumpUntil([&] { return window.isNull(); }));
    EXPECT_FALSE(status(CGID_Input(1, 1, 1)) & kWork);
    ::sigaction(SIGTERM, &before, nullptr);
}
