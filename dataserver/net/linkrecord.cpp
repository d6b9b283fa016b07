// One link's state beside its connection record.
#include "dataserver/net/linkrecord.h"

#include "dataserver/net/packet.h"
#include "dataserver/net/stationoneport.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/storelock.h"
#include "dataserver/supervision/treeobject.h"
#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"

#include <cstring>

namespace {

std::mutex gSeamMutex;
LinkRecordWriter gWriter;
FarStationCheck gCheck;
std::atomic<HWND> gSupervisor{nullptr};

void copyText(char* field, std::size_t size, const char* text, std::size_t textSize)
{
    std::memset(field, 0, size);
    const std::size_t n = std::min(strnlen(text, textSize), size - 1);
    std::memcpy(field, text, n);
}

CString fieldText(const char* field, std::size_t size)
{
    return CString(field, static_cast<int>(strnlen(field, size)));
}

void defaultWrite(CDescribe* record)
{
    if (!record || !GetRecordBlock(record))
        return;
    if (CInterListItem* list = FindOpenList(record->gidListOwner)) {
        list->CommitRecord(record, 1);
        list->ReleaseObject();
    }
}

bool sameAddress(const CString& configured, const CString& address)
{
    if (configured.IsEmpty() || configured == "NULL")
        return false;
    return TCPIP_Space::translate_ifdns(configured) == address;
}

} // namespace

// The record's fields are written under the store lock (the store reads the record when it writes
// it), then under the link's own lock (the link's threads read them under it).
class CLinkRecord::Writing {
public:
    explicit Writing(std::mutex& own) : m_own(own) { m_own.lock(); }
    ~Writing() { m_own.unlock(); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

private:
    CStoreLockGuard m_store;
    std::mutex& m_own;
};

CLinkRecord::CLinkRecord(CDescribeOfComputer* record, bool owned) : m_record(record), m_owned(owned)
{
    if (m_record && !m_owned)
        AddRefDescribeRecord(m_record);
}

CLinkRecord::~CLinkRecord()
{
    SetChannel(nullptr);
    if (!m_record)
        return;
    if (m_owned) {
        CDescribe* r = m_record;
        CDescribe::ReleaseDescribe(r);
    } else {
        ReleaseDescribeRecordRef(m_record);
    }
}

std::int32_t CLinkRecord::Identifier() const { return m_record ? static_cast<std::int32_t>(m_record->idRecord) : -1; }

std::int32_t CLinkRecord::Kind() const
{
    std::lock_guard hold(m_mutex);
    return m_record ? m_record->type : 0;
}

DWORD CLinkRecord::FarStation() const
{
    std::lock_guard hold(m_mutex);
    return m_record ? (m_record->gid & 0xFFFF) : 0;
}

// The far address and port are written by the station supervisor too (when the configuration
// moves a station), under the store lock alone: they are read under it as well, before the
// link's own lock, in the order the writers take them.
unsigned CLinkRecord::FarPort() const
{
    CStoreLockGuard store;
    std::lock_guard hold(m_mutex);
    if (!m_record)
        return 0;
    if ((m_record->gid & 0xFFFF) == 1)
        return StationOnePort();
    return static_cast<unsigned>(m_record->ipPort) & 0xFFFF;
}

CString CLinkRecord::FarHost() const
{
    CStoreLockGuard store;
    std::lock_guard hold(m_mutex);
    return m_record ? fieldText(m_record->ipAddress, 29) : CString();
}

CString CLinkRecord::Name() const
{
    std::lock_guard hold(m_mutex);
    return m_record ? fieldText(m_record->name, 79) : CString();
}

void CLinkRecord::SetError(int code, const char* text)
{
    {
        Writing hold(m_mutex);
        if (!m_record)
            return;
        m_record->lastErrorCode = static_cast<std::uint32_t>(code);
        copyText(m_record->lastError, sizeof m_record->lastError, text ? text : "", 79);
    }
    Commit();
}

void CLinkRecord::SetErrorText(const char* text)
{
    {
        Writing hold(m_mutex);
        if (!m_record)
            return;
        copyText(m_record->lastError, sizeof m_record->lastError, text ? text : "", 79);
    }
    Commit();
}

void CLinkRecord::SetStatistics(DWORD received, DWORD sent, DWORD keepAlives, DWORD silent)
{
    {
        Writing hold(m_mutex);
        if (!m_record)
            return;
        m_record->receivedBytes = received;
        m_record->sentBytes = sent;
        m_record->testMessages = keepAlives;
        m_record->durationSilent = silent;
    }
    Commit();
}

void CLinkRecord::SetConnected(bool connected)
{
    {
        Writing hold(m_mutex);
        if (!m_record)
            return;
        m_record->SetStatusBit(CDescribe::StatusWork, connected);
    }
    Commit();
}

void CLinkRecord::TakeFarRegistration(const netpacket::RegistrationItem& item, bool withHost)
{
    farOwner.store(item.owner);
    farThread.store(item.thread);
    {
        Writing hold(m_mutex);
        if (!m_record)
            return;
        m_record->gid = (m_record->gid & 0xFFFF0000u) | (item.station & 0xFFFF);
        copyText(m_record->name, sizeof m_record->name, item.stationName, sizeof item.stationName);
        copyText(m_record->secondName, sizeof m_record->secondName, item.stationName2, sizeof item.stationName2);
        if (withHost) {
            copyText(m_record->ipAddress, sizeof m_record->ipAddress, item.stationHost, sizeof item.stationHost);
            m_record->ipPort = static_cast<std::int32_t>(item.stationPort & 0xFFFF);
        }
    }
    Commit();
}

void CLinkRecord::SetPeer(const CString& address, unsigned port)
{
    Writing hold(m_mutex);
    m_peer = address;
    if (m_record && m_record->type == CDescribeOfComputer::KindIncoming) {
        copyText(m_record->ipAddress, sizeof m_record->ipAddress, address.GetString(), 79);
        m_record->ipPort = static_cast<std::int32_t>(port & 0xFFFF);
    }
}

CString CLinkRecord::PeerAddress() const
{
    std::lock_guard hold(m_mutex);
    return m_peer;
}

void CLinkRecord::Commit()
{
    CDescribe* record = nullptr;
    {
        Writing hold(m_mutex);
        if (!m_record)
            return;
        m_record->status |= 0x80000000u;
        record = m_record;
    }
    LinkRecordWriter writer;
    {
        std::lock_guard hold(gSeamMutex);
        writer = gWriter;
    }
    if (writer)
        writer(record);
    else
        defaultWrite(record);
}

bool CLinkRecord::AcceptFarRegistration(const netpacket::RegistrationItem& item, std::string* why)
{
    const DWORD station = item.station & 0xFFFF;
    std::lock_guard hold(m_mutex);
    if (!m_record)
        return false;
    char text[160];
    if (m_record->type == CDescribeOfComputer::KindOutgoing) {
        const DWORD expected = m_record->gid & 0xFFFF;
        if (station == expected)
            return true;
        std::snprintf(text, sizeof text, "station %u answered where station %u was expected", static_cast<unsigned>(station),
                      static_cast<unsigned>(expected));
    } else if (m_acceptedStation) {
        if (station == m_acceptedStation)
            return true;
        std::snprintf(text, sizeof text, "station %u registered on the link of station %u", static_cast<unsigned>(station),
                      static_cast<unsigned>(m_acceptedStation));
    } else {
        const CString peer = m_peer;
        m_mutex.unlock();
        const bool known = IsConfiguredFarStation(station, peer);
        m_mutex.lock();
        if (known) {
            m_acceptedStation = station;
            return true;
        }
        std::snprintf(text, sizeof text, "station %u from %s is not a station of the configuration",
                      static_cast<unsigned>(station), peer.GetString());
    }
    if (why)
        *why = text;
    return false;
}

void CLinkRecord::SetOwner(CInter* owner, DWORD handle)
{
    std::lock_guard hold(m_ownerMutex);
    m_owner = owner;
    m_ownerHandle.store(owner ? handle : 0, std::memory_order_release);
}

void CLinkRecord::ClearOwner(CInter* owner)
{
    std::lock_guard hold(m_ownerMutex);
    if (m_owner == owner) {
        m_owner = nullptr;
        m_ownerHandle.store(0, std::memory_order_release);
    }
}

bool CLinkRecord::DeliverToOwner(CItemHead* item)
{
    // Deliver only copies and posts: it is made under the lock, so the owner cannot go meanwhile.
    std::lock_guard hold(m_ownerMutex);
    if (!m_owner)
        return false;
    m_owner->Deliver(item);
    return true;
}

void CLinkRecord::SetChannel(CInter* channel)
{
    CInter* old = nullptr;
    {
        std::lock_guard hold(m_channelMutex);
        if (channel)
            channel->AddRef();
        old = std::exchange(m_channel, channel);
    }
    if (old)
        old->ReleaseObject();
}

CInter* CLinkRecord::Channel()
{
    std::lock_guard hold(m_channelMutex);
    if (m_channel)
        m_channel->AddRef();
    return m_channel;
}

void SetLinkRecordWriter(LinkRecordWriter writer)
{
    std::lock_guard hold(gSeamMutex);
    gWriter = std::move(writer);
}

void SetFarStationCheck(FarStationCheck check)
{
    std::lock_guard hold(gSeamMutex);
    gCheck = std::move(check);
}

bool IsConfiguredFarStation(DWORD station, const CString& address)
{
    FarStationCheck check;
    {
        std::lock_guard hold(gSeamMutex);
        check = gCheck;
    }
    if (check)
        return check(station, address);
    if (station == 0 || station >= 0xFFFF || station == ThisStation())
        return false;
    // Through this project's service router every station arrives from the router's address.
    if (sameAddress(project::GetIServerHost(), address))
        return true;
    if (CTreeObject* tree = TreeObject())
        if (CTreeObjectNode* node = tree->GetStationNode(station)) {
            // The record is the store's, which the links to other stations change in place
            // under the store lock; the store lock is always taken before the tree's.
            CStoreLockGuard store;
            TreeLockGuard hold;
            const auto* s = static_cast<const CDescribeOfStation*>(node->Record());
            if (s && s->typeDescribe == IDI_EDescribeOfStation && sameAddress(s->GetRealIPAddress(), address))
                return true;
        }
    bool found = false;
    if (CInterListItem* list = FindOpenList(CGID_List::GetGID_ListOfRegistrator())) {
        list->Lock();
        const std::uint32_t count = list->GetCount();
        CDescribe* rec = list->GetFirst();
        for (std::uint32_t i = 0; rec && i < count && !found; ++i) {
            const auto* c = static_cast<const CDescribeOfComputer*>(rec);
            if (c->typeDescribe == IDI_EDescribeOfComputer && c->type == CDescribeOfComputer::KindOutgoing &&
                (c->gid & 0xFFFF) == station && sameAddress(fieldText(c->ipAddress, 29), address))
                found = true;
            const std::int32_t next = rec->idNext;
            list->ReleaseRecord(rec, 0);
            rec = i + 1 < count && !found ? list->GetRecord(next) : nullptr;
        }
        if (rec)
            list->ReleaseRecord(rec, 0);
        list->Unlock();
        list->ReleaseObject();
    }
    return found;
}

void SetNetSupervisorWindow(HWND window) { gSupervisor.store(window); }
HWND NetSupervisorWindow() { return gSupervisor.load(); }
