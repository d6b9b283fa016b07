/*
 * Runs the simulation and the generators that feed it. start() first replays any leftover journal,
 * then disables the enabled drivers, waits for them to stop, scans the tree and marks what it
 * found, with a journal save ahead of each kind of change. After that a timer calls
 * generateValues(), which has the sources fire one value each. restore() goes back through the
 * same two lists, m_marked and m_stoppedDevices, marks before devices. Clearing a mark or enabling
 * a device skips records already in the wanted state, so a journal can be replayed over a
 * half-finished run.
 */
#include "iodrivers/signalmock/simulation.h"

#include "core/lists/describecomplexlist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describeinputlist.h"
#include "core/lists/describemodulelist.h"
#include "core/model/conversiondiscrete.h"
#include "core/model/describeparameter.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/types/valueevent.h"
#include "platform/win/pathsfolders.h"
#include "platform/win/replacefile.h"
#include "platform/win/time.h"
#include "runtime/aids/parameter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace signalmock {

namespace {

constexpr int kGeneratePeriodMs = 500;  // generation does not follow the time scale
constexpr DWORD kStopSettleMs = 1000;   // a stopped device is looked at for this long at least
constexpr DWORD kStopLimitMs = 30000;   // and at most for this long

// Relative comparison: the difference may be at most a 1e-12 part of the smaller magnitude. Zero
// therefore equals only zero: for 0 and 10 the test is 0 >= 1e13, which is false.
bool sameValue(double a, double b) { return std::min(std::fabs(a), std::fabs(b)) >= std::fabs(a - b) * 1e12; }

} // namespace

// ---- the generator of one input

EventSourceDebug::EventSourceDebug(QObject* parent) : AbstractValueSource(parent) {}

EventSourceDebug::EventSourceDebug(QObject* parent, const GID_Input& input, const QFlags<Post>& posts)
    : AbstractValueSource(parent)
{
    openInput(input, posts);
}

EventSourceDebug::~EventSourceDebug() { close(); }

bool EventSourceDebug::createChannel()
{
    if (m_input.isEmpty())
        return false;
    return getChannel()->Create(m_input.toCGID_Input(), nullptr) != 0;
}

// False does not have to mean closed: it is also the answer when this same input is already open,
// and its sequence then goes on undisturbed.
bool EventSourceDebug::openInput(const GID_Input& input, const QFlags<Post>& posts)
{
    if (input.isEmpty() || (input == m_input && isOpened()))
        return false;
    close();
    // Set before open(), because createChannel() takes the id from here.
    m_input = input;
    // An empty QVariant reads as 0 through toUInt(), which is where the text and discrete
    // sequences begin.
    m_value = QVariant();
    if (!open(posts))
        return false;
    const DescribeInput record = DescribeInput::find(input);
    const DescribeParameter parameter = record.isValid() ? DescribeParameter::find(record.gidParameter()) : DescribeParameter();
    if (record.isString()) {
        // Texts count from 0 whatever their parameter (the numeric default range would start
        // the counter at an unsigned reading of -100).
    } else if (parameter.isNull()) {
        // For an analog input without a parameter this gives -100, -99 and so on up to 99, then
        // -100 again.
        m_minimum = -100.0;
        m_maximum = 100.0;
        m_value = -100.0;
    } else if (parameter.isAnalog()) {
        double low = parameter.propertyAnalog().minViewport();
        double high = parameter.propertyAnalog().maxViewport();
        // A viewport without width would repeat a single value, so the default range replaces it.
        if (sameValue(low, high)) {
            low = -100.0;
            high = 100.0;
        }
        m_minimum = low;
        m_maximum = high;
        m_value = low;
    } else if (parameter.isDiscrete()) {
        m_minimum = 0u;
        const ConversionDiscreteParameter conversion(parameter);
        // The maximum is exclusive: a table of 3 states gives 0, 1, 2. An empty table counts as
        // one state and stays at 0. Without a table the last value is 0xFFFE.
        m_maximum = conversion.isTypeTable() ? std::max(1u, parameter.propertyDiscrete().count()) : 0xFFFFu;
    }
    return true;
}

void EventSourceDebug::fireNext()
{
    // Looked up afresh at each firing, so an input whose record is gone fires nothing.
    const DescribeInput record = DescribeInput::find(m_input);
    if (!record.isValid())
        return;
    ValueEvent event(QVariant(), TimeUlvo::systemTime(), StateObject(StateObject::Normal));
    if (record.isAnalog()) {
        const double v = m_value.toDouble();
        event.setData(v);
        m_lastText = QString::number(v);
        double next = v + 1.0;
        // The maximum itself is not fired: with 0 to 10 the value after 9 is 0.
        if (next >= m_maximum.toDouble())
            next = m_minimum.toDouble();
        m_value = next;
    } else if (record.isDiscrete()) {
        const unsigned v = m_value.toUInt();
        event.setData(v);
        m_lastText = QString::number(v);
        // A discrete value is held for eleven firings: the eleventh takes the count to 11, moves
        // the value on and resets the count.
        if (++m_stepCount > 10) {
            unsigned next = v + 1;
            if (next >= m_maximum.toUInt())
                next = m_minimum.toUInt();
            m_value = next;
            m_stepCount = 0;
        }
    } else if (record.isString()) {
        const unsigned counter = m_value.toUInt();
        m_lastText = QStringLiteral("Text %1").arg(counter);
        event.setData(m_lastText.toLatin1());
        // The texts run from "Text 0" to "Text 999" and start over.
        m_value = counter >= 999 ? 0u : counter + 1;
    }
    fireEvent(event);
}

// ---- the simulation

Simulation::Simulation(QString journalPath, QObject* parent) : QObject(parent), m_journalPath(std::move(journalPath))
{
    connect(&m_timer, &QTimer::timeout, this, &Simulation::generateValues);
}

Simulation::~Simulation()
{
    // The marks, the disabled devices and the journal stay as they are, so a later start() can
    // still undo them.
    m_timer.stop();
    qDeleteAll(m_sources);
}

QString Simulation::defaultJournalPath()
{
    return QString::fromStdString(win::commonAppDataFolder()) + QStringLiteral("/SignalMock/undo.json");
}

bool Simulation::saveJournal() const
{
    QJsonArray devices, marks;
    // JSON numbers are doubles, which hold a 32-bit id exactly; restoreFromJournal() reads them
    // back the same way.
    for (const GID_Device& d : m_stoppedDevices)
        devices.append(static_cast<qint64>(d.toUINT()));
    for (const GID_Input& g : m_marked)
        marks.append(static_cast<qint64>(g.toUINT()));
    QDir().mkpath(QFileInfo(m_journalPath).absolutePath());
    const QByteArray text =
        QJsonDocument(QJsonObject{{QStringLiteral("devices"), devices}, {QStringLiteral("marks"), marks}}).toJson();
    return win::replaceFile(QFile::encodeName(m_journalPath).toStdString(),
                            std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

void Simulation::clearMark(const GID_Input& gid)
{
    // m_marked keeps complex and module ids in GID_Input form too, so the id itself tells which
    // list to search.
    Describe record;
    if (gid.isComplex())
        record = DescribeComplex::find(GID_Complex(gid));
    else if (gid.isModule())
        record = DescribeModule::find(GID_Module(gid));
    else
        record = DescribeInput::find(gid);
    // A record that was deleted or is already unmarked is left alone, without an update.
    if (record.isValid() && record.isWorking()) {
        record.setWorking(false);
        record.update();
    }
}

void Simulation::enableDevice(const GID_Device& gid)
{
    DescribeDevice device = DescribeDevice::find(gid);
    if (device.isValid() && !device.isEnableWork()) {
        device.setEnableWork(true);
        device.update();
    }
}

void Simulation::restoreFromJournal()
{
    QFile file(m_journalPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject journal = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    const QJsonArray marks = journal.value(QStringLiteral("marks")).toArray();
    // Inputs before their modules before their complexes: the journal lists them top down.
    for (int i = marks.size() - 1; i >= 0; --i)
        clearMark(GID_Input(static_cast<std::uint32_t>(marks.at(i).toDouble())));
    // Devices come after the marks: a driver that runs again marks its own complexes working, and
    // clearing later would take those marks away.
    for (const QJsonValue& d : journal.value(QStringLiteral("devices")).toArray())
        enableDevice(GID_Device(static_cast<std::uint32_t>(d.toDouble())));
    // Removed last, so an interruption during the undo leaves the journal for the next start().
    QFile::remove(m_journalPath);
    qInfo() << "SignalMock: restored what a run that did not end left behind";
}

void Simulation::start()
{
    if (m_running)
        return;
    // Must precede the scans below: devices a killed run left disabled would not count as enabled,
    // and complexes it left marked would be skipped as working.
    restoreFromJournal();
    // Set before the waits, whose event processing could otherwise let a second start() in.
    m_running = true;

    // What will change, saved first: the drivers to stop, then (once they stopped) the marks.
    DescribeDeviceList devices(new DescribeDeviceList::FilterByType(DescribeDevice::Type::IoDriver));
    QList<DescribeDevice> toStop;
    for (int i = 0; i < devices.count(); ++i) {
        const DescribeDevice d = devices.at(i);
        // Drivers that were already disabled are not recorded, so restore() does not enable them.
        if (d.isValid() && d.isEnableWork()) {
            toStop.append(d);
            m_stoppedDevices.append(d.gid());
        }
    }
    // This first save holds the devices alone; m_marked is still empty. A failed write is logged
    // and the run goes on.
    if (!saveJournal())
        qWarning() << "SignalMock: the undo journal cannot be written:" << m_journalPath;

    // Stop the drivers: the device supervisor stops a device whose enable mark goes.
    for (DescribeDevice device : toStop) {
        device.setEnableWork(false);
        device.update();
        QElapsedTimer waited;
        waited.start();
        // Devices are stopped one after another, so the waits add up.
        while (waited.elapsed() < win::scaled(kStopLimitMs)) {
            const DescribeDevice now = DescribeDevice::find(device.gid());
            // A device that already reads as stopped is still watched for the settle time. A
            // record that has disappeared counts as stopped.
            if (waited.elapsed() >= win::scaled(kStopSettleMs) && (!now.isValid() || !now.isWorking()))
                break;
            // Lets this thread's timers and queued calls run while start() blocks.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        // A device that did not stop in time stays in the list: it is enabled again at the end.
    }

    // The tree is looked at only now: a running driver marks its complexes working and takes the
    // marks back when it stops, and those complexes are the ones to simulate.
    QList<Describe> toMark;
    QList<GID_Input> inputs;
    DescribeComplexList complexes;
    for (int c = 0; c < complexes.count(); ++c) {
        const DescribeComplex complex = complexes.at(c);
        // Skipping a complex skips its modules and inputs as well, even those that are enabled and
        // idle.
        if (!complex.isValid() || !complex.isEnableWork() || complex.isWorking())
            continue;
        toMark.append(complex);
        // Parent before child: the undo walks this list backwards and relies on that order.
        m_marked.append(complex.gid());
        DescribeModuleList modules(complex);
        for (int m = 0; m < modules.count(); ++m) {
            const DescribeModule module = modules.at(m);
            if (!module.isValid() || !module.isEnableWork() || module.isWorking())
                continue;
            toMark.append(module);
            m_marked.append(module.gid());
            DescribeInputList records(module);
            for (int n = 0; n < records.count(); ++n) {
                const DescribeInput input = records.at(n);
                if (!input.isValid() || !input.isEnableWork() || input.isWorking())
                    continue;
                toMark.append(input);
                m_marked.append(input.gid());
                inputs.append(input.gid());
            }
        }
    }
    // The second save adds the marks before the first one is set. A run killed in between lists
    // marks that were never made, which clearMark() passes over.
    if (!saveJournal())
        qWarning() << "SignalMock: the undo journal cannot be written:" << m_journalPath;
    for (Describe record : toMark) {
        record.setWorking(true);
        record.update();
    }
    for (const GID_Input& input : inputs)
        m_sources.append(new EventSourceDebug(this, input, AbstractValueSource::Nothing));
    m_timer.start(kGeneratePeriodMs);
    emit changed();
}

void Simulation::generateValues()
{
    for (EventSourceDebug* source : m_sources)
        source->fireNext();
    emit changed();
}

void Simulation::restore()
{
    if (!m_running)
        return;
    m_running = false;
    m_timer.stop();
    // The sources go before the marks, so no value is fired for an input that is no longer marked.
    qDeleteAll(m_sources);
    m_sources.clear();
    // Only the marks this run set, inputs first.
    for (int i = m_marked.size() - 1; i >= 0; --i)
        clearMark(m_marked.at(i));
    // Emptied so that a later start() does not journal or undo this run's entries again.
    m_marked.clear();
    for (const GID_Device& d : m_stoppedDevices)
        enableDevice(d);
    m_stoppedDevices.clear();
    QFile::remove(m_journalPath);
    emit changed();
}

} // namespace signalmock
