#include "platform/servicepoint/tests/testing.h"

#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace sptest {
namespace {

pid_t spawn(const std::string& program, const std::vector<std::string>& args, int in, int out, int err)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&fa, in, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&fa, out, 1);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&fa, err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

bool canConnect(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

int freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return testsupport::eventually(done, timeout);
}

// ---- Child

Child::Child(const std::string& program, const std::vector<std::string>& args)
{
    ::signal(SIGPIPE, SIG_IGN); // a child that has ended must not end the test with it
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return;
    m_pid = spawn(program, args, in[0], out[1], -1);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
}

Child::~Child()
{
    if (m_pid > 0) {
        writeLine("quit");
        // A child that does not end by itself in time is killed.
        auto until = std::chrono::steady_clock::now() + 10s;
        int status;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                kill(SIGKILL);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    if (m_in >= 0)
        ::close(m_in);
    if (m_out >= 0)
        ::close(m_out);
}

bool Child::writeLine(const std::string& line)
{
    std::string l = line + "\n";
    std::size_t done = 0;
    while (done < l.size()) {
        ssize_t n = ::write(m_in, l.data() + done, l.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Child::readLine(std::string& line, std::chrono::milliseconds timeout)
{
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::size_t nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_out < 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[65536];
        ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n <= 0)
            return false;
        m_buffer.append(buf, static_cast<std::size_t>(n));
    }
}

bool Child::readUntil(const std::function<bool(const std::string&)>& match, std::string& line,
                      std::chrono::milliseconds timeout)
{
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readLine(line, left))
            return false;
        if (match(line))
            return true;
    }
}

void Child::kill(int signal)
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, signal);
    int status;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

// ---- Broker

Broker::Broker(int port) : m_port(port > 0 ? port : freePort())
{
    m_config = testenv::root() + "/mosquitto-" + std::to_string(m_port) + ".conf";
    std::ofstream f(m_config);
    f << "listener " << m_port << " 127.0.0.1\n"
      << "allow_anonymous true\n"
      << "persistence false\n";
}

Broker::~Broker()
{
    kill();
}

bool Broker::start()
{
    if (m_pid > 0)
        return true;
    std::string log = testenv::root() + "/mosquitto-" + std::to_string(m_port) + ".log";
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    m_pid = spawn("/usr/sbin/mosquitto", {"-c", m_config}, -1, fd, fd);
    if (fd >= 0)
        ::close(fd);
    if (m_pid <= 0)
        return false;
    return waitUntil([this] { return canConnect(m_port); }, 20s);
}

void Broker::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::string runAndRead(const std::string& program, const std::vector<std::string>& args)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    pid_t pid = spawn(program, args, -1, out[1], -1);
    ::close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    return text;
}

bool nextMessage(Child& child, ChildMessage& m, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (child.readUntil([](const std::string& l) { return l.rfind("MSG ", 0) == 0; }, line,
                           std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()))) {
        std::istringstream in(line.substr(4));
        std::string service, d, c, b;
        if (!(in >> service >> d >> c >> b))
            return false;
        m = {service, fromHex(d), fromHex(c), fromHex(b)};
        if (m.context.find("loop") == std::string::npos)
            return true;
    }
    return false;
}

} // namespace sptest
