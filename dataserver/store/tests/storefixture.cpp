#include "dataserver/store/tests/storefixture.h"

#include "dataserver/store/listofitem.h"
#include "dataserver/store/recordtypes.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "tests/support/testenv.h"
#include "tracing/tracer.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace storetest {

namespace {
std::mutex g_traceMutex;
std::vector<std::string> g_trace;
void sink(const char* where, const char* text, std::uint32_t)
{
    std::lock_guard hold(g_traceMutex);
    g_trace.push_back(std::string(where) + ": " + text);
}
std::atomic<int> g_counter{0};
} // namespace

std::string freshProject(const std::string& name)
{
    const std::string folder = testenv::root() + "/" + name + "-" + std::to_string(++g_counter);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/.ulvoproj").flush(); // the project file a project folder holds
    try {
        project::SetPath(folder.c_str());
    } catch (...) {
        // No solution file: the folder is stored all the same.
    }
    return folder;
}

void setStation(unsigned number)
{
    static bool devicesSet = [] {
        project::SetDevices("/SyncRelay=0");
        return true;
    }();
    (void)devicesSet;
    CRegInfoStation self{};
    self.Ид = static_cast<INT>(number);
    self.m_Port = 1000 + static_cast<INT>(number);
    std::snprintf(self.m_Name, sizeof self.m_Name, "station%u", number);
    std::snprintf(self.m_Address, sizeof self.m_Address, "127.0.0.%u", number);
    CRegInfoStation config{};
    config.Ид = 1;
    config.m_Port = 1001;
    std::snprintf(config.m_Name, sizeof config.m_Name, "server");
    std::snprintf(config.m_Address, sizeof config.m_Address, "127.0.0.1");
    CGID_UserUlvo::sm_ConfigServerId = 1;
    CGID_UserUlvo::SetUser(number, &self, &config);
}

Bytes readFile(const std::string& folder, const std::string& name)
{
    std::ifstream in(folder + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& folder, const std::string& name, const Bytes& bytes)
{
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string systemFile(std::uint16_t station, std::uint16_t device)
{
    char name[48] = {};
    CGID_Device(station, device).GetNameDevice(name);
    return name;
}

TraceCapture::TraceCapture()
{
    std::lock_guard hold(g_traceMutex);
    g_trace.clear();
    storetrace::SetSink(&sink);
}
TraceCapture::~TraceCapture() { storetrace::SetSink(nullptr); }
bool TraceCapture::Contains(const std::string& part) const
{
    std::lock_guard hold(g_traceMutex);
    for (const std::string& line : g_trace)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}
std::vector<std::string> TraceCapture::Lines() const
{
    std::lock_guard hold(g_traceMutex);
    return g_trace;
}

void StoreTest::SetUp()
{
    // A host keeps a page of its own: the trace thread lives while a process has one.
    static ulvo::TracePagePtr host(ulvo::Tracer::createRootPage(100, "store tests", nullptr));
    setStation(1);
    folder = freshProject("store");
    recordtype::ResetProcessSwitches();
    CListOfParameter::ResetEraseOptions();
}

void StoreTest::TearDown() { Close(); }

void StoreTest::Open(StoreDurability durability)
{
    std::string reason;
    TraceCapture trace;
    store = CRecordStore::Open(durability, &reason);
    if (!store)
        for (const std::string& line : trace.Lines())
            std::printf("  trace: %s\n", line.c_str());
    ASSERT_TRUE(store) << reason;
}

void StoreTest::Close()
{
    for (CInterListItem* l : m_lists)
        l->ReleaseObject();
    m_lists.clear();
    store.reset();
}

void StoreTest::CloseAsAKillWould()
{
    const std::string copy = folder + "-copy";
    std::filesystem::remove_all(copy);
    std::filesystem::copy(folder, copy, std::filesystem::copy_options::recursive);
    std::filesystem::remove(copy + "/store.lock");
    Close();
    std::filesystem::remove_all(folder);
    std::filesystem::rename(copy, folder);
}

void StoreTest::OpenACopyTakenNow()
{
    CloseAsAKillWould();
    Open();
}

CInterListItem* StoreTest::List(const CGID_List& id)
{
    CInterListItem* list = store ? store->FindList(id) : nullptr;
    if (list)
        m_lists.push_back(list);
    return list;
}

std::vector<CDescribe*> recordsOf(CInterListItem* l)
{
    std::vector<CDescribe*> out;
    if (!l)
        return out;
    CStoreLockGuard hold;
    const std::uint32_t count = l->GetCount();
    CDescribe* rec = count ? l->GetFirst() : nullptr;
    for (std::uint32_t i = 0; rec && i < count; ++i) {
        out.push_back(rec);
        if (i + 1 == count) {
            l->ReleaseRecord(rec, 0);
            break;
        }
        CDescribe* next = l->GetRecord(rec->idNext);
        l->ReleaseRecord(rec, 0);
        rec = next;
    }
    return out;
}

CDescribe* StoreTest::Add(const CGID_List& list, CDescribe* image)
{
    CInterListItem* l = List(list);
    if (!l)
        return nullptr;
    CDescribe* rec = l->AddNewObject(image);
    if (rec)
        l->ReleaseRecord(rec, 0);
    return rec;
}

std::vector<CDescribe*> StoreTest::Records(const CGID_List& id) { return recordsOf(List(id)); }

Image::Image(EInterface kind) : record(CDescribe::CreateDescribe(kind)) {}
Image::~Image() { CDescribe::ReleaseDescribe(record); }

} // namespace storetest
