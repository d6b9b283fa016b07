// Live values in the status widgets. The real data server of the other tests holds records but no
// parameter runtime that fans values out, so these run on the shared in-memory data server, whose
// runtime objects deliver what is fired at them.
#include "explorer/controls/devicestatus.h"
#include "explorer/controls/statuswidgets.h"
#include "core/model/describedevice.h"
#include "core/model/describeparameter.h"
#include "core/model/tests/inmemorysession.h"
#include "runtime/devruntime.h"
#include "core/plugin/values/valuesourcedevice.h"
#include "core/types/timeulvo.h"
#include "runtime/events/valueevent.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"
#include "tests/support/zone.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QLabel>
#include <QThread>
#include <QToolButton>

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <optional>

namespace {

// Binds the status widgets to records in a process-wide in-memory store, fires events or sends
// commands at those records, and checks the text, styles and buttons that follow. SetUp installs
// the runtime, empties and registers the store and then opens a model session; TearDown undoes
// this in the opposite order, after the pending events have run. Delivery is not taken to be
// immediate, so the tests wait through waitFor(), which pumps events until a condition holds or
// its limit passes. The QApplication is created on first use, shared by the tests and never
// deleted, which keeps it out of static destruction at exit.
QApplication& application()
{
    // QApplication keeps a reference to argc and uses argv as long as it lives, so both must be
    // static.
    static int argc = 1;
    static char name[] = "controls_live_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Returns false when the limit passes first, which is why callers wrap it in ASSERT_TRUE.
bool waitFor(const std::function<bool()>& done, int limitMs = 30000)
{
    return testsupport::pumpUntil(done, std::chrono::milliseconds(limitMs));
}

using testsupport::Zone;

class ControlsLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        DevRuntimeInstall();
        // The store outlives a single test, so it is emptied before it is registered; otherwise
        // records of an earlier test would still be there.
        inmemory::store().reset();
        inmemory::registerWithRuntime();
        m_session.emplace(false);
    }
    void TearDown() override
    {
        // Handling one event can post another or schedule a deletion, hence several rounds.
        // DeferredDelete is sent explicitly because processEvents() outside an event loop leaves
        // such events queued.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // The session is held in an optional so that it can end here, before the store is
        // unregistered, and not with the fixture object.
        m_session.reset();
        inmemory::registerWithRuntime(false);
        // A value source still holding a runtime object would show up in this count. It is an
        // EXPECT so that the uninstall below runs even when it fails.
        EXPECT_EQ(inmemory::store().liveComponents(), 0);
        DevRuntimeUninstall();
    }
    // Builds a record image of the given kind, lets fill set its fields, adds it to the store and
    // returns the store's record. Record has to be the class that kind creates, since the casts
    // check nothing.
    template <class Record, class Fill>
    static Record* add(const CGID_List& list, EInterface kind, Fill fill)
    {
        CDescribe* image = CDescribe::CreateDescribe(kind);
        fill(*static_cast<Record*>(image));
        CDescribe* rec = inmemory::store().record(list, inmemory::store().add(list, *image));
        // The image is released here; the returned pointer came from the store, and the callers do
        // not release it.
        CDescribe::ReleaseDescribe(image);
        return static_cast<Record*>(rec);
    }
    static DescribeParameter parameter(std::uint16_t number, std::uint32_t type)
    {
        return DescribeParameter(add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter,
                                                           [&](CDescribeOfParameter& r) {
                                                               r.gid = CGID_Par(kStation, number);
                                                               r.type = type;
                                                               r.SetName("diag");
                                                           }));
    }
    // A caption's position is the value it stands for: with ok, warm, hot, burnt the value 3 reads
    // "burnt". The states are all Unknown, so a state seen in a widget cannot come from this
    // table.
    static DescribeParameter discrete(std::uint16_t number, const QStringList& captions)
    {
        DescribeParameter p = parameter(number, CDescribeOfParameter::TypeDiscrete);
        PropertyDiscreteParameter table = p.propertyDiscrete();
        PropertyDiscreteParameter::StateItems items;
        for (const QString& c : captions)
            items.append({c, StateObject(StateObject::Unknown)});
        table.setItems(items);
        EXPECT_TRUE(p.update());
        return p;
    }
    static constexpr std::uint16_t kStation = 1;

private:
    std::optional<inmemory::ModelSession> m_session;
};

} // namespace

TEST_F(ControlsLive, TheDiagnosticWidgetShowsLiveValuesInTheirStateColoursInEachZone)
{
    DescribeParameter p = discrete(50, {"ok", "warm", "hot", "burnt"});
    for (const char* zone : {"UTC", "Europe/Moscow"}) {
        Zone tz(zone);
        // A new widget in each round starts at "No data" again, which the wait below relies on to
        // notice the event.
        DiagnosticParameterStatusWidget w;
        w.setGidParameter(p.gid());
        EXPECT_EQ(w.textLabel()->text(), QStringLiteral("No data"));
        // 2026-03-01 12:34:56.789 UTC.
        const QDateTime when(QDate(2026, 3, 1), QTime(12, 34, 56, 789), Qt::UTC);
        // The value 3 selects the caption and the state 5 selects the style.
        CValueEvent event(TimeUlvo::fromQDateTime(when).value(), 3, 5);
        inmemory::store().fire(inmemory::ObjectKind::Parameter, p.gid().toUINT(), event);
        ASSERT_TRUE(waitFor([&] { return w.textLabel()->text() != QLatin1String("No data"); })) << zone;
        // The same instant reads 12:34:56.789 in the UTC round and 15:34:56.789 in the Moscow
        // round.
        const QString local = when.toLocalTime().toString(QStringLiteral("hh:mm:ss.zzz dd.MM.yyyy"));
        EXPECT_EQ(w.textLabel()->text(), QStringLiteral("burnt (#3) (%1)").arg(local)) << zone;
        EXPECT_EQ(w.styleSheet(), DiagnosticParameterStatusWidget::stateStyleSheet(5));
        EXPECT_TRUE(w.styleSheet().startsWith(QLatin1String("background:rgb("))) << w.styleSheet().toStdString();
        EXPECT_FALSE(w.iconLabel()->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_FALSE(w.textLabel()->toolTip().isEmpty());
    }
    // The expected text above is made with toLocalTime() too, so it would match even if the zone
    // had no effect. This separate check, 12 hours UTC against 15 in Moscow, rules that out.
    const QString moscow = [] {
        Zone tz("Europe/Moscow");
        return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).toLocalTime().toString(QStringLiteral("hh"));
    }();
    EXPECT_EQ(moscow, QStringLiteral("15")) << "the zone is really applied";
}

TEST_F(ControlsLive, AnAnalogDiagnosticParameterIsShownAsAnError)
{
    DescribeParameter p = parameter(51, CDescribeOfParameter::TypeAnalog);
    DiagnosticParameterStatusWidget w;
    w.setGidParameter(p.gid());
    CValueEvent event(0, 1);
    event.SetFloat(2.5f);
    inmemory::store().fire(inmemory::ObjectKind::Parameter, p.gid().toUINT(), event);
    ASSERT_TRUE(waitFor([&] { return w.textLabel()->text() != QLatin1String("No data"); }));
    EXPECT_EQ(w.textLabel()->text(), QStringLiteral("Diagnostic parameter must be discrete"));
    // The event carried state 1, yet the error is drawn in the style of state 4.
    EXPECT_EQ(w.styleSheet(), DiagnosticParameterStatusWidget::stateStyleSheet(4));
    w.setGidParameter(p.gid());
    EXPECT_EQ(w.textLabel()->text(), QStringLiteral("No data")) << "binding again waits for the next event";
}

TEST_F(ControlsLive, RunAndStopReachTheDeviceAsCommands16And9)
{
    auto* record = add<CDescribeOfIUDevice>(CGID_List::GID_ListOfIUDevice, IDI_EDescribeOfIUDevice, [](CDescribeOfIUDevice& r) {
        r.gid = CGID_IUDevice(1, 12);
        std::strncpy(r.name, "Pump driver", sizeof r.name - 1);
        r.status |= 0x10000000u;
    });
    ASSERT_NE(record, nullptr);
    const DescribeDevice device(record);
    // The observer is a second source on the same device: it records the values that arrive there
    // and also plays the device by reporting its states.
    ValueSourceDevice observer;
    QList<unsigned> seen;
    QObject::connect(&observer, &AbstractValueSource::dataValueChanged, [&](CValueEvent e) { seen.append(e.m_Value); });
    ASSERT_TRUE(observer.open(device.gid(), AbstractValueSource::Value));

    DeviceStatusWidget w;
    w.setGidDevice(device.gid());
    // The description has to arrive first; with it but no reported state, the label says Unknown
    // and Run stays disabled.
    ASSERT_TRUE(waitFor([&] { return w.source()->describe().isValid(); }));
    EXPECT_EQ(w.label()->text(), QStringLiteral("Unknown"));
    EXPECT_FALSE(w.runButton()->isEnabled());
    ASSERT_TRUE(observer.sendCommand(ValueSourceDevice::Stoped)) << "the device reports itself stopped";
    ASSERT_TRUE(waitFor([&] { return w.status() == 8; }));
    EXPECT_EQ(w.label()->text(), QStringLiteral("Stoped"));
    EXPECT_TRUE(w.runButton()->isEnabled());
    EXPECT_FALSE(w.stopButton()->isEnabled());
    w.runButton()->click();
    ASSERT_TRUE(waitFor([&] { return seen.contains(16); })) << "Activate reached the device";
    // The click only asked the device to run. The test now gives the device's answer, and status
    // 13 swaps which button is enabled.
    ASSERT_TRUE(observer.sendCommand(ValueSourceDevice::Running));
    ASSERT_TRUE(waitFor([&] { return w.status() == 13; }));
    EXPECT_FALSE(w.runButton()->isEnabled());
    EXPECT_TRUE(w.stopButton()->isEnabled());
    w.stopButton()->click();
    ASSERT_TRUE(waitFor([&] { return seen.contains(9); })) << "Stop reached the device";
    const int opened = seen.size();
    // Unlike the diagnostic widget, which starts again at "No data", this one ignores being bound
    // to what it already shows.
    w.setGidDevice(device.gid());
    EXPECT_EQ(seen.size(), opened) << "the same device changes nothing";
    w.setExtendMode(false);
    EXPECT_EQ(w.runButton()->text(), QString());
    EXPECT_EQ(w.stopButton()->text(), QString());
}
