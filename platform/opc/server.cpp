// The server side of the OPC DA wire (lightopc.h): the address space and cache of one service, the
// listening sockets, and one I/O thread that reads every client's requests, answers them and sends
// the groups' data callbacks at their rates.
#include "platform/opc/lightopc.h"
#include "platform/opc/link_p.h"

#include "platform/com/comobject.h"
#include "platform/com/runtime.h"
#include "platform/win/errors.h"
#include "platform/win/time.h"
#include "platform/winreg/winreg.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtDebug>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Serves the tags of one service to clients over TCP. loServiceCreate opens the sockets and starts
// a thread in Engine::run, which polls, passes decoded frames to handle and queues answers in
// Conn::out until flush sends them. Other threads change the TagEntry cache through loCacheUpdate
// and the client flags through loSetState. Cache, name index and client list are shared under
// loService::lock; connections, groups and items belong to the thread that runs their Engine.
// Driver callbacks run with that lock released, because the cache functions they may call take it.
// A connection needs a successful hello before it can use groups.
struct IloClientObject : IUnknown {
protected:
    // Protected, so a client cannot be deleted through this interface; its life ends with its last
    // Release.
    ~IloClientObject() = default;
};
// hello queries the object a class factory made for this id and casts what answers down to
// ClientObject. Another class answering the same id would break that cast.
ULVO_INTERFACE_ID(IloClientObject, "8E7D1C52-3A1B-4E0C-9F21-6B5A0C3D7E10")

namespace {

using Clock = std::chrono::steady_clock;
// Process-wide counts, shared by the engines of all services and read by lightopc::statistics:
// connections over the client limit, undecodable streams, malformed requests, and group ticks put
// off because the send queue was too long.
std::atomic<unsigned long long> g_refused{0}, g_broken{0}, g_bad{0}, g_deferred{0};

constexpr HRESULT OPC_E_INVALID_PID = makeHresult(0xC0040203);
constexpr HRESULT E_NOTIMPL_ = makeHresult(0x80004001);
constexpr HRESULT OPC_E_NOTFOUND_STOPPED = makeHresult(0x80004005); // E_FAIL

// The interfaces a client serves over the wire.
bool servedInterface(REFIID iid)
{
    // findInterface returns null for an id left out here, so an activation that asks for it fails
    // when the factory queries the new object.
    return iid == IID_IUnknown || iid == com::uuidof<IOPCServer>() || iid == com::uuidof<IOPCItemProperties>() ||
           iid == com::uuidof<IOPCBrowseServerAddressSpace>() || iid == com::uuidof<IConnectionPointContainer>();
}

FILETIME nowFiletime()
{
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    return ft;
}

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
quint64 ticks(const FILETIME& ft) { return quint64(ft.dwHighDateTime) << 32 | ft.dwLowDateTime; }
// Text rather than a number: a present-day time is about 1.3e17, beyond 2^53, up to which a JSON
// number read as a double keeps whole numbers exact.
QString ftText(const FILETIME& ft) { return QString::number(ticks(ft)); }

// One tag with its newest value. An entry starts with bad quality and serial 1 while an item
// starts with sent 0, so the two differ and the first due tick sends the entry even if the driver
// has not updated it yet.
struct TagEntry {
    QString name;
    // The driver's own handle for the tag, given to loAddRealTagW and handed back to the driver in
    // each loTagPair.
    loRealTag realTag = nullptr;
    VARTYPE vt = VT_EMPTY;
    DWORD rights = OPC_READABLE;
    _variant_t value;
    WORD quality = OPC_QUALITY_BAD;
    FILETIME time{};
    HRESULT error = S_OK;
    quint64 serial = 1;  // changes with every update; items remember the one they sent
    int active = 0;      // active items in active groups, over all clients
};

class ClientObject;

} // namespace

struct loService {
    loDriver driver{};
    unsigned capacity = 0;
    std::mutex lock;  // tags, cache, the client list
    // Entries are appended and not removed, so an id stays valid once handed out. Appending may
    // move the entries, though, so a reference to one must not outlive the hold on the lock.
    std::vector<TagEntry> tags; // id - 1
    QHash<QString, loTagId> byName;
    // Raw pointers: the ClientObject constructor adds itself and the destructor takes itself out,
    // both under the lock.
    std::vector<ClientObject*> clients;
    FILETIME start{};
    FILETIME lastUpdate{};
    std::vector<int> listeners;
    // A pipe that interrupts poll in Engine::run: the loop watches end 0 and wakeUp writes to end
    // 1. Both ends are non-blocking, so neither the drain loop nor a caller of wakeUp can hang on
    // it.
    int wake[2] = {-1, -1};
    std::atomic<bool> quit{false};
    std::thread io;
    unsigned short port = 0;

    // Makes the I/O thread look at quit and the client flags at once instead of at its next
    // timeout. The result of the write can be dropped: if the pipe is full, its unread bytes
    // already wake the poll.
    void wakeUp() const
    {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(wake[1], &byte, 1);
    }
};

namespace {

// The server object behind an activation. loSetState sets its flags on the caller's thread and the
// I/O thread reads them, hence the atomics. The service pointer is raw and the destructor uses it,
// so these objects must be gone before loServiceDestroy frees the service.
class ClientObject final : public com::ComObject<IloClientObject> {
public:
    ClientObject(loService* service, const loVendorInfo* vendor, loClientReleaseFn release, void* arg)
        : m_service(service), m_release(release), m_arg(arg)
    {
        if (vendor) {
            major = vendor->lviMajor;
            minor = vendor->lviMinor;
            build = vendor->lviBuild;
            vendorText = QString::fromUtf8(vendor->lviInfo ? vendor->lviInfo : "");
        }
        // Joining the list comes last: from here on loSetState can find the object from another
        // thread, so its fields must already be filled.
        std::lock_guard guard(service->lock);
        service->clients.push_back(this);
    }

    // The argument given to loClientCreate. It goes to the driver in each loCaller, so the driver
    // can tell which client a call is made for.
    void* releaseArg() const { return m_arg; }

    WORD major = 0, minor = 0, build = 0;
    QString vendorText;
    std::atomic<int> state{OPC_STATUS_RUNNING};
    std::atomic<bool> stopped{false};
    std::atomic<bool> shutdownAsked{false};
    std::atomic<bool> disconnect{false};
    // Guards reason. loSetState takes it while holding the service lock, so code that holds this
    // one must not go on to take the service lock.
    std::mutex reasonLock;
    QString reason;

protected:
    ~ClientObject() override
    {
        {
            // Leaving the list under the lock that loSetState holds while walking it keeps other
            // threads from reaching a half-destroyed object. The release callback below runs after
            // the lock is dropped, so it may call into the service.
            std::lock_guard guard(m_service->lock);
            auto& list = m_service->clients;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        if (m_release)
            m_release(m_arg, m_service, this);
    }
    // The OPC interfaces are served over the wire, not through this object's table: it answers
    // them with its own identity so that the factory's query for the activation's interface
    // succeeds exactly for what a client of the wire can use.
    void* findInterface(REFIID iid) override
    {
        // The same pointer stands for each served id, so callers may use just its IUnknown part.
        // hello relies on this when it receives the result of CreateInstance as an IUnknown
        // pointer.
        if (iid == com::uuidof<IloClientObject>() || servedInterface(iid))
            return static_cast<IloClientObject*>(this);
        return nullptr;
    }

private:
    loService* m_service;
    loClientReleaseFn m_release;
    void* m_arg;
};

// A non-null outer object for an activation that asks for aggregation: never called.
class OuterMarker final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** object) override
    {
        if (object)
            *object = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constant because the object lives on the stack of hello and is not freed
    // through Release.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

// One item of a group. Its key in Group::items is the server handle; client is the number the
// client chose and gets back in callbacks. sent is the tag serial last put in a periodic data
// callback, and 0 means none, since serials start at 1.
struct Item {
    loTagId tag = 0;
    OPCHANDLE client = 0;
    bool active = true;
    quint64 sent = 0;
};

// A set of items sent together. tick sends for a group that is active, has items and has a sink;
// cookie is 0 while there is no sink. rate is in milliseconds, already passed through revisedRate.
struct Group {
    QString name;
    bool active = true;
    DWORD rate = 0;
    DWORD cookie = 0;
    // A map keeps its elements in place, which readItems, tick and refresh need because they hold
    // Item pointers while they work.
    std::map<OPCHANDLE, Item> items;
    OPCHANDLE nextItem = 1;
    Clock::time_point due{};
};

// Everything known about one connection. It is used by one thread, so it has no lock. Handles and
// cookies count up from 1, which leaves cookie 0 free to mean that no sink is set.
struct Conn {
    int fd = -1;
    opcda::FrameReader reader;
    // Encoded frames the socket has not taken yet. While it is not empty, run also polls the
    // connection for POLLOUT.
    QByteArray out;
    bool hello = false;
    // Marks the connection for removal. The handlers set the flag and return, and run closes it at
    // the end of the pass, so references to the Conn stay valid until then.
    bool closing = false;
    CComPtr<IClassFactory> factory;
    CComPtr<ClientObject> client;
    // Successful LockServer calls still open on the factory; close undoes them when the peer goes
    // away without unlocking.
    int locks = 0;
    std::map<OPCHANDLE, Group> groups;
    OPCHANDLE nextGroup = 1;
    DWORD nextCookie = 1;
    // Items over all groups of the connection, checked against kMaxItems. Code that adds or
    // removes items must keep it in step.
    size_t items = 0;
};

// One snapshot of a tag's cache entry, taken under the service lock.
struct Snapshot {
    _variant_t value;
    WORD quality = 0;
    FILETIME time{};
    HRESULT error = S_OK;
};

// The protocol's logic and the connections it serves. run drives it from sockets and feed from a
// byte buffer; both end in handle, which answers through answer and send.
class Engine {
public:
    explicit Engine(loService* s) : m_s(s) {}
    void run();
    // Bytes from a peer through the frame reader and the request handlers, as a connection gets
    // them, without a socket; what would be sent is dropped.
    void feed(const std::uint8_t* data, size_t size);

private:
    void accept(int listener);
    void readFrom(Conn& c);
    void flush(Conn& c);
    void send(Conn& c, const QJsonObject& frame);
    void answer(Conn& c, const QJsonValue& id, HRESULT hr, QJsonObject rest = {});
    void handle(Conn& c, const QJsonObject& request);
    void close(Conn& c);
    void serveStates(Conn& c);
    void tick(Conn& c, Clock::time_point now);
    void sendData(Conn& c, OPCHANDLE group, const std::vector<std::pair<const Item*, Snapshot>>& items);
    Clock::time_point nextDue() const;

    // Items entering or leaving the active set: reports the tags whose count crossed zero.
    void activate(Conn& c, const std::vector<loTagId>& up, const std::vector<loTagId>& down);
    DWORD revisedRate(DWORD requested) const;
    QJsonObject itemState(const Item& item, const Snapshot& snap) const;
    std::vector<Snapshot> snapshots(const std::vector<loTagId>& ids);

    void hello(Conn& c, const QJsonValue& id, const QJsonObject& r);
    void classes(Conn& c, const QJsonValue& id, const QJsonObject& r);
    void details(Conn& c, const QJsonValue& id, const QJsonObject& r);
    void clsid(Conn& c, const QJsonValue& id, const QJsonObject& r);
    void status(Conn& c, const QJsonValue& id);
    void browse(Conn& c, const QJsonValue& id);
    void props(Conn& c, const QJsonValue& id, const QJsonObject& r, bool values);
    void groupOp(Conn& c, const QString& op, const QJsonValue& id, const QJsonObject& r);
    void readItems(Conn& c, Group& g, const QJsonArray& handles, bool device, QJsonArray* items,
                   QJsonArray* errors, bool async);
    void writeItems(Conn& c, Group& g, const QJsonArray& handles, const QJsonArray& values, QJsonArray* errors,
                    std::vector<std::pair<OPCHANDLE, HRESULT>>* done);

    loService* m_s;
    std::vector<std::unique_ptr<Conn>> m_conns;
};

// Fetches an array field and refuses one longer than kMaxItems, so the handlers loop over a
// bounded list. On failure the output is left untouched.
bool handleArray(const QJsonObject& r, const char* key, QJsonArray* out)
{
    const QJsonValue v = r.value(QLatin1String(key));
    if (!v.isArray() || v.toArray().size() > int(lightopc::kMaxItems))
        return false;
    *out = v.toArray();
    return true;
}

bool handleAt(const QJsonArray& a, int i, DWORD* out)
{
    // Wraps the element in a one-field object so that readDword's checks apply to array elements
    // as well as to named fields.
    QJsonObject o;
    o[QStringLiteral("h")] = a.at(i);
    return opcda::readDword(o, "h", out);
}

void Engine::run()
{
    for (;;) {
        // Rebuilt on each pass in a fixed order: the wake pipe, the listeners, then the
        // connections. The loops below depend on that order to map an index back to its owner.
        std::vector<pollfd> fds;
        fds.push_back({m_s->wake[0], POLLIN, 0});
        for (int l : m_s->listeners)
            fds.push_back({l, POLLIN, 0});
        const size_t firstConn = fds.size();
        // POLLOUT is asked for only with bytes waiting; an idle socket is nearly always writable,
        // and poll would otherwise return at once again and again.
        for (auto& c : m_conns)
            fds.push_back({c->fd, short(POLLIN | (c->out.isEmpty() ? 0 : POLLOUT)), 0});
        const auto due = nextDue();
        const auto now = Clock::now();
        int timeout = 1000;
        // The cast drops fractions of a millisecond, so one is added to avoid waking just before
        // the due time: 2.7 ms ahead gives 2 + 1 = 3. A time 5 ms past gives -4, clamped to 0, and
        // waits beyond a second are cut to 1000.
        if (due != Clock::time_point::max())
            timeout = int(std::clamp<qint64>(
                std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1, 0, 1000));
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), timeout);
        // Checked right after poll, so a shutdown does not handle another round of requests. The
        // connections are closed after the loop.
        if (m_s->quit.load())
            break;
        // After EINTR the pass goes on: the revents are still the zeros set above, so no socket is
        // touched, but due groups are served.
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            char buffer[256];
            // Empties the pipe, since one leftover byte would make the next poll return
            // immediately. Many wake-ups may collapse into one pass, which is fine because the
            // flags hold the actual news.
            while (::read(m_s->wake[0], buffer, sizeof buffer) > 0) {
            }
        }
        for (size_t i = 1; i < firstConn; ++i) {
            if (fds[i].revents & POLLIN)
                accept(fds[i].fd);
        }
        // accept may have appended connections by now, but fds still has its old size and nothing
        // has been erased, so i - firstConn names the right connection. New ones are polled on the
        // next pass.
        for (size_t i = firstConn; i < fds.size(); ++i) {
            Conn& c = *m_conns[i - firstConn];
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                readFrom(c);
            if (!c.closing && (fds[i].revents & POLLOUT))
                flush(c);
        }
        // Read after the requests were handled, so a group whose due time add_group or advise has
        // just set to the present is already due in this pass.
        const auto later = Clock::now();
        // Runs over all connections, not just the ready ones, because flags and due times change
        // without socket traffic. The flush comes last and tries to send answers and callbacks at
        // once instead of waiting for POLLOUT.
        for (auto& c : m_conns) {
            if (!c->closing)
                serveStates(*c);
            if (!c->closing)
                tick(*c, later);
            if (!c->closing && !c->out.isEmpty())
                flush(*c);
        }
        // Erasing shifts the later connections down, so the index advances only when the entry is
        // kept.
        for (size_t i = 0; i < m_conns.size();) {
            if (m_conns[i]->closing) {
                close(*m_conns[i]);
                m_conns.erase(m_conns.begin() + long(i));
            } else {
                ++i;
            }
        }
    }
    // Releases the clients while the service still exists; their destructors take its lock, and
    // loServiceDestroy frees it only after this thread has been joined.
    for (auto& c : m_conns)
        close(*c);
    m_conns.clear();
}

// Plays the bytes through a Conn that has no socket and is not in m_conns. States and ticks run
// after each request, so the callbacks' code is exercised too. It ends when the bytes do, or
// earlier if the connection is marked closing.
void Engine::feed(const std::uint8_t* data, size_t size)
{
    Conn c;
    size_t at = 0;
    while (at < size && !c.closing) {
        // The byte at the current position picks a chunk of 1 to 97 bytes, so frames arrive split
        // in different places yet the same input gives the same splits. A byte of 200 gives 1 +
        // 200 % 97 = 7.
        const size_t chunk = std::min<size_t>(size - at, 1 + data[at] % 97);
        std::vector<QJsonObject> frames;
        if (!c.reader.feed(reinterpret_cast<const char*>(data + at), chunk,
                           [&](QJsonObject&& f) { frames.push_back(std::move(f)); }))
            c.closing = true;
        for (const QJsonObject& f : frames) {
            if (c.closing)
                break;
            handle(c, f);
            serveStates(c);
            tick(c, Clock::now());
            c.out.clear();
        }
        at += chunk;
    }
    // Needed although there is no socket: it takes the items out of the tags' active counts and
    // gives back locks and objects.
    close(c);
}

// The earliest due time among groups that could send; those without a sink, without items or
// inactive are passed over. With no such group the result is max(), and run waits its full second.
Clock::time_point Engine::nextDue() const
{
    auto due = Clock::time_point::max();
    for (const auto& c : m_conns)
        for (const auto& [h, g] : c->groups)
            if (g.active && g.cookie && !g.items.empty())
                due = std::min(due, g.due);
    return due;
}

void Engine::accept(int listener)
{
    for (;;) {
        // The listeners are non-blocking, so the loop takes all waiting connections and ends when
        // accept4 fails with none left.
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Over the limit the connection is accepted and closed at once. Left in the queue, it
        // would keep the listener readable and poll would return without pause.
        if (m_conns.size() >= lightopc::kMaxClients) {
            ++g_refused;
            qWarning("OPC DA server: connection refused, %u clients already", lightopc::kMaxClients);
            ::close(fd);
            continue;
        }
        // Sends small frames at once instead of letting TCP hold them back to join them with later
        // ones.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        m_conns.push_back(std::move(c));
    }
}

void Engine::readFrom(Conn& c)
{
    char buffer[65536];
    // At most 64 reads of 64 KiB, so 4 MiB, per pass: a client that sends without pause cannot
    // keep the thread from the others. What remains is reported by the next poll.
    for (int rounds = 0; rounds < 64 && !c.closing; ++rounds) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        // Zero bytes means the peer has closed. EAGAIN and EINTR just end this round; other errors
        // end the connection.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            c.closing = true;
            return;
        }
        if (n < 0)
            return;
        std::vector<QJsonObject> frames;
        // Frames are gathered first and handled after the reader returns. If the chunk also holds
        // a broken frame, closing is set and the good frames before it are not handled either.
        if (!c.reader.feed(buffer, size_t(n), [&](QJsonObject&& f) { frames.push_back(std::move(f)); })) {
            ++g_broken;
            qWarning("OPC DA server: a client sent a broken frame; its connection is closed");
            c.closing = true;
        }
        for (const QJsonObject& f : frames) {
            if (c.closing)
                break;
            handle(c, f);
        }
    }
}

// Queues a frame without touching the socket. The size is checked before the append, so the queue
// can pass twice kMaxQueuedBytes by the length of the last frame.
void Engine::send(Conn& c, const QJsonObject& frame)
{
    // A client that keeps asking and never reads its answers is let go before it costs more.
    if (size_t(c.out.size()) > 2 * size_t(lightopc::kMaxQueuedBytes)) {
        if (!c.closing)
            qWarning("OPC DA server: a client does not read its answers; its connection is closed");
        c.closing = true;
        c.out.clear();
        return;
    }
    c.out.append(opcda::encodeFrame(frame));
}

// Writes as much of the queue as the socket takes now and keeps the rest for the next POLLOUT. A
// failed send marks the connection for closing.
void Engine::flush(Conn& c)
{
    if (c.fd < 0) { // a connection without a socket (the decoding's fuzz entry): nothing is sent
        c.out.clear();
        return;
    }
    while (!c.out.isEmpty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would end the process.
        const ssize_t n = ::send(c.fd, c.out.constData(), size_t(c.out.size()), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.remove(0, int(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        c.closing = true;
        return;
    }
}

void Engine::answer(Conn& c, const QJsonValue& id, HRESULT hr, QJsonObject rest)
{
    rest[QStringLiteral("id")] = id;
    // An HRESULT failure is negative as an int, so it goes out as its unsigned value: 0x80004005
    // becomes 2147500037, which a double holds exactly.
    rest[QStringLiteral("hr")] = double(quint32(hr));
    send(c, rest);
}

// Undoes what the connection holds in the service, then closes the socket. The tags to deactivate
// are collected before the groups are cleared, since the items are needed for it.
void Engine::close(Conn& c)
{
    std::vector<loTagId> down;
    for (auto& [h, g] : c.groups)
        if (g.active)
            for (auto& [ih, item] : g.items)
                if (item.active)
                    down.push_back(item.tag);
    c.groups.clear();
    c.items = 0;
    // Must come before the client is released: activate passes the client's argument to the
    // driver.
    activate(c, {}, down);
    // Each remaining lock needs its own LockServer(FALSE), and the factory must still be held, so
    // it is released after this loop.
    if (c.factory)
        for (; c.locks > 0; --c.locks)
            c.factory->LockServer(FALSE);
    c.client.Release();
    c.factory.Release();
    if (c.fd >= 0)
        ::close(c.fd);
    c.fd = -1;
}

// Carries what loSetState asked for on another thread over to the wire. The shutdown notice is
// handled before the disconnect, so when both are pending the notice is queued and flushed before
// the connection goes.
void Engine::serveStates(Conn& c)
{
    if (!c.client)
        return;
    // exchange takes the request and clears it in one step, so one request gives one notice and a
    // later request is not lost.
    if (c.client->shutdownAsked.exchange(false)) {
        QJsonObject cb;
        cb[QStringLiteral("cb")] = QStringLiteral("shutdown");
        std::lock_guard guard(c.client->reasonLock);
        cb[QStringLiteral("reason")] = c.client->reason;
        send(c, cb);
    }
    // The flush tries once to deliver what is queued; bytes the socket does not take now are
    // dropped with the connection.
    if (c.client->disconnect.load()) {
        flush(c);
        c.closing = true;
    }
}

// The rate a group really gets, in milliseconds. With no driver default and a minimum of 100, a
// request for 0 gives 1000, 10 gives 100 and 250 stays 250; the upper end is one day.
DWORD Engine::revisedRate(DWORD requested) const
{
    const DWORD fallback = m_s->driver.ldRefreshRate ? m_s->driver.ldRefreshRate : 1000;
    const DWORD floor = std::max<DWORD>(m_s->driver.ldRefreshRate_min, 1);
    const DWORD rate = requested ? requested : fallback;
    return std::clamp<DWORD>(rate, floor, 24u * 3600u * 1000u);
}

// Copies the entries under one hold of the lock, so the values belong to the same moment and JSON
// is built without blocking the driver. An id of 0 or out of range leaves a default Snapshot,
// which keeps the results aligned with the ids.
std::vector<Snapshot> Engine::snapshots(const std::vector<loTagId>& ids)
{
    std::vector<Snapshot> out(ids.size());
    std::lock_guard guard(m_s->lock);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == 0 || ids[i] > m_s->tags.size())
            continue;
        const TagEntry& t = m_s->tags[ids[i] - 1];
        out[i].value = t.value;
        out[i].quality = t.quality;
        out[i].time = t.time;
        out[i].error = t.error;
    }
    return out;
}

QJsonObject Engine::itemState(const Item& item, const Snapshot& snap) const
{
    QJsonObject o;
    o[QStringLiteral("client")] = double(item.client);
    o[QStringLiteral("hr")] = double(quint32(snap.error));
    o[QStringLiteral("q")] = int(snap.quality);
    o[QStringLiteral("t")] = ftText(snap.time);
    // A value the codec cannot express is sent as VT_EMPTY, so the item keeps its place, quality
    // and time in the frame.
    if (!opcda::variantToJson(snap.value, &o))
        o[QStringLiteral("vt")] = int(VT_EMPTY);
    return o;
}

// Sends each due group the items whose tag changed since their last callback. A tag updated five
// times between two ticks is sent once, with its newest value.
void Engine::tick(Conn& c, Clock::time_point now)
{
    if (!c.client || c.client->stopped.load())
        return;
    for (auto& [h, g] : c.groups) {
        if (!g.active || !g.cookie || g.items.empty() || g.due > now)
            continue;
        // Counted from now, not from the old due time, so a late tick is not followed by a burst:
        // due at 1000, served at 1030 with rate 100, the next is at 1130. Set before the queue
        // check, it also makes a deferred group wait a full period.
        g.due = now + std::chrono::milliseconds(g.rate);
        if (size_t(c.out.size()) > lightopc::kMaxQueuedBytes) {
            ++g_deferred; // the changed items stay unsent and go with a later tick, newest values
            continue;
        }
        // The changed items and their newest values, taken in one pass under the lock; the frame is
        // written outside it.
        std::vector<std::pair<const Item*, Snapshot>> changed;
        {
            std::lock_guard guard(m_s->lock);
            for (auto& [ih, item] : g.items) {
                if (!item.active || item.tag == 0 || item.tag > m_s->tags.size())
                    continue;
                const TagEntry& t = m_s->tags[item.tag - 1];
                // Compares serials, not values, so an update that repeats the same value is sent
                // as well.
                if (t.serial == item.sent)
                    continue;
                // Marked as sent under the same lock that guards the copy, so an update arriving
                // later raises the serial and is picked up by the next tick.
                item.sent = t.serial;
                Snapshot snap;
                snap.value = t.value;
                snap.quality = t.quality;
                snap.time = t.time;
                snap.error = t.error;
                changed.emplace_back(&item, std::move(snap));
            }
        }
        // Frames stay well below the wire's bound: a large group's values go in several.
        constexpr size_t kPerFrame = 10000;
        // 25000 changed items go out as frames of 10000, 10000 and 5000. With nothing changed the
        // loop does not run and no frame is sent.
        for (size_t at = 0; at < changed.size(); at += kPerFrame) {
            const std::vector<std::pair<const Item*, Snapshot>> part(
                changed.begin() + long(at), changed.begin() + long(std::min(changed.size(), at + kPerFrame)));
            sendData(c, h, part);
        }
    }
}

// A data callback written straight as text: the form of opcda.h, the numbers of VT_R4 and VT_I4
// values without the detour through a JSON document (the frame of a large group is written every
// tick); any other value through the codec.
void Engine::sendData(Conn& c, OPCHANDLE group, const std::vector<std::pair<const Item*, Snapshot>>& items)
{
    if (size_t(c.out.size()) > 2 * size_t(lightopc::kMaxQueuedBytes))
        return send(c, QJsonObject{}); // lets the connection go, as send does
    QByteArray body;
    // A guess at the final size, to avoid regrowing the buffer; longer values such as strings
    // simply make it grow.
    body.reserve(int(items.size()) * 72 + 64);
    body += "{\"cb\":\"data\",\"group\":";
    body += QByteArray::number(group);
    body += ",\"tid\":0,\"items\":[";
    bool first = true;
    for (const auto& [item, snap] : items) {
        if (!first)
            body += ',';
        first = false;
        body += "{\"client\":";
        body += QByteArray::number(item->client);
        body += ",\"hr\":";
        body += QByteArray::number(quint32(snap.error));
        body += ",\"q\":";
        body += QByteArray::number(snap.quality);
        body += ",\"t\":\"";
        body += QByteArray::number(ticks(snap.time));
        body += '"';
        // Nine significant digits are enough to read back the same float. NaN and infinity have no
        // JSON number form, so they take the codec's path below.
        if (snap.value.vt == VT_R4 && std::isfinite(snap.value.fltVal)) {
            body += ",\"vt\":4,\"v\":";
            body += QByteArray::number(double(snap.value.fltVal), 'g', 9);
        } else if (snap.value.vt == VT_I4) {
            body += ",\"vt\":3,\"v\":";
            body += QByteArray::number(qint32(snap.value.lVal));
        } else {
            QJsonObject o;
            if (!opcda::variantToJson(snap.value, &o))
                o[QStringLiteral("vt")] = int(VT_EMPTY);
            const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Compact);
            // The codec's object is spliced into the one being written: its outer braces are cut
            // off and its fields follow a comma. An empty object is just the two braces and adds
            // nothing.
            if (text.size() > 2) {
                body += ',';
                body += text.mid(1, text.size() - 2);
            }
        }
        body += '}';
    }
    body += "]}";
    // The frame starts with the body's length in four bytes, lowest first: a body of 300 bytes
    // gives 2C 01 00 00. It must match what encodeFrame writes, as both kinds of frame share one
    // stream.
    QByteArray length(4, 0);
    const quint32 n = quint32(body.size());
    for (int i = 0; i < 4; ++i)
        length[i] = char(n >> (8 * i) & 0xFF);
    c.out += length;
    c.out += body;
}

// Keeps each tag's count of active items and tells the driver only about tags that gain their
// first or lose their last one. Two active items on one tag give one subscribe, and one
// unsubscribe after both are gone. Callers must pair each up with a later down.
void Engine::activate(Conn& c, const std::vector<loTagId>& up, const std::vector<loTagId>& down)
{
    std::vector<loTagPair> plus, minus;
    {
        std::lock_guard guard(m_s->lock);
        for (loTagId id : up) {
            if (id == 0 || id > m_s->tags.size())
                continue;
            TagEntry& t = m_s->tags[id - 1];
            if (t.active++ == 0)
                plus.push_back({id, t.realTag, 0});
        }
        for (loTagId id : down) {
            if (id == 0 || id > m_s->tags.size())
                continue;
            TagEntry& t = m_s->tags[id - 1];
            if (t.active > 0 && --t.active == 0)
                minus.push_back({id, t.realTag, 0});
        }
    }
    // The counts above are kept even for a driver without this callback. The callback itself runs
    // after the lock is dropped, because the driver may answer it with loCacheUpdate, which takes
    // the same lock.
    if (!m_s->driver.ldSubscribe)
        return;
    const loCaller caller{m_s->driver.ldDriverArg, m_s, c.client ? c.client->releaseArg() : nullptr};
    if (!plus.empty())
        m_s->driver.ldSubscribe(&caller, int(plus.size()), plus.data());
    // The sign of the count tells the driver the direction: positive for tags that became active,
    // negative for tags no longer needed.
    if (!minus.empty())
        m_s->driver.ldSubscribe(&caller, -int(minus.size()), minus.data());
}

// Finds the handler for a request. The class queries need no server object, the other operations
// need a hello first, and a stopped client still gets its status but nothing else from the
// operations below it.
void Engine::handle(Conn& c, const QJsonObject& r)
{
    const QJsonValue id = r.value(QLatin1String("id"));
    const QString op = r.value(QLatin1String("op")).toString();
    DWORD idNumber = 0;
    // The id must be a valid DWORD because the client matches answers by it. A request without one
    // is answered under id 0, otherwise the id is echoed as it came.
    if (!opcda::readDword(r, "id", &idNumber) || op.isEmpty()) {
        ++g_bad;
        answer(c, id.isUndefined() ? QJsonValue(0) : id, E_INVALIDARG);
        return;
    }
    if (op == QLatin1String("hello"))
        return hello(c, id, r);
    if (op == QLatin1String("classes"))
        return classes(c, id, r);
    if (op == QLatin1String("details"))
        return details(c, id, r);
    if (op == QLatin1String("clsid"))
        return clsid(c, id, r);
    // From here on the handlers use c.client and c.factory unchecked; hello sets the two together.
    if (!c.client)
        return answer(c, id, E_UNEXPECTED); // no server object on this connection yet
    if (op == QLatin1String("status"))
        return status(c, id);
    if (c.client->stopped.load())
        return answer(c, id, OPC_E_NOTFOUND_STOPPED);
    if (op == QLatin1String("lock")) {
        const bool lock = r.value(QLatin1String("lock")).toBool(true);
        // A bound on what one connection can hold, and with it on the unlock loop in close.
        if (lock && c.locks >= 1000)
            return answer(c, id, E_OUTOFMEMORY);
        // An unlock without a matching lock of this connection is refused, so one client cannot
        // undo the locks of another.
        if (!lock && c.locks == 0)
            return answer(c, id, E_UNEXPECTED);
        const HRESULT hr = c.factory->LockServer(lock ? TRUE : FALSE);
        // Counted only after success, so close gives back exactly the locks that were taken.
        if (SUCCEEDED(hr))
            c.locks += lock ? 1 : -1;
        return answer(c, id, hr);
    }
    if (op == QLatin1String("browse"))
        return browse(c, id);
    if (op == QLatin1String("props"))
        return props(c, id, r, false);
    if (op == QLatin1String("prop_values"))
        return props(c, id, r, true);
    groupOp(c, op, id, r);
}

// Activates the class through its registered factory, as a COM client would in process, and ties
// the new object to the connection. The fields of c are set at the very end, so a failed attempt
// leaves the connection free to try another hello.
void Engine::hello(Conn& c, const QJsonValue& id, const QJsonObject& r)
{
    const auto clsid = com::parseGuid(r.value(QLatin1String("clsid")).toString().toStdString());
    if (!clsid) {
        ++g_bad;
        return answer(c, id, E_INVALIDARG);
    }
    // One server object per connection: a second hello would leave the groups and locks of the
    // first behind.
    if (c.hello)
        return answer(c, id, E_UNEXPECTED);
    IID iid = IID_IUnknown;
    if (r.contains(QLatin1String("iid"))) {
        const auto asked = com::parseGuid(r.value(QLatin1String("iid")).toString().toStdString());
        if (!asked) {
            ++g_bad;
            return answer(c, id, E_INVALIDARG);
        }
        iid = *asked;
    }
    CComPtr<IClassFactory> factory;
    HRESULT hr = com::registeredClassObject(*clsid, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                            com::uuidof<IClassFactory>(), reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return answer(c, id, hr);
    OuterMarker outer;
    IUnknown* made = nullptr;
    // The peer cannot pass an outer object over the wire, just the wish for one. The marker makes
    // the pointer non-null, so the factory itself decides how to answer an aggregation request.
    hr = factory->CreateInstance(r.value(QLatin1String("outer")).toBool() ? &outer : nullptr, iid,
                                 reinterpret_cast<void**>(&made));
    if (FAILED(hr) || !made)
        return answer(c, id, FAILED(hr) ? hr : E_NOINTERFACE);
    CComPtr<IUnknown> object;
    // Attach takes over the reference that CreateInstance returned, so it is dropped on each
    // return below.
    object.Attach(made);
    IloClientObject* own = nullptr;
    if (FAILED(object->QueryInterface(com::uuidof<IloClientObject>(), reinterpret_cast<void**>(&own))) || !own)
        return answer(c, id, E_NOINTERFACE); // a factory that made something else than a toolkit client
    // The reference from QueryInterface passes to c.client; the one in object is dropped on
    // return, which leaves the connection holding the client.
    c.client.Attach(static_cast<ClientObject*>(own));
    c.factory = factory;
    c.hello = true;
    QJsonObject rest;
    rest[QStringLiteral("ifaces")] = QJsonArray{QStringLiteral("browse"), QStringLiteral("props"),
                                                QStringLiteral("async2"), QStringLiteral("cpc"),
                                                QStringLiteral("callback"), QStringLiteral("shutdown")};
    answer(c, id, S_OK, rest);
}

// ---- the registry's classes (the server list of this host) ----

std::string readDefault(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char data[512] = {};
    // One byte less than the zero-filled buffer, so the text stays terminated even if the stored
    // value is not. A value over 511 bytes fails the query and reads as empty.
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    std::string text;
    if (RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        text.assign(data, strnlen(data, size));
    RegCloseKey(key);
    return text;
}

bool keyExists(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Lists the registered classes that carry a category key for catid, which is what loServerRegister
// writes. A host without matches, or without a CLSID key, gets S_OK with an empty list.
void Engine::classes(Conn& c, const QJsonValue& id, const QJsonObject& r)
{
    const auto catid = com::parseGuid(r.value(QLatin1String("catid")).toString().toStdString());
    if (!catid) {
        ++g_bad;
        return answer(c, id, E_INVALIDARG);
    }
    QJsonArray list;
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &root) == ERROR_SUCCESS) {
        for (DWORD i = 0; i < 100000; ++i) {
            char name[256];
            // RegEnumKeyExA changes size to the length of the name it found, so it has to be reset
            // for each key.
            DWORD size = sizeof name;
            if (RegEnumKeyExA(root, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            const std::string key = std::string("CLSID\\") + std::string(name, size);
            if (keyExists(key + "\\Implemented Categories\\" + com::guidToString(*catid)))
                list.append(QString::fromLatin1(name, int(size)));
        }
        RegCloseKey(root);
    }
    QJsonObject rest;
    rest[QStringLiteral("clsids")] = list;
    answer(c, id, S_OK, rest);
}

void Engine::details(Conn& c, const QJsonValue& id, const QJsonObject& r)
{
    const auto clsid = com::parseGuid(r.value(QLatin1String("clsid")).toString().toStdString());
    if (!clsid) {
        ++g_bad;
        return answer(c, id, E_INVALIDARG);
    }
    // A class counts as registered when its ProgID value can be read. A missing description is not
    // an error and gives an empty name.
    const std::string key = "CLSID\\" + com::guidToString(*clsid);
    const std::string progId = readDefault(key + "\\ProgID");
    if (progId.empty())
        return answer(c, id, REGDB_E_CLASSNOTREG);
    QJsonObject rest;
    rest[QStringLiteral("progid")] = QString::fromLatin1(progId.c_str());
    rest[QStringLiteral("name")] = QString::fromLatin1(readDefault(key).c_str());
    answer(c, id, S_OK, rest);
}

void Engine::clsid(Conn& c, const QJsonValue& id, const QJsonObject& r)
{
    const QString progId = r.value(QLatin1String("progid")).toString();
    // The ProgID becomes part of a registry path, so a backslash is refused: it would let a
    // request read some other subkey.
    if (progId.isEmpty() || progId.size() > 255 || progId.contains(QLatin1Char('\\'))) {
        ++g_bad;
        return answer(c, id, E_INVALIDARG);
    }
    const std::string text = readDefault(progId.toLatin1().toStdString() + "\\CLSID");
    const auto parsed = com::parseGuid(text);
    if (!parsed)
        return answer(c, id, REGDB_E_CLASSNOTREG);
    QJsonObject rest;
    rest[QStringLiteral("clsid")] = QString::fromStdString(com::guidToString(*parsed));
    answer(c, id, S_OK, rest);
}

void Engine::status(Conn& c, const QJsonValue& id)
{
    FILETIME last{};
    {
        std::lock_guard guard(m_s->lock);
        // Copied under the lock because loCacheUpdate writes it from other threads. start needs
        // none: it is set before the I/O thread begins and not changed afterwards.
        last = m_s->lastUpdate;
    }
    QJsonObject rest;
    rest[QStringLiteral("start")] = ftText(m_s->start);
    rest[QStringLiteral("now")] = ftText(nowFiletime());
    rest[QStringLiteral("last")] = ftText(last);
    rest[QStringLiteral("state")] = c.client->state.load();
    rest[QStringLiteral("groups")] = double(c.groups.size());
    rest[QStringLiteral("bw")] = 0;
    rest[QStringLiteral("major")] = int(c.client->major);
    rest[QStringLiteral("minor")] = int(c.client->minor);
    rest[QStringLiteral("build")] = int(c.client->build);
    rest[QStringLiteral("vendor")] = c.client->vendorText;
    answer(c, id, S_OK, rest);
}

void Engine::browse(Conn& c, const QJsonValue& id)
{
    QJsonArray ids;
    {
        std::lock_guard guard(m_s->lock);
        // The names go out in the order the tags were added. An empty address space is answered
        // with S_FALSE and no list.
        for (const TagEntry& t : m_s->tags)
            ids.append(t.name);
    }
    if (ids.isEmpty())
        return answer(c, id, S_FALSE);
    QJsonObject rest;
    rest[QStringLiteral("ids")] = ids;
    answer(c, id, S_OK, rest);
}

void Engine::props(Conn& c, const QJsonValue& id, const QJsonObject& r, bool values)
{
    const QString name = r.value(QLatin1String("item")).toString();
    loTagId tag = 0;
    // Holds just the fields the answer needs, copied under the lock, so the JSON is built without
    // blocking the driver.
    TagEntry copy;
    {
        std::lock_guard guard(m_s->lock);
        tag = m_s->byName.value(name, 0);
        if (tag) {
            const TagEntry& t = m_s->tags[tag - 1];
            copy.vt = t.vt;
            copy.rights = t.rights;
            copy.value = t.value;
            copy.quality = t.quality;
            copy.time = t.time;
        }
    }
    if (!tag)
        return answer(c, id, OPC_E_UNKNOWNITEMID);
    struct Prop {
        int id;
        const char* desc;
        VARTYPE vt;
    };
    static const Prop kProps[] = {{1, "Item Canonical DataType", VT_I2}, {2, "Item Value", VT_EMPTY},
                                  {3, "Item Quality", VT_I2},           {4, "Item Timestamp", VT_DATE},
                                  {5, "Item Access Rights", VT_I4}};
    QJsonObject rest;
    if (!values) {
        QJsonArray list;
        for (const Prop& p : kProps) {
            QJsonObject o;
            o[QStringLiteral("id")] = p.id;
            o[QStringLiteral("desc")] = QLatin1String(p.desc);
            // The type of property 2, the item's value, is the tag's own type; the others have a
            // fixed one.
            o[QStringLiteral("vt")] = int(p.id == 2 ? copy.vt : p.vt);
            list.append(o);
        }
        rest[QStringLiteral("props")] = list;
        return answer(c, id, S_OK, rest);
    }
    QJsonArray asked;
    if (!handleArray(r, "props", &asked) || asked.size() > 1000) {
        ++g_bad;
        return answer(c, id, E_INVALIDARG);
    }
    QJsonArray list;
    HRESULT overall = S_OK;
    for (int i = 0; i < asked.size(); ++i) {
        DWORD pid = 0;
        QJsonObject o;
        // A wrong property id spoils its own entry, not the request: it gets an error code in its
        // place and the whole answer becomes S_FALSE, so the results stay aligned with what was
        // asked.
        if (!handleAt(asked, i, &pid) || pid < 1 || pid > 5) {
            o[QStringLiteral("hr")] = double(quint32(OPC_E_INVALID_PID));
            overall = S_FALSE;
            list.append(o);
            continue;
        }
        o[QStringLiteral("hr")] = 0;
        switch (pid) {
        case 1: o[QStringLiteral("vt")] = int(VT_I2), o[QStringLiteral("v")] = int(copy.vt); break;
        case 2: opcda::variantToJson(copy.value, &o); break;
        case 3: o[QStringLiteral("vt")] = int(VT_I2), o[QStringLiteral("v")] = int(copy.quality); break;
        // The constant is the 109205 days between the two epochs in 100 ns steps. A file time of
        // 94354416000000000 lies 1296000000000 steps later, which gives 1.5, noon on 31 December
        // 1899. The signed cast lets times before that epoch come out negative.
        case 4: {
            // OLE date: days since 1899-12-30; file time: 100 ns since 1601-01-01.
            const double days = double(qint64(ticks(copy.time)) - 94353120000000000LL) / 864000000000.0;
            o[QStringLiteral("vt")] = int(VT_DATE), o[QStringLiteral("v")] = days;
            break;
        }
        default: o[QStringLiteral("vt")] = int(VT_I4), o[QStringLiteral("v")] = double(copy.rights); break;
        }
        list.append(o);
    }
    rest[QStringLiteral("values")] = list;
    answer(c, id, overall, rest);
}

void Engine::readItems(Conn& c, Group& g, const QJsonArray& handles, bool device, QJsonArray* items,
                       QJsonArray* errors, bool async)
{
    // Both vectors run parallel to the handles; an unknown handle leaves a null item and tag 0,
    // which the later steps skip or report.
    std::vector<Item*> found(size_t(handles.size()), nullptr);
    std::vector<loTagId> ids(found.size(), 0);
    for (int i = 0; i < handles.size(); ++i) {
        DWORD h = 0;
        if (handleAt(handles, i, &h)) {
            const auto it = g.items.find(h);
            if (it != g.items.end()) {
                found[size_t(i)] = &it->second;
                ids[size_t(i)] = it->second.tag;
            }
        }
    }
    if (device && m_s->driver.ldReadTags) {
        // The driver may refresh the cache first; it answers 0 when the cache holds the values.
        std::vector<loTagPair> pairs;
        {
            // Taken just to collect the driver's handles. It must be free again during ldReadTags,
            // since a driver that refreshes the cache does so through loCacheUpdate.
            std::lock_guard guard(m_s->lock);
            for (loTagId t : ids)
                if (t && t <= m_s->tags.size())
                    pairs.push_back({t, m_s->tags[t - 1].realTag, 0});
        }
        if (!pairs.empty()) {
            std::vector<VARIANT> values(pairs.size());
            for (VARIANT& v : values)
                VariantInit(&v);
            std::vector<WORD> qualities(pairs.size(), 0);
            std::vector<FILETIME> stamps(pairs.size());
            std::vector<HRESULT> errs(pairs.size(), S_OK);
            const loCaller caller{m_s->driver.ldDriverArg, m_s, c.client->releaseArg()};
            m_s->driver.ldReadTags(&caller, unsigned(pairs.size()), pairs.data(), values.data(), qualities.data(),
                                   stamps.data(), errs.data());
            for (VARIANT& v : values)
                VariantClear(&v);
        }
    }
    // Taken after the driver's call, so values it has put in the cache are in the answer.
    // Item::sent is not touched, so a read does not hold back the next data callback.
    const auto snaps = snapshots(ids);
    for (size_t i = 0; i < found.size(); ++i) {
        // With one good and one unknown handle, a synchronous read returns two items, the second
        // just an error code. An asynchronous one returns two errors and a single item, because
        // its callback carries just the items that were read.
        if (!found[i]) {
            QJsonObject o;
            o[QStringLiteral("hr")] = double(quint32(OPC_E_INVALIDHANDLE));
            if (errors)
                errors->append(o[QStringLiteral("hr")]);
            if (!async)
                items->append(o);
            continue;
        }
        if (errors)
            errors->append(0);
        items->append(itemState(*found[i], snaps[i]));
    }
}

void Engine::writeItems(Conn& c, Group& g, const QJsonArray& handles, const QJsonArray& values, QJsonArray* errors,
                        std::vector<std::pair<OPCHANDLE, HRESULT>>* done)
{
    // Writes item by item, one driver call for each, and reports one code per handle in the same
    // order, so one failure does not stop the rest.
    for (int i = 0; i < handles.size(); ++i) {
        DWORD h = 0;
        const auto it = handleAt(handles, i, &h) ? g.items.find(h) : g.items.end();
        if (it == g.items.end()) {
            errors->append(double(quint32(OPC_E_INVALIDHANDLE)));
            continue;
        }
        const loTagId tag = it->second.tag;
        DWORD rights = 0;
        loRealTag realTag = nullptr;
        {
            std::lock_guard guard(m_s->lock);
            if (tag && tag <= m_s->tags.size()) {
                rights = m_s->tags[tag - 1].rights;
                realTag = m_s->tags[tag - 1].realTag;
            }
        }
        HRESULT hr = S_OK;
        // rights is still 0 if the tag was not found, so that case is refused here too and the tag
        // index used below is valid.
        if (!(rights & OPC_WRITEABLE)) {
            hr = OPC_E_BADRIGHTS;
        } else {
            _variant_t value;
            hr = values.at(i).isObject() ? opcda::variantFromJson(values.at(i).toObject(), &value) : E_INVALIDARG;
            if (SUCCEEDED(hr)) {
                loTagPair pair{tag, realTag, 0};
                HRESULT err = S_OK;
                const loCaller caller{m_s->driver.ldDriverArg, m_s, c.client->releaseArg()};
                // Without a write callback the value counts as a plain cache write, the same as a
                // driver that returns 0.
                const int how = m_s->driver.ldWriteTags
                                    ? m_s->driver.ldWriteTags(&caller, 1, &pair, &value, &err)
                                    : 0;
                // The server stores the value itself. The lock was free during the driver's call,
                // so the entry is looked up anew instead of through an older reference. The raised
                // serial makes the value go out to the groups that watch the tag.
                if (how == 0) {
                    std::lock_guard guard(m_s->lock);
                    TagEntry& t = m_s->tags[tag - 1];
                    t.value = value;
                    t.quality = OPC_QUALITY_GOOD;
                    t.time = nowFiletime();
                    ++t.serial;
                } else {
                    // A non-zero return means the driver took the write on itself: its own code is
                    // the result, and the cache is left to its updates.
                    hr = err;
                }
            }
        }
        errors->append(double(quint32(hr)));
        if (done)
            done->push_back({it->second.client, hr});
    }
}

void Engine::groupOp(Conn& c, const QString& op, const QJsonValue& id, const QJsonObject& r)
{
    // Answers a malformed request and counts it. Well-formed requests that cannot be met, such as
    // an unknown group, are answered without being counted.
    auto bad = [&] {
        ++g_bad;
        answer(c, id, E_INVALIDARG);
    };
    if (op == QLatin1String("add_group")) {
        if (c.groups.size() >= lightopc::kMaxGroups)
            return answer(c, id, E_OUTOFMEMORY);
        // Parsed before the group is created, so a bad request leaves nothing behind.
        DWORD rate = 0;
        if (!opcda::readDword(r, "rate", &rate))
            return bad();
        const OPCHANDLE h = c.nextGroup++;
        Group& g = c.groups[h];
        g.name = r.value(QLatin1String("name")).toString().left(256);
        g.active = r.value(QLatin1String("active")).toBool(true);
        g.rate = revisedRate(rate);
        g.due = Clock::now();
        QJsonObject rest;
        rest[QStringLiteral("group")] = double(h);
        rest[QStringLiteral("rate")] = double(g.rate);
        return answer(c, id, S_OK, rest);
    }
    DWORD gh = 0;
    if (!opcda::readDword(r, "group", &gh))
        return bad();
    const auto found = c.groups.find(gh);
    if (found == c.groups.end())
        return answer(c, id, E_INVALIDARG);
    Group& g = found->second;
    QJsonObject rest;
    if (op == QLatin1String("remove_group")) {
        // Both the tags and the item count have to be taken before the erase, after which g refers
        // to a destroyed group. An inactive group has no active counts to give back.
        std::vector<loTagId> down;
        if (g.active)
            for (auto& [ih, item] : g.items)
                if (item.active)
                    down.push_back(item.tag);
        c.items -= g.items.size();
        c.groups.erase(found);
        activate(c, {}, down);
        return answer(c, id, S_OK);
    }
    if (op == QLatin1String("set_state")) {
        DWORD rate = 0;
        if (r.contains(QLatin1String("rate"))) {
            if (!opcda::readDword(r, "rate", &rate))
                return bad();
            // The new period applies from the next time tick sets the due time; the one already
            // set stays.
            g.rate = revisedRate(rate);
        }
        if (r.contains(QLatin1String("active"))) {
            const bool active = r.value(QLatin1String("active")).toBool();
            // The tags' counts move only on a real change; repeating the current state would count
            // the items twice.
            if (active != g.active) {
                std::vector<loTagId> ids;
                for (auto& [ih, item] : g.items)
                    if (item.active) {
                        ids.push_back(item.tag);
                        item.sent = 0; // a group made active sends every value again
                    }
                g.active = active;
                g.due = Clock::now();
                active ? activate(c, ids, {}) : activate(c, {}, ids);
            }
        }
        rest[QStringLiteral("rate")] = double(g.rate);
        return answer(c, id, S_OK, rest);
    }
    if (op == QLatin1String("add_items")) {
        QJsonArray list;
        if (!handleArray(r, "items", &list))
            return bad();
        // Refuses the whole request before anything is added, so a client never ends up with part
        // of an oversized list.
        if (c.items + size_t(list.size()) > lightopc::kMaxItems)
            return answer(c, id, E_OUTOFMEMORY);
        QJsonArray results;
        std::vector<loTagId> up;
        HRESULT overall = S_OK;
        for (const QJsonValue& v : list) {
            const QJsonObject def = v.toObject();
            DWORD client = 0;
            QJsonObject res;
            // A bad definition or an unknown name fails by itself: its result carries the code,
            // the answer becomes S_FALSE, and the other items are still added. Results keep the
            // order of the request.
            if (!v.isObject() || !def.value(QLatin1String("id")).isString() || !opcda::readDword(def, "client", &client)) {
                res[QStringLiteral("hr")] = double(quint32(E_INVALIDARG));
                overall = S_FALSE;
                results.append(res);
                continue;
            }
            loTagId tag = 0;
            VARTYPE vt = VT_EMPTY;
            DWORD rights = 0;
            {
                std::lock_guard guard(m_s->lock);
                tag = m_s->byName.value(def.value(QLatin1String("id")).toString(), 0);
                if (tag) {
                    vt = m_s->tags[tag - 1].vt;
                    rights = m_s->tags[tag - 1].rights;
                }
            }
            if (!tag) {
                res[QStringLiteral("hr")] = double(quint32(OPC_E_UNKNOWNITEMID));
                overall = S_FALSE;
                results.append(res);
                continue;
            }
            // Handles count up within the group and removed ones are not handed out again at once,
            // so a stale handle does not quietly hit a newer item.
            const OPCHANDLE h = g.nextItem++;
            Item& item = g.items[h];
            item.tag = tag;
            item.client = client;
            item.active = def.value(QLatin1String("active")).toBool(true);
            ++c.items;
            // An active item in an inactive group does not count yet; set_state adds it when the
            // group becomes active.
            if (item.active && g.active)
                up.push_back(tag);
            res[QStringLiteral("hr")] = 0;
            res[QStringLiteral("server")] = double(h);
            res[QStringLiteral("vt")] = int(vt);
            res[QStringLiteral("rights")] = double(rights);
            results.append(res);
        }
        // One call after the loop, so the driver gets the new tags as a single batch.
        activate(c, up, {});
        rest[QStringLiteral("items")] = results;
        return answer(c, id, overall, rest);
    }
    if (op == QLatin1String("remove_items")) {
        QJsonArray handles;
        if (!handleArray(r, "handles", &handles))
            return bad();
        QJsonArray errors;
        std::vector<loTagId> down;
        for (int i = 0; i < handles.size(); ++i) {
            DWORD h = 0;
            // A handle listed twice is removed once; its second mention finds nothing and gets the
            // invalid-handle code. The answer itself stays S_OK, so the client has to look at the
            // errors.
            const auto it = handleAt(handles, i, &h) ? g.items.find(h) : g.items.end();
            if (it == g.items.end()) {
                errors.append(double(quint32(OPC_E_INVALIDHANDLE)));
                continue;
            }
            if (it->second.active && g.active)
                down.push_back(it->second.tag);
            g.items.erase(it);
            --c.items;
            errors.append(0);
        }
        activate(c, {}, down);
        rest[QStringLiteral("errors")] = errors;
        return answer(c, id, S_OK, rest);
    }
    if (op == QLatin1String("read")) {
        QJsonArray handles;
        DWORD source = OPC_DS_CACHE;
        if (!handleArray(r, "handles", &handles) || handles.isEmpty() || !opcda::readDword(r, "source", &source))
            return bad();
        QJsonArray items;
        // Sources other than OPC_DS_DEVICE are served from the cache. No separate error list is
        // passed, so failures stay in place among the items.
        readItems(c, g, handles, source == OPC_DS_DEVICE, &items, nullptr, false);
        rest[QStringLiteral("items")] = items;
        return answer(c, id, S_OK, rest);
    }
    if (op == QLatin1String("write") || op == QLatin1String("async_write")) {
        QJsonArray handles, values;
        DWORD tid = 0;
        const bool async = op == QLatin1String("async_write");
        if (!handleArray(r, "handles", &handles) || !handleArray(r, "values", &values) ||
            handles.size() != values.size() || handles.isEmpty() || (async && !opcda::readDword(r, "tid", &tid)))
            return bad();
        // Checked before the write, so a request whose outcome could not be reported changes
        // nothing.
        if (async && !g.cookie)
            return answer(c, id, CONNECT_E_NOCONNECTION);
        QJsonArray errors;
        std::vector<std::pair<OPCHANDLE, HRESULT>> done;
        writeItems(c, g, handles, values, &errors, &done);
        rest[QStringLiteral("errors")] = errors;
        if (!async)
            return answer(c, id, S_OK, rest);
        rest[QStringLiteral("cancel")] = id;
        // The answer is queued before the callback, so the client knows the transaction was
        // accepted when its result arrives.
        answer(c, id, S_OK, rest);
        QJsonArray items;
        for (const auto& [client, hr] : done)
            if (SUCCEEDED(hr))
                items.append(QJsonObject{{QStringLiteral("client"), double(client)}, {QStringLiteral("hr"), 0}});
        // Holds just the items that were written, since the failed ones are already in the errors.
        // If none succeeded, no callback follows.
        if (!items.isEmpty())
            send(c, QJsonObject{{QStringLiteral("cb"), QStringLiteral("write")}, {QStringLiteral("group"), double(gh)},
                                {QStringLiteral("tid"), double(tid)}, {QStringLiteral("items"), items}});
        return;
    }
    if (op == QLatin1String("async_read")) {
        QJsonArray handles;
        DWORD tid = 0;
        if (!handleArray(r, "handles", &handles) || handles.isEmpty() || !opcda::readDword(r, "tid", &tid))
            return bad();
        if (!g.cookie)
            return answer(c, id, CONNECT_E_NOCONNECTION);
        QJsonArray items, errors;
        // An asynchronous read goes to the device, yet runs to its end right here. Its results are
        // ready before the answer is sent and follow it as a callback.
        readItems(c, g, handles, true, &items, &errors, true);
        rest[QStringLiteral("errors")] = errors;
        rest[QStringLiteral("cancel")] = id;
        answer(c, id, S_OK, rest);
        if (!items.isEmpty())
            send(c, QJsonObject{{QStringLiteral("cb"), QStringLiteral("read")}, {QStringLiteral("group"), double(gh)},
                                {QStringLiteral("tid"), double(tid)}, {QStringLiteral("items"), items}});
        return;
    }
    if (op == QLatin1String("refresh")) {
        DWORD tid = 0;
        if (!opcda::readDword(r, "tid", &tid))
            return bad();
        if (!g.cookie)
            return answer(c, id, CONNECT_E_NOCONNECTION);
        std::vector<Item*> active;
        std::vector<loTagId> ids;
        for (auto& [ih, item] : g.items)
            if (item.active) {
                active.push_back(&item);
                ids.push_back(item.tag);
            }
        // A refresh needs an active group with at least one active item; otherwise there would be
        // nothing to send.
        if (!g.active || active.empty())
            return answer(c, id, E_FAIL);
        rest[QStringLiteral("cancel")] = id;
        answer(c, id, S_OK, rest);
        // Sends the values whether they changed or not and leaves Item::sent alone, so changes
        // still pending go out with the next tick as well. The client's tid marks the frame as the
        // refresh, where periodic ones carry 0.
        const auto snaps = snapshots(ids);
        QJsonArray items;
        for (size_t i = 0; i < active.size(); ++i)
            items.append(itemState(*active[i], snaps[i]));
        send(c, QJsonObject{{QStringLiteral("cb"), QStringLiteral("data")}, {QStringLiteral("group"), double(gh)},
                            {QStringLiteral("tid"), double(tid)}, {QStringLiteral("items"), items}});
        return;
    }
    if (op == QLatin1String("advise")) {
        // A group has at most one sink. The client has to unadvise before it can set another.
        if (g.cookie)
            return answer(c, id, CONNECT_E_ADVISELIMIT);
        g.cookie = c.nextCookie++;
        g.due = Clock::now();
        for (auto& [ih, item] : g.items)
            item.sent = 0; // a new sink gets every value
        rest[QStringLiteral("cookie")] = double(g.cookie);
        return answer(c, id, S_OK, rest);
    }
    if (op == QLatin1String("unadvise")) {
        DWORD cookie = 0;
        if (!opcda::readDword(r, "cookie", &cookie))
            return bad();
        // The cookie must be the current one, so a late unadvise for an earlier sink cannot cut
        // off a newer one.
        if (!g.cookie || cookie != g.cookie)
            return answer(c, id, CONNECT_E_NOCONNECTION);
        g.cookie = 0;
        return answer(c, id, S_OK);
    }
    // Reached by an unknown operation that names an existing group; without one it was already
    // answered with E_INVALIDARG above.
    answer(c, id, E_NOTIMPL_);
}

// Opens a listener on one IPv4 address. Returns the descriptor, or a negative errno so that the
// caller can tell the two apart, and stores the real port in bound.
int listenOn(const QString& address, unsigned short port, unsigned short* bound)
{
    in_addr a{};
    if (inet_pton(AF_INET, address.toLatin1().constData(), &a) != 1)
        return -EINVAL;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -errno;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr = a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 64) != 0) {
        // Saved before close, which may overwrite errno.
        const int e = errno;
        ::close(fd);
        return -e;
    }
    // Asks for the port really in use: for a requested port of 0 the kernel has picked one.
    socklen_t len = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    *bound = ntohs(at.sin_port);
    return fd;
}

// Closes the sockets and the pipe. The I/O thread must not be running, or it could go on polling
// descriptor numbers already reused elsewhere. Closed entries are reset, so a second call does
// nothing.
void closeService(loService* s)
{
    for (int l : s->listeners)
        ::close(l);
    s->listeners.clear();
    for (int& fd : s->wake)
        if (fd >= 0)
            ::close(fd), fd = -1;
}

} // namespace

// Opens the listeners and starts the I/O thread, returning 0 or an errno value. It is all or
// nothing: if one address fails, the sockets opened so far are closed and the service pointer
// stays null.
int loServiceCreate(loService** service, const loDriver* driver, unsigned tagCapacity)
{
    if (!service || !driver || tagCapacity == 0)
        return EINVAL;
    *service = nullptr;
    auto s = std::make_unique<loService>();
    s->driver = *driver;
    s->capacity = tagCapacity;
    s->start = nowFiletime();
    s->lastUpdate = s->start;
    if (::pipe2(s->wake, O_NONBLOCK | O_CLOEXEC) != 0)
        return ENOMEM;
    QStringList addresses = QString::fromLocal8Bit(qgetenv("ULVO_OPCDA_LISTEN")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& a : addresses)
        a = a.trimmed();
    // With no address configured the server can be reached from this host alone.
    if (addresses.isEmpty())
        addresses << QStringLiteral("127.0.0.1");
    // With port 0 the first address gets a port from the kernel, say 40123, and the remaining ones
    // are asked to bind to 40123 too.
    unsigned short port = opcda::port();
    for (const QString& a : addresses) {
        unsigned short bound = 0;
        const int fd = listenOn(a, port, &bound);
        if (fd < 0) {
            qCritical("OPC DA server: cannot listen on %s:%u (%s)", qPrintable(a), unsigned(port), strerror(-fd));
            closeService(s.get());
            return -fd;
        }
        s->listeners.push_back(fd);
        port = bound; // an ephemeral port (0) is then shared by every address
    }
    s->port = port;
    if (opcda::port() == 0)
        qWarning("OPC DA server: no OPC DA port is set (ULVO_OPCDA_PORT); listening on port %u, where clients "
                 "do not look", unsigned(port));
    // The thread starts after the listeners, pipe and port are in place, so it can read them
    // without the lock; they are changed again only after it has been joined.
    loService* raw = s.release();
    raw->io = std::thread([raw] { Engine(raw).run(); });
    *service = raw;
    return 0;
}

int loServiceDestroy(loService* service)
{
    if (!service)
        return EINVAL;
    // The flag is set before the wake-up: in the other order the thread could drain the pipe, see
    // quit still false and sleep until its next timeout.
    service->quit = true;
    service->wakeUp();
    // The join must come before closeService and delete, because the thread closes its connections
    // on the way out and needs the service for that.
    if (service->io.joinable())
        service->io.join();
    closeService(service);
    delete service;
    return 0;
}

int loClientCreate(loService* service, loClient** client, int, const loVendorInfo* vendor, loClientReleaseFn release,
                   void* arg)
{
    if (!service || !client)
        return EINVAL;
    *client = nullptr;
    // The constructor already enters the object in the service's client list, so loSetState can
    // reach it from here on, even before a connection uses it.
    auto* made = new (std::nothrow) ClientObject(service, vendor, release, arg);
    if (!made)
        return ENOMEM;
    *client = static_cast<IloClientObject*>(made);
    return 0;
}

// Sets flags for one client, or for all of them when client is null, and wakes the I/O thread. The
// thread acts on them in serveStates, tick and handle, so nothing has been sent yet when this
// returns.
int loSetState(loService* service, loClient* client, int operation, int state, const char* reason)
{
    if (!service)
        return EINVAL;
    // Holding the lock keeps the listed objects alive during the walk, since a destructor must
    // take it to leave the list.
    std::lock_guard guard(service->lock);
    for (ClientObject* c : service->clients) {
        if (client && static_cast<IUnknown*>(static_cast<IloClientObject*>(c)) != client)
            continue;
        switch (operation) {
        case loOP_OPERATE: c->state = state; c->stopped = false; break;
        case loOP_STOP: c->stopped = true; c->state = OPC_STATUS_SUSPENDED; break;
        case loOP_SHUTDOWN: {
            // The text is written before the flag is raised, and serveStates reads it under the
            // same lock, so a notice carries the reason that belongs to it.
            std::lock_guard text(c->reasonLock);
            c->reason = QString::fromUtf8(reason ? reason : "");
            c->shutdownAsked = true;
            break;
        }
        case loOP_DISCONNECT: c->disconnect = true; break;
        default: return EINVAL;
        }
    }
    service->wakeUp();
    return 0;
}

// Adds one tag, also while the service runs. The given value sets both the tag's type and its
// first content, but the quality stays bad until a cache update or write. Errors are errno values,
// and id is 0 after a duplicate name or a full table.
int loAddRealTagW(loService* service, loTagId* id, loRealTag realTag, LPCWSTR name, int, unsigned rights,
                  const VARIANT* value, int, const VARIANT*)
{
    if (!service || !id || !name || !value || !isSupportedVarType(value->vt))
        return EINVAL;
    *id = 0;
    const QString text = QString::fromUtf16(name);
    if (text.isEmpty() || text.size() > 4096)
        return EINVAL;
    std::lock_guard guard(service->lock);
    if (service->byName.contains(text))
        return EEXIST;
    if (service->tags.size() >= service->capacity)
        return ENOSPC;
    TagEntry t;
    t.name = text;
    t.realTag = realTag;
    t.vt = value->vt;
    // Keeps just the two bits that browse clients and writeItems know; other bits the caller
    // passes are dropped.
    t.rights = rights & (OPC_READABLE | OPC_WRITEABLE);
    t.value = *value;
    t.time = nowFiletime();
    // The id is the new size of the vector, so ids start at 1 and 0 can mean that no tag was
    // found. The first tag has id 1 and index 0.
    service->tags.push_back(std::move(t));
    *id = loTagId(service->tags.size());
    service->byName.insert(text, *id);
    return 0;
}

// Stores a batch of driver values under one hold of the lock, so tick sees the whole batch or none
// of it. It does not wake the I/O thread: groups pick up changes at their own rate.
int loCacheUpdate(loService* service, unsigned count, const loTagValue* values, const FILETIME* stamp)
{
    if (!service || (count && !values))
        return EINVAL;
    std::lock_guard guard(service->lock);
    for (unsigned i = 0; i < count; ++i) {
        const loTagValue& v = values[i];
        // An unknown id or a value that cannot be copied is skipped without failing the rest of
        // the batch, and its serial is not raised.
        if (v.tvTi == 0 || v.tvTi > service->tags.size())
            continue;
        TagEntry& t = service->tags[v.tvTi - 1];
        if (VariantCopy(&t.value, &v.tvValue) != S_OK)
            continue;
        t.quality = v.tvState.tsQuality;
        t.time = v.tvState.tsTime;
        t.error = v.tvState.tsError;
        // Raised last and under the lock, this is what makes tick send the entry. A tag listed
        // twice in the batch ends with its later value.
        ++t.serial;
    }
    // The stamp is the update time that status reports; the tags keep the times that came with
    // their values.
    service->lastUpdate = stamp ? *stamp : nowFiletime();
    return 0;
}

namespace {

bool setDefault(const std::string& path, const std::string& value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The stored size includes the terminating zero, as a REG_SZ value should.
    const LSTATUS status = RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                          DWORD(value.size() + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

} // namespace

// Writes the keys that the wire's class queries read back: ProgID and description for details, the
// categories for classes, and the ProgID's CLSID for clsid. The chain stops at the first failed
// write.
int loServerRegister(const GUID* clsid, const char* progId, const char* description, const char* path, int)
{
    if (!clsid || !progId || !*progId || !path || std::strchr(progId, '\\'))
        return 87; // ERROR_INVALID_PARAMETER
    const std::string id = com::guidToString(*clsid);
    const std::string key = "CLSID\\" + id;
    const std::string name = description ? description : "";
    bool ok = setDefault(key, name);
    ok = ok && setDefault(key + "\\LocalServer32", path);
    ok = ok && setDefault(key + "\\ProgID", progId);
    ok = ok && setDefault(key + "\\Implemented Categories\\" + com::guidToString(CATID_OPCDAServer10), "");
    ok = ok && setDefault(key + "\\Implemented Categories\\" + com::guidToString(CATID_OPCDAServer20), "");
    ok = ok && setDefault(std::string(progId), name);
    ok = ok && setDefault(std::string(progId) + "\\CLSID", id);
    if (!ok) {
        SetLastError(1013); // ERROR_CANTWRITE
        return 1013;
    }
    return 0;
}

int loServerUnregister(const GUID* clsid, const char* progId)
{
    // An empty ProgID must be refused: RegDeleteTreeA would get an empty subkey name and act on
    // the classes root itself.
    if (!clsid || !progId || !*progId || std::strchr(progId, '\\'))
        return 87;
    const std::string id = com::guidToString(*clsid);
    LSTATUS a = RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + id).c_str());
    // A ProgID key is removed only when it names this class.
    LSTATUS b = ERROR_SUCCESS;
    // A missing or unreadable CLSID value parses to no GUID and compares unequal, so the ProgID
    // key is then left alone.
    if (com::parseGuid(readDefault(std::string(progId) + "\\CLSID")) == *clsid)
        b = RegDeleteTreeA(HKEY_CLASSES_ROOT, progId);
    // Both deletions have been tried by now. If both failed, the class key's status is the one
    // reported.
    for (LSTATUS s : {a, b})
        if (s != ERROR_SUCCESS && s != 2) {
            SetLastError(DWORD(s));
            return int(s);
        }
    return 0;
}

namespace lightopc {
// The counters are read one after another, so under load the four numbers may belong to slightly
// different moments.
Statistics statistics()
{
    Statistics s;
    s.connectionsRefused = g_refused;
    s.connectionsBroken = g_broken;
    s.badRequests = g_bad;
    s.callbacksDeferred = g_deferred;
    return s;
}
unsigned short boundPort(const loService* service) { return service ? service->port : 0; }

void feedRequests(loService* service, const std::uint8_t* data, size_t size)
{
    // Runs on the caller's thread with an engine of its own, so the service's connections are
    // untouched. Tags and driver are the service's real ones: a write in the data changes the
    // cache.
    if (service)
        Engine(service).feed(data, size);
}
} // namespace lightopc
