// UlvoMaster: a scriptable stand-in for the master process that supervises a station host's
// supervised child or spy. It makes the four events of the child's prefix "<station>_<gid>_"
// ("scan", "service", "error", "enable"), starts the station host with its own process id as the
// parent (a spy gets the watched program's id instead), and then does what its input says.
//
//   UlvoMaster --station S --gid G --process NAME [--host PATH] [-- more host arguments]
//   UlvoMaster --station S --gid G --spy PID --args "COMMAND LINE" [--host PATH]
//
// The host is StationService beside this program unless --host names another. Output lines:
//   child <pid>                     the host was started
//   beat <0|1>                      answer to "beat": whether the child had set "scan" (it is
//                                   taken, that is reset, when it was)
//   status scan=<0|1> error=<0|1> running=<0|1>
//   exit <code>                     the host ended (once)
// Input lines: "beat", "enable" (the request to stop), "service <0|1>" (the trace window),
// "status", "quit" (asks the host to stop, waits for it and ends).
#include "platform/win/process.h"
#include "platform/win/sync.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::mutex g_out;

void say(const std::string& line)
{
    std::lock_guard hold(g_out);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool isSet(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

int usage()
{
    std::fprintf(stderr, "usage: UlvoMaster --station S --gid G (--process NAME | --spy PID --args LINE) "
                         "[--host PATH] [-- host arguments]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string station, gid, process, spy, args, hostPath;
    std::vector<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--station")
            station = next();
        else if (a == "--gid")
            gid = next();
        else if (a == "--process")
            process = next();
        else if (a == "--spy")
            spy = next();
        else if (a == "--args")
            args = next();
        else if (a == "--host")
            hostPath = next();
        else if (a == "--") {
            for (++i; i < argc; ++i)
                extra.push_back(argv[i]);
        } else
            return usage();
    }
    if (station.empty() || gid.empty() || (process.empty() == spy.empty()))
        return usage();
    if (hostPath.empty()) {
        char self[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        hostPath = folderOf(n > 0 ? std::string(self, std::size_t(n)) : std::string(argv[0])) + "/StationService";
    }

    const std::string prefix = station + "_" + gid + "_";
    HANDLE scan = CreateEventA(nullptr, TRUE, FALSE, (prefix + "scan").c_str());
    HANDLE service = CreateEventA(nullptr, TRUE, FALSE, (prefix + "service").c_str());
    HANDLE error = CreateEventA(nullptr, TRUE, FALSE, (prefix + "error").c_str());
    HANDLE enable = CreateEventA(nullptr, TRUE, FALSE, (prefix + "enable").c_str());
    if (!scan || !service || !error || !enable) {
        std::fprintf(stderr, "UlvoMaster: the events of %s cannot be made\n", prefix.c_str());
        return 1;
    }

    std::vector<std::string> hostArgs = {"/station=" + station, "/gid=" + gid};
    if (!spy.empty()) {
        hostArgs.insert(hostArgs.begin(), "/process=spyproject");
        hostArgs.push_back("/parent=" + spy);
        hostArgs.push_back("/args=" + args);
    } else {
        hostArgs.insert(hostArgs.begin(), "/process=" + process);
        hostArgs.push_back("/parent=" + std::to_string(::getpid()));
    }
    hostArgs.insert(hostArgs.end(), extra.begin(), extra.end());
    win::ProcessPtr child = win::startProcess(hostPath, hostArgs);
    if (!child) {
        std::fprintf(stderr, "UlvoMaster: %s cannot be started\n", hostPath.c_str());
        return 1;
    }
    say("child " + std::to_string(child->pid()));

    std::atomic<bool> running{true};
    std::thread watcher([&] {
        child->wait(INFINITE);
        running = false;
        say("exit " + std::to_string(child->exitCode()));
    });

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "beat") {
            const bool beat = isSet(scan);
            if (beat)
                ResetEvent(scan);
            say(std::string("beat ") + (beat ? "1" : "0"));
        } else if (line == "enable") {
            SetEvent(enable);
        } else if (line == "service 1") {
            SetEvent(service);
        } else if (line == "service 0") {
            ResetEvent(service);
        } else if (line == "status") {
            say(std::string("status scan=") + (isSet(scan) ? "1" : "0") + " error=" + (isSet(error) ? "1" : "0") +
                " running=" + (running ? "1" : "0"));
        } else if (line == "quit") {
            break;
        }
    }
    // Ends as a master should: asks for the stop and waits for it.
    SetEvent(enable);
    watcher.join();
    for (HANDLE h : {scan, service, error, enable})
        CloseHandle(h);
    return 0;
}
