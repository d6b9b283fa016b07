#pragma once
// A program that a test kills at a random moment of its work: it prints the number of each step
// it finished, one a line, and runs until killed. The test reads the steps as they come, kills it
// somewhere in the next one and then checks that what the program writes is whole: of the last
// step finished or of the one under way.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

struct KilledProbe {
    pid_t pid = -1;
    int out = -1;
    std::string pending;

    // Starts `program` with `args`, its standard output to this probe.
    bool start(const std::string& program, const std::vector<std::string>& args)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out = fds[0];
        return rc == 0;
    }
    // The next printed number; -1 when the probe ended.
    long next()
    {
        for (;;) {
            const std::size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                const long n = std::stol(pending.substr(0, nl));
                pending.erase(0, nl + 1);
                return n;
            }
            char buffer[256];
            const ssize_t got = ::read(out, buffer, sizeof buffer);
            if (got <= 0)
                return -1;
            pending.append(buffer, std::size_t(got));
        }
    }
    // Kills the probe; answers the last step it printed before it died (`last` if none more):
    // steps it finished while the test slept may still wait in the pipe.
    long kill(long last)
    {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        for (long n = next(); n > 0; n = next())
            last = n;
        ::close(out);
        return last;
    }
};

} // namespace testsupport
