// StorageServer.so: the stand-in for the outside storage server device. It keeps what history
// controllers send (trains per parameter, vault descriptions), reads their segment files on
// request, and misbehaves on request (refuses connections, drops its clients from a thread of its
// own). History assemblers get what is kept: each query is answered from the server's own thread
// with at most "part size" events from the asked start on, with the next time and the end set so
// that the assembler asks for the following part.
//
// Test control (exported C functions, looked up with dlsym): storageserver_events,
// storageserver_description, storageserver_refuse, storageserver_disconnect_all,
// storageserver_read_segments, storageserver_reset, storageserver_part_size,
// storageserver_refuse_queries, storageserver_hold, storageserver_drop_queries.
#include "platform/storageserver/srvstorage.h"

#include "runtime/components/components.h"
#include "runtime/events/train.h"
#include "runtime/events/valueevent.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace srvstorage;

struct Store {
    std::mutex lock;
    std::map<std::uint32_t, std::vector<CValueEvent>> events;
    std::map<std::uint32_t, std::vector<std::uint8_t>> descriptions;
    std::set<ISrvStorageClient*> clients;
    std::set<IHistoryAssemblerAsSrvStorageClient*> historyClients;
    std::atomic<bool> refuse{false};
    // History queries
    std::atomic<unsigned> partSize{100};
    std::atomic<bool> refuseQueries{false};
    bool hold = false;          // queries wait until it is cleared
    unsigned dropQueries = 0;   // the next queries are never answered
    std::deque<std::pair<IHistoryAssemblerAsSrvStorageClient*, HistoryQuery*>> pending;
    std::condition_variable wake;
    std::thread worker;
    bool stopping = false;
    IHistoryAssemblerAsSrvStorageClient* calling = nullptr; // the client being told now
    std::condition_variable called;
};

Store& store()
{
    static Store* s = new Store;
    return *s;
}

void keepStream(std::uint32_t gid, const std::uint8_t* stream, std::size_t size)
{
    if (size < 4)
        return;
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, stream, 4);
    const std::size_t n = std::min<std::size_t>(prefix & 0xFFFF, (size - 4) / 14);
    std::lock_guard guard(store().lock);
    auto& kept = store().events[gid];
    for (std::size_t i = 0; i < n; ++i) {
        CValueEvent e;
        std::memcpy(static_cast<void*>(&e), stream + 4 + 14 * i, 14);
        kept.push_back(e);
    }
}

class Feed final : public ISrvStorageFeed {
public:
    int Disconnect(ISrvStorageClient* client) override
    {
        std::lock_guard guard(store().lock);
        store().clients.erase(client);
        return 1;
    }
    int DescVault(const void* description) override
    {
        if (!description)
            return 0;
        std::uint32_t gid = 0;
        std::memcpy(&gid, description, 4);
        std::lock_guard guard(store().lock);
        auto& d = store().descriptions[gid];
        d.assign(static_cast<const std::uint8_t*>(description), static_cast<const std::uint8_t*>(description) + 64);
        return 1;
    }
    int InsertTrain(DWORD gid, CShortTrainVectorEvent* train) override
    {
        if (!train)
            return 0;
        const unsigned n = train->SizeBinaryStream();
        std::vector<std::uint8_t> stream(n);
        Binary::stream out(stream.data(), stream.size());
        out << *train;
        train->Release();
        keepStream(gid, stream.data(), stream.size());
        return 1;
    }
};

Feed g_feed;

// Answers one query from what is kept (the store's lock held).
void answer(HistoryQuery* q)
{
    const auto& kept = store().events[q->gid];
    std::vector<CValueEvent> sorted(kept.begin(), kept.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CValueEvent& a, const CValueEvent& b) { return LONGLONG(a.m_Time) < LONGLONG(b.m_Time); });
    auto first = std::lower_bound(sorted.begin(), sorted.end(), q->requestFrom,
                                  [](const CValueEvent& e, std::int64_t t) { return LONGLONG(e.m_Time) < t; });
    // A first part starts with the last event before the asked start, which gives the value there.
    if (!q->continuation && first != sorted.begin() && (first == sorted.end() || LONGLONG(first->m_Time) > q->requestFrom))
        --first;
    const std::size_t left = static_cast<std::size_t>(sorted.end() - first);
    const std::size_t n = std::min<std::size_t>(left, std::max(1u, store().partSize.load()));
    q->next = 0;
    q->end = sorted.empty() ? 0 : LONGLONG(sorted.back().m_Time) + 1;
    q->continuationOut = q->continuationIn + 1;
    if (n) {
        if (CVectorEvent* v = CVectorEvent::Create(static_cast<unsigned>(n), "StorageServer")) {
            for (std::size_t i = 0; i < n; ++i)
                *v->New() = first[static_cast<std::ptrdiff_t>(i)];
            q->answer.insert(v);
        }
        if (n < left)
            q->next = LONGLONG(first[static_cast<std::ptrdiff_t>(n)].m_Time);
    }
}

// Forgets the queries of a client (the store's lock held).
void dropPending(IHistoryAssemblerAsSrvStorageClient* client)
{
    auto& p = store().pending;
    p.erase(std::remove_if(p.begin(), p.end(), [client](const auto& e) { return e.first == client; }), p.end());
}

void work()
{
    std::unique_lock guard(store().lock);
    for (;;) {
        store().wake.wait(guard, [] { return store().stopping || (!store().pending.empty() && !store().hold); });
        if (store().stopping)
            return;
        auto [client, query] = store().pending.front();
        store().pending.pop_front();
        if (!store().historyClients.count(client))
            continue;
        answer(query);
        store().calling = client;
        guard.unlock();
        client->OnQueryReady(query);
        guard.lock();
        store().calling = nullptr;
        store().called.notify_all();
    }
}

class History final : public ISrvStorageHistory {
public:
    // Once it returns, no record of the client is held or given back any more.
    int Disconnect(IHistoryAssemblerAsSrvStorageClient* client) override
    {
        std::unique_lock guard(store().lock);
        store().historyClients.erase(client);
        dropPending(client);
        store().called.wait(guard, [client] { return store().calling != client; });
        return 1;
    }
    int QueryHistory(DWORD gid, HistoryQuery* query) override
    {
        if (!query || store().refuseQueries)
            return 0;
        std::lock_guard guard(store().lock);
        if (store().dropQueries) {
            --store().dropQueries;
            return 1; // taken and never answered
        }
        IHistoryAssemblerAsSrvStorageClient* client = nullptr;
        for (IHistoryAssemblerAsSrvStorageClient* c : store().historyClients)
            client = c;
        if (!client)
            return 0;
        query->gid = gid;
        store().pending.push_back({client, query});
        if (!store().worker.joinable())
            store().worker = std::thread(work);
        store().wake.notify_all();
        return 1;
    }
};

History g_history;

class Server final : public ISrvStorage {
public:
    int AddRef() override { return ++m_Refs; }
    int Release() override
    {
        const int n = --m_Refs;
        if (n == 0)
            delete this;
        return n;
    }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        if (!out)
            return 0;
        *out = nullptr;
        if (iid.number != kSrvStorageId)
            return 0;
        AddRef();
        *out = this;
        return 1;
    }
    int ConnectHistory(IHistoryAssemblerAsSrvStorageClient* client, ISrvStorageHistory** out) override
    {
        if (!client || !out || store().refuse)
            return 0;
        {
            std::lock_guard guard(store().lock);
            store().historyClients.insert(client);
        }
        *out = &g_history;
        client->OnConnected();
        return 1;
    }
    int Connect(ISrvStorageClient* client, ISrvStorageFeed** out) override
    {
        if (!client || !out || store().refuse)
            return 0;
        {
            std::lock_guard guard(store().lock);
            store().clients.insert(client);
        }
        *out = &g_feed;
        client->OnConnected();
        return 1;
    }

private:
    std::atomic<int> m_Refs{1};
};

} // namespace

ULVO_CREATE_OBJECT_EXPORT
{
    if (!out)
        return 0;
    *out = nullptr;
    if (iid.number != srvstorage::kSrvStorageId)
        return 0;
    *out = new Server;
    return 1;
}

extern "C" __attribute__((visibility("default"))) std::size_t storageserver_events(std::uint32_t gid, CValueEvent* out,
                                                                                     std::size_t max)
{
    std::lock_guard guard(store().lock);
    const auto& kept = store().events[gid];
    const std::size_t n = std::min(max, kept.size());
    if (out)
        std::memcpy(static_cast<void*>(out), kept.data(), n * sizeof(CValueEvent));
    return kept.size();
}

// The 64-byte description kept for the parameter; false when none.
extern "C" __attribute__((visibility("default"))) bool storageserver_description(std::uint32_t gid, void* out)
{
    std::lock_guard guard(store().lock);
    auto it = store().descriptions.find(gid);
    if (it == store().descriptions.end())
        return false;
    std::memcpy(out, it->second.data(), 64);
    return true;
}

extern "C" __attribute__((visibility("default"))) void storageserver_refuse(bool on) { store().refuse = on; }

// Drops every connected client from a thread of the server's own, as a stopping server does; the
// call returns when every client has been told.
extern "C" __attribute__((visibility("default"))) void storageserver_disconnect_all()
{
    std::set<ISrvStorageClient*> clients;
    {
        std::unique_lock guard(store().lock);
        clients.swap(store().clients);
        for (IHistoryAssemblerAsSrvStorageClient* c : store().historyClients) {
            clients.insert(c);
            dropPending(c);
        }
        store().historyClients.clear();
        store().called.wait(guard, [] { return store().calling == nullptr; });
    }
    std::thread([clients] {
        for (ISrvStorageClient* c : clients)
            c->OnDisconnected();
    }).join();
}

// Reads the records of every segment file of the folder (UTF-8) into what is kept, and moves
// their read offsets to their ends. The number of records read.
extern "C" __attribute__((visibility("default"))) int storageserver_read_segments(const char* folder)
{
    int records = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (e.path().extension() != ".Memory")
            continue;
        std::fstream f(e.path(), std::ios::in | std::ios::out | std::ios::binary);
        std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        if (data.size() < 24)
            continue;
        std::uint32_t h[6];
        std::memcpy(h, data.data(), sizeof h);
        std::uint32_t pos = h[0];
        const std::uint32_t stop = h[4] ? h[2] : h[1];
        while (pos + 8 <= stop && stop <= data.size()) {
            std::uint32_t length = 0, type = 0;
            std::memcpy(&length, data.data() + pos, 4);
            std::memcpy(&type, data.data() + pos + 4, 4);
            if (length < 8 || pos + length > stop)
                break;
            std::uint32_t gid = 0;
            std::memcpy(&gid, data.data() + pos + 8, 4);
            if (type == 2 && length >= 16)
                keepStream(gid, data.data() + pos + 12, length - 12);
            else if (type == 1 && length == 72) {
                std::lock_guard guard(store().lock);
                store().descriptions[gid].assign(data.data() + pos + 8, data.data() + pos + 72);
            }
            pos += length;
            ++records;
        }
    }
    return records;
}

// Stops the server's thread and forgets everything (queries still pending are dropped: their
// records belong to their assembler).
extern "C" __attribute__((visibility("default"))) void storageserver_reset()
{
    {
        std::lock_guard guard(store().lock);
        store().stopping = true;
    }
    store().wake.notify_all();
    if (store().worker.joinable())
        store().worker.join();
    std::lock_guard guard(store().lock);
    store().stopping = false;
    store().events.clear();
    store().descriptions.clear();
    store().clients.clear();
    store().historyClients.clear();
    store().pending.clear();
    store().refuse = false;
    store().refuseQueries = false;
    store().hold = false;
    store().dropQueries = 0;
    store().partSize = 100;
}

// At most `n` events per answer (so that continuations happen).
extern "C" __attribute__((visibility("default"))) void storageserver_part_size(unsigned n) { store().partSize = n; }
extern "C" __attribute__((visibility("default"))) void storageserver_refuse_queries(bool on) { store().refuseQueries = on; }
// While on, queries wait; clearing it answers them.
extern "C" __attribute__((visibility("default"))) void storageserver_hold(bool on)
{
    {
        std::lock_guard guard(store().lock);
        store().hold = on;
    }
    store().wake.notify_all();
}
// The next `n` queries are taken and never answered.
extern "C" __attribute__((visibility("default"))) void storageserver_drop_queries(unsigned n)
{
    std::lock_guard guard(store().lock);
    store().dropQueries = n;
}
// Queries waiting for their answer.
extern "C" __attribute__((visibility("default"))) std::size_t storageserver_pending()
{
    std::lock_guard guard(store().lock);
    return store().pending.size();
}
