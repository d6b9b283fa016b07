// The real-time controller's memory under the demonstration's load, one run: 10,000 analog
// parameters (or the count given as the first argument) in the in-memory data server, each
// subscribed for its values by 10 connections (or the second argument): 100,000 subscriptions
// sharing 10,000 value sources (feeds).
// Every figure is the heap kept (glibc's mallinfo2, bytes in use after a trim), in MB and in bytes
// per item:
//   - the value sources alone, opened without a controller (what any feed costs the data server's
//     double and the core, for scale);
//   - the controller with the first connection's subscriptions (one feed and one subscription per
//     parameter), and each further subscription of a feed already open;
//   - what rounds of one value per parameter, handed to every subscription, add (and their rate);
//   - what is left when every connection has gone.
// The connections are websocket objects that are not connected: what they would send costs
// nothing, so the rate is the controller's own work per update.
#include "bench/memory.h"
#include "bench/scratch.h"
#include "core/model/dataserverlink.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"
#include "tests/support/inmemory.h"
#include "web/controllers/rtcontroller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QWebSocket>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr std::uint16_t kStation = 1;
constexpr double kValuePosts = 0x00080000; // AbstractValueSource::Value, as the demonstration's clients ask

std::size_t heapInUse() { return benchmemory::heapInUse(true); }

void report(const char* what, std::size_t before, std::size_t after, int items, const char* unit)
{
    const double grown = after > before ? double(after - before) : -double(before - after);
    std::printf("%-52s %8.2f MB %8.0f bytes/%s\n", what, grown / (1024.0 * 1024.0), grown / items, unit);
    std::fflush(stdout);
}

void drain()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QJsonValue createRequest(int number)
{
    return QJsonObject{{QStringLiteral("gid"), QStringLiteral("%1.%2").arg(kStation).arg(number)},
                       {QStringLiteral("posts"), kValuePosts}};
}

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    QCoreApplication app(argc, argv);
    const int parameters = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const int subscriptions = parameters * clients;

    DevRuntimeInstall();
    inmemory::registerWithRuntime();
    model::setDataServerCreators(
        {inmemory::createServerComponent, inmemory::createListComponent, inmemory::createParameterComponent});
    IUlvoServerData* server = inmemory::createServer();
    for (int i = 1; i <= parameters; ++i) {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* p = static_cast<CDescribeOfParameter*>(image);
        p->gid = CGID_Par(kStation, std::uint16_t(i));
        p->type = CDescribeOfParameter::TypeAnalog;
        p->status |= CDescribe::StatusEnableWork;
        inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
        CDescribe::ReleaseDescribe(image);
    }
    std::printf("%d parameters, %d connections: %d subscriptions over %d feeds\n", parameters, clients, subscriptions,
                parameters);

    // The value sources alone.
    {
        QObject owner;
        const std::size_t before = heapInUse();
        for (int i = 1; i <= parameters; ++i) {
            auto* source = new ValueSourceParameter(&owner);
            source->open(GID_Par(kStation, std::uint16_t(i)), AbstractValueSource::Value);
        }
        drain();
        report("value sources alone (for scale)", before, heapInUse(), parameters, "feed");
        for (QObject* child : owner.children())
            static_cast<ValueSourceParameter*>(child)->close();
    }
    drain();

    std::vector<std::unique_ptr<QWebSocket>> sockets;
    for (int c = 0; c < clients; ++c)
        sockets.push_back(std::make_unique<QWebSocket>());
    const std::size_t start = heapInUse();
    auto* rt = new RtController(QStringLiteral("rt"));
    rt->setProperty("maxSubscriptions", subscriptions + 1);

    for (int i = 1; i <= parameters; ++i) {
        QJsonValue request = createRequest(i);
        rt->create(sockets[0].get(), request);
    }
    drain();
    const std::size_t firstClient = heapInUse();
    report("first connection (one feed and subscription each)", start, firstClient, parameters, "feed");
    for (int c = 1; c < clients; ++c)
        for (int i = 1; i <= parameters; ++i) {
            QJsonValue request = createRequest(i);
            rt->create(sockets[c].get(), request);
        }
    drain();
    const std::size_t all = heapInUse();
    if (clients > 1)
        report("each further subscription of an open feed", firstClient, all, subscriptions - parameters, "subscription");
    report("controller with every subscription", start, all, subscriptions, "subscription");
    if (rt->subscriptionCount() != subscriptions || rt->sourceCount() != parameters)
        std::printf("unexpected: %d subscriptions, %d sources\n", rt->subscriptionCount(), rt->sourceCount());

    // Rounds of one value per parameter; the sources are watched, to tell that the values came.
    constexpr int kRounds = 20;
    long long taken = 0;
    for (QObject* child : rt->children())
        if (auto* source = qobject_cast<AbstractValueSource*>(child))
            QObject::connect(source, &AbstractValueSource::dataValueChanged, [&taken] { ++taken; });
    const std::size_t watched = heapInUse();
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 1; i <= parameters; ++i) {
            const CValueEvent event(LONGLONG(round + 1) * 10000000, std::uint32_t(round * 7 + i));
            inmemory::store().fire(inmemory::ObjectKind::Parameter, CGID_Par(kStation, std::uint16_t(i)).AsValue(), event);
        }
        drain();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("%-52s %8.0f updates/s (%d rounds in %.2f s)\n", "delivery to every subscription",
                double(subscriptions) * kRounds / seconds, kRounds, seconds);
    if (taken != (long long)parameters * kRounds)
        std::printf("unexpected: %lld of %d values reached the feeds\n", taken, parameters * kRounds);
    report("grown during the rounds", watched, heapInUse(), subscriptions, "subscription");

    for (auto& socket : sockets)
        rt->ioClientDisconnected(socket.get());
    drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    report("left when every connection has gone", start, heapInUse(), subscriptions, "subscription");
    delete rt;
    sockets.clear();
    server->Release();
    return 0;
}
