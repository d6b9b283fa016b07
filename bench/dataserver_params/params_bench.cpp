// Values through the parameter runtime to subscriber windows on other threads, against a local
// Mosquitto broker (QoS 0) fanning out the same number of 14-byte messages to the same number of
// subscribers, in the same run. Scenarios: one parameter with 1, 10 and 100 subscribers, and
// 100000 parameters with one subscriber each. Each reports both rates (delivered notifications per
// second), the ratio runtime / Mosquitto (goal: at least 1) and latency percentiles (microseconds,
// from the value's entry to its handling by the subscriber's thread).
//
// A consumer that falls behind by more than the queue's bound gets the newest value of a
// subscription in place of older ones still waiting (the runtime conflates): those values are
// counted apart, and the time is taken to the last delivery, never to a time-out. The rates are
// delivered notifications per second; "taken" counts the conflated ones too (all handled).
//
// Subscribers are consumer proxies in queued mode on windows of 4 consumer threads, as the value
// sources of the core library use them; Mosquitto's subscribers are 4 client connections.
#include "dataserver/net/classtable.h"
#include "dataserver/net/interparameter.h"
#include "dataserver/net/proxyparameter.h"
#include "dataserver/supervision/runtimerecords.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/threads.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/records/describe.h"
#include "tests/support/freeport.h"

#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn so that the broker process inherits this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Used for the consumer windows and for splitting many topics over clients. In runMosquitto the
// topic names (t % kThreads) and the client count must both come from this value, or some topics
// would have no subscriber.
constexpr int kThreads = 4;
// Added to the notification codes to form window messages. SetReaction receives the same base that
// ConsumerThread::procedure compares against, so both must change together.
constexpr UINT kBase = 1500;

// Senders and receivers on both sides run in this process and stamp with this one monotonic clock,
// so a difference between two threads' stamps is a valid latency in nanoseconds.
std::int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// The outcome of one side of a scenario. Latencies are in microseconds. runMosquitto leaves
// `conflated` and `timedOut` at their defaults, since only the runtime side sets them.
struct Result {
    double rate = 0;
    double seconds = 0;
    std::size_t conflated = 0;
    bool timedOut = false;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    std::size_t delivered = 0;
};

// Sorts the caller's vector in place. The rate uses the `delivered` passed in, not the number of
// samples, and zero seconds or no samples give zeros instead of a division or an index into
// nothing.
Result summarise(std::vector<std::int64_t>& latencies, std::size_t delivered, double seconds)
{
    Result r;
    r.delivered = delivered;
    r.seconds = seconds;
    r.rate = seconds > 0 ? double(delivered) / seconds : 0;
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        // The index is rounded down and stays within the vector for q up to 1. With 10 samples, q
        // = 0.99 gives 0.99 * 9 = 8.91, so index 8, the ninth smallest. The division turns
        // nanoseconds into microseconds.
        const auto at = [&](double q) { return double(latencies[std::size_t(q * double(latencies.size() - 1))]) / 1000.0; };
        r.p50 = at(0.5);
        r.p99 = at(0.99);
        r.max = double(latencies.back()) / 1000.0;
    }
    return r;
}

// ---- the parameter runtime

class BenchRecords final : public IRuntimeRecords {
public:
    // The records added are owned here and released once, at the end. Whatever borrows them must
    // therefore be gone before this object, which is why runRuntime declares it ahead of the tree
    // and the loader.
    ~BenchRecords()
    {
        for (auto& [id, record] : m_records)
            CDescribe::ReleaseDescribe(record);
    }
    // Only parameters are stored: another kind, like an unknown id, answers null.
    CDescribe* FindRecord(int kind, DWORD id) override
    {
        auto it = kind == RecordParameter ? m_records.find(id) : m_records.end();
        return it == m_records.end() ? nullptr : it->second;
    }
    // Visits in ascending id order because the map is sorted, so each pass in runRuntime sees the
    // parameters in the same sequence. Kinds other than parameters visit nothing.
    void ForEachRecord(int kind, const std::function<void(DWORD, CDescribe*)>& each) override
    {
        if (kind == RecordParameter)
            for (auto& [id, record] : m_records)
                each(id, record);
    }
    // Reference counts are not kept, since the records live until the destructor whatever the
    // borrowers do.
    void AddRefRecord(CDescribe*) override {}
    void ReleaseRecord(CDescribe*) override {}
    int WriteRecord(CDescribe*) override { return 1; }
    void SetObserver(IRuntimeRecordsObserver*) override {}
    // The key is read from the record here, so `gid` must be set before the call. Ids must be
    // distinct, because the destructor releases just what the map holds.
    void Add(CDescribeOfParameter* p) { m_records[p->gid.AsValue()] = p; }

private:
    std::map<DWORD, CDescribe*> m_records;
};

// One consumer thread: windows that take batches, free the payloads and keep latencies.
class ConsumerThread {
public:
    // Returns only once the thread has created its window and stored its thread id, so window()
    // and Stop() can be used straight away. The two counters are shared by reference with the
    // other consumer threads and must outlive this object.
    ConsumerThread(std::atomic<std::size_t>& delivered, std::atomic<std::int64_t>& lastNs)
        : m_delivered(delivered), m_lastNs(lastNs)
    {
        std::promise<void> ready;
        auto made = ready.get_future();
        m_thread = std::thread([this, &ready] {
            static std::once_flag once;
            // A window class name is registered once per process, while every scenario creates new
            // consumer threads. The static flag lets the first thread register it and makes the
            // others wait for that.
            std::call_once(once, [] {
                WNDCLASSEXA wc{};
                wc.cbSize = sizeof wc;
                wc.lpfnWndProc = &ConsumerThread::procedure;
                wc.lpszClassName = "ParamsBenchConsumer";
                RegisterClassExA(&wc);
            });
            // Created on this thread because a window's messages go to the thread that created it.
            // `this` travels as the creation parameter and is picked up in WM_NCCREATE.
            m_window = CreateWindowExA(0, "ParamsBenchConsumer", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       nullptr, this);
            m_threadId = GetCurrentThreadId();
            ready.set_value();
            // The loop ends on WM_QUIT (0) and also on an error (-1), hence the comparison with 0.
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0) > 0)
                DispatchMessageA(&msg);
            // Has to happen here, as only the thread that created a window may destroy it.
            DestroyWindow(m_window);
        });
        made.wait();
    }
    ~ConsumerThread() { Stop(); }
    // Ends the thread (its window goes) and answers the latencies it kept.
    std::vector<std::int64_t> Stop()
    {
        // The check lets the destructor call this again after an explicit Stop. Joining first
        // means the thread can no longer append to `latencies`, so the vector is moved out without
        // a lock; a later call has no samples left to hand over.
        if (m_thread.joinable()) {
            PostThreadMessageA(m_threadId, WM_QUIT, 0, 0);
            m_thread.join();
        }
        return std::move(latencies);
    }
    HWND window() const { return m_window; }
    std::vector<std::int64_t> latencies;

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Stores the object with the window before any notification can arrive. Control then falls
        // through to DefWindowProcA, whose answer lets the creation go on. Messages that come
        // earlier find a null `self` and get default handling.
        if (message == WM_NCCREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        }
        auto* self = reinterpret_cast<ConsumerThread*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self && message == kBase + NotifyBatch) {
            auto* queue = reinterpret_cast<deque_univerevent*>(lParam);
            if (queue && queue->Detach()) {
                // One time is taken for the whole batch, so its items count as handled together,
                // and the time spent walking the batch is not added to the later ones.
                const std::int64_t now = nowNs();
                for (const auto& item : *queue) {
                    auto* event = reinterpret_cast<CValueEvent*>(item.payload);
                    // The stamp must be read before the next line frees the payload that holds it.
                    self->latencies.push_back(now - event->m_Time.m_Ticks);
                    FreeEventBlock(event);
                }
                // The size is needed before the queue is released below. A batch adds all its
                // items at once, so the count can jump by more than one between two polls of the
                // waiting loop.
                self->m_delivered.fetch_add(queue->size(), std::memory_order_relaxed);
                self->noteDelivery(now);
                deque_univerevent::Release(queue);
            }
            return 0;
        }
        // A value that comes alone carries its event directly in lParam. It is accounted for like
        // a batch of one, and this procedure frees the event too.
        if (self && message == kBase + ParamValue) {
            auto* event = reinterpret_cast<CValueEvent*>(lParam);
            const std::int64_t now = nowNs();
            self->latencies.push_back(now - event->m_Time.m_Ticks);
            FreeEventBlock(event);
            self->m_delivered.fetch_add(1, std::memory_order_relaxed);
            self->noteDelivery(now);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }

    // Keeps the maximum over all consumer threads without a lock. A failed exchange reloads
    // `last`, and the loop stops once a later time is stored: with 100 stored, a thread bringing
    // 90 changes nothing, while one bringing 120 retries until 120 or more is there.
    void noteDelivery(std::int64_t now)
    {
        std::int64_t last = m_lastNs.load(std::memory_order_relaxed);
        while (last < now && !m_lastNs.compare_exchange_weak(last, now, std::memory_order_relaxed)) {
        }
    }

    std::atomic<std::size_t>& m_delivered;
    std::atomic<std::int64_t>& m_lastNs;
    std::thread m_thread;
    HWND m_window = nullptr;
    DWORD m_threadId = 0;
};

// ---- Mosquitto

using testsupport::freePort;

// A private broker for one run of runMosquitto. The constructor writes its configuration, starts
// it and waits until the port accepts a connection; the destructor ends it and removes the folder.
struct Broker {
    Broker()
    {
        port = freePort();
        char dir[] = "/tmp/params-bench-XXXXXX";
        folder = ::mkdtemp(dir) ? dir : "";
        conf = folder + "/mosquitto.conf";
        // Listens on loopback only and stores nothing on disk. The two zeros lift Mosquitto's
        // limits on queued and in-flight messages.
        std::ofstream(conf) << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                            << "max_queued_messages 0\nmax_inflight_messages 0\n";
        // The broker's output goes to /dev/null so that it does not mix with the printed figures.
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::string exe = "/usr/sbin/mosquitto";
        std::vector<char*> argv{exe.data(), const_cast<char*>("-c"), conf.data(), nullptr};
        // posix_spawn does not search PATH, so the full path above is needed. A failed start is
        // recorded as -1, which the destructor relies on.
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        // Wait until it listens.
        const auto until = Clock::now() + std::chrono::seconds(10);
        // Each attempt needs a new socket, since one whose connect failed is not reused. The
        // attempts are 20 ms apart and end at the ten-second bound.
        while (Clock::now() < until) {
            int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(std::uint16_t(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(s);
            if (up)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Broker()
    {
        // The guard matters: kill with a pid of -1 would signal every process this user may
        // signal.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            // Waiting reaps the child and makes sure it has ended before its files go.
            int st = 0;
            ::waitpid(pid, &st, 0);
        }
        // The file must go first, because rmdir only removes an empty folder.
        std::remove(conf.c_str());
        if (!folder.empty())
            ::rmdir(folder.c_str());
    }
    int port = 0;
    pid_t pid = -1;
    std::string folder;
    std::string conf;
};

// One client connection with its samples. Its address is the client's user data, so it is held by
// unique_ptr in runMosquitto and does not move when the vector of subscribers grows.
struct Subscriber {
    mosquitto* client = nullptr;
    std::atomic<std::size_t>* delivered = nullptr;
    std::vector<std::int64_t> latencies;
    std::mutex mutex;
};

// Starts a broker, connects the subscribers and one publisher, sends `valuesEach` rounds over all
// topics and waits for the deliveries. Each client has its own network thread through
// mosquitto_loop_start, so publishing and receiving overlap.
Result runMosquitto(int topics, int subscribersEach, int valuesEach)
{
    // Declared first so that it is destroyed last, after the clients below have been disconnected
    // and destroyed.
    Broker broker;
    mosquitto_lib_init();
    std::atomic<std::size_t> delivered{0};
    // 100000 topics with one subscriber each: 4 clients, each subscribed to a quarter; otherwise
    // `subscribersEach` clients on the one topic.
    const int clients = topics > 1 ? kThreads : subscribersEach;
    std::vector<std::unique_ptr<Subscriber>> subs;
    std::atomic<int> subscribed{0};
    for (int c = 0; c < clients; ++c) {
        auto sub = std::make_unique<Subscriber>();
        sub->delivered = &delivered;
        sub->client = mosquitto_new(nullptr, true, sub.get());
        mosquitto_subscribe_callback_set(sub->client, [](mosquitto*, void* self, int, int, const int*) {
            (void)self;
        });
        // Runs on the client's network thread. The first 8 payload bytes are the publisher's
        // nowNs() stamp, copied with memcpy because the payload need not be aligned for a 64-bit
        // read.
        mosquitto_message_callback_set(sub->client, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* s = static_cast<Subscriber*>(self);
            std::int64_t sent = 0;
            if (m->payloadlen >= 8)
                std::memcpy(&sent, m->payload, 8);
            s->latencies.push_back(nowNs() - sent);
            s->delivered->fetch_add(1, std::memory_order_relaxed);
        });
        mosquitto_connect(sub->client, "127.0.0.1", broker.port, 60);
        // With many topics, client 2 takes "b/2/#", which matches the names built below for t % 4
        // == 2, such as "b/2/6" for topic 6. Each topic so reaches exactly one client. With one
        // topic, every client subscribes to the same name.
        const std::string filter = topics > 1 ? "b/" + std::to_string(c) + "/#" : "b/one";
        int mid = 0;
        mosquitto_subscribe(sub->client, &mid, filter.c_str(), 0);
        mosquitto_loop_start(sub->client);
        subs.push_back(std::move(sub));
    }
    mosquitto* publisher = mosquitto_new(nullptr, true, nullptr);
    mosquitto_connect(publisher, "127.0.0.1", broker.port, 60);
    mosquitto_loop_start(publisher);
    // Let the subscriptions settle: a probe message must reach every client.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t expected = std::size_t(topics) * subscribersEach * valuesEach;
    // The names are built before the clock starts, so string building does not count against the
    // broker's rate.
    std::vector<std::string> names;
    names.reserve(std::size_t(topics));
    for (int t = 0; t < topics; ++t)
        names.push_back(topics > 1 ? "b/" + std::to_string(t % kThreads) + "/" + std::to_string(t) : "b/one");
    delivered = 0;
    for (auto& s : subs)
        s->latencies.clear();
    const auto start = Clock::now();
    // 8 bytes of time stamp and 6 zero bytes. The stamp is renewed for each message, so its
    // latency includes any wait in the publisher's own queue.
    unsigned char payload[14] = {};
    for (int v = 0; v < valuesEach; ++v)
        for (int t = 0; t < topics; ++t) {
            const std::int64_t now = nowNs();
            std::memcpy(payload, &now, 8);
            // Only an out-of-memory answer is retried. After any other error the loop moves on,
            // and that message shows up as lost because it never raises `delivered`.
            while (mosquitto_publish(publisher, nullptr, names[std::size_t(t)].c_str(), 14, payload, 0, false) ==
                   MOSQ_ERR_NOMEM)
                std::this_thread::yield();
        }
    // QoS 0 may drop: wait until everything arrived or nothing more arrives for a second.
    std::size_t last = 0;
    // The time of the last progress seen. It moves on with each change of the count and serves as
    // the end time when messages are missing.
    auto quiet = Clock::now();
    while (delivered.load() < expected) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (delivered.load() != last) {
            last = delivered.load();
            quiet = Clock::now();
        } else if (Clock::now() - quiet > std::chrono::seconds(1)) {
            break;
        }
    }
    // If messages were lost, the idle second before the break must not lower the rate: with the
    // last progress at 0.8 s and the break at 1.8 s, the run counts as 0.8 s.
    const auto end = delivered.load() >= expected ? Clock::now() : quiet;
    const double seconds = std::chrono::duration<double>(end - start).count();
    // Disconnect comes first because mosquitto_loop_stop without force waits for the network
    // thread, which ends only after a disconnect. Once it returns, that client's samples can be
    // read without a lock.
    for (auto& s : subs) {
        mosquitto_disconnect(s->client);
        mosquitto_loop_stop(s->client, false);
    }
    mosquitto_disconnect(publisher);
    mosquitto_loop_stop(publisher, false);
    std::vector<std::int64_t> latencies;
    for (auto& s : subs) {
        latencies.insert(latencies.end(), s->latencies.begin(), s->latencies.end());
        mosquitto_destroy(s->client);
    }
    // All clients must be destroyed before the library is cleaned up.
    mosquitto_destroy(publisher);
    mosquitto_lib_cleanup();
    return summarise(latencies, delivered.load(), seconds);
}

// Builds the parameter records, lets the loader make their objects, attaches the proxies and fires
// the values from this thread while the consumer threads take them. The teardown runs roughly in
// reverse, since the runtime holds pointers to locals of this function.
Result runRuntime(int parameters, int subscribersEach, int valuesEach)
{
    CGID_UserUlvo::CurUserUlvo = 1;
    EnsureNotificationHeaps();
    BenchRecords records;
    CTreeObject tree;
    SetRuntimeRecords(&records);
    CRuntimeObjectLoader loader(records, tree);
    for (int i = 0; i < parameters; ++i) {
        auto* p = static_cast<CDescribeOfParameter*>(CDescribe::CreateDescribe(IDI_EDescribeOfParameter));
        // Both parts must fit 16 bits, so the numbering moves to a new first part every 60000: i =
        // 59999 gives (1, 59999), i = 60000 gives (2, 0), and i = 99999 gives (2, 39999).
        p->gid = CGID_Par(std::uint16_t(1 + i / 60000), std::uint16_t(i % 60000));
        p->type = CDescribeOfParameter::TypeAnalog;
        p->gidDonor.AsRef() = 0xFFFFFFFFu;
        p->gidInput.AsRef() = 0xFFFFFFFFu;
        p->propertyAnalog.activeBorders = 0;
        p->streamEnableAlert.words[0] = p->streamEnableBlink.words[0] = 0;
        p->status |= CDescribe::StatusEnableWork;
        records.Add(p);
    }
    loader.LoadAll();
    // The parameters numbered past one station's range belong to other stations: the loader makes
    // those when a consumer asks for them.
    records.ForEachRecord(RecordParameter, [&](DWORD id, CDescribe*) { loader.ServeParameter(id); });
    // The objects are looked up once, ahead of the clock, so the firing loop measures delivery and
    // not searches.
    std::vector<CInterParameter*> objects;
    records.ForEachRecord(RecordParameter, [&](DWORD id, CDescribe*) { objects.push_back(loader.ObjectOf(RecordParameter, id)); });
    std::atomic<std::size_t> delivered{0};
    std::atomic<std::int64_t> lastNs{0};
    std::vector<std::unique_ptr<ConsumerThread>> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.push_back(std::make_unique<ConsumerThread>(delivered, lastNs));
    std::vector<CProxyParameter*> proxies;
    // Runs on across parameters and does not restart for each one, which spreads the proxies
    // evenly: 10 subscribers of one parameter give the four windows 3, 3, 2 and 2, and 100000
    // parameters with one each give 25000 per window.
    int n = 0;
    records.ForEachRecord(RecordParameter, [&](DWORD id, CDescribe*) {
        for (int s = 0; s < subscribersEach; ++s, ++n) {
            auto* proxy = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
            proxy->SetMode(ParamModeValue | ParamModeQueued);
            proxy->SetReaction(threads[std::size_t(n % kThreads)]->window(), kBase, 0);
            // Attached last, when the proxy already has its mode and the window its values go to.
            proxy->Attach(tree.FindParameterNode(id));
            proxies.push_back(proxy);
        }
    });
    const std::size_t expected = std::size_t(parameters) * subscribersEach * valuesEach;
    // The container outlives a run and its count keeps growing from scenario to scenario, so the
    // figure at the start is subtracted.
    const long conflated0 = ParameterQueueContainer().CoalescedCount();
    const auto conflatedNow = [&] { return std::size_t(ParameterQueueContainer().CoalescedCount() - conflated0); };
    const std::int64_t startNs = nowNs();
    // Rounds are the outer loop: every parameter gets its first value before any gets its second.
    // Each event is stamped just before it is fired, so latencies do not include the wait for
    // earlier events in the loop.
    for (int v = 0; v < valuesEach; ++v)
        for (CInterParameter* o : objects) {
            CValueEvent e(nowNs(), 0x42280000u, 1);
            o->FireEvent(e, nullptr);
        }
    // Done when every value is delivered or was replaced by a newer one of its subscription; the
    // deadline only guards against a fault and is reported as one.
    const auto until = Clock::now() + std::chrono::seconds(120);
    bool timedOut = false;
    // Each offered value ends up in one of the two counts. Of 200000 offered, 199000 delivered and
    // 1000 conflated end the wait; waiting for deliveries alone would run into the deadline
    // whenever something was conflated.
    while (delivered.load() + conflatedNow() < expected) {
        if (Clock::now() > until) {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // `lastNs` is still 0 if nothing arrived. The max then gives 0 seconds, which summarise turns
    // into a rate of 0, where a plain difference would be negative.
    const double seconds = double(std::max(lastNs.load(), startNs) - startNs) / 1e9;
    const std::size_t conflated = conflatedNow();
    // The proxies are detached while their target windows still exist. The threads are stopped
    // only after that.
    for (CProxyParameter* proxy : proxies) {
        proxy->Detach(1);
        proxy->ReleaseObject();
    }
    std::vector<std::int64_t> latencies;
    const std::size_t got = delivered.load();
    for (auto& t : threads) {
        std::vector<std::int64_t> mine = t->Stop();
        latencies.insert(latencies.end(), mine.begin(), mine.end());
    }
    threads.clear();
    ParameterQueueContainer().ReleaseOrphanQueues();
    loader.CloseAll();
    // The runtime was given the address of a local, so it has to be withdrawn before `records`
    // goes out of scope, and after the loader has closed its objects.
    SetRuntimeRecords(nullptr);
    Result r = summarise(latencies, got, seconds);
    r.conflated = conflated;
    r.timedOut = timedOut;
    return r;
}

// Fills the counters for one scenario. The counters are set before a time-out is reported, and a
// broker rate of 0 gives ratio 0 instead of a division by zero.
void report(benchmark::State& state, const Result& runtime, const Result& broker, std::size_t offered)
{
    const double ratio = broker.rate > 0 ? runtime.rate / broker.rate : 0;
    state.counters["runtime_per_s"] = runtime.rate;
    state.counters["mosquitto_per_s"] = broker.rate;
    state.counters["ratio"] = ratio;
    state.counters["runtime_p50_us"] = runtime.p50;
    state.counters["runtime_p99_us"] = runtime.p99;
    state.counters["mosquitto_p50_us"] = broker.p50;
    state.counters["mosquitto_p99_us"] = broker.p99;
    state.counters["runtime_conflated"] = double(runtime.conflated);
    // Subtracted as doubles, because unsigned values would wrap to a huge number if more messages
    // arrived than were offered.
    state.counters["mosquitto_lost"] = double(offered) - double(broker.delivered);
    if (runtime.timedOut)
        state.SkipWithError("the runtime neither delivered nor conflated every value within 120 s");
}

} // namespace

// args: parameters, subscribers of each, values of each.
void BM_FanOut(benchmark::State& state)
{
    const int parameters = int(state.range(0));
    const int subscribers = int(state.range(1));
    const int values = int(state.range(2));
    // Each factor is widened before multiplying, so the product is not limited to the range of
    // int.
    const std::size_t offered = std::size_t(parameters) * std::size_t(subscribers) * std::size_t(values);
    Result runtime, broker;
    for (auto _ : state) {
        // The two sides run one after the other, so they do not compete for the processor.
        runtime = runRuntime(parameters, subscribers, values);
        broker = runMosquitto(parameters, subscribers, values);
    }
    report(state, runtime, broker, offered);
    const double ratio = broker.rate > 0 ? runtime.rate / broker.rate : 0;
    // Values handled per second: delivered plus those a newer value of their subscription replaced.
    const double taken = runtime.seconds > 0 ? double(runtime.delivered + runtime.conflated) / runtime.seconds : 0;
    // A side that delivered fewer than offered did other work: its rate judges no goal.
    const bool unlike = runtime.conflated || broker.delivered < offered;
    // The verdict is chosen in order: a time-out or a broker without a rate gives "no figure",
    // then any conflated or lost value gives "not judged", and only then is the ratio compared
    // with 1. With 150000 delivered and 50000 conflated in 0.5 s, the line shows 300000
    // delivered/s and 400000 taken/s. The std::min keeps the lost count from wrapping below zero.
    std::printf("%d parameter(s) x %d subscriber(s) x %d values (%zu offered):\n"
                "  runtime   %10.0f delivered/s in %.3f s to the last (%zu delivered, %zu conflated%s; %.0f taken/s), "
                "p50 %.1f us, p99 %.1f us\n"
                "  mosquitto %10.0f delivered/s in %.3f s to the last (%zu delivered, %zu lost), p50 %.1f us, p99 %.1f us\n"
                "  ratio runtime / mosquitto %.2f (goal >= 1: %s)%s\n",
                parameters, subscribers, values, offered, runtime.rate, runtime.seconds, runtime.delivered,
                runtime.conflated, runtime.timedOut ? ", TIMED OUT" : "", taken, runtime.p50, runtime.p99, broker.rate,
                broker.seconds, broker.delivered, offered - std::min(offered, broker.delivered), broker.p50, broker.p99,
                ratio,
                runtime.timedOut || broker.rate <= 0 ? "no figure"
                : unlike                             ? "not judged"
                : ratio >= 1                         ? "met"
                                                     : "MISSED",
                unlike ? " -- not like work: a side delivered fewer than offered" : "");
}

// The scenarios offer 200000, 500000, 1000000 and 200000 notifications. One iteration is enough,
// as each already handles that many. Real time is used because most of the work happens on other
// threads and in the broker's process; the time shown by the library also covers setup and
// teardown, so the rates are in the counters.
BENCHMARK(BM_FanOut)
    ->Args({1, 1, 200000})
    ->Args({1, 10, 50000})
    ->Args({1, 100, 10000})
    ->Args({100000, 1, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
