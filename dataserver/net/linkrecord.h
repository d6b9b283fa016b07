#pragma once
// CLinkRecord: one link between two data servers as its threads share it. It holds the link's
// connection record (CDescribeOfComputer, kind 104: a far server this station uses, the listener,
// or a station that connected here) with one reference, and beside it the words that the Windows
// design kept in the record's in-memory part (windows, handles, objects), which do not fit a
// 32-bit record word here and never travel.
//
// The record's shown fields (far station, port, host, names, statistics, error code and text,
// the connected bit) are written under the link's lock and then committed: the record's changed
// bit is set and its list told (the record store's list that holds it, or the writer a test
// installs), which is how the tools show every link's state.
//
// Who may talk on the link: an outgoing link expects the far station of its record; an incoming
// link takes the far station from the first registration that passes AcceptFarRegistration: the
// station must be a station of the configuration (a station record in the runtime object tree, or
// an outgoing connection record) other than this one, and the connection must come from that
// station's address or from this project's service router. A link accepts no other station
// afterwards.
//
// Threads: any thread; the fields are guarded by the link's own lock, the owner by its own.
#include "dataserver/datanexus_api.h"
#include "dataserver/net/heaps.h"
#include "dataserver/net/inter.h"
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CDescribe;
class CDescribeOfComputer;
namespace netpacket {
struct RegistrationItem;
}

class DATANEXUS_API CLinkRecord {
public:
    // Takes one reference of `record` (a store record) or, with `owned`, the record itself (made
    // with CDescribe::CreateDescribe; freed with the link).
    CLinkRecord(CDescribeOfComputer* record, bool owned);
    ~CLinkRecord();
    CLinkRecord(const CLinkRecord&) = delete;
    CLinkRecord& operator=(const CLinkRecord&) = delete;

    CDescribeOfComputer* Record() const { return m_record; }
    // The record's number (-1 without record) and its connection kind.
    std::int32_t Identifier() const;
    std::int32_t Kind() const;

    // ---- the far side as the record names it
    // The far station's number (the low 16 bits of the record's station word).
    DWORD FarStation() const;
    // The far port: 1001 for station 1, whatever the record says; else the record's port.
    unsigned FarPort() const;
    CString FarHost() const;
    CString Name() const;

    // ---- what the link writes (each then committed)
    void SetError(int code, const char* text);
    void SetErrorText(const char* text);
    void SetStatistics(DWORD received, DWORD sent, DWORD keepAlives, DWORD silent);
    // Bit 28 of the record's flags: the link is up.
    void SetConnected(bool connected);
    // The far registration: station, names, host and port (incoming links), far owner and thread.
    void TakeFarRegistration(const netpacket::RegistrationItem& item, bool withHost);
    // The address and port the incoming connection came from.
    void SetPeer(const CString& address, unsigned port);
    CString PeerAddress() const;
    // Sets the record's changed bit and tells its list.
    void Commit();

    // Whether the far side of `item` may talk on this link (see above); why not in `why`.
    bool AcceptFarRegistration(const netpacket::RegistrationItem& item, std::string* why);

    // ---- the words in memory
    std::atomic<HWND> socketWindow{nullptr};   // the link's socket window
    std::atomic<HWND> ownerWindow{nullptr};    // the owner's window (registration link, listener)
    std::atomic<DWORD> farOwner{0};            // the far side's owner object of the link
    std::atomic<DWORD> farThread{0};           // the far side's socket thread
    std::atomic<DWORD> threadHandle{0};        // this side's socket thread, as announced

    // The owner object of this side: class-4 and class-5 items addressed to its handle go to it.
    void SetOwner(CInter* owner, DWORD handle);
    void ClearOwner(CInter* owner);
    DWORD OwnerHandle() const { return m_ownerHandle.load(std::memory_order_acquire); }
    // Hands the item to the owner (its Deliver); false when there is none.
    bool DeliverToOwner(CItemHead* item);

    // The channel of the link (CChanalSocket, one reference) while it exists.
    void SetChannel(CInter* channel);
    // The channel with one reference for the caller, or null.
    CInter* Channel();

private:
    class Writing;
    mutable std::mutex m_mutex;
    CDescribeOfComputer* m_record;
    bool m_owned;
    std::mutex m_ownerMutex;
    std::mutex m_channelMutex;
    CInter* m_owner = nullptr;
    std::atomic<DWORD> m_ownerHandle{0};
    CInter* m_channel = nullptr;
    CString m_peer;
    DWORD m_acceptedStation = 0;
};

using LinkRecordPtr = std::shared_ptr<CLinkRecord>;

// Commits a connection record: by default through the record store's list that holds it
// (nothing for a record outside the store). Tests install their own writer; null restores it.
using LinkRecordWriter = std::function<void(CDescribe*)>;
DATANEXUS_API void SetLinkRecordWriter(LinkRecordWriter writer);

// Whether a far station may connect from `address` (the check of incoming links). By default the
// configuration decides (see above); the supervision may install its own rule; null restores it.
using FarStationCheck = std::function<bool(DWORD station, const CString& address)>;
DATANEXUS_API void SetFarStationCheck(FarStationCheck check);
DATANEXUS_API bool IsConfiguredFarStation(DWORD station, const CString& address);

// The data server's main window (the window of the connection records' list): told when a link or
// the listener has started (1048, wParam the record's number or the far station) and when its
// thread ended (1039, wParam the record's number). Set by the supervision; null tells nobody.
DATANEXUS_API void SetNetSupervisorWindow(HWND window);
DATANEXUS_API HWND NetSupervisorWindow();
