/*
 * Forks, sends the child's output and errors into one pipe, and reads that to its end before
 * collecting the exit status.
 */
#include "tests/support/storage/runprogram.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace teststorage {

int runProgram(const std::vector<std::string>& argv, std::string* output)
{
    if (argv.empty())
        return -1;
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return -1;
    // execv wants writable char pointers, so the arguments are copied.
    std::vector<std::string> args(argv);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        std::vector<char*> raw;
        for (std::string& a : args)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    std::string text;
    char buffer[4096];
    // Reading comes before waitpid: a child that filled the pipe would otherwise block and never
    // exit. An interrupted read is retried.
    for (;;) {
        const ssize_t n = ::read(pipefd[0], buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, std::size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output)
        *output = text;
    // Exit code 3 returns 3, death by a signal -1, a failed execv 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace teststorage
