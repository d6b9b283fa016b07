#include "tests/support/xvfb.h"

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

pid_t g_xvfb = 0;
std::string g_display; // ":N" once started

void stopXvfb()
{
    if (g_xvfb > 0) {
        ::kill(g_xvfb, SIGTERM);
        ::waitpid(g_xvfb, nullptr, 0);
        g_xvfb = 0;
    }
}

bool start()
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return false;
    const std::string fd = std::to_string(pipe[1]);
    // The server ends with this process however it ends: a test that dies (a sanitizer's report
    // ends it at once, without running exit handlers) must not leave the server running, holding
    // the output pipes of whoever ran the test open. setpriv keeps its own process id for Xvfb.
    const char* argv[] = {"setpriv", "--pdeathsig", "TERM", "--", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                          "1280x1024x24", "-nolisten", "tcp", "-noreset", nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "setpriv", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        return false;
    }
    g_xvfb = pid;
    std::atexit(stopXvfb);
    std::string display;
    char c = 0;
    while (::read(pipe[0], &c, 1) == 1 && c != '\n')
        display += c;
    ::close(pipe[0]);
    if (display.empty())
        return false;
    g_display = ":" + display;
    ::setenv("DISPLAY", g_display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The tests' widgets paint with the raster engine. With its GLX integration Qt has Mesa load
    // its software driver (swrast_dri.so) for each window's visual, and that driver leaves a
    // block of its one-time set-up behind when it is unloaded again; the leak checker then finds
    // it in no library (or, by address, in whichever of ours was mapped there later).
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    return true;
}

} // namespace

bool startXvfb()
{
    static const bool started = start();
    return started;
}

std::string xvfbDisplay() { return startXvfb() ? g_display : std::string(); }

bool startXvfbWhenAsked() { return !std::getenv("ULVO_TEST_XVFB") || startXvfb(); }

} // namespace testsupport
