/*
 * Builds and clears away the surroundings of a supervision tree test, and gives the tests short
 * ways to walk the tree, seed records and read the log. SetUp brings up the application, log
 * capture, runtime and model fixture in that order, each step resting on those before it, and
 * TearDown drops the sinks and windows before the fixture and the runtime. The captured log is
 * shared through file-level statics, because Qt's message handler is a plain function with no
 * fixture object to write to. The record helpers go through the fixture's add, change and remove,
 * so a seed and a mid-test edit take the same road.
 */
#include "explorer/shell/hardware/tests/hwtesting.h"

#include "core/lists/describeparameterlist.h"
#include "explorer/shell/shellutils.h"
#include "platform/ui/messagebox.h"
#include "runtime/devruntime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include "tests/support/testapplication.h"

#ifndef ULVO_MODEL_TESTS_ON_REAL_SERVER
#include "tests/support/dataserverdouble.h"
#include "tests/support/inmemory.h"
#endif

#include <cstring>

#include <mutex>

namespace hwtest {

namespace {

// Guards g_log: Qt calls the handler on whichever thread logs, while the test reads the lines on
// its own.
std::mutex g_logMutex;
QStringList g_log;

} // namespace

QApplication& application()
{
    // Kept to the end of the process: pictures and widgets cached in statics outlive any scope.
    return *testsupport::namedApplication("treestudio_hw_tests");
}

bool waitFor(const std::function<bool()>& done, int limitMs) { return QTest::qWaitFor(done, limitMs); }

// Has no early exit, unlike waitFor, so a test can use it to show that something does not happen.
void serveFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// An empty path gives the same invalid index as a missing name. Only rows already read are
// searched, as nothing is fetched here.
QModelIndex indexOf(const QAbstractItemModel& model, const QStringList& path)
{
    QModelIndex at;
    for (const QString& name : path) {
        QModelIndex next;
        // Stops at the first match, so of two siblings with the same name only the upper one can
        // be reached by path.
        for (int row = 0; row < model.rowCount(at) && !next.isValid(); ++row)
            if (model.index(row, 0, at).data().toString() == name)
                next = model.index(row, 0, at);
        if (!next.isValid())
            return QModelIndex();
        at = next;
    }
    return at;
}

QStringList names(const QAbstractItemModel& model, const QModelIndex& parent)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row)
        out << model.index(row, 0, parent).data().toString();
    return out;
}

bool tick(QAbstractItemModel& model, const QModelIndex& index, int state)
{
    return model.setData(index.siblingAtColumn(0), state, Qt::CheckStateRole);
}

QList<DescribeParameter> parametersNamed(const QString& name)
{
    QList<DescribeParameter> out;
    const DescribeParameterList list(new DescribeParameterList::FilterByName(name));
    for (const Describe& d : list.toList())
        if (d)
            out << DescribeParameter(d);
    return out;
}

void HardwareTest::handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // A fatal message has no word of its own and is filed as critical.
    const char* level = type == QtDebugMsg ? "debug" : type == QtInfoMsg ? "info" : type == QtWarningMsg ? "warning" : "critical";
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log << QString::fromLatin1(level) + QStringLiteral(": ") + text;
    }
    (void)context;
}

// Hands out a copy made under the lock, so callers can go through the lines while other threads
// still log.
QStringList HardwareTest::logLines() const
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
}

// The words must all stand in one line, in any order. The level prefix is part of that line, so
// "critical:" can be one of them.
bool HardwareTest::logged(const QStringList& words) const
{
    for (const QString& line : logLines()) {
        bool all = true;
        for (const QString& w : words)
            all = all && line.contains(w);
        if (all)
            return true;
    }
    return false;
}

void HardwareTest::SetUp()
{
    application();
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        // Emptied before the handler goes in, so a line from the previous test cannot satisfy this
        // one.
        g_log.clear();
    }
    // Installed ahead of the runtime and the model fixture, so what they log while starting is
    // kept too.
    m_previousHandler = qInstallMessageHandler(&HardwareTest::handleMessage);
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
    // Installed once for the process: the data server library keeps event queues of the
    // runtime's heaps in containers of its own until the process ends.
    static const bool installed = [] {
        DevRuntimeInstall();
        return true;
    }();
    (void)installed;
#else
    DevRuntimeInstall();
#endif
#ifndef ULVO_MODEL_TESTS_ON_REAL_SERVER
    inmemory::registerWithRuntime();
    // The real server's session makes the process station 1; here the test does.
    CGID_UserUlvo::CurUserUlvo = 1;
#endif
    ModelTest::SetUp();
    win::clearMessageBoxRecord();
    // The sink holds this fixture's address, so TearDown has to take it out before the object is
    // destroyed.
    win::setMessageBoxSink([this](const win::MessageBoxRequest& request) {
        m_boxes << request.text;
        return win::defaultMessageBoxAnswer(request.type);
    });
    win::clearDialogRecord();
    // An empty sink is turned into the rejecting default, so a modal dialog gets an answer without
    // the test naming one.
    setDialogSink({});
    // The stand-in drivers and their manifests lie beside the test programs.
    explorer::setApplicationPathForTests(QCoreApplication::applicationDirPath());
}

void HardwareTest::TearDown()
{
    explorer::setApplicationPathForTests(QString());
    win::setMessageBoxSink({});
    // Goes to the platform call directly: the member of the same name would replace the empty sink
    // with the default one.
    win::setDialogSink({});
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->close();
    // Lets events posted by the closing windows arrive while the model fixture and the runtime
    // still exist.
    serveFor(10);
    ModelTest::TearDown();
#ifndef ULVO_MODEL_TESTS_ON_REAL_SERVER
    // Event queues left for windows that are gone live in the runtime's heaps: released before
    // the heaps go.
    inmemory::store().reset();
    inmemory::registerWithRuntime(false);
    DevRuntimeUninstall();
#endif
    // Put back last, so messages from the teardown itself still land in the log.
    qInstallMessageHandler(m_previousHandler);
}

void HardwareTest::setDialogSink(win::DialogSink sink)
{
    if (!sink)
        sink = [](const win::DialogRequest&) { return win::DialogAnswer{}; };
    win::setDialogSink(std::move(sink));
}

CDescribeOfStation* HardwareTest::setSelfStation(const char* name, const char* options)
{
    const auto fill = [&](CDescribeOfStation& r) {
        copyText(r.name, name);
        copyText(r.options, options);
    };
    // Station 1 is edited when the store holds it and added when it does not, so there is never a
    // second record with gid 1 from here.
    for (CDescribe* d : records(CGID_List::GID_ListOfStation)) {
        auto* station = static_cast<CDescribeOfStation*>(d);
        if (station->gid == 1) {
            changeRecord(station, [&](CDescribe& r) { fill(static_cast<CDescribeOfStation&>(r)); });
            return station;
        }
    }
    return add<CDescribeOfStation>(CGID_List::GID_ListOfStation, IDI_EDescribeOfStation, [&](CDescribeOfStation& r) {
        r.gid = 1;
        r.type = 1;
        fill(r);
    });
}

namespace {

// The identifier joins station and number, so stations 1 and 2 can both have a device 20.
CDescribeOfIUDevice* addDevice(std::uint16_t station, std::uint16_t number, const char* name, const char* library,
                               int type)
{
    return modeltest::FixtureStore::add<CDescribeOfIUDevice>(
        CGID_List::GID_ListOfIUDevice, IDI_EDescribeOfIUDevice, [&](CDescribeOfIUDevice& r) {
            r.gid = CGID_IUDevice(station, number);
            r.type = static_cast<ETypeIUDevice>(type);
            r.isEnableExecute = 1;
            copyText(r.name, name);
            copyText(r.nameDevice, library);
        });
}

} // namespace

CDescribeOfIUDevice* HardwareTest::addDriver(std::uint16_t station, std::uint16_t number, const char* name,
                                             const char* library)
{
    return addDevice(station, number, name, library, 4);
}

CDescribeOfIUDevice* HardwareTest::addTool(std::uint16_t station, std::uint16_t number, const char* name,
                                           const char* library)
{
    return addDevice(station, number, name, library, 1);
}

CDescribeOfComplex* HardwareTest::addHwComplex(std::uint8_t number, const char* name, const CDescribeOfIUDevice* device,
                                               const char* options)
{
    return add<CDescribeOfComplex>(CGID_List::GID_ListOfComplex, IDI_EDescribeOfComplex, [&](CDescribeOfComplex& r) {
        r.gid = CGID_Input(number, 0xFF, 0xFFFF);
        // Without a device the field keeps what the new record came with.
        if (device)
            r.gidDevice = device->gid;
        copyText(r.name, name);
        copyText(r.options, options);
    });
}

CDescribeOfModul* HardwareTest::addHwModule(std::uint8_t complex, std::uint8_t number, const char* name,
                                            const char* options)
{
    // Takes two steps: the fixture files the module first, then its name and options are set as a
    // change to the live record. Null is returned when the first step fails.
    CDescribeOfModul* module = addModule(complex, number);
    if (module)
        changeRecord(module, [&](CDescribe& d) {
            auto& m = static_cast<CDescribeOfModul&>(d);
            copyText(m.name, name);
            copyText(m.options, options);
        });
    return module;
}

CDescribeOfParameter* HardwareTest::addNamedParameter(std::uint16_t number, const char* name, std::uint32_t type)
{
    return addParameter(1, number, name, type);
}

bool HardwareTest::changeRecord(CDescribe* record, const std::function<void(CDescribe&)>& edit)
{
    // A null record gives false without reaching the store. Otherwise the record is found again by
    // its owner list and id, so the pointer must still be live.
    return record && change(record->gidListOwner, record->idRecord, edit);
}

bool HardwareTest::removeRecord(CDescribe* record)
{
    return record && remove(record->gidListOwner, record->idRecord);
}

} // namespace hwtest
