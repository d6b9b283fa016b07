// The OPC DA server's toolkit (OpcDaServer.so) under the load of a station: 100,000 tags
// published, one client with 10,000 active items in a group of 100 ms, whose values all change
// every 100 ms. Measured: the publication time, the values delivered per second, the p99 delay
// from the update to its arrival in the client, and the memory. The client reads the wire on a
// thread of its own with the stand-in's frame reader; each value carries its update time as its
// time stamp.
//
// The peer in the same run: a node-opcua server with 100,000 variables and a node-opcua client
// monitoring 10,000 of them at 100 ms, fed at the same rate (opcua_peer.js, installed below the
// build folder as web/tests/node/setup.sh does). Goal: at least 1.5x its delivered values/s, a
// p99 no worse, a faster publication.
#include "bench/memory.h"
#include "bench/statedir.h"

#include "platform/com/runtime.h"
#include "platform/opc/lightopc.h"
#include "platform/opc/link_p.h"
#include "platform/win/time.h"
#include "tests/support/freeport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Runs our server and then the peer, each filling a Result, and prints both with their ratios.
// runOurs creates the service, registers a class factory for it and publishes the tags; a Client
// then connects over loopback, subscribes and hands its socket to a reader thread while the main
// thread writes new values. Server and client share one process, so update stamps and arrival
// times come from the same clock. The factory reaches the service through g_service, which
// therefore has to be set before registration and outlive it.
constexpr int kTags = 100000;
// Must divide kTags evenly: item i stands for tag i * 10, which spreads the subscription over the
// whole range.
constexpr int kItems = 10000;
constexpr int kRateMs = 100;
constexpr int kSeconds = 10;
constexpr GUID kClass = com::guid("43A83C49-8711-46DD-9965-7DE21C57B0F3");

using Clock = std::chrono::steady_clock;

// A FILETIME counts units of 100 ns in two 32-bit halves; joined into one number, two of them can
// be subtracted.
quint64 nowTicks()
{
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    return quint64(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

loService* g_service = nullptr;

// The reference counts are constant because the only instance is a static in runOurs, which no
// Release may delete.
class Factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        *object = (iid == IID_IUnknown || iid == IID_IClassFactory) ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID iid, void** object) override
    {
        loClient* client = nullptr;
        const loVendorInfo vendor{0, 0, 1, 0, "bench"};
        if (loClientCreate(g_service, &client, 0, &vendor, nullptr, nullptr) != 0)
            return E_OUTOFMEMORY;
        const HRESULT hr = client->QueryInterface(iid, object);
        // Drops the reference held since creation. After a successful query the caller's own
        // reference keeps the client alive; after a failed one nothing does.
        client->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

// A blocking client of the wire: requests answered in order, data callbacks counted.
class Client {
public:
    explicit Client(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            std::perror("connect");
        // Sends small requests at once instead of letting TCP hold them back to merge them.
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Client() { ::close(m_fd); }
    // Takes the first frame without "cb" as the answer and does not compare ids, so only one
    // request may be under way. Callback frames arriving meanwhile are dropped uncounted. If the
    // connection ends first, the result is an empty object. It shares the socket and the frame
    // reader with receive, so the two must not run at the same time.
    QJsonObject call(QJsonObject request)
    {
        request[QStringLiteral("id")] = ++m_id;
        const QByteArray frame = opcda::encodeFrame(request);
        ::send(m_fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
        QJsonObject answer;
        while (answer.isEmpty() && read([&](QJsonObject&& f) {
            if (!f.contains(QLatin1String("cb")))
                answer = std::move(f);
        })) {
        }
        return answer;
    }
    // Reads until `stop`; every data item counted with its delay.
    void receive(const std::atomic<bool>& stop, std::vector<quint32>* delaysUs, std::atomic<long long>* values)
    {
        // A read gives up after 200 ms, so the stop flag is noticed even when no data arrives.
        timeval tv{0, 200000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        while (!stop.load()) {
            read([&](QJsonObject&& f) {
                // Taken once per frame, before its items are unpacked, so they all share one
                // arrival time and the unpacking is not counted as delay.
                const quint64 now = nowTicks();
                for (const QJsonValue& v : f.value(QLatin1String("items")).toArray()) {
                    const quint64 t = v.toObject().value(QLatin1String("t")).toString().toULongLong();
                    // A stamp later than now gives 0 instead of wrapping round. Dividing by 10
                    // turns 100 ns units into microseconds: 1,234,560 becomes 123,456, or about
                    // 123 ms. Larger delays are capped at what 32 bits hold.
                    delaysUs->push_back(quint32(std::min<quint64>((now - std::min(now, t)) / 10, 0xFFFFFFFFu)));
                    ++*values;
                }
            });
        }
    }

private:
    template <class F>
    bool read(F&& onFrame)
    {
        char buffer[1 << 16];
        // One recv may bring part of a frame or several, so the bytes pass through m_reader, which
        // lives as long as the connection.
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return n < 0; // a time-out goes on, an end stops
        return m_reader.feed(buffer, size_t(n), onFrame);
    }
    int m_fd = -1;
    int m_id = 0;
    opcda::FrameReader m_reader;
};

// The zeros also mean "not measured": main prints ratios only if the peer's valuesPerSecond is
// above 0.
struct Result {
    double publishMs = 0;
    double valuesPerSecond = 0;
    double p99Ms = 0;
    double memoryMb = 0;
};

Result runOurs()
{
    Result r;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const quint16 port = quint16(testsupport::freePort());
    opcda::setPort(port);
    // The baseline is taken before the service exists, so that the later difference includes the
    // service and its tags.
    const size_t heapBefore = benchmemory::heapInUse(true);
    loDriver driver;
    driver.ldRefreshRate = 100;
    driver.ldRefreshRate_min = 20;
    loServiceCreate(&g_service, &driver, 500000);
    static Factory factory;
    DWORD cookie = 0;
    CoRegisterClassObject(kClass, &factory, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    // Only adding the tags, with the formatting of their names, is timed; creating and registering
    // the service is already done.
    const auto start = Clock::now();
    std::vector<loTagId> ids(kTags);
    for (int i = 0; i < kTags; ++i) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R4;
        // The single argument fills both places, so tag 20 is "[1.20] Parameter 20". The client
        // builds its item ids from the same pattern and they must match exactly.
        const QString name = QStringLiteral("[1.%1] Parameter %1").arg(i);
        // The handle is the index plus one, so that tag 0 does not get a null handle. The id
        // stored in ids is what the updates below use to address the tag.
        loAddRealTagW(g_service, &ids[size_t(i)], reinterpret_cast<loRealTag>(quintptr(i + 1)),
                      reinterpret_cast<LPCWSTR>(name.utf16()), 0, OPC_READABLE, &v, 0, nullptr);
    }
    r.publishMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    Client client(port);
    client.call(QJsonObject{{"op", "hello"}, {"clsid", QString::fromStdString(com::guidToString(kClass))}});
    // The group number comes from the server's answer and goes into both requests that follow, so
    // the order of these calls is fixed.
    const int group = client.call(QJsonObject{{"op", "add_group"}, {"rate", kRateMs}, {"active", true}}).value("group").toInt();
    QJsonArray items;
    for (int i = 0; i < kItems; ++i)
        items.append(QJsonObject{{"id", QStringLiteral("[1.%1] Parameter %1").arg(i * (kTags / kItems))}, {"client", i}});
    client.call(QJsonObject{{"op", "add_items"}, {"group", group}, {"items", items}});
    client.call(QJsonObject{{"op", "advise"}, {"group", group}});

    std::atomic<bool> stop{false};
    std::atomic<long long> values{0};
    std::vector<quint32> delays;
    // Room for 2,000,000 samples, twice the 10,000 x 10 x 10 expected, so the reader thread need
    // not reallocate while measuring.
    delays.reserve(size_t(kItems) * 10 * kSeconds * 2);
    // From here to the join the client and delays belong to this thread; only values, being
    // atomic, may be read from outside.
    std::thread reader([&] { client.receive(stop, &delays, &values); });
    // The station's data server: every subscribed value changes every 100 ms.
    std::vector<loTagValue> batch(kItems);
    const auto end = Clock::now() + std::chrono::seconds(kSeconds);
    long long warm = -1;
    auto measured = Clock::now();
    for (int round = 0; Clock::now() < end; ++round) {
        // The rate is counted from round 5, about half a second in. If that round is never
        // reached, warm stays -1 and is taken as 0 below. The delays are not cut here and include
        // the first rounds.
        if (round == 5) { // after the initial values
            warm = values.load();
            measured = Clock::now();
        }
        // Set before the updates, so their duration is part of the 100 ms. A round that takes
        // longer is followed at once by the next, with no catching up.
        const auto next = Clock::now() + std::chrono::milliseconds(kRateMs);
        for (int i = 0; i < kItems; ++i) {
            // Read anew for each item, so a delay starts at the item's own update and not at the
            // start of the round.
            const quint64 t = nowTicks();
            loTagValue& tv = batch[size_t(i)];
            VariantInit(&tv.tvValue);
            tv.tvValue.vt = VT_R4;
            // Differs from the previous round for every item: item 7 gets 7, then 8, then 9. An
            // unchanged value might not count as a change.
            tv.tvValue.fltVal = float(round + i);
            tv.tvTi = ids[size_t(i * (kTags / kItems))];
            tv.tvState.tsTime = FILETIME{DWORD(t), DWORD(t >> 32)};
            tv.tvState.tsQuality = OPC_QUALITY_GOOD;
            // One event per call, as the tag table writes them.
            loCacheUpdate(g_service, 1, &tv, &tv.tvState.tsTime);
        }
        std::this_thread::sleep_until(next);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - measured).count();
    r.valuesPerSecond = double(values.load() - std::max(0LL, warm)) / seconds;
    r.memoryMb = double(benchmemory::heapInUse(false) - heapBefore) / (1 << 20);
    // The join has to come before the sort, since delays is filled without a lock.
    stop = true;
    reader.join();
    std::sort(delays.begin(), delays.end());
    // With 1,000,000 samples this picks index 990,000; the index stays below the size for any
    // count above zero. Microseconds become milliseconds.
    if (!delays.empty())
        r.p99Ms = delays[delays.size() * 99 / 100] / 1000.0;
    // The factory uses g_service, so it is withdrawn before the service is destroyed.
    CoRevokeClassObject(cookie);
    loServiceDestroy(g_service);
    CoUninitialize();
    return r;
}

Result runPeer()
{
    Result r;
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets node find the packages, which are installed in a state folder and not beside the
    // script.
    env.insert(QStringLiteral("NODE_PATH"), QString::fromStdString(benchstate::folder(NODE_PEER_DIR) + "/node_modules"));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral("node"), {QString::fromUtf8(PEER_SCRIPT), QString::number(testsupport::freePort()),
                                        QString::number(kTags), QString::number(kItems), QString::number(kRateMs),
                                        QString::number(kSeconds)});
    // Waits up to ten minutes; it also returns false if node could not be started, and the result
    // then stays all zeros.
    if (!node.waitForFinished(600000)) {
        node.kill();
        return r;
    }
    // Only the last line of the output is parsed, so earlier lines may hold anything. Text that is
    // not JSON gives an empty object, and every field then reads as 0.
    const QJsonObject o = QJsonDocument::fromJson(node.readAllStandardOutput().trimmed().split('\n').last()).object();
    r.publishMs = o.value("publishMs").toDouble();
    r.valuesPerSecond = o.value("valuesPerSecond").toDouble();
    r.p99Ms = o.value("p99Ms").toDouble();
    r.memoryMb = o.value("memoryMb").toDouble();
    if (o.isEmpty())
        std::fprintf(stderr, "node-opcua peer: %s\n", node.readAllStandardError().constData());
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Result ours = runOurs();
    std::printf("OpcDaServer   publish %d tags %.0f ms, %d items at %d ms: %.0f values/s, p99 %.1f ms, heap %.1f MiB\n",
                kTags, ours.publishMs, kItems, kRateMs, ours.valuesPerSecond, ours.p99Ms, ours.memoryMb);
    const Result peer = runPeer();
    std::printf("node-opcua    publish %d tags %.0f ms, %d items at %d ms: %.0f values/s, p99 %.1f ms, heap %.1f MiB\n",
                kTags, peer.publishMs, kItems, kRateMs, peer.valuesPerSecond, peer.p99Ms, peer.memoryMb);
    // The inner tests avoid dividing by zero and print 0.00 for a figure the peer did not deliver.
    if (peer.valuesPerSecond > 0)
        std::printf("ratio  values/s %.2f (goal >= 1.5), p99 %.2f (goal <= 1), publication %.2f (goal < 1)\n",
                    ours.valuesPerSecond / peer.valuesPerSecond, peer.p99Ms > 0 ? ours.p99Ms / peer.p99Ms : 0.0,
                    peer.publishMs > 0 ? ours.publishMs / peer.publishMs : 0.0);
    else
        std::printf("ratio  (node-opcua peer did not run: install it with web/tests/node/setup.sh %s node-opcua@2)\n",
                    benchstate::folder(NODE_PEER_DIR).c_str());
    // The goals are only printed; missing one does not change the exit code.
    return 0;
}
