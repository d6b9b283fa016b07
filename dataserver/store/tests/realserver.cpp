#include "dataserver/store/tests/realserver.h"

#include "core/model/dataserverlink.h"
#include "dataserver/store/components/unknown.h"
#include "dataserver/store/listkinds.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/storeinterfaces.h"
#include "dataserver/store/storelock.h"
#include "dataserver/store/ulvoserverdata.h"
#include "dataserver/store/tests/storefixture.h"
#include "runtime/components/dllloaders.h"
#include "runtime/environment/projectfile.h"
#include "tracing/tracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace realserver {

Session::Session()
{
    storetest::setStation(1);
    open(storetest::freshProject("dataserver"));
}

Session::Session(const std::string& projectFolder)
{
    storetest::setStation(1);
    try {
        project::SetPath(projectFolder.c_str());
    } catch (...) {
        // No solution file: the folder is stored all the same.
    }
    open(projectFolder);
}

void Session::open(const std::string& folder)
{
    // A host keeps a page of its own: the trace thread lives while a process has one.
    static ulvo::TracePagePtr host(ulvo::Tracer::createRootPage(100, "client tests", nullptr));
    m_folder = folder;
    recordtype::ResetProcessSwitches();
    CListOfParameter::ResetEraseOptions();
    // The clients take their components from the device runtime, where this library's creators are.
    components::RegisterWithRuntime(true);
    m_previous = model::setDataServerCreators({
        [](IUlvoUnknown** out) { return UlvoCreateServer(out); },
        [](IUlvoUnknown** out) { return UlvoCreateList(out); },
        [](IUlvoUnknown** out) { return UlvoCreateParameter(out); },
    });
    m_store = CRecordStore::Open(StoreDurability::Normal, &m_reason);
    if (!m_store)
        return;
    if (UlvoCreateServer(&m_server) != 0 || !m_server) {
        m_server = nullptr;
        m_reason = "no server data component";
    }
}

Session::~Session()
{
    // The write-back lists of this thread are list components: they go before the server.
    model::releaseWriteBackLists();
    if (m_server)
        m_server->Release();
    for (CInterListItem* l : m_lists)
        l->ReleaseObject();
    m_lists.clear();
    m_store.reset();
    model::setDataServerCreators(m_previous);
}

CInterListItem* Session::list(const CGID_List& id)
{
    CInterListItem* l = m_store ? m_store->FindList(id) : nullptr;
    if (!l)
        return nullptr;
    // One reference per list for the session's life.
    if (std::find(m_lists.begin(), m_lists.end(), l) != m_lists.end())
        l->ReleaseObject();
    else
        m_lists.push_back(l);
    return l;
}

namespace {

// Where a record kind keeps its identifier; -1 for kinds without one.
int identifierOffset(std::uint32_t type)
{
    switch (type) {
    case IDI_EDescribeOfStation:
    case IDI_EDescribeOfArchive:
    case IDI_EDescribeOfGroupUser:
    case 110: case 111: case 112: case 113: return 36; // the categories
    case IDI_EDescribeOfInput: return 48;
    case IDI_EDescribeOfModul:
    case IDI_EDescribeOfComplex: return 56;
    case IDI_EDescribeOfParameter: return 64;
    case IDI_EDescribeOfIUDevice: return 124;
    case IDI_EDescribeOfFolder: return 40;
    default: return -1;
    }
}

std::uint32_t wordAt(const CDescribe* rec, int offset)
{
    std::uint32_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(rec) + offset, 4);
    return value;
}

} // namespace

CDescribe* Session::add(const CGID_List& id, CDescribe* image)
{
    CInterListItem* l = list(id);
    if (!l || !image)
        return nullptr;
    const int offset = identifierOffset(image->typeDescribe);
    std::uint32_t wanted = 0, fresh = 0;
    if (offset >= 0) {
        wanted = wordAt(image, offset);
        CDescribe* blank = CDescribe::CreateDescribe(EInterface(image->typeDescribe));
        fresh = blank ? wordAt(blank, offset) : wanted;
        CDescribe::ReleaseDescribe(blank);
    }
    CStoreLockGuard hold;
    CDescribe* rec = l->AddNewObject(image);
    if (!rec)
        return nullptr;
    // The store draws the identifiers of some kinds; a seeded record keeps the one it was given,
    // as a configuration made elsewhere would.
    // Written back quietly (the list's views heard of the new record once, already).
    if (offset >= 0 && wanted != fresh && wordAt(rec, offset) != wanted) {
        l->BeforeDetach(rec);
        std::memcpy(reinterpret_cast<char*>(rec) + offset, &wanted, 4);
        std::string why;
        if (!l->CheckUnique(rec, why)) {
            ADD_FAILURE() << "the identifier " << wanted << " is taken: " << why;
            l->ReleaseRecord(rec, 0);
            return nullptr;
        }
        l->ReleaseRecord(rec, 1);
        return rec;
    }
    l->ReleaseRecord(rec, 0);
    return rec;
}

std::vector<CDescribe*> Session::records(const CGID_List& id) { return storetest::recordsOf(list(id)); }

bool Session::change(const CGID_List& id, DWORD record, const std::function<void(CDescribe&)>& edit)
{
    CInterListItem* l = list(id);
    if (!l)
        return false;
    CStoreLockGuard hold;
    CDescribe* rec = l->GetRecord(static_cast<int>(record));
    if (!rec)
        return false;
    if (edit)
        edit(*rec);
    const bool written = l->CommitRecord(rec, 1) != 0;
    l->ReleaseRecord(rec, 0);
    return written;
}

bool Session::remove(const CGID_List& id, DWORD record)
{
    CInterListItem* l = list(id);
    if (!l)
        return false;
    int next = -1;
    return l->DeleteRecord(static_cast<int>(record), &next) != 0;
}

long Session::liveComponents() { return CUnknown::LiveCount(); }

} // namespace realserver
