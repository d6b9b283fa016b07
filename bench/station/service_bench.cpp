// The service manager stand-in (platform/winsvc) beside Debian's supervisor, in the same run, on the
// same work: 50 station host processes (StationService with the runtime's test device) started
// until every one runs, then stopped until every one has ended. Time per iteration: one such round.
//
//   ours:  50 services of the manager, each "StationService /Device=TestDevice" in service mode;
//          StartService for each (50 callers side by side: each call returns once its process
//          takes controls), until each reports SERVICE_RUNNING; then the stop control for each,
//          until each reports SERVICE_STOPPED and its process has ended.
//   peer:  supervisord (as this user, its own configuration and UNIX socket in a temporary
//          folder) with 50 programs "StationService /process=TestDevice" (the host's child mode,
//          which runs until SIGTERM), startsecs=0; its XML-RPC startAllProcesses and
//          stopAllProcesses with waiting, until all 50 are RUNNING, then STOPPED
//          (supervisor_run.py, timed inside the interpreter).
//
// Goal: ratio ours / supervisor <= 1.0. Needs /usr/bin/supervisord (package supervisor).
#include "bench/ratios.h"
#include "platform/win/process.h"
#include "platform/winsvc/winsvc.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kCount = 50;
std::string g_root;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// A private registry, runtime folder and data folders for this run, and the test device's folder.
void setRoots()
{
    char pattern[] = "/tmp/ulvo-station-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        std::abort();
    g_root = pattern;
    const std::pair<const char*, const char*> folders[] = {
        {"ULVO_RUNTIME_DIR", "/run"}, {"ULVO_APPDATA", "/appdata"}, {"ULVO_USERDATA", "/user"},
        {"ULVO_TEMP", "/tmp"},        {"ULVO_LOG_DIR", "/log"}};
    for (const auto& [name, sub] : folders) {
        ::mkdir((g_root + sub).c_str(), 0700);
        ::setenv(name, (g_root + sub).c_str(), 1);
    }
    ::setenv("ULVO_REGISTRY", (g_root + "/registry.db").c_str(), 1);
    ::setenv("ULVO_PLUGIN_PATH", ULVO_BENCH_PLUGIN_DIR, 1);
    ::setenv("TZ", "UTC", 1);
    // Headless hosts on both sides.
    ::unsetenv("DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
}

// Runs a program with an argument vector (no shell) and gives its standard output.
std::string runAndRead(const std::vector<std::string>& argv)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    return out;
}

// ---- ours

struct Services {
    SC_HANDLE scm = nullptr;
    std::vector<SC_HANDLE> list;

    bool create()
    {
        scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (!scm)
            return false;
        const std::string image = std::string("\"") + STATION_SERVICE + "\" /Device=TestDevice ";
        for (int i = 0; i < kCount; ++i) {
            const std::string name = "BenchStation" + std::to_string(i);
            SC_HANDLE s = CreateServiceA(scm, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                         image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
            if (!s)
                return false;
            list.push_back(s);
        }
        return true;
    }
    DWORD state(SC_HANDLE s) const
    {
        SERVICE_STATUS st{};
        return QueryServiceStatus(s, &st) ? st.dwCurrentState : 0;
    }
    bool waitAll(DWORD wanted) const
    {
        const auto end = Clock::now() + std::chrono::seconds(120);
        for (SC_HANDLE s : list)
            while (state(s) != wanted) {
                if (Clock::now() > end)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        return true;
    }
    ~Services()
    {
        for (SC_HANDLE s : list) {
            if (state(s) != SERVICE_STOPPED) {
                SERVICE_STATUS st{};
                ControlService(s, SERVICE_CONTROL_STOP, &st);
            }
            DeleteService(s);
            CloseServiceHandle(s);
        }
        if (scm)
            CloseServiceHandle(scm);
    }
};

Services* g_services = nullptr;

void BM_ServiceManager50(benchmark::State& state)
{
    if (!g_services) {
        state.SkipWithError("the services could not be created");
        return;
    }
    double startTotal = 0, stopTotal = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Each start waits until its process takes controls: the 50 are started side by side, as
        // supervisord starts its programs.
        std::atomic<int> failed{0};
        {
            std::vector<std::thread> starters;
            for (SC_HANDLE s : g_services->list)
                starters.emplace_back([s, &failed] {
                    if (!StartServiceA(s, 0, nullptr))
                        ++failed;
                });
            for (std::thread& t : starters)
                t.join();
        }
        if (failed) {
            state.SkipWithError("StartService failed");
            return;
        }
        if (!g_services->waitAll(SERVICE_RUNNING)) {
            state.SkipWithError("not every service came to run");
            return;
        }
        const double started = seconds(t0);
        const auto t1 = Clock::now();
        std::vector<win::ProcessPtr> processes;
        for (SC_HANDLE s : g_services->list)
            if (auto p = win::openProcess(win::serviceProcessId(s)))
                processes.push_back(p);
        for (SC_HANDLE s : g_services->list) {
            SERVICE_STATUS st{};
            ControlService(s, SERVICE_CONTROL_STOP, &st);
        }
        if (!g_services->waitAll(SERVICE_STOPPED)) {
            state.SkipWithError("not every service stopped");
            return;
        }
        for (const auto& p : processes)
            p->wait(120000);
        const double stopped = seconds(t1);
        startTotal += started;
        stopTotal += stopped;
        state.SetIterationTime(started + stopped);
    }
    state.counters["start_s"] = benchmark::Counter(startTotal, benchmark::Counter::kAvgIterations);
    state.counters["stop_s"] = benchmark::Counter(stopTotal, benchmark::Counter::kAvgIterations);
}

// ---- the peer

class Supervisord {
public:
    bool start()
    {
        if (::access("/usr/bin/supervisord", X_OK) != 0)
            return false;
        const std::string folder = g_root + "/supervisor";
        ::mkdir(folder.c_str(), 0700);
        m_socket = folder + "/supervisor.sock";
        const std::string conf = folder + "/supervisord.conf";
        std::ofstream f(conf);
        f << "[unix_http_server]\nfile=" << m_socket << "\nchmod=0700\n\n"
          << "[supervisord]\nnodaemon=true\nsilent=true\nlogfile=" << folder << "/supervisord.log\npidfile=" << folder
          << "/supervisord.pid\nchildlogdir=" << folder << "\n\n"
          << "[rpcinterface:supervisor]\nsupervisor.rpcinterface_factory = supervisor.rpcinterface:make_main_rpcinterface\n\n"
          << "[supervisorctl]\nserverurl=unix://" << m_socket << "\n\n"
          << "[program:station]\ncommand=" << STATION_SERVICE << " /process=TestDevice\n"
          << "process_name=%(program_name)s_%(process_num)02d\nnumprocs=" << kCount << "\n"
          << "autostart=false\nautorestart=false\nstartsecs=0\nstopsignal=TERM\n"
          << "stdout_logfile=NONE\nstderr_logfile=NONE\n";
        f.close();
        m_process = win::startProcess("/usr/bin/supervisord", {"-c", conf});
        if (!m_process)
            return false;
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (::access(m_socket.c_str(), F_OK) != 0) {
            if (Clock::now() > end || m_process->hasEnded())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    const std::string& socket() const { return m_socket; }
    ~Supervisord()
    {
        if (m_process && !m_process->hasEnded()) {
            ::kill(static_cast<pid_t>(m_process->pid()), SIGTERM);
            m_process->wait(60000);
        }
    }

private:
    win::ProcessPtr m_process;
    std::string m_socket;
};

Supervisord* g_supervisord = nullptr;

void BM_Supervisor50(benchmark::State& state)
{
    if (!g_supervisord) {
        state.SkipWithError("supervisord did not start (package supervisor)");
        return;
    }
    double startTotal = 0, stopTotal = 0;
    for (auto _ : state) {
        const std::string out =
            runAndRead({"/usr/bin/python3", SUPERVISOR_RUN, g_supervisord->socket(), std::to_string(kCount)});
        double started = 0, stopped = 0;
        if (std::sscanf(out.c_str(), "%lf %lf", &started, &stopped) != 2) {
            state.SkipWithError("the supervisor round failed");
            return;
        }
        startTotal += started;
        stopTotal += stopped;
        state.SetIterationTime(started + stopped);
    }
    state.counters["start_s"] = benchmark::Counter(startTotal, benchmark::Counter::kAvgIterations);
    state.counters["stop_s"] = benchmark::Counter(stopTotal, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_ServiceManager50)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Supervisor50)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setRoots();
    int code = 0;
    {
        Services services;
        if (services.create())
            g_services = &services;
        Supervisord supervisord;
        if (supervisord.start())
            g_supervisord = &supervisord;
        code = benchratio::run(argc, argv,
                               {{"BM_ServiceManager50/iterations:3/manual_time", "BM_Supervisor50/iterations:3/manual_time",
                                 1.0}});
        g_services = nullptr;
        g_supervisord = nullptr;
    }
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return code;
}
