// The service point router: round-trip latency and messages per second, inside one process
// (direct) and between two processes through a Mosquitto broker on a loopback port.
//
// The program starts the broker and a second copy of itself ("--peer <broker port>") that plays
// the host "host2" with two services: "echo" answers every message to the sender, "sink" counts
// what arrives and answers "end" with "count=<n>". Inside the process two routers play "host1"
// and "host2" with the same services.
#include "platform/servicepoint/router.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace servicepoint;
using namespace std::chrono_literals;

namespace {

constexpr int kBurst = 10000;

Settings settings(const std::string& instance, int brokerPort)
{
    Settings s;
    s.instanceName = instance;
    s.httpPort = 0;
    s.registerIntervalMs = 60000;
    s.clientQueueMessages = 200000;
    s.outboxMessages = 200000;
    s.clientQueueBytes = s.outboxBytes = 512u << 20;
    if (brokerPort > 0) {
        s.brokerHost = "127.0.0.1";
        s.brokerPort = brokerPort;
    }
    return s;
}

// A client that handles each message in DataReady.
class Client : public IServicePointClient {
public:
    explicit Client(std::string name) : m_name(std::move(name)) {}
    virtual ~Client() = default;
    // Called by the most derived class: no callback may reach a half-made or half-gone object.
    void attach(Router& r) { r.AttachClient(this, &m_router); }
    void detach()
    {
        if (m_router)
            m_router->Detach();
        m_router = nullptr;
    }
    void GetServiceName(char* b, unsigned n) override { std::snprintf(b, n, "%s", m_name.c_str()); }
    void ReleaseFromRouter() override {}
    void DataReady() override
    {
        CString q, c, b;
        int more = 1;
        while (more && m_router->Read(q, c, b, more))
            if (c.view().find("loop") == std::string_view::npos)
                handle(q, c, b);
    }
    int send(const std::string& host, const std::string& service, const std::string& data, const std::string& ctx,
             const std::string& body)
    {
        return m_router->Send(host.c_str(), service.c_str(), data.data(), int(data.size()), ctx.data(), int(ctx.size()),
                              body.data(), int(body.size()));
    }

protected:
    virtual void handle(const CString& q, const CString& c, const CString& b) = 0;
    std::string m_name;
    IServicePointRouter* m_router = nullptr;
};

std::string field(std::string_view text, std::string_view key)
{
    auto v = queryValue(text, key);
    return v ? *v : std::string();
}

// "echo": answers to "host" and "service" of the context, with the same data and body.
class Echo : public Client {
public:
    Echo(Router& r, std::string host) : Client("echo"), m_host(std::move(host)) { attach(r); }
    ~Echo() override { detach(); }
    void handle(const CString& q, const CString& c, const CString& b) override
    {
        send(field(c.view(), "host"), field(c.view(), "service"), q.toStdString(),
             "?host=" + m_host + "&service=echo", b.toStdString());
    }
    std::string m_host;
};

// "sink": counts; "end" is answered with the count.
class Sink : public Client {
public:
    Sink(Router& r, std::string host) : Client("sink"), m_host(std::move(host)) { attach(r); }
    ~Sink() override { detach(); }
    void handle(const CString& q, const CString& c, const CString&) override
    {
        if (q.view() == "end") {
            send(field(c.view(), "host"), field(c.view(), "service"), "count=" + std::to_string(m_count),
                 "?host=" + m_host + "&service=sink", {});
            m_count = 0;
        } else {
            ++m_count;
        }
    }
    std::string m_host;
    long m_count = 0;
};

// The asking side: waits for answers.
class Asker : public Client {
public:
    explicit Asker(Router& r) : Client("asker") { attach(r); }
    ~Asker() override { detach(); }
    void handle(const CString& q, const CString&, const CString&) override
    {
        std::lock_guard l(m_m);
        ++m_answers;
        m_last = q.toStdString();
        m_cv.notify_all();
    }
    bool waitAnswers(long n, std::chrono::milliseconds timeout = 60s)
    {
        std::unique_lock l(m_m);
        return m_cv.wait_for(l, timeout, [&] { return m_answers >= n; });
    }
    void reset()
    {
        std::lock_guard l(m_m);
        m_answers = 0;
    }
    std::string last()
    {
        std::lock_guard l(m_m);
        return m_last;
    }

private:
    std::mutex m_m;
    std::condition_variable m_cv;
    long m_answers = 0;
    std::string m_last;
};

const std::string kContext = "?host=host1&service=asker&tag=bench";

void roundTrips(benchmark::State& state, Asker& asker)
{
    std::string body(static_cast<std::size_t>(state.range(0)), '\xC0');
    std::string data = "cmd=getData&name=\xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0&adr=1/2/3";
    for (auto _ : state) {
        asker.reset();
        if (!asker.send("host2", "echo", data, kContext, body) || !asker.waitAnswers(1)) {
            state.SkipWithError("no answer");
            return;
        }
    }
    state.counters["round_trips_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void burst(benchmark::State& state, Asker& asker)
{
    std::string body(static_cast<std::size_t>(state.range(0)), '\xC0');
    std::string data = "seq=0123456789&name=\xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0";
    long lost = 0;
    for (auto _ : state) {
        asker.reset();
        for (int i = 0; i < kBurst; ++i)
            asker.send("host2", "sink", data, kContext, body);
        asker.send("host2", "sink", "end", kContext, {});
        if (!asker.waitAnswers(1)) {
            state.SkipWithError("no count");
            return;
        }
        lost += kBurst - std::atol(asker.last().c_str() + 6);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    state.SetBytesProcessed(state.iterations() * kBurst * std::int64_t(data.size() + kContext.size() + body.size()));
    state.counters["lost"] = double(lost);
}

// ---- in one process
struct Local {
    Router r1{settings("host1", 0)};
    Router r2{settings("host2", 0)};
    Echo echo{r2, "host2"};
    Sink sink{r2, "host2"};
    Asker asker{r1};
};

void BM_InProcessRoundTrip(benchmark::State& state)
{
    Local l;
    roundTrips(state, l.asker);
}
BENCHMARK(BM_InProcessRoundTrip)->Arg(0)->Arg(1024)->UseRealTime();

void BM_InProcessThroughput(benchmark::State& state)
{
    Local l;
    burst(state, l.asker);
}
BENCHMARK(BM_InProcessThroughput)->Arg(0)->Arg(1024)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- two processes through the broker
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

pid_t spawn(const std::vector<std::string>& args, int out, int err = -1)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&fa, out, 1);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&fa, err, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

struct Remote {
    Remote()
    {
        port = freePort();
        char dir[] = "/tmp/servicepoint-bench-XXXXXX";
        folder = ::mkdtemp(dir) ? dir : "/tmp";
        std::string conf = folder + "/mosquitto.conf";
        std::ofstream(conf) << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
        int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        broker = spawn({"/usr/sbin/mosquitto", "-c", conf}, devnull, devnull);
        // The peer says "READY" on its output once its router is up.
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0)
            return;
        char self[4096] = {};
        ::readlink("/proc/self/exe", self, sizeof self - 1);
        peer = spawn({self, "--peer", std::to_string(port)}, p[1]);
        ::close(p[1]);
        ::close(devnull);
        char buf[16] = {};
        ok = ::read(p[0], buf, 5) == 5 && std::string(buf, 5) == "READY";
        ::close(p[0]);
        router = std::make_unique<Router>(settings("host1", port));
        asker = std::make_unique<Asker>(*router);
        auto until = std::chrono::steady_clock::now() + 30s;
        while (!router->ready() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        ok = ok && router->ready();
    }
    ~Remote()
    {
        asker.reset();
        router.reset();
        for (pid_t pid : {peer, broker}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                int st;
                ::waitpid(pid, &st, 0);
            }
        }
        std::remove((folder + "/mosquitto.conf").c_str());
        ::rmdir(folder.c_str());
    }
    int port = 0;
    std::string folder;
    pid_t broker = -1, peer = -1;
    bool ok = false;
    std::unique_ptr<Router> router;
    std::unique_ptr<Asker> asker;
};

void BM_BrokerRoundTrip(benchmark::State& state)
{
    Remote r;
    if (!r.ok) {
        state.SkipWithError("broker or peer did not start");
        return;
    }
    roundTrips(state, *r.asker);
}
BENCHMARK(BM_BrokerRoundTrip)->Arg(0)->Arg(1024)->UseRealTime();

void BM_BrokerThroughput(benchmark::State& state)
{
    Remote r;
    if (!r.ok) {
        state.SkipWithError("broker or peer did not start");
        return;
    }
    burst(state, *r.asker);
}
BENCHMARK(BM_BrokerThroughput)->Arg(0)->Arg(1024)->UseRealTime()->Unit(benchmark::kMillisecond);

int runPeer(int port)
{
    // The router's threads inherit the mask: SIGTERM comes to the wait below.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    Router r(settings("host2", port));
    Echo echo(r, "host2");
    Sink sink(r, "host2");
    auto until = std::chrono::steady_clock::now() + 30s;
    while (!r.ready() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    std::fputs("READY", stdout);
    std::fflush(stdout);
    int sig;
    sigwait(&set, &sig);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0)
        return runPeer(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
