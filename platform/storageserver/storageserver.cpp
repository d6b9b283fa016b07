// StorageServer.so: the stand-in for the outside storage server device. It keeps what history
// controllers send (trains per parameter, vault descriptions), reads their segment files on
// request, and misbehaves on request (refuses connections, drops its clients from a thread of its
// own). History assemblers are not served by this stand-in: their connection is refused.
//
// Test control (exported C functions, looked up with dlsym): storageserver_events,
// storageserver_descriptions, storageserver_refuse, storageserver_disconnect_all,
// storageserver_read_segments, storageserver_reset.
#include "platform/storageserver/srvstorage.h"

#include "runtime/components/components.h"
#include "runtime/events/train.h"
#include "runtime/events/valueevent.h"

#include <atomic>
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
    std::atomic<bool> refuse{false};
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
    int ConnectHistory(IHistoryAssemblerAsSrvStorageClient*, ISrvStorageHistory** out) override
    {
        if (out)
            *out = nullptr;
        return 0;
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
        std::lock_guard guard(store().lock);
        clients.swap(store().clients);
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

extern "C" __attribute__((visibility("default"))) void storageserver_reset()
{
    std::lock_guard guard(store().lock);
    store().events.clear();
    store().descriptions.clear();
    store().clients.clear();
    store().refuse = false;
}
