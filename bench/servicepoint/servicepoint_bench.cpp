// The service point router: round-trip latency and messages per second, inside one process
// (direct) and between two processes through a Mosquitto broker on a loopback port, side by side
// with raw libmosquitto publish/subscribe on the same broker, between the same two processes, on
// the same texts.
//
// The program starts the broker and a second copy of itself ("--peer <broker port>") that plays
// the host "host2" with two services: "echo" answers every message to its sender, "sink" counts
// what arrives and answers "end" with "count=<n>"; its raw client does the same on the topics
// "raw/echo" and "raw/sink", answering on "raw/reply". Inside the process two routers play
// "host1" and "host2" with the same services.
//
// At the end it prints the ratios of the router to raw libmosquitto: round trip (time, lower is
// better; goal at most 1.2) and burst throughput (messages per second, higher is better; goal at
// least 1).
#include "platform/servicepoint/router.h"
#include "tests/support/freeport.h"

#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <algorithm>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Sends messages to an echo or a counting sink and measures how soon the answers come, over
// routers in one process, routers joined by a broker, and plain libmosquitto. The timing loops
// roundTrips and burst know only the Way interface, so one piece of code measures each carrier.
// Answers arrive in callbacks and reach the waiting benchmark through a count guarded by a mutex
// and a condition variable. The broker and the peer process start with the first benchmark that
// asks for them and stay until main ends them. Figures gather in results(), from which printRatios
// takes the side-by-side ones.
extern char** environ;

using namespace servicepoint;
using namespace std::chrono_literals;

namespace {

// Messages sent before each "end"; the sink's count is compared with this number to find losses.
constexpr int kBurst = 10000;

// With port 0 the broker fields keep their defaults, as the routers of the in-process benchmarks
// use them. The message limits of 200000 are twenty times a burst, so that a whole burst can wait
// in a queue.
Settings settings(const std::string& instance, int brokerPort)
{
    Settings s;
    s.instanceName = instance;
    s.httpPort = 0;
    s.registerIntervalMs = 60000;
    s.clientQueueMessages = 200000;
    s.outboxMessages = 200000;
    // 512 MiB. The bodies of a burst of 10000 messages of 1024 bytes take about 10 MB, so the byte
    // limit is far off as well.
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
    // Derived destructors call this first, while their own members still exist. The pointer is
    // cleared, so a second call does nothing.
    void detach()
    {
        if (m_router)
            m_router->Detach();
        m_router = nullptr;
    }
    void GetServiceName(char* b, unsigned n) override { std::snprintf(b, n, "%s", m_name.c_str()); }
    // Empty because the object belongs to whoever made it, not to the router.
    void ReleaseFromRouter() override {}
    void DataReady() override
    {
        CString q, c, b;
        ServicePointSender from;
        int more = 1;
        // Reads on until the router reports nothing more or a read fails; more starts at 1 so that
        // the first read is tried. The router's own events are passed over, so counts and answers
        // cover messages from clients only.
        while (more && m_router->ReadFrom(q, c, b, more, from))
            if (!from.routerEvent)
                handle(q, c, b, from);
    }
    int send(const std::string& host, const std::string& service, const std::string& data, const std::string& ctx,
             const std::string& body)
    {
        return m_router->Send(host.c_str(), service.c_str(), data.data(), int(data.size()), ctx.data(), int(ctx.size()),
                              body.data(), int(body.size()));
    }

protected:
    // Runs inside DataReady, on the thread that made that call. It is pure here, which is why a
    // derived class attaches in its own constructor and not through this one.
    virtual void handle(const CString& q, const CString& c, const CString& b, const ServicePointSender& from) = 0;
    std::string m_name;
    IServicePointRouter* m_router = nullptr;
};

// "echo": answers to the sender, with the same data and body.
class Echo : public Client {
public:
    // Attaching comes last, in the body, when m_host is already set: handle reads it for each
    // answer.
    Echo(Router& r, std::string host) : Client("echo"), m_host(std::move(host)) { attach(r); }
    ~Echo() override { detach(); }
    void handle(const CString& q, const CString&, const CString& b, const ServicePointSender& from) override
    {
        // The answer goes to the host and service that the router names as the sender; the context
        // names this side as its origin.
        send(from.host.toStdString(), from.service.toStdString(), q.toStdString(), "?host=" + m_host + "&service=echo",
             b.toStdString());
    }
    std::string m_host;
};

// "sink": counts; "end" is answered with the count.
class Sink : public Client {
public:
    Sink(Router& r, std::string host) : Client("sink"), m_host(std::move(host)) { attach(r); }
    ~Sink() override { detach(); }
    void handle(const CString& q, const CString&, const CString&, const ServicePointSender& from) override
    {
        // The count is right only if "end" arrives after the messages sent before it.
        if (q.view() == "end") {
            // The prefix "count=" is six characters long, and the askers read the number from
            // offset 6.
            send(from.host.toStdString(), from.service.toStdString(), "count=" + std::to_string(m_count),
                 "?host=" + m_host + "&service=sink", {});
            // Cleared after each answer, so the next burst counts from zero without a message to
            // reset it.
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
    void handle(const CString& q, const CString&, const CString&, const ServicePointSender&) override
    {
        std::lock_guard l(m_m);
        ++m_answers;
        m_last = q.toStdString();
        m_cv.notify_all();
    }
    // True once n answers have come since the last reset, false after the timeout. The condition
    // looks at the count, so an answer that came before the wait began is not missed.
    bool waitAnswers(long n, std::chrono::milliseconds timeout = 60s)
    {
        std::unique_lock l(m_m);
        return m_cv.wait_for(l, timeout, [&] { return m_answers >= n; });
    }
    void reset()
    {
        std::lock_guard l(m_m);
        // Only the count is cleared; m_last keeps the earlier text until the next answer replaces
        // it.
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

// Goes with each question as its context, and into the raw payload too, so that both carriers move
// equal amounts of data.
const std::string kContext = "?host=host1&service=asker&tag=bench";

// What a benchmark asks of one way of carrying messages to the other side and back.
class Way {
public:
    virtual ~Way() = default;
    // To the echo (true) or the sink.
    virtual bool send(bool toEcho, const std::string& data, const std::string& body) = 0;
    // To be called before the send whose answers are counted: called after it, it could wipe out
    // an answer that came quickly.
    virtual void reset() = 0;
    virtual bool waitAnswers(long n) = 0;
    virtual std::string last() = 0;
};

class RouterWay final : public Way {
public:
    explicit RouterWay(Asker& asker, std::string host) : m_asker(asker), m_host(std::move(host)) {}
    bool send(bool toEcho, const std::string& data, const std::string& body) override
    {
        // A zero from the router's Send is taken as a refused message.
        return m_asker.send(m_host, toEcho ? "echo" : "sink", data, kContext, body) != 0;
    }
    void reset() override { m_asker.reset(); }
    bool waitAnswers(long n) override { return m_asker.waitAnswers(n); }
    std::string last() override { return m_asker.last(); }

private:
    // Held by reference: the asker must outlive this object. Several ways may use one asker in
    // turn, since each round starts with a reset.
    Asker& m_asker;
    std::string m_host;
};

// Raw libmosquitto, as an application would use it: its own network thread (loop_start),
// publishing from the caller's thread and answering in the message callback.
class RawClient {
public:
    using OnMessage = std::function<void(RawClient&, const std::string& topic, std::string payload)>;
    RawClient(int port, const std::vector<std::string>& topics, OnMessage onMessage) : m_onMessage(std::move(onMessage))
    {
        // A null id with a clean session makes the library choose an id, so the clients of the two
        // processes do not push each other off the broker. The object itself is passed along for
        // the callbacks, which are plain functions.
        m_mosq = mosquitto_new(nullptr, true, this);
        // Switches off the gathering of small packets in TCP, which could hold back a short
        // message and spoil the latency figures.
        mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_message_callback_set(m_mosq, [](mosquitto*, void* obj, const mosquitto_message* m) {
            auto* self = static_cast<RawClient*>(obj);
            // The payload is copied because libmosquitto frees the message after the callback
            // returns. It carries a length and need not end in a zero byte.
            self->m_onMessage(*self, m->topic, std::string(static_cast<const char*>(m->payload), std::size_t(m->payloadlen)));
        });
        // Called once for each acknowledged subscription, on the network thread, hence the lock.
        mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* obj, int, int, const int*) {
            auto* self = static_cast<RawClient*>(obj);
            std::lock_guard l(self->m_mutex);
            ++self->m_subscribed;
            self->m_cv.notify_all();
        });
        if (mosquitto_connect(m_mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
            return;
        for (const std::string& t : topics)
            mosquitto_subscribe(m_mosq, nullptr, t.c_str(), 0);
        mosquitto_loop_start(m_mosq);
        std::unique_lock l(m_mutex);
        // The broker does not keep a message for a subscription that is not there yet, so the
        // constructor returns only when all topics are acknowledged. A failed connection or 30
        // seconds without the acknowledgements leaves m_ok false.
        m_ok = m_cv.wait_for(l, 30s, [&] { return m_subscribed >= int(topics.size()); });
    }
    ~RawClient()
    {
        // The disconnect must come first: loop_stop without force joins the network thread, which
        // ends only once the client has disconnected. After that no callback can run, and the
        // handle can be destroyed.
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        mosquitto_destroy(m_mosq);
    }
    bool ok() const { return m_ok; }
    // Success means that the library took the message, not that it was delivered: at quality of
    // service 0 nothing confirms the delivery.
    bool publish(const std::string& topic, const std::string& payload)
    {
        return mosquitto_publish(m_mosq, nullptr, topic.c_str(), int(payload.size()), payload.data(), 0, false) ==
               MOSQ_ERR_SUCCESS;
    }

private:
    mosquitto* m_mosq = nullptr;
    OnMessage m_onMessage;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_subscribed = 0;
    bool m_ok = false;
};

class RawWay final : public Way {
public:
    explicit RawWay(int port)
        : m_client(port, {"raw/reply"}, [this](RawClient&, const std::string&, std::string payload) {
              // Runs on the network thread of libmosquitto while the benchmark's thread waits
              // below, so the count and the text change under the lock.
              std::lock_guard l(m_m);
              ++m_answers;
              m_last = std::move(payload);
              m_cv.notify_all();
          })
    {
    }
    bool ok() const { return m_client.ok(); }
    // The same bytes as the router's message: data, context and body.
    bool send(bool toEcho, const std::string& data, const std::string& body) override
    {
        // "end" goes alone, because the peer compares the whole payload with it; with the context
        // behind it, it would be counted as one more message.
        return m_client.publish(toEcho ? "raw/echo" : "raw/sink", data == "end" ? data : data + kContext + body);
    }
    void reset() override
    {
        std::lock_guard l(m_m);
        m_answers = 0;
    }
    bool waitAnswers(long n) override
    {
        std::unique_lock l(m_m);
        return m_cv.wait_for(l, 60s, [&] { return m_answers >= n; });
    }
    std::string last() override
    {
        std::lock_guard l(m_m);
        return m_last;
    }

private:
    std::mutex m_m;
    std::condition_variable m_cv;
    long m_answers = 0;
    std::string m_last;
    RawClient m_client; // last: it calls back as soon as it is made
};

// The figures of the last run of each benchmark, for the ratios printed at the end.
std::map<std::string, double>& results()
{
    // The key is the name, a slash and the body size, as in "in-process burst/1024". The library
    // may call a benchmark several times to find its iteration count; each call overwrites the
    // figure.
    static std::map<std::string, double> r;
    return r;
}

using Clock = std::chrono::steady_clock;

// One message is under way at a time, so the time covers the way there, the echo and the way back,
// with no queue in between.
void roundTrips(benchmark::State& state, Way& way, const std::string& name)
{
    std::string body(static_cast<std::size_t>(state.range(0)), '\xC0');
    std::string data = "cmd=getData&name=\xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0&adr=1/2/3";
    const auto began = Clock::now();
    for (auto _ : state) {
        way.reset();
        // A refused send ends the run at once instead of waiting out the 60 seconds for an answer
        // that cannot come.
        if (!way.send(true, data, body) || !way.waitAnswers(1)) {
            state.SkipWithError("no answer");
            return;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    // Mean seconds for one round trip, so lower is better; burst stores a rate under its own
    // names, where higher is better.
    results()[name + "/" + std::to_string(state.range(0))] = seconds / double(state.iterations());
    state.counters["round_trips_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Sends without waiting for single answers and stops the clock when the sink has answered "end",
// so the time includes the handling of the last message and not just the sending.
void burst(benchmark::State& state, Way& way, const std::string& name)
{
    std::string body(static_cast<std::size_t>(state.range(0)), '\xC0');
    std::string data = "seq=0123456789&name=\xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0";
    long lost = 0;
    const auto began = Clock::now();
    for (auto _ : state) {
        way.reset();
        // The results of these sends are not looked at: a refused message is missing from the
        // sink's count and so shows up as lost.
        for (int i = 0; i < kBurst; ++i)
            way.send(false, data, body);
        way.send(false, "end", {});
        if (!way.waitAnswers(1)) {
            state.SkipWithError("no count");
            return;
        }
        // Skips "count=": from "count=9990" the number 9990 is read, which adds 10 to the lost
        // messages.
        lost += kBurst - std::atol(way.last().c_str() + 6);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    // Messages sent per second, lost ones included and the closing "end" left out.
    results()[name + "/" + std::to_string(state.range(0))] = double(state.iterations()) * kBurst / seconds;
    state.SetItemsProcessed(state.iterations() * kBurst);
    // Counts data, context and body only, without topics, addresses or protocol headers.
    state.SetBytesProcessed(state.iterations() * kBurst * std::int64_t(data.size() + kContext.size() + body.size()));
    state.counters["lost"] = double(lost);
}

// ---- in one process
struct Local {
    // The order of the members matters: the routers are made first and destroyed last, so the
    // clients below can still detach from them.
    Router r1{settings("host1", 0)};
    Router r2{settings("host2", 0)};
    Echo echo{r2, "host2"};
    Sink sink{r2, "host2"};
    Asker asker{r1};
};

void BM_InProcessRoundTrip(benchmark::State& state)
{
    // Made anew for each run, before the timed loop starts, so the start of the routers is not in
    // the figures.
    Local l;
    RouterWay way(l.asker, "host2");
    roundTrips(state, way, "in-process round trip");
}
BENCHMARK(BM_InProcessRoundTrip)->Arg(0)->Arg(1024)->UseRealTime();

void BM_InProcessThroughput(benchmark::State& state)
{
    Local l;
    RouterWay way(l.asker, "host2");
    burst(state, way, "in-process burst");
}
BENCHMARK(BM_InProcessThroughput)->Arg(0)->Arg(1024)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- two processes through the broker
using testsupport::freePort;

// Starts args[0], which must be a path since PATH is not searched, and returns its process id or
// -1. Descriptors below zero leave the child with this program's own stream.
pid_t spawn(const std::vector<std::string>& args, int out, int err = -1)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copy made for the child is not marked close-on-exec, though the descriptors passed in
    // are: the child keeps its standard stream and nothing else of them.
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&fa, out, 1);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&fa, err, 2);
    std::vector<char*> argv;
    // The pointers lead into args, which must stay unchanged until posix_spawn returns.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The broker and the peer process, made once for every benchmark that needs them.
struct Remote {
    Remote()
    {
        port = freePort();
        char dir[] = "/tmp/servicepoint-bench-XXXXXX";
        folder = ::mkdtemp(dir) ? dir : "";
        // Leaves ok false and both process ids at -1, so the benchmarks are skipped and the
        // destructor has no process to stop.
        if (folder.empty())
            return;
        std::string conf = folder + "/mosquitto.conf";
        std::ofstream(conf) << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
        int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        broker = spawn({"/usr/sbin/mosquitto", "-c", conf}, devnull, devnull);
        // The broker has read its configuration once it accepts connections.
        for (int i = 0; i < 3000 && !accepts(); ++i)
            std::this_thread::sleep_for(10ms);
        std::remove(conf.c_str());
        ::rmdir(folder.c_str());
        // The peer says "READY" on its output once its router and its raw client are up.
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0)
            return;
        // readlink writes no closing zero, so the buffer is cleared and one byte is held back.
        char self[4096] = {};
        ::readlink("/proc/self/exe", self, sizeof self - 1);
        // Starts the same executable, so both ends run the same build.
        peer = spawn({self, "--peer", std::to_string(port)}, p[1]);
        ::close(p[1]);
        ::close(devnull);
        char buf[16] = {};
        // Waits for the peer's five bytes. Because this process has closed its own writing end, a
        // peer that dies early gives end of file and a short read instead of an endless wait.
        ok = ::read(p[0], buf, 5) == 5 && std::string(buf, 5) == "READY";
        ::close(p[0]);
        router = std::make_unique<Router>(settings("host1", port));
        asker = std::make_unique<Asker>(*router);
        // Allows 30 seconds for the router to become ready; the result is tested below, together
        // with the raw client's.
        auto until = Clock::now() + 30s;
        while (!router->ready() && Clock::now() < until)
            std::this_thread::sleep_for(5ms);
        raw = std::make_unique<RawWay>(port);
        // A peer that failed earlier stays a failure, whatever this side managed.
        ok = ok && router->ready() && raw->ok();
    }
    ~Remote()
    {
        // The reverse of the making: the asker detaches while its router still exists, and both
        // carriers are gone before the broker is stopped.
        raw.reset();
        asker.reset();
        router.reset();
        // The peer goes before the broker, so that it can still close its connections in order. A
        // process that never started has id -1 and is passed over; kill would take -1 to mean
        // every process it may signal.
        for (pid_t pid : {peer, broker}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                // The wait collects the ended child, so that no zombie stays and the broker is
                // stopped only after the peer is gone.
                int st;
                ::waitpid(pid, &st, 0);
            }
        }
    }
    bool accepts() const
    {
        // A connection opened and closed at once is enough to show that the broker listens;
        // nothing is sent.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool yes = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return yes;
    }
    int port = 0;
    std::string folder;
    pid_t broker = -1, peer = -1;
    bool ok = false;
    std::unique_ptr<Router> router;
    std::unique_ptr<Asker> asker;
    std::unique_ptr<RawWay> raw;
};

// Kept apart from remote(), so that main can destroy the object without first creating it.
std::unique_ptr<Remote>& remoteHolder()
{
    static std::unique_ptr<Remote> r;
    return r;
}

Remote& remote()
{
    // The first caller pays for the start, outside its timed loop. A failed start is kept too, so
    // the later benchmarks are skipped at once instead of trying again.
    if (!remoteHolder())
        remoteHolder() = std::make_unique<Remote>();
    return *remoteHolder();
}

void BM_BrokerRoundTrip(benchmark::State& state)
{
    Remote& r = remote();
    if (!r.ok) {
        state.SkipWithError("broker or peer did not start");
        return;
    }
    // Only a thin adapter: the router and the asker behind it are shared with the other broker
    // benchmarks.
    RouterWay way(*r.asker, "host2");
    roundTrips(state, way, "round trip, router");
}
BENCHMARK(BM_BrokerRoundTrip)->Arg(0)->Arg(1024)->UseRealTime();

void BM_RawMosquittoRoundTrip(benchmark::State& state)
{
    Remote& r = remote();
    if (!r.ok) {
        state.SkipWithError("broker or peer did not start");
        return;
    }
    roundTrips(state, *r.raw, "round trip, raw");
}
BENCHMARK(BM_RawMosquittoRoundTrip)->Arg(0)->Arg(1024)->UseRealTime();

void BM_BrokerThroughput(benchmark::State& state)
{
    Remote& r = remote();
    if (!r.ok) {
        state.SkipWithError("broker or peer did not start");
        return;
    }
    RouterWay way(*r.asker, "host2");
    burst(state, way, "burst, router");
}
BENCHMARK(BM_BrokerThroughput)->Arg(0)->Arg(1024)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RawMosquittoThroughput(benchmark::State& state)
{
    Remote& r = remote();
    if (!r.ok) {
        state.SkipWithError("broker or peer did not start");
        return;
    }
    burst(state, *r.raw, "burst, raw");
}
BENCHMARK(BM_RawMosquittoThroughput)->Arg(0)->Arg(1024)->UseRealTime()->Unit(benchmark::kMillisecond);

// The router and raw libmosquitto in turns, each iteration one of each, so that both meet the
// same load of the machine: the ratios printed at the end come from these.
void BM_SideBySideRoundTrip(benchmark::State& state)
{
    Remote& r = remote();
    if (!r.ok) {
        state.SkipWithError("broker or peer did not start");
        return;
    }
    RouterWay router(*r.asker, "host2");
    std::string body(static_cast<std::size_t>(state.range(0)), '\xC0');
    std::string data = "cmd=getData&name=\xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0&adr=1/2/3";
    std::vector<double> routerTimes, rawTimes;
    bool routerFirst = true;
    for (auto _ : state) {
        // Which goes first changes, so that neither always meets the other's wake-ups.
        Way* order[2] = {&router, r.raw.get()};
        if (!routerFirst)
            std::swap(order[0], order[1]);
        routerFirst = !routerFirst;
        for (Way* way : order) {
            const auto t0 = Clock::now();
            way->reset();
            if (!way->send(true, data, body) || !way->waitAnswers(1)) {
                state.SkipWithError("no answer");
                return;
            }
            (way == &router ? routerTimes : rawTimes).push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
    }
    // The median: a loaded machine's odd long wait says nothing of either.
    auto median = [](std::vector<double>& v) {
        // Partial sorting puts the middle element in its place; with an even count that is the
        // upper of the two, as 3 from 1, 2, 3, 4. The vector is reordered and must not be empty.
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const std::string size = std::to_string(state.range(0));
    const double routerMedian = median(routerTimes), rawMedian = median(rawTimes);
    results()["side by side round trip, router/" + size] = routerMedian;
    results()["side by side round trip, raw/" + size] = rawMedian;
    // Times are kept in seconds; the factor gives microseconds.
    state.counters["router_us"] = routerMedian * 1e6;
    state.counters["raw_us"] = rawMedian * 1e6;
    // Below 1 the router is the faster one: 60 us against 50 us gives 1.2, just at the goal.
    state.counters["ratio"] = routerMedian / rawMedian;
}
BENCHMARK(BM_SideBySideRoundTrip)->Arg(0)->Arg(1024)->UseRealTime()->MinTime(3);

void BM_SideBySideBurst(benchmark::State& state)
{
    Remote& r = remote();
    if (!r.ok) {
        state.SkipWithError("broker or peer did not start");
        return;
    }
    RouterWay router(*r.asker, "host2");
    std::string body(static_cast<std::size_t>(state.range(0)), '\xC0');
    std::string data = "seq=0123456789&name=\xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0";
    // Totals over all iterations, one for each carrier; here the router goes first in each.
    Clock::duration routerTime{}, rawTime{};
    for (auto _ : state) {
        // The casts give both pointers the one type that the braced list needs.
        for (Way* way : {static_cast<Way*>(&router), static_cast<Way*>(r.raw.get())}) {
            const auto t0 = Clock::now();
            way->reset();
            for (int i = 0; i < kBurst; ++i)
                way->send(false, data, body);
            way->send(false, "end", {});
            // Stricter than burst: one lost message ends the run, since a carrier that drops
            // messages would look faster than it is.
            if (!way->waitAnswers(1) || std::atol(way->last().c_str() + 6) != kBurst) {
                state.SkipWithError("messages lost");
                return;
            }
            (way == &router ? routerTime : rawTime) += Clock::now() - t0;
        }
    }
    const std::string size = std::to_string(state.range(0));
    // Each iteration sends a full burst over each carrier, so one count serves for both rates.
    const double messages = double(state.iterations()) * kBurst;
    results()["side by side burst, router/" + size] = messages / std::chrono::duration<double>(routerTime).count();
    results()["side by side burst, raw/" + size] = messages / std::chrono::duration<double>(rawTime).count();
    // Both sent equal numbers, so the ratio of the rates is the times turned over: raw 2 s and
    // router 1 s give 2, the router at twice the rate.
    state.counters["ratio"] = std::chrono::duration<double>(rawTime).count() / std::chrono::duration<double>(routerTime).count();
}
BENCHMARK(BM_SideBySideBurst)->Arg(0)->Arg(1024)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(5);

void printRatios()
{
    const auto& r = results();
    // Prints no heading when neither side-by-side benchmark left a figure for the empty body, as
    // when a filter on the command line left them out.
    if (r.find("side by side round trip, router/0") == r.end() && r.find("side by side burst, router/0") == r.end())
        return;
    std::printf("\nrouter / raw libmosquitto, same broker, same peer process, in turns:\n");
    for (const char* size : {"0", "1024"}) {
        auto rt = r.find(std::string("side by side round trip, router/") + size);
        auto rawRt = r.find(std::string("side by side round trip, raw/") + size);
        // A row needs both figures; a run that was skipped with an error stored none, and its row
        // is left out.
        if (rt != r.end() && rawRt != r.end())
            std::printf("  round trip (median), %4s B body: %7.1f us / %7.1f us = %.2f (goal <= 1.20)\n", size, rt->second * 1e6,
                        rawRt->second * 1e6, rt->second / rawRt->second);
        auto b = r.find(std::string("side by side burst, router/") + size);
        auto rawB = r.find(std::string("side by side burst, raw/") + size);
        if (b != r.end() && rawB != r.end())
            std::printf("  burst,               %4s B body: %7.0f /s  / %7.0f /s  = %.2f (goal >= 1.00)\n", size, b->second,
                        rawB->second, b->second / rawB->second);
    }
}

int runPeer(int port)
{
    // The router's threads inherit the mask: SIGTERM comes to the wait below.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Declared before its clients, so that it outlives them when the function returns.
    Router r(settings("host2", port));
    Echo echo(r, "host2");
    Sink sink(r, "host2");
    // The raw client's echo and sink, answering from the message callback.
    long rawCount = 0;
    // The callback is given the client as an argument because it can run before the constructor
    // has returned and raw is complete. rawCount is touched only on that client's network thread
    // and so needs no lock.
    RawClient raw(port, {"raw/echo", "raw/sink"}, [&rawCount](RawClient& c, const std::string& topic, std::string payload) {
        if (topic == "raw/echo") {
            c.publish("raw/reply", payload);
        } else if (payload == "end") {
            c.publish("raw/reply", "count=" + std::to_string(rawCount));
            rawCount = 0;
        } else {
            ++rawCount;
        }
    });
    auto until = std::chrono::steady_clock::now() + 30s;
    while (!r.ready() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    // Both words have five characters, the number of bytes the parent reads.
    std::fputs(raw.ok() ? "READY" : "NOT-R", stdout);
    // Standard output is a pipe here and is buffered in full: without the flush the word would
    // stay in this process and the parent would go on waiting.
    std::fflush(stdout);
    int sig;
    // Sleeps until the parent sends SIGTERM. Returning then runs the destructors, so the clients
    // detach and the connections are closed, which the signal's default action would skip.
    sigwait(&set, &sig);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Tested before the benchmark library sees the arguments, as the peer runs no benchmarks and
    // its output must begin with the word the parent expects.
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) {
        mosquitto_lib_init();
        return runPeer(std::atoi(argv[2]));
    }
    // Must come before any other call to libmosquitto, in this process as in the peer.
    mosquitto_lib_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Ends the peer and the broker here, in a known order, rather than during the destruction of
    // static objects. If no benchmark asked for them, the holder is empty and nothing happens.
    remoteHolder().reset();
    printRatios();
    benchmark::Shutdown();
    return 0;
}
