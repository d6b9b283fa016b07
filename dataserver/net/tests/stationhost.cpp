// A data server of one station in a process of its own, made of what exists of the data server: the
// record store of a project folder, the runtime object tree with the parameter runtime, and the
// station network (a listener, and one outgoing link to a far station). It stands where the main
// window of the data server will stand: it opens the store, builds the runtime objects, makes the
// connection records and starts their objects, and serves a few commands on its standard input so
// that a test can drive two of them.
//
// Usage: dataserver_net_station FOLDER STATION PORT FAR_STATION FAR_PORT CONFIG_STATION
// Each station keeps its registry, runtime and data folders below FOLDER/machine, as if it ran on
// a computer of its own. Standard output carries one line per answer or event:
//   ready                          started
//   added S.N | renamed | retyped | fired | written | watching | bye
//   param S.N NAME ... end         the parameter list
//   station N ... end              the station list
//   link UP REGISTERED READY/ENTRIES NODES      the outgoing link; clients N: the incoming links
//   value S.N VALUE STATE          an event reached a watched parameter (unless quiet)
//   stats COUNT P50 P99 MAX        events received since the last stats, latencies in microseconds
//   tally COUNT                    events received since the last stats (they stay counted)
//   paced COUNT LAG_MS             a paced run ended: values fired, how late the last one went
//   traffic PLAIN SENT             bytes the links sent, before and after compression
//   error TEXT
//   netproxy S.N yes|no ... end    whether the node of a far parameter has its link's proxy
// Commands: add N NAME | addtext N NAME (a string parameter) | rename S.N NAME |
//           retype S.N analog|text | params | stations |
//           watch S.N LEVEL | netproxy S.N | fire S.N VALUE | write S.N VALUE | burst S.N COUNT |
//           pace FIRST COUNT RATE SECONDS (RATE values a second, in turn on this station's
//           parameters FIRST to FIRST + COUNT - 1, each at its time on a steady schedule) |
//           quiet 0|1 | compress 0|1 | stats | tally | traffic | links | quit
// Consumers are in queued mode (their events come in batches), as the value sources use them.
#include "dataserver/net/classtable.h"
#include "dataserver/net/listensocket.h"
#include "dataserver/net/netmessages.h"
#include "dataserver/net/netthread.h"
#include "dataserver/net/nettrace.h"
#include "dataserver/net/serverreg.h"
#include "dataserver/net/proxyrecords.h"
#include "dataserver/store/storelock.h"
#include "dataserver/store/eventqueue.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordstore.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/supervision/runtimerecords.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/envnames.h"
#include "platform/win/time.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex gOut;
void say(const std::string& line)
{
    std::lock_guard hold(gOut);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

LONGLONG now()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return static_cast<LONGLONG>(win::fileTimeTicks(ft));
}

bool parseGid(const std::string& text, DWORD* gid)
{
    unsigned s = 0, n = 0;
    if (std::sscanf(text.c_str(), "%u.%u", &s, &n) != 2)
        return false;
    *gid = CGID_Par(static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(n)).AsValue();
    return true;
}

std::string gidText(DWORD gid) { return std::to_string(gid & 0xFFFF) + "." + std::to_string(gid >> 16); }

// The window of the consumers: counts every event that reaches it (with its latency from the
// event's time) and prints it unless quiet.
class Watcher final : public CNetWindow {
public:
    static constexpr UINT kBase = 2000;
    std::atomic<bool> quiet{false};

    // The count and latency percentiles since the last call (microseconds).
    std::string Stats()
    {
        std::vector<double> l;
        {
            std::lock_guard hold(m_mutex);
            l.swap(m_latencies);
        }
        std::sort(l.begin(), l.end());
        auto at = [&](double q) { return l.empty() ? 0.0 : l[std::min(l.size() - 1, static_cast<std::size_t>(q * l.size()))]; };
        char line[128];
        std::snprintf(line, sizeof line, "stats %zu %.1f %.1f %.1f", l.size(), at(0.5), at(0.99), l.empty() ? 0.0 : l.back());
        return line;
    }
    std::size_t Tally()
    {
        std::lock_guard hold(m_mutex);
        return m_latencies.size();
    }

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kBase + ParamValue || message == kBase + ParamState) {
            Take(static_cast<DWORD>(wParam), reinterpret_cast<CValueEvent*>(lParam));
            return 0;
        }
        if (message == kBase + 13) {
            auto* queue = reinterpret_cast<deque_univerevent*>(lParam);
            if (!queue || !queue->Detach())
                return 0;
            for (const deque_univerevent::Item& item : *queue)
                if (item.kind == ParamValue || item.kind == ParamState)
                    Take(static_cast<DWORD>(item.word), reinterpret_cast<CValueEvent*>(item.payload));
            deque_univerevent::Release(queue);
            return 0;
        }
        if (message == NetMsgStop) {
            Destroy();
            return 0;
        }
        return Default(message, wParam, lParam);
    }

private:
    void Take(DWORD gid, CValueEvent* event)
    {
        const double latency = static_cast<double>(now() - event->m_Time.m_Ticks) / 10.0;
        {
            std::lock_guard hold(m_mutex);
            m_latencies.push_back(latency);
        }
        if (!quiet) {
            char line[128];
            std::snprintf(line, sizeof line, "value %s %g %u", gidText(gid).c_str(), static_cast<double>(event->GetFloat()),
                          static_cast<unsigned>(event->m_State & 0x1F));
            say(line);
        }
        FreeEventBlock(event);
    }

    std::mutex m_mutex;
    std::vector<double> m_latencies;
};

// The connection object the store made for a connection record.
template <class T>
T* connectionOf(CDescribe* rec)
{
    DescribeRecordBlock* block = GetRecordBlock(rec);
    return block && block->runtime[0] ? static_cast<T*>(static_cast<CStoreConnectionObject*>(block->runtime[0])) : nullptr;
}

CDescribe* findParameter(CInterListItem* params, DWORD gid)
{
    CDescribe* found = nullptr;
    ForEachListRecord(params, [&](CDescribe* r) {
        if (static_cast<CDescribeOfParameter*>(r)->gid.AsValue() == gid)
            found = r;
    });
    return found;
}

// A connection record of `kind` to `station` at 127.0.0.1:`port`, appended to the registrator list,
// its connection object made and started; the record comes with a reference for the caller.
CDescribe* addConnection(CInterListItem* registrators, std::int32_t kind, unsigned station, unsigned port)
{
    auto* image = static_cast<CDescribeOfComputer*>(CDescribe::CreateDescribe(IDI_EDescribeOfComputer));
    image->type = kind;
    image->gid = station;
    image->ipPort = static_cast<std::int32_t>(port);
    std::snprintf(image->ipAddress, sizeof image->ipAddress, "127.0.0.1");
    std::snprintf(image->name, sizeof image->name, "Station%u", station);
    image->status |= CDescribe::StatusEnableWork;
    CDescribe* image0 = image;
    CDescribe* rec = registrators->AddNewObject(image);
    CDescribe::ReleaseDescribe(image0);
    if (!rec)
        return nullptr;
    rec->status |= CDescribe::StatusEnableWork;
    recordtype::CreateRuntimeObject(rec);
    recordtype::OpenRuntimeObject(rec);
    return rec;
}

void ensureStation(CInterListItem* stations, unsigned number, unsigned port)
{
    bool present = false;
    ForEachListRecord(stations, [&](CDescribe* r) { present |= static_cast<CDescribeOfStation*>(r)->gid == number; });
    if (present)
        return;
    auto* image = static_cast<CDescribeOfStation*>(CDescribe::CreateDescribe(IDI_EDescribeOfStation));
    image->gid = number;
    image->type = 1;
    image->ipPort = static_cast<std::int32_t>(port);
    image->SetIPAddress("127.0.0.1");
    std::snprintf(image->name, sizeof image->name, "Station%u", number);
    image->status |= CDescribe::StatusEnableWork;
    CDescribe* image0 = image;
    if (CDescribe* rec = stations->AddNewObject(image))
        stations->ReleaseRecord(rec, 0);
    CDescribe::ReleaseDescribe(image0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s FOLDER STATION PORT FAR_STATION FAR_PORT CONFIG_STATION\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const unsigned station = static_cast<unsigned>(std::atoi(argv[2]));
    const unsigned port = static_cast<unsigned>(std::atoi(argv[3]));
    const unsigned farStation = static_cast<unsigned>(std::atoi(argv[4]));
    const unsigned farPort = static_cast<unsigned>(std::atoi(argv[5]));
    const unsigned configStation = static_cast<unsigned>(std::atoi(argv[6]));

    // This station's own "computer".
    const std::string machine = folder + "/machine";
    std::filesystem::create_directories(machine);
    ::setenv(win::env::kRegistry, (machine + "/registry.db").c_str(), 1);
    for (const char* name : {win::env::kRuntimeDir, win::env::kAppData, win::env::kUserData, win::env::kTemp, win::env::kLogDir}) {
        const std::string path = machine + "/" + name;
        std::filesystem::create_directories(path);
        ::setenv(name, path.c_str(), 1);
    }
    const std::string project = folder + "/project";
    std::filesystem::create_directories(project);
    std::ofstream(project + "/.ulvoproj").flush();
    project::SetDevices("/SyncRelay=0");
    try {
        project::SetPath(project.c_str());
    } catch (...) {
    }
    CRegInfoStation self{};
    self.Ид = static_cast<INT>(station);
    self.m_Port = static_cast<INT>(port);
    std::snprintf(self.m_Name, sizeof self.m_Name, "Station%u", station);
    std::snprintf(self.m_Address, sizeof self.m_Address, "127.0.0.1");
    CRegInfoStation config{};
    config.Ид = static_cast<INT>(configStation);
    config.m_Port = static_cast<INT>(configStation == station ? port : farPort);
    std::snprintf(config.m_Name, sizeof config.m_Name, "Station%u", configStation);
    std::snprintf(config.m_Address, sizeof config.m_Address, "127.0.0.1");
    CGID_UserUlvo::sm_ConfigServerId = configStation;
    CGID_UserUlvo::SetUser(station, &self, &config);

    // The network's lines on the standard error, for a look at a failing test.
    if (std::getenv("ULVO_NET_TRACE"))
        nettrace::SetNetTraceHook([](const std::string& page, const std::string& text) {
            std::lock_guard hold(gOut);
            std::fprintf(stderr, "%u %s: %s\n", static_cast<unsigned>(GetTickCount() % 100000), page.c_str(), text.c_str());
        });
    // What the main window makes before it starts the links.
    ItemHeap().Create();
    ExchangeBufferHeap().Create();
    ListEntryHeap().Create();
    EnsureNotificationHeaps();
    std::string reason;
    std::unique_ptr<CRecordStore> store = CRecordStore::Open(StoreDurability::Full, &reason);
    if (!store) {
        say("error store " + reason);
        return 1;
    }
    CInterListItem* params = store->FindList(CGID_List::GetGID_ListOfParameter());
    CInterListItem* stations = store->FindList(CGID_List::GetGID_ListOfStation());
    CInterListItem* registrators = store->FindList(CGID_List::GetGID_ListOfRegistrator());
    if (!params || !stations || !registrators) {
        say("error lists");
        return 1;
    }
    ensureStation(stations, farStation, farPort);
    auto tree = std::make_unique<CTreeObject>();
    auto records = std::make_unique<CProxyRuntimeRecords>();
    SetRuntimeRecords(records.get());
    auto loader = std::make_unique<CRuntimeObjectLoader>(*records, *tree);
    records->SetObserver(loader.get());
    {
        CStoreLockGuard hold; // the runtime records' order: store lock, then the loader's
        loader->LoadAll();
    }
    CProxyListSource lists;
    SetExternListSource(&lists);
    SetParameterServiceHook(&NetQueryService);

    // The watcher's thread: consumers post their events to its window.
    Watcher watcher;
    HANDLE watcherReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread watcherThread([&] {
        watcher.CreateHidden("Watcher");
        SetEvent(watcherReady);
        CNetWindow::RunMessageLoop();
    });
    WaitForSingleObject(watcherReady, INFINITE);

    CDescribe* listener = addConnection(registrators, CDescribeOfComputer::KindListener, station, port);
    CDescribe* outgoing = addConnection(registrators, CDescribeOfComputer::KindOutgoing, farStation, farPort);
    if (!listener || !outgoing) {
        say("error connections");
        return 1;
    }
    say("ready");

    std::map<DWORD, CProxyParameter*> consumers;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "add" || command == "addtext") {
            unsigned number = 0;
            std::string name;
            in >> number >> name;
            auto* image = static_cast<CDescribeOfParameter*>(CDescribe::CreateDescribe(IDI_EDescribeOfParameter));
            image->gid = CGID_Par(static_cast<std::uint16_t>(station), static_cast<std::uint16_t>(number));
            image->type = command == "add" ? CDescribeOfParameter::TypeAnalog : CDescribeOfParameter::TypeString;
            image->gidDonor.AsRef() = 0xFFFFFFFFu;
            image->gidInput.AsRef() = 0xFFFFFFFFu;
            image->SetName(name.c_str());
            image->status |= CDescribe::StatusEnableWork;
            CDescribe* image0 = image;
            CDescribe* rec = params->AddNewObject(image);
            CDescribe::ReleaseDescribe(image0);
            if (!rec) {
                say("error add " + params->LastError());
                continue;
            }
            const DWORD gid = static_cast<CDescribeOfParameter*>(rec)->gid.AsValue();
            params->ReleaseRecord(rec, 0);
            records->Flush(); // its runtime object exists once the change reached the runtime
            say("added " + gidText(gid));
        } else if (command == "rename") {
            std::string g, name;
            in >> g >> name;
            DWORD gid = 0;
            CDescribe* rec = parseGid(g, &gid) ? findParameter(params, gid) : nullptr;
            if (!rec) {
                say("error no parameter " + g);
                continue;
            }
            params->Lock();
            static_cast<CDescribeOfParameter*>(rec)->SetName(name.c_str());
            params->CommitRecord(rec, 1);
            params->Unlock();
            say("renamed");
        } else if (command == "retype") {
            std::string g, type;
            in >> g >> type;
            DWORD gid = 0;
            CDescribe* rec = parseGid(g, &gid) ? findParameter(params, gid) : nullptr;
            if (!rec || (type != "analog" && type != "text")) {
                say("error retype " + g);
                continue;
            }
            params->Lock();
            static_cast<CDescribeOfParameter*>(rec)->type =
                type == "text" ? CDescribeOfParameter::TypeString : CDescribeOfParameter::TypeAnalog;
            const int committed = params->CommitRecord(rec, 1);
            params->Unlock();
            say(committed ? "retyped" : "error retype " + params->LastError());
        } else if (command == "params") {
            ForEachListRecord(params, [](CDescribe* r) {
                auto* p = static_cast<CDescribeOfParameter*>(r);
                say("param " + gidText(p->gid.AsValue()) + " " + std::string(p->name, strnlen(p->name, sizeof p->name)));
            });
            say("end");
        } else if (command == "stations") {
            ForEachListRecord(stations, [](CDescribe* r) { say("station " + std::to_string(static_cast<CDescribeOfStation*>(r)->gid)); });
            say("end");
        } else if (command == "watch") {
            std::string g;
            int level = 2;
            in >> g >> level;
            DWORD gid = 0;
            CTreeObjectNode* node = parseGid(g, &gid) ? tree->FindOrCreateParameterNode(gid) : nullptr;
            if (!node) {
                say("error no node " + g);
                continue;
            }
            auto* p = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
            p->SetMode((level >= 2 ? ParamModeValue : ParamModeState) | ParamModeQueued);
            p->SetReaction(watcher.Handle(), Watcher::kBase, gid);
            p->Attach(node);
            consumers[gid] = p;
            say("watching");
        } else if (command == "netproxy") {
            std::string g;
            in >> g;
            DWORD gid = 0;
            CTreeObjectNode* node = parseGid(g, &gid) ? tree->FindParameterNode(gid) : nullptr;
            TreeLockGuard hold;
            say("netproxy " + g + (node && node->NetworkProxy() ? " yes" : " no"));
            say("end");
        } else if (command == "fire" || command == "write") {
            std::string g;
            float value = 0;
            in >> g >> value;
            DWORD gid = 0;
            if (!parseGid(g, &gid)) {
                say("error gid");
                continue;
            }
            CValueEvent event(now(), 0, 1, 0);
            event.SetFloat(value);
            if (command == "fire") {
                CTreeObjectNode* node = tree->FindParameterNode(gid);
                CStoreLockGuard store; // the record's current event is written: store lock first
                TreeLockGuard hold;
                if (!node || !node->Object()) {
                    say("error no object " + g);
                    continue;
                }
                node->Object()->FireEvent(event, nullptr);
                say("fired");
            } else {
                auto it = consumers.find(gid);
                if (it == consumers.end()) {
                    say("error not watched " + g);
                    continue;
                }
                it->second->FireEvent(&event);
                say("written");
            }
        } else if (command == "burst") {
            std::string g;
            unsigned count = 0;
            in >> g >> count;
            DWORD gid = 0;
            CTreeObjectNode* node = parseGid(g, &gid) ? tree->FindParameterNode(gid) : nullptr;
            CInterParameter* object = nullptr;
            {
                TreeLockGuard hold;
                object = node ? node->Object() : nullptr;
            }
            if (!object) {
                say("error no object " + g);
                continue;
            }
            for (unsigned i = 0; i < count; ++i) {
                CValueEvent event(now(), 0, 1, 0);
                event.SetFloat(static_cast<float>(i % 1000) * 0.25f);
                object->FireEvent(event, nullptr);
            }
            say("burst done");
        } else if (command == "pace") {
            unsigned first = 0, count = 0;
            double rate = 0, seconds = 0;
            in >> first >> count >> rate >> seconds;
            std::vector<CInterParameter*> objects;
            {
                TreeLockGuard hold;
                for (unsigned k = 0; k < count; ++k) {
                    const DWORD gid = CGID_Par(static_cast<std::uint16_t>(station), static_cast<std::uint16_t>(first + k)).AsValue();
                    CTreeObjectNode* node = tree->FindParameterNode(gid);
                    if (node && node->Object())
                        objects.push_back(node->Object());
                }
            }
            if (objects.empty() || objects.size() != count || rate <= 0 || seconds <= 0) {
                say("error pace");
                continue;
            }
            const auto total = static_cast<std::uint64_t>(rate * seconds);
            const auto start = std::chrono::steady_clock::now();
            auto due = [&](std::uint64_t i) {
                return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(static_cast<double>(i) / rate));
            };
            std::uint64_t i = 0;
            while (i < total) {
                const auto t = std::chrono::steady_clock::now();
                for (; i < total && due(i) <= t; ++i) {
                    CValueEvent event(now(), 0, 1, 0);
                    event.SetFloat(static_cast<float>(i % 1000) * 0.25f);
                    objects[i % objects.size()]->FireEvent(event, nullptr);
                }
                if (i < total)
                    std::this_thread::sleep_until(due(i));
            }
            const double lag = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - due(total - 1)).count();
            char text[64];
            std::snprintf(text, sizeof text, "paced %llu %.1f", static_cast<unsigned long long>(total), lag);
            say(text);
        } else if (command == "tally") {
            say("tally " + std::to_string(watcher.Tally()));
        } else if (command == "quiet") {
            int on = 1;
            in >> on;
            watcher.quiet = on != 0;
            say("quiet");
        } else if (command == "compress") {
            int on = 1;
            in >> on;
            SetNetCompression(on != 0);
            say("compress");
        } else if (command == "stats") {
            say(watcher.Stats());
        } else if (command == "traffic") {
            std::uint64_t plain = 0, sent = 0;
            auto add = [&](const LinkRecordPtr& r) {
                if (CInter* c = r ? r->Channel() : nullptr) {
                    plain += static_cast<CChanalSocket*>(c)->BytesSentPlain();
                    sent += static_cast<CChanalSocket*>(c)->BytesSent();
                    c->ReleaseObject();
                }
            };
            if (auto* link = connectionOf<CServerRegThread>(outgoing))
                add(link->Record());
            if (auto* l = connectionOf<CListenSocketThread>(listener))
                for (const LinkRecordPtr& client : l->Clients())
                    add(client);
            say("traffic " + std::to_string(plain) + " " + std::to_string(sent));
        } else if (command == "links") {
            auto* link = connectionOf<CServerRegThread>(outgoing);
            CServerRegThread::State s = link ? link->Snapshot() : CServerRegThread::State{};
            char text[128];
            std::snprintf(text, sizeof text, "link %d %d %d/%d %zu", s.channelOpen ? 1 : 0, s.farAddress ? 1 : 0, s.readyEntries,
                          s.entries, s.nodes);
            say(text);
            auto* l = connectionOf<CListenSocketThread>(listener);
            say("clients " + std::to_string(l ? l->RunningLinks() : 0));
        } else if (command == "quit") {
            break;
        }
    }

    // Shut down in the order of the main window: the links are asked to stop without waiting (their
    // threads still write their records under the store lock), their ends are awaited, and only
    // then are the connections closed; then consumers, runtime objects, the store.
    auto* link = connectionOf<CServerRegThread>(outgoing);
    auto* listening = connectionOf<CListenSocketThread>(listener);
    for (int i = 0; i < 3000; ++i) {
        const bool linkEnded = !link || link->Stop(0);
        const bool listenerEnded = !listening || listening->Stop(0);
        if (linkEnded && listenerEnded)
            break;
        Sleep(10);
    }
    recordtype::CloseConnection(outgoing);
    recordtype::CloseConnection(listener);
    registrators->ReleaseRecord(outgoing, 0); // the references AddNewObject gave
    registrators->ReleaseRecord(listener, 0);
    SetDataServerClosing(true);
    for (auto& [gid, p] : consumers) {
        p->SetReaction(nullptr, 0, 0);
        p->ReleaseObject();
    }
    watcher.Post(NetMsgStop);
    watcherThread.join();
    CloseHandle(watcherReady);
    SetParameterServiceHook(nullptr);
    SetExternListSource(nullptr);
    records->SetObserver(nullptr);
    {
        CStoreLockGuard hold;
        loader->CloseAll();
    }
    loader.reset();
    SetRuntimeRecords(nullptr);
    records.reset();
    tree.reset();
    params->ReleaseObject();
    stations->ReleaseObject();
    registrators->ReleaseObject();
    store.reset();
    say("bye");
    return 0;
}
