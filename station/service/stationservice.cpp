// StationService: the service host. One process hosts one device component named on its command
// line (debug run, supervised child, service) or watches one program of the project (spy).
//
// The application object is also the outer object of the hosted device (the host's form of
// CUlvoComDevice): the device reports its life through it; an error or a critical error sends the
// alarm, sets the master's "error" event and ends the process with exit code 1 or 2.
//
// GUI mode: with a display (DISPLAY or QT_QPA_PLATFORM set and not empty) the program makes the
// QApplication on the main thread and runs its mode on a second thread, so that desktop devices
// and boxes have their GUI thread. Without one, a debug run waits for the end of its standard
// input instead of its box. SIGTERM and SIGINT end every mode the way its own stop request does.
// A stop in GUI mode first settles the GUI thread (SettleGui): no box is shown from then on, the
// boxes and dialogs that stand are answered by their default, and the device's work that waited
// in them (an opening that met a damaged file) ends before the device and the station go.
#include "station/service/heapkeeper.h"
#include "station/service/hostoptions.h"
#include "station/service/servicecontrol.h"
#include "station/service/toolrequest.h"

#include "dataserver/store/ulvoserverdata.h"
#include "platform/mfc/qcodepage.h"
#include "platform/ui/messagebox.h"
#include "platform/win/cmdline.h"
#include "platform/win/errors.h"
#include "platform/win/library.h"
#include "platform/win/process.h"
#include "platform/win/processlist.h"
#include "platform/win/sync.h"
#include "platform/win/time.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/components/components.h"
#include "runtime/components/dllloaders.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/cp1251literal.h"
#include "runtime/devruntime.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/projectcheck.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/report.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <cerrno>
#include <exception>
#include <thread>
#include <unistd.h>


namespace stationservice {

namespace {
constexpr auto kPageName = "Kestrun";
constexpr auto kStopFailed = runtime::detail::cp1251(u8"Искл сит при остановке");
constexpr auto kInitException = runtime::detail::cp1251(u8"Искл ситуация в InitInstance()!");
constexpr auto kDebugCaption = runtime::detail::cp1251(u8"Отладка устройства");
constexpr auto kMasterSilent = runtime::detail::cp1251(u8"Ведущий процесс перестал управлять ведомым");
constexpr auto kNotAService = runtime::detail::cp1251(u8"Приложение должно быть запущено как сервис");
constexpr auto kServiceCaption = runtime::detail::cp1251(u8"Ошибка при запуске сервиса %s");
constexpr auto kStartFailed = runtime::detail::cp1251(u8"При запуске процесса <");

// How long a service asked to stop during its start waits for that start to come back (ms).
constexpr DWORD kStartStopPatience = 3000;

// Exit code of a control key that failed, or of a service process not started by the manager.
constexpr int kExitControlFailed = 3;

CString key(const char* name)
{
    CString value;
    if (!GetValueEnvironment(name, value))
        value.Empty();
    return value;
}

// Set by SIGTERM or SIGINT (through a pipe read by a watcher thread) and by the end of the
// standard input of a headless debug run: every mode's wait ends on it.
HANDLE g_Stop = nullptr;
int g_SignalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto n = write(g_SignalPipe[1], &byte, 1);
}

void installStopSignals()
{
    g_Stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (pipe(g_SignalPipe) != 0)
        return;
    std::thread([] {
        // The signal may be delivered to this very thread: its read is then interrupted before
        // the handler's byte can be read, and is tried again.
        char byte;
        ssize_t n;
        do
            n = read(g_SignalPipe[0], &byte, 1);
        while (n < 0 && errno == EINTR);
        if (n == 1)
            SetEvent(g_Stop);
    }).detach();
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// ---- the GUI thread at a stop

// How long a stop waits for the GUI thread to come back from a device's work (ms of real time: an
// opening that converts a large storage takes what it takes, whatever the time scale). A stop
// that gives up still closes the station within what a service manager waits for.
constexpr DWORD kGuiPatience = 30000;
// How long the end of the mode waits for it once the devices and the station are gone (ms).
constexpr DWORD kGuiEndPatience = 10000;
// Set when a stop gave up on the GUI thread: the process ends without returning into it.
std::atomic<bool> g_GuiStuck{false};

// Events being delivered on the calling thread, nested ones included.
thread_local int t_eventDepth = 0;

// The GUI mode's application. It counts the events being delivered on each thread, so that the
// host knows when the GUI thread is back in its own loop with no device's work on its stack (a
// box's or a dialog's loop inside an opening, an opening that serves events itself).
class HostApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        ++t_eventDepth;
        struct Leave {
            ~Leave() { --t_eventDepth; }
        } leave;
        return QApplication::notify(receiver, event);
    }
};

// Whether the GUI thread came back to its own loop within `patience` (ms): a probe queued to it
// finds no other event under its own. While it is not back, what stands there is closed again (a
// box or a dialog opened meanwhile by code that does not ask the box service). True without a GUI.
bool guiAtRest(DWORD patience)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!dynamic_cast<HostApplication*>(app) || QThread::currentThread() == app->thread())
        return true;
    struct Probe {
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> atRest{false};
        ~Probe() { CloseHandle(done); }
    };
    const ULONGLONG deadline = GetTickCount64() + patience;
    for (;;) {
        auto probe = std::make_shared<Probe>();
        QMetaObject::invokeMethod(
            app,
            [probe] {
                probe->atRest = t_eventDepth == 1;
                if (!probe->atRest && win::processEnding())
                    win::setProcessEnding();
                SetEvent(probe->done);
            },
            Qt::QueuedConnection);
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline)
                return false;
            if (WaitForSingleObject(probe->done, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 100))) == WAIT_OBJECT_0)
                break;
        }
        if (probe->atRest)
            return true;
        Sleep(20);
    }
}

// A station's service: the process of the station that this machine runs. With the project folder
// of the station (the command line's "pathinstance", else the deployment setting "StationProject")
// the service host opens that project (its solution file "solution.cfg" first, then its project
// file), loads the data server library and, when the service starts, starts the station's data
// server as its first binding: the server locks the project, logs the station in through its
// entry client and starts its thread, which starts the device supervisor and, through it, the
// station's devices. The hosted device then runs on that station. The service's end closes the
// server after the device. A debug run does the same before its device and after it. Without a
// project folder nothing of this is done.
class StationServer {
public:
    // Reads the project and loads the library; false with the reason told (below).
    bool open()
    {
        m_folder = key("pathinstance");
        if (m_folder.IsEmpty())
            m_folder = project::DeploymentSetting("StationProject");
        if (m_folder.IsEmpty())
            return true;
        CString why;
        try {
            solution::SetConfig(m_folder + "/solution.cfg");
            project::SetPath(m_folder);
        } catch (const std::exception& e) {
            why.Format("the project of %s cannot be read: %s", m_folder.GetString(), e.what());
        } catch (...) {
            why.Format("the project of %s cannot be read", m_folder.GetString());
        }
        if (why.IsEmpty() && !DevRuntimeLoadServer("DataNexus"))
            why = "the data server library DataNexus cannot be loaded";
        if (why.IsEmpty())
            return true;
        tell(why);
        return false;
    }
    // Starts the station's data server once; false with the reason told when it does not start.
    // For a debug run of `device` a project that a running station holds is named with its holder
    // and what opens the device on that station instead.
    bool start(const CString& device = CString())
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_folder.IsEmpty() || m_server)
            return true;
        IUlvoServerData* server = nullptr;
        if (UlvoCreateServer(&server) != 0 || !server) {
            tell("the data server library made no server component");
            return false;
        }
        const HRESULT user = server->Create();
        if (user <= 0) {
            server->Destroy();
            server->Release();
            const CString holder = user == 0 || device.IsEmpty() ? CString() : projectHolder(m_folder);
            if (!holder.IsEmpty())
                tell("the project " + m_folder + " is held by its running station, " + holder + ": open " + device +
                     " on that station with scripts/run-demo --desktop --open " + device +
                     " (or, while it runs, scripts/demo-tool open " + device + ")");
            else
                tell(user == 0 ? "the configuration server refused this station"
                               : "the data server did not start (project locked or its files damaged)");
            return false;
        }
        server->Open();
        m_server = server;
        // The server goes on without its store when the store cannot open (a damaged record
        // file): a station of no records is no station. The store's own reason is told.
        int state = 0;
        CString why;
        server->QueryServiceState("store", 0, &state, &why);
        if (state != 1) {
            tell("the record store did not open: " + why);
            return false;
        }
        CString text;
        text.Format("station %ld of the project %s", static_cast<long>(user), m_folder.GetString());
        ReportUlvo(text.GetString(), "StationService", 3);
        return true;
    }
    // Stops the station's devices and its data server and frees the project. Called by the stop
    // (on the manager's thread) and again at the end; a start still on its way is waited for.
    void close()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (IUlvoServerData* server = m_server) {
            m_server = nullptr;
            server->Close();
            server->Destroy();
            server->Release();
        }
    }

private:
    static void tell(const CString& why)
    {
        ReportUlvoError(why.GetString(), nullptr, 3);
        std::fprintf(stderr, "StationService: %s\n", why.GetString());
        std::fflush(stderr);
    }

    CString m_folder;
    std::mutex m_mutex; // start and close, which the service's threads may call at once
    IUlvoServerData* m_server = nullptr;
};

} // namespace

// ---- the application object

class CStationServiceApp : public CUlvoComDevice {
public:
    CStationServiceApp() : CUlvoComDevice(Flavor::Core) {}

    int Run();

    // ---- the owner notifications
    void NtfOwner_Initialized() override { OnDeviceState(); }
    void NtfOwner_Hiding() override { OnDeviceState(); }
    void NtfOwner_Sleeping() override { OnDeviceState(); }
    void NtfOwner_Executing() override { OnDeviceState(); }
    void NtfOwner_Error() override { OnDeviceError(); }
    void NtfOwner_CriticalError() override { OnDeviceCriticalError(); }
    void NtfOwner_WantClose() override { StopDevice(); }

    virtual void OnDeviceState()
    {
        if (m_hState)
            SetEvent(m_hState);
    }
    virtual void OnDeviceError() { Alarm("OnDeviceError()", "Error", 1); }
    virtual void OnDeviceCriticalError() { Alarm("OnDeviceCriticalError()", "Critical error", 2); }

    int CreateDevice(const CString& name);
    void StartDevice();
    void StopDevice();
    void SettleGui();

    int DebugRun();
    int SupervisedChild();
    int Spy();
    int ServiceMode();
    CString FailureCommand(const CString& displayName);

    void Alarm(const char* what, const char* kind, int code);
    // Ends the process of a service asked to stop while its start does not come back.
    [[noreturn]] void EndDuringStart();
    bool SendAlarm(const CString& host, const CString& text);

    std::atomic<ulvo::ITracePage*> m_pPage{nullptr};
    CString m_Device;
    CString m_ReportHost;
    HANDLE m_hError = nullptr;
    HANDLE m_hState = nullptr;
    std::atomic<bool> m_Ending{false};
    std::atomic<bool> m_StopAsked{false};
    // The hosted device's records on the station carry the working mark.
    std::atomic<bool> m_Marked{false};
};

int CStationServiceApp::CreateDevice(const CString& name)
{
    CDescribeOfIUDevice& r = Describe();
    std::snprintf(r.name, sizeof r.name, "%.79s", name.GetString());
    std::snprintf(r.nameDevice, sizeof r.nameDevice, "%.79s", name.GetString());
    const DeviceOptions options = deviceOptions(win::splitCommandLine(GetCommandLineA()));
    std::snprintf(r.localOptions, sizeof r.localOptions, "%.79s", options.local.GetString());
    std::snprintf(r.globalOptions, sizeof r.globalOptions, "%.511s", options.global.GetString());
    CString text;
    text.Format("local[%s] global[%s]", options.local.GetString(), options.global.GetString());
    ReportUlvo(text.GetString(), name.GetString(), 2);
    return CreateInner(name.GetString());
}

void CStationServiceApp::StartDevice()
{
    CreateDevice(m_Device);
    IIUDevice* inner = GetInner();
    // Only whether it opened is looked at: its records on the station read "working" while it
    // runs (a mark that an ended process left behind goes when it does not open).
    const bool opened = inner && inner->ContinueOpenDevice();
    m_Marked = opened;
    markHostedDevice(m_Device, opened);
}

void CStationServiceApp::StopDevice()
{
    if (m_Marked.exchange(false))
        markHostedDevice(m_Device, false);
    if (!GetInner() || g_GuiStuck)
        return;
#if defined(__SANITIZE_ADDRESS__)
    // The host ends once its device has stopped. Under the leak checker the libraries released
    // from here on stay mapped to the end, so that what they allocated and never freed is reported
    // with its frames, not as allocations of unknown modules.
    win::keepReleasedLibrariesLoaded();
#endif
    // The base releases the device and reports an exception there ("Искл сит при остановке").
    ReleaseInnerDevice();
}

// Before a stop in GUI mode releases the device and the station. A box of the device's opening
// or closing on the GUI thread waits in a loop of its own: the device released meanwhile (its
// close and its end are served by that very loop) or the application's quit (which ends every
// loop) let the opening go on over a device, a space or a station already gone. So from now on
// no box or dialog is shown, those that stand are answered by their default, and the GUI thread
// is waited for until it is back in its own loop. No thread waits for a box: a GUI thread that
// does not come back (a device's endless work) is given up on after a while and reported; the
// hosted device is then not released (its close and its end would have to run on that very
// thread), the station is closed, and the process ends without returning into that work (main).
void CStationServiceApp::SettleGui()
{
    if (!dynamic_cast<HostApplication*>(QCoreApplication::instance()))
        return;
    win::setProcessEnding();
    if (guiAtRest(kGuiPatience))
        return;
    g_GuiStuck = true;
    ReportUlvoError("the GUI thread did not come back from a device's work: the device is left to the process's end",
                    m_Device.GetString(), 3);
    std::fprintf(stderr, "StationService: the GUI thread did not come back from %s's work within %lu s\n",
                 m_Device.GetString(), static_cast<unsigned long>(kGuiPatience / 1000));
    std::fflush(stderr);
}

bool CStationServiceApp::SendAlarm(const CString& host, const CString& text)
{
    if (text.IsEmpty())
        return false;
    // The alarm program is a setting (none by default); it is given the host and the text as two
    // arguments, never through a shell.
    const CString program = project::DeploymentSetting("AlarmProgram");
    if (program.IsEmpty()) {
        ulvo::Tracer::traceCommonPage("alarm (no alarm program set):", text.GetString(), ulvo::TraceColor(0x0000FF));
        return false;
    }
    auto process = win::startProcess(program.GetString(), {host.GetString(), text.GetString()});
    if (!process) {
        ReportApiError(GetLastError(), "CreateProcess net.exe failed.", nullptr, 3);
        return false;
    }
    return true;
}

void CStationServiceApp::EndDuringStart()
{
    if (m_Ending.exchange(true))
        for (;;)
            pause(); // an alarm is ending the process already
    ReportUlvo("stopped during its start: the start did not end", m_Device.GetString(), 3);
    std::fprintf(stderr, "StationService: %s stopped during its start\n", m_Device.GetString());
    // The manager sees a stop, not a crash (no failure action follows a stop that was asked for).
    reportOwnStop();
    project::Free();
    if (ulvo::ITracePage* page = m_pPage.exchange(nullptr))
        page->release();
    std::fflush(nullptr);
    _exit(0);
}

void CStationServiceApp::Alarm(const char* what, const char* kind, int code)
{
    if (m_Ending.exchange(true))
        return;
    ReportUlvoError(what, nullptr, 3);
    CString text;
    text.Format("%s in the service %s.\nThe service %s terminated", kind, m_Device.GetString(), m_Device.GetString());
    SendAlarm(m_ReportHost, text);
    if (m_hError)
        SetEvent(m_hError);
    // The trace is written out before the end: releasing the program's page ends the trace thread
    // when it is the last owner (a bounded wait). The alarm goes to the standard error stream too.
    std::fprintf(stderr, "%s\n", text.GetString());
    if (ulvo::ITracePage* page = m_pPage.exchange(nullptr))
        page->release();
    std::fflush(nullptr);
    _exit(code);
}

// ---- modes

int CStationServiceApp::DebugRun()
{
    ulvo::Tracer::visible(true);
    project::SetDevices(key("devices"));
    solution::SetAlias(key("alias"));
    // With a station project (the command line's or the deployment's), the debug run hosts its
    // device on that station as the service does: the station's data server first, closed after
    // the device. Without one the device runs alone.
    StationServer station;
    if (!station.open())
        return kExitControlFailed;
    UlvoRegister(m_Device);
    if (!station.start(m_Device)) {
        station.close();
        UlvoUnRegister(m_Device);
        return kExitControlFailed;
    }
    StartDevice();
    if (qApp) {
        // The box lives on the GUI thread; closing it ends the run, as a stop signal does.
        const QString text = ::cp1251::toQString(m_Device.GetString());
        const QString caption = ::cp1251::toQString(kDebugCaption.data());
        QMetaObject::invokeMethod(
            qApp,
            [text, caption] {
                auto* box = new QMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
                box->setAttribute(Qt::WA_DeleteOnClose);
                // A message box is application-modal in Qt: the device's own windows, which the
                // debug run is for, would take no click or key while it stands.
                box->setWindowModality(Qt::NonModal);
                QObject::connect(box, &QMessageBox::finished, [] { SetEvent(g_Stop); });
                // Ended by a stop signal instead, the box is still open as the application quits
                // and no one else deletes a window without a parent.
                QObject::connect(qApp, &QCoreApplication::aboutToQuit, box, [box] { delete box; });
                box->show();
            },
            Qt::QueuedConnection);
        WaitForSingleObject(g_Stop, INFINITE);
    } else {
        // Headless: the run ends with the end of the standard input or a stop signal.
        std::thread([] {
            char buffer[256];
            while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            SetEvent(g_Stop);
        }).detach();
        WaitForSingleObject(g_Stop, INFINITE);
    }
    SettleGui();
    StopDevice();
    station.close();
    UlvoUnRegister(m_Device);
    return 0;
}

int CStationServiceApp::SupervisedChild()
{
    UlvoRegister(m_Device);
    CString prefix;
    prefix.Format("%s_%s_", key("station").GetString(), key("gid").GetString());
    project::SetDevices(key("devices"));
    solution::SetAlias(key("alias"));
    unsigned master = 0;
    if (!GetValueEnvironment("parent", master))
        master = 0;
    HANDLE scan = OpenEventA(EVENT_ALL_ACCESS, FALSE, prefix + "scan");
    HANDLE service = OpenEventA(EVENT_ALL_ACCESS, FALSE, prefix + "service");
    HANDLE error = OpenEventA(EVENT_ALL_ACCESS, FALSE, prefix + "error");
    HANDLE enable = OpenEventA(EVENT_ALL_ACCESS, FALSE, prefix + "enable");
    HANDLE process = master ? OpenProcess(SYNCHRONIZE, FALSE, master) : nullptr;
    m_hState = scan;
    m_hError = error;
    const bool complete = scan && service && error && enable && process;
    if (!master) {
        StartDevice();
        // Without a master the child runs until it is ended from outside (a stop signal here).
        WaitForSingleObject(g_Stop, INFINITE);
    } else if (complete) {
        StartDevice();
        int misses = 0;
        for (;;) {
            HANDLE waits[] = {enable, process, g_Stop};
            const DWORD r = WaitForMultipleObjects(3, waits, FALSE, 1000);
            if (r != WAIT_TIMEOUT) {
                ResetEvent(enable);
                break;
            }
            if (WaitForSingleObject(scan, 0) != WAIT_OBJECT_0) {
                SetEvent(scan);
                misses = 0;
            } else if (++misses > 5) {
                ulvo::Tracer::traceThreadPage(kMasterSilent.data(), ulvo::TraceColor(0));
            }
            const bool show = WaitForSingleObject(service, 0) == WAIT_OBJECT_0;
            if (show != ulvo::Tracer::isVisible())
                ulvo::Tracer::visible(show);
        }
    }
    SettleGui();
    StopDevice();
    m_hState = nullptr;
    m_hError = nullptr;
    for (HANDLE h : {enable, process, service, error, scan})
        if (h)
            CloseHandle(h);
    UlvoUnRegister(m_Device);
    return 0;
}

namespace {
// The owner of a process: only processes of this program's own user are ever ended.
bool ownProcess(DWORD pid)
{
    struct stat st {};
    return stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == getuid();
}
} // namespace

namespace {
// A clock in ticks of 100 ns that runs as much faster as the time scale says, from its first
// reading: the spy's "ten seconds" follow the scale (a steady clock, so a change of the system's
// time neither ends a report early nor keeps it).
long long scaledClock()
{
    static const auto origin = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
    return static_cast<long long>(elapsed * win::timeScale() * 1e7);
}
} // namespace

int CStationServiceApp::Spy()
{
    CString prefix;
    prefix.Format("%s_%s_", key("station").GetString(), key("gid").GetString());
    unsigned watched = 0;
    if (!GetValueEnvironment("parent", watched))
        watched = 0;
    project::SetDevices(key("devices"));
    solution::SetAlias(key("alias"));
    const CString commandLine = key("args");
    const std::string folder = win::moduleFolder();
    ReportUlvo("Started spy", commandLine.GetString(), 3);

    HANDLE scan = OpenEventA(EVENT_ALL_ACCESS, FALSE, prefix + "scan");
    HANDLE service = OpenEventA(EVENT_ALL_ACCESS, FALSE, prefix + "service");
    HANDLE error = OpenEventA(EVENT_ALL_ACCESS, FALSE, prefix + "error");
    HANDLE enable = OpenEventA(EVENT_ALL_ACCESS, FALSE, prefix + "enable");
    HANDLE process = watched ? OpenProcess(SYNCHRONIZE, FALSE, watched) : nullptr;
    bool restart = false;
    if (scan && service && error && enable && process) {
        std::map<std::string, stationservice::SeenProcesses> seen;
        for (;;) {
            HANDLE waits[] = {enable, process, g_Stop};
            const DWORD r = WaitForMultipleObjects(3, waits, FALSE, 1000);
            if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0 || r == WAIT_OBJECT_0 + 2) {
                ResetEvent(enable);
                break;
            }
            if (r == WAIT_OBJECT_0 + 1 || r == WAIT_ABANDONED_0 + 1) {
                ResetEvent(enable);
                restart = true;
                break;
            }
            SetEvent(scan);
            const bool show = WaitForSingleObject(service, 0) == WAIT_OBJECT_0;
            if (show != ulvo::Tracer::isVisible())
                ulvo::Tracer::visible(show);
            // Error-report processes left open: each ended once seen for more than ten whole
            // seconds (of the time scale's clock). Only this user's processes whose program is
            // named exactly so are looked at.
            // One list of the processes serves both names.
            const std::vector<win::ProcessInfo> processes = win::listProcesses();
            for (const char* name : {"werfault.exe", "dwwin.exe"}) {
                CString list;
                std::vector<unsigned long> found;
                for (const win::ProcessInfo& p : processes) {
                    std::string exe = p.exeName;
                    for (char& c : exe)
                        c = char(std::tolower(static_cast<unsigned char>(c)));
                    if (exe != name || !ownProcess(p.pid))
                        continue;
                    list += stationservice::processListEntry(p.exeName, p.pid, p.args);
                    found.push_back(p.pid);
                }
                const std::vector<unsigned long> due = seen[name].scan(found, scaledClock(), 10);
                if (found.empty())
                    continue;
                ulvo::Tracer::traceCommonPage("detected", list.GetString(), ulvo::TraceColor(0));
                for (unsigned long pid : due) {
                    HANDLE victim = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
                    if (!victim) {
                        list += "OpenProcess:" + TranslateApiError(GetLastError());
                    } else {
                        if (TerminateProcess(victim, 1))
                            list += "terminate.";
                        else
                            list += "TerminateProcess:" + TranslateApiError(GetLastError());
                        CloseHandle(victim);
                    }
                    ulvo::Tracer::traceCommonPage("try terminate", list.GetString(), ulvo::TraceColor(0));
                }
            }
        }
    }
    for (HANDLE h : {enable, process, service, error, scan})
        if (h)
            CloseHandle(h);
    if (restart) {
        Sleep(win::scaled(2000));
        std::vector<std::string> args = win::splitCommandLine(commandLine.GetString());
        std::string program = args.empty() ? std::string() : args.front();
        if (!args.empty())
            args.erase(args.begin());
        if (!program.empty() && win::startProcess(program, args, folder)) {
            ReportUlvo("Started", commandLine.GetString(), 1);
        } else {
            CString text = CString(kStartFailed.data()) + commandLine + "> " + TranslateApiError(GetLastError());
            ReportUlvoError(text.GetString(), nullptr, 1);
        }
    }
    return 0;
}

int CStationServiceApp::ServiceMode()
{
    CString value;
    const ControlKey control = chooseControlKey(value);
    int result = 0;
    switch (control) {
    case ControlKey::Uninstall: result = uninstallService(m_Device); break;
    case ControlKey::Stop: result = stopService(m_Device); break;
    case ControlKey::Tool: result = requestTool(m_Device, value) ? 1 : 0; break;
    case ControlKey::Install:
    case ControlKey::Start: {
        ServiceInfo info = ServiceInfo::defaults(m_Device, CString(win::moduleFolder().c_str()) + "/StationService");
        info.apply(value);
        result = installService(info, control == ControlKey::Start, FailureCommand(info.displayName));
        break;
    }
    case ControlKey::None: {
        // A service has no desktop: a box that waited for a user would stop the station for good
        // (the store's questions about a damaged file among them). Every box is answered at once
        // with its default and written to the trace log. In GUI mode on the user's display the
        // desktop tools' questions and dialogs (a report set's name, a folder to choose), asked on
        // the GUI thread or on a tool's window thread, are still shown (win::setUnattended); on
        // the offscreen display nobody sees them, and they are answered by default too.
        win::setUnattended();
        // The hosted device of a service sees the devices of its command line too.
        project::SetDevices(key("devices"));
        StationServer station;
        if (!station.open())
            return kExitControlFailed;
        // The runtime creates registered components only: the name is registered for the life
        // of the service, as the other modes that host a device do.
        UlvoRegister(m_Device);
        // A stop signal stops the service as the manager's stop control does. The service takes
        // no control while its start runs: a start asked to stop starts nothing more once it is
        // back, and one that is not back after a short while (a data server that waits for its
        // user, say) is not waited for: the process reports the stop and ends.
        // The thread is joined before the mode returns: the process's static objects (the
        // service manager's handle table among them) go at its exit, and a thread still closing
        // its handles to the manager then would use them after they went.
        const CString name = m_Device;
        struct StopWatch {
            HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            std::thread thread;
            ~StopWatch()
            {
                SetEvent(ended);
                if (thread.joinable())
                    thread.join();
                CloseHandle(ended);
            }
        } watch;
        watch.thread = std::thread([this, name, ended = watch.ended] {
            const HANDLE waits[] = {g_Stop, ended};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 ||
                WaitForSingleObject(ended, 0) == WAIT_OBJECT_0)
                return; // the mode is over: nothing is left to stop
            m_StopAsked = true;
            if (!requestOwnStop(name, win::scaled(kStartStopPatience)))
                EndDuringStart();
        });
        // The station starts with the service's first start (a continue after a pause finds it
        // running); a station that cannot start ends the service's process as a device error does.
        const DWORD error = runAsService(m_Device, {[this, &station] {
                                                        if (m_StopAsked)
                                                            return;
                                                        if (!station.start() && !m_StopAsked)
                                                            Alarm("the station did not start", "Error", 1);
                                                        if (!m_StopAsked)
                                                            StartDevice();
                                                    },
                                                    [this] {
                                                        SettleGui();
                                                        StopDevice();
                                                    },
                                                    // The station's files are closed before the
                                                    // stop is reported, not after.
                                                    [&station] { station.close(); },
                                                    [name] { serveToolRequest(name); }});
        // The other thread is ending the process under a start that did not come back: the
        // station is in that start's hands and is not closed here.
        if (m_Ending)
            for (;;)
                pause();
        station.close();
        UlvoUnRegister(m_Device);
        if (error == ERROR_SUCCESS)
            return 0;
        CString caption;
        caption.Format(kServiceCaption.data(), m_Device.GetString());
        if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
            MessageBoxA(nullptr, kNotAService.data(), caption.GetString(), MB_OK | MB_ICONHAND);
        else
            MessageBoxA(nullptr, TranslateApiError(error).GetString(), caption.GetString(), MB_OK | MB_ICONHAND);
        return kExitControlFailed;
    }
    }
    return result ? 0 : kExitControlFailed;
}

// The command of a service's third failure action: the alarm program (a setting, none by
// default) with the alarm host and the text as its two arguments.
CString CStationServiceApp::FailureCommand(const CString& displayName)
{
    const CString program = project::DeploymentSetting("AlarmProgram");
    if (program.IsEmpty())
        return CString();
    CString host = project::DeploymentSetting("FailureAlarmHost");
    if (host.IsEmpty())
        host = m_ReportHost;
    const std::string line = win::quoteArgument(program.GetString()) + " " + win::quoteArgument(host.GetString()) + " " +
                             win::quoteArgument(std::string(displayName.GetString()) + " service is 3-th down");
    return CString(line);
}

int CStationServiceApp::Run()
{
    int code = 0;
    try {
        m_pPage = ulvo::Tracer::createThreadPage(1000, kPageName, nullptr);
        DevRuntimeInstall();
        const std::vector<std::string> args = win::splitCommandLine(GetCommandLineA());
        if (args.size() > 1) {
            m_ReportHost = key("report");
            if (m_ReportHost.IsEmpty())
                m_ReportHost = project::DeploymentSetting("ReportHost");
            if (ulvo::ITracePage* page = m_pPage.load()) {
                page->trace("reg", GetPathRegistry().GetString(), ulvo::TraceColor(0));
                page->trace("reg::project", project::GetPathRegistry().GetString(), ulvo::TraceColor(0));
            }
            const CString serverHost = key("iserverhost");
            if (!serverHost.IsEmpty())
                project::SetIServerHost(serverHost);
            const ModeChoice choice = chooseMode();
            m_Device = choice.device;
            switch (choice.mode) {
            case Mode::Spy: code = Spy(); break;
            case Mode::Child: code = SupervisedChild(); break;
            case Mode::Debug: code = DebugRun(); break;
            case Mode::Service: code = ServiceMode(); break;
            case Mode::None: break;
            }
        }
        DevRuntimeUninstall();
        if (ulvo::ITracePage* page = m_pPage.exchange(nullptr))
            page->release();
    } catch (...) {
        MessageBoxA(nullptr, kInitException.data(), nullptr, MB_OK);
    }
    return code;
}

} // namespace stationservice

int main(int argc, char** argv)
{
    stationservice::HeapKeeper::limitArenas();
    stationservice::HeapKeeper heap;
    stationservice::installStopSignals();
    static stationservice::CStationServiceApp app;
    const char* display = std::getenv("DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool gui = (display && *display) || (platform && *platform);
    if (!gui || argc < 2)
        return app.Run();
    // GUI mode: the QApplication on this thread, the mode on another.
    // Qt WebEngine pages of the tools need one OpenGL context shared by all their windows, and
    // that must be chosen before the application object exists.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    stationservice::HostApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Desktop tools open and close while the host runs: the widgets of a tool go on the main
    // loop's deferred deletes and its texts into Qt's caches, after the supervisor has released
    // its library. A released library stays mapped (its static objects go at the process's end),
    // so that what it left behind never runs unmapped code or reads unmapped texts.
    win::keepReleasedLibrariesLoaded();
    // The service's boxes are answered by default (ServiceMode), but the tools' windows live on
    // this thread: what a user is asked in them (a map's name, a file) is shown to that user.
    win::setThreadAttended();
    int code = 0;
    std::thread mode([&] {
        code = app.Run();
        // The quit ends every loop of the GUI thread, nested ones too: a thread still in a
        // device's work (one the stop gave up on) would return into it over a device and a
        // station that are gone. The process then ends here, with the mode's exit code.
        win::setProcessEnding();
        if (stationservice::g_GuiStuck || !stationservice::guiAtRest(stationservice::kGuiEndPatience)) {
            std::fprintf(stderr, "StationService: the GUI thread is still in a device's work: the process ends\n");
            std::fflush(nullptr);
            _exit(code);
        }
        QMetaObject::invokeMethod(&application, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    application.exec();
    mode.join();
    return code;
}
