/*
 * Runs the outside processes a router test needs, and plays the badly behaved peers. Two starters
 * feed the rest: plain children talk over pipes and are asked to quit, while the broker is bound
 * to the thread that started it and is killed outright. Each broker start rewrites the password,
 * access and configuration files from the object's members, then polls its port until a connection
 * succeeds. The raw MQTT client gets its results on the library's thread, so its callbacks and the
 * waiting test methods share one state under a mutex and a condition variable. Waits work against
 * a deadline, so a silent peer fails a test instead of hanging it.
 */
#include "platform/servicepoint/tests/testing.h"

#include "platform/servicepoint/settings.h"
#include "platform/servicepoint/wire.h"
#include "tests/support/eventually.h"
#include "tests/support/freeport.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <mosquitto.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <sstream>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it on gives children the environment as it
// is at the time of the start, including variables a test has set by then.
extern char** environ;

namespace sptest {
namespace {

// Starts a program by its path (PATH is not searched) and answers its pid, or -1. A negative
// descriptor leaves that stream as this process has it. The dup2 actions matter for close-on-exec
// descriptors: the copies on 0, 1 and 2 stay open across the exec while the originals close.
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
    // The pointers lead into the caller's strings, which must stay unchanged until the start is
    // done; the closing null ends the vector.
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

// Like spawn, for a program that must not outlive this process however it ends (a test killed
// on its time-out, say): the child is killed when the thread that started it ends (the kernel's
// parent-death signal, kept across the exec since the program changes no credentials), and a
// child whose parent is gone already before the signal was set never runs the program.
pid_t spawnBound(const std::string& program, const std::vector<std::string>& args, int out, int err)
{
    // Built before the fork because it allocates: in the child of a process with threads, another
    // thread may have held the heap's lock at the fork and nobody would ever release it.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid; // -1 when the fork failed
    // The child of a process with threads: only calls that are safe after a fork, up to the exec.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(127);
    // When descriptor 0 was closed, open itself returns 0 and the input is in place already;
    // closing it then would undo that, hence the test for more than 0.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null > 0) {
        ::dup2(null, 0);
        ::close(null);
    }
    if (out >= 0)
        ::dup2(out, 1);
    if (err >= 0)
        ::dup2(err, 2);
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
}

// One probe: a connection to the loopback address that is closed again at once. Broker::start
// repeats it, so the broker's log may show clients that never said anything.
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

int freePort() { return testsupport::freePort(); }

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return testsupport::eventually(done, timeout);
}

void expectReadOneByOne(IServicePointRouter* router, const std::vector<std::string>& expected)
{
    CString q, ctx, body;
    // Starts at a value that is neither 0 nor 1, so a Read that leaves it untouched does not pass
    // for a correct answer.
    int more = -1;
    std::vector<std::string> got;
    std::vector<int> mores;
    while (router->Read(q, ctx, body, more)) {
        if (ctx.toStdString().find("loop") == std::string::npos)
            got.push_back(q.toStdString());
        // Loop events count here though their text is left out above: they stand in the queue too,
        // so the flag of the message before one must still be 1. Three reads in all must give 1,
        // 1, 0.
        mores.push_back(more);
    }
    EXPECT_EQ(got, expected);
    // Ends the function when nothing was read, since back() on an empty vector is undefined. The
    // queue must therefore hold at least one message when this is called.
    ASSERT_FALSE(mores.empty());
    EXPECT_EQ(mores.back(), 0);
    for (std::size_t i = 0; i + 1 < mores.size(); ++i)
        EXPECT_EQ(mores[i], 1) << "read " << i;
    // These look at what the last, failing Read left behind: the variables still held the previous
    // message, so the router has to clear them itself.
    EXPECT_EQ(more, 0);
    EXPECT_TRUE(q.IsEmpty() && ctx.IsEmpty() && body.IsEmpty());
}

// ---- Child

Child::Child(const std::string& program, const std::vector<std::string>& args)
{
    ::signal(SIGPIPE, SIG_IGN); // a child that has ended must not end the test with it
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return;
    // The child's error output stays that of the test. Afterwards the parent must close its copies
    // of the child's ends, or the output pipe would never report its end when the child exits.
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
        // With WNOHANG the answer is 0 while the child still runs; any other answer ends the loop,
        // and a child that has quit is reaped by that same call. After an earlier kill() the pid
        // is -1 and only the pipes are left to close.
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
        // A pipe may take just part of a long line, so the rest is offered again. With SIGPIPE
        // ignored, a child that has gone shows up as a failed write and gives false.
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
        // The buffer is searched before the clock is read, so a line received earlier is delivered
        // even with no time left. From "a\nb" the caller gets "a", and "b" waits for the rest of
        // its line; if the output ends first, that remainder is never delivered.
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
        // The time limit covers the whole search: each line gets what the earlier ones left over.
        // Lines that do not match are consumed and lost to later reads.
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
    // Once reaped, the number may be given to another process, so it must not be signalled again.
    // The wait above has no time limit: the signal has to be one that ends the program.
    m_pid = -1;
}

// ---- Broker

const std::vector<std::string>& Broker::defaultLogins()
{
    static const std::vector<std::string> logins = {"host1", "host2", "host3", "serverconfig", "st05",
                                                    "st06",  "st07",  "st09",  "P_4_12"};
    return logins;
}

Broker::Broker(int port) : m_port(port > 0 ? port : freePort()), m_logins(defaultLogins())
{
    // The port in the name keeps the folders of several brokers in one test apart.
    m_folder = testenv::root() + "/broker-" + std::to_string(m_port);
    ::mkdir(m_folder.c_str(), 0700);
    m_secret = m_folder + "/secret";
    std::random_device rd;
    // Four 32-bit numbers of 8 hexadecimal digits each make 32 characters, plus the terminating
    // zero.
    char text[33];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", rd(), rd(), rd(), rd());
    m_password = text;
}

Broker::~Broker()
{
    kill();
}

void Broker::addLogin(const std::string& name)
{
    m_logins.push_back(name);
}

void Broker::configure(const std::string& lines, bool replaceListener)
{
    m_extra += lines;
    if (replaceListener)
        m_plainListener = false;
}

bool Broker::writeFiles()
{
    auto write = [](const std::string& path, const std::string& text) {
        std::ofstream f(path, std::ios::trunc);
        f << text;
        // Closed before the state is tested, so that an error in the final flush counts as a
        // failure as well.
        f.close();
        return bool(f) && ::chmod(path.c_str(), 0600) == 0;
    };
    // One "login:password" line each, in plain text at every start; the -U run below then turns
    // the file into hashes in place.
    std::string lines;
    for (const std::string& login : m_logins)
        lines += login + ":" + m_password + "\n";
    const std::string passwdFile = m_folder + "/passwd";
    if (!write(m_secret, m_password + "\n") || !write(passwdFile, lines))
        return false;
    // The broker keeps hashes only.
    if (runAndRead("/usr/bin/mosquitto_passwd", {"-U", passwdFile}, true).find("Error") != std::string::npos)
        return false;
    const std::string acl = m_folder + "/acl";
    // The broker puts the client's login in place of %u: "host1" may publish to
    // servicepoint/a/b/host1 but not to servicepoint/a/b/host2. Reading is open to every login.
    if (!write(acl, "pattern write servicepoint/+/+/%u\n"
                    "pattern write servicepoint-ctl/+/+/%u\n"
                    "pattern read servicepoint/#\n"
                    "pattern read servicepoint-ctl/#\n"))
        return false;
    // Run as root, the broker would give up its rights before it reads the files of this folder.
    const passwd* me = ::getpwuid(::geteuid());
    std::string conf;
    if (m_plainListener)
        conf += "listener " + std::to_string(m_port) + " 127.0.0.1\n";
    conf += "allow_anonymous false\n"
            "password_file " + passwdFile + "\n"
            "acl_file " + acl + "\n"
            "persistence false\n"
            "message_size_limit " + std::to_string(servicepoint::wire::recordLimit(servicepoint::Settings{}.maxMessageBytes)) + "\n";
    if (me && me->pw_name)
        conf += std::string("user ") + me->pw_name + "\n";
    // Comes last, so that options following a listener line in the added text belong to that
    // listener.
    conf += m_extra;
    return write(m_folder + "/mosquitto.conf", conf);
}

bool Broker::start()
{
    if (m_pid > 0)
        return true;
    if (!writeFiles())
        return false;
    std::string log = m_folder + "/mosquitto.log";
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // Ended by id at the test's end (kill), and taken along when the test process is killed.
    m_pid = spawnBound("/usr/sbin/mosquitto", {"-c", m_folder + "/mosquitto.conf"}, fd, fd);
    if (fd >= 0)
        ::close(fd);
    // Only a failed fork is seen here. If the program cannot be executed, the child exits and the
    // wait below runs out instead.
    if (m_pid <= 0)
        return false;
    return waitUntil([this] { return canConnect(m_port); }, 20s);
}

void Broker::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    // Waiting for the end means the old process has let go of its port before start() opens it
    // again.
    int status;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

// ---- RawMqtt

struct RawMqtt::State {
    mosquitto* mosq = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    // -1 until the broker has answered, then its answer: 0 for accepted, above 0 for refused.
    int connack = -1;
    // Kept as a set because an acknowledgement may arrive before subscribe() begins to wait for
    // it; a bare notification would be missed.
    std::set<int> acked;
    std::deque<Record> records;
};

RawMqtt::RawMqtt(int port, const std::string& login, const std::string& passwordFile) : m_state(std::make_unique<State>())
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
    State* st = m_state.get();
    // Without a client id the library makes one up, which it allows only with a clean session. The
    // state's address goes to every callback and stays fixed because the state lives on the heap.
    st->mosq = mosquitto_new(nullptr, true, st);
    if (!st->mosq)
        return;
    std::string password;
    if (!passwordFile.empty()) {
        // The first line without its line end, which would otherwise become part of the password.
        std::ifstream in(passwordFile);
        std::getline(in, password);
    }
    mosquitto_username_pw_set(st->mosq, login.c_str(), passwordFile.empty() ? nullptr : password.c_str());
    mosquitto_connect_callback_set(st->mosq, [](mosquitto*, void* obj, int rc) {
        auto* s = static_cast<State*>(obj);
        std::lock_guard l(s->mutex);
        s->connack = rc;
        s->cv.notify_all();
    });
    mosquitto_subscribe_callback_set(st->mosq, [](mosquitto*, void* obj, int mid, int, const int*) {
        auto* s = static_cast<State*>(obj);
        std::lock_guard l(s->mutex);
        s->acked.insert(mid);
        s->cv.notify_all();
    });
    mosquitto_message_callback_set(st->mosq, [](mosquitto*, void* obj, const mosquitto_message* m) {
        auto* s = static_cast<State*>(obj);
        std::lock_guard l(s->mutex);
        // Taken by length, since a payload may hold zero bytes.
        s->records.push_back({m->topic, std::string(static_cast<const char*>(m->payload), std::size_t(m->payloadlen))});
        s->cv.notify_all();
    });
    // Only prepares the connection; the thread started next carries it out, so the callbacks have
    // to be set by now. The outcome is learned from connected().
    mosquitto_connect_async(st->mosq, "127.0.0.1", port, 10);
    mosquitto_loop_start(st->mosq);
}

RawMqtt::~RawMqtt()
{
    if (!m_state->mosq)
        return;
    mosquitto_disconnect(m_state->mosq);
    // The thread has to be stopped before the client it uses is destroyed, and both before the
    // state goes, which happens after this body.
    mosquitto_loop_stop(m_state->mosq, true);
    mosquitto_destroy(m_state->mosq);
}

bool RawMqtt::connected(std::chrono::milliseconds timeout)
{
    std::unique_lock l(m_state->mutex);
    // A refusal ends the wait too: with an answer of 5 the condition holds at once and the
    // comparison with 0 gives false.
    return m_state->cv.wait_for(l, timeout, [&] { return m_state->connack >= 0; }) && m_state->connack == 0;
}

bool RawMqtt::publish(const std::string& topic, const std::string& payload)
{
    // Sent with QoS 0 and not retained: true means that the library took the message, not that the
    // broker accepted or delivered it.
    return m_state->mosq && mosquitto_publish(m_state->mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                              payload.data(), 0, false) == MOSQ_ERR_SUCCESS;
}

bool RawMqtt::subscribe(const std::string& filter)
{
    int mid = 0;
    if (!m_state->mosq || mosquitto_subscribe(m_state->mosq, &mid, filter.c_str(), 0) != MOSQ_ERR_SUCCESS)
        return false;
    std::unique_lock l(m_state->mutex);
    return m_state->cv.wait_for(l, 20s, [&] { return m_state->acked.count(mid) != 0; });
}

bool RawMqtt::next(Record& out, std::chrono::milliseconds timeout)
{
    std::unique_lock l(m_state->mutex);
    if (!m_state->cv.wait_for(l, timeout, [&] { return !m_state->records.empty(); }))
        return false;
    out = std::move(m_state->records.front());
    m_state->records.pop_front();
    return true;
}

std::string runAndRead(const std::string& program, const std::vector<std::string>& args, bool quiet)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    const int err = quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    pid_t pid = spawn(program, args, -1, out[1], err);
    ::close(out[1]);
    if (err >= 0)
        ::close(err);
    std::string text;
    char buf[4096];
    ssize_t n;
    // Reads to the end of the output before waiting for the process; the other way round, a
    // program with more output than the pipe holds would block while this waits for it. The end
    // comes only because the writing end was closed here.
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
    // Other output is skipped, and loop events use up the same time limit. Once it is over, the
    // remaining time is zero or negative and readUntil answers false.
    while (child.readUntil([](const std::string& l) { return l.rfind("MSG ", 0) == 0; }, line,
                           std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()))) {
        std::istringstream in(line.substr(4));
        std::string service, d, c, b, h, v;
        if (!(in >> service >> d >> c >> b >> h >> v))
            return false;
        m = {service, fromHex(d), fromHex(c), fromHex(b), fromHex(h), fromHex(v)};
        if (m.senderService != "loop")
            return true;
    }
    return false;
}

void HeldCall::hold()
{
    // Set before blocking, so that a test can wait for it and know the call is inside.
    held = true;
    {
        std::unique_lock l(m_mutex);
        // The flag is never reset, so a call that arrives after letGo() passes straight through,
        // and a release before the wait is not lost.
        m_letGo.wait(l, [&] { return m_released; });
    }
    returned = true;
}

void HeldCall::letGo()
{
    {
        std::lock_guard l(m_mutex);
        m_released = true;
    }
    m_letGo.notify_all();
}

void HeldCall::endRouterWhileHeld(const std::function<void()>& end)
{
    std::atomic<bool> gone{false};
    std::thread ender([&] {
        end();
        gone = true;
    });
    // If `end` itself waits for the held call, this runs out after the default time limit. The
    // result is only kept for now: letGo() must come before the join, or a router that waits would
    // block the test forever.
    const bool endedWhileHeld = waitUntil([&] { return gone.load(); });
    EXPECT_FALSE(returned.load());
    letGo();
    ender.join();
    EXPECT_TRUE(endedWhileHeld) << "the router waited for a client's call";
    EXPECT_TRUE(waitUntil([&] { return returned.load(); })) << "the held call never came back";
}

} // namespace sptest
