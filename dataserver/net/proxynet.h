#pragma once
// Network parameter proxies. A parameter of another station (the station half of its identifier
// is neither 0 nor this station) has a node on every station that uses it; two proxies join that
// node to the parameter on its owning station over the link between the two data servers:
//   CProxyNetParameter (class 65, ids -2, 550, 552) on the using station, one per node of a far
//     parameter, owned by the server registration link (serverreg.h): it opens the parameter on
//     the owning station while the node's demand level is above 0, moves the subscription between
//     state changes (1) and every event (2) as the level changes, writes what arrives into the
//     node, and forwards the local consumers' writes to the owner. It counts no demand itself.
//   CProxyNetFarParameter (class 66, ids -2, 550, 553) on the owning station, one per open
//     request, made by the passive-side worker (psworker.h): it subscribes to the parameter like a
//     consumer and sends its events back.
//
// Words on the link (all 32-bit; handles are handle-table ids, see packet.h): the requester's
// identifier is the parameter identifier; the owner proxy's identity is the far proxy's handle;
// the far identifier of either is kNoFarId until the parameter is open.
//
// The link is up for a proxy (IsLinked) while it is attached, the link has a channel, the far
// side's address (the word `to` points to) is known and the link's mailbox is set. Every item goes
// to the channel's queue of level 1 (PutOutgoing), which owns it from then on.
//
// A string parameter never has a requester proxy: its events' value word is a text id of the
// owning process, which names nothing here (its texts travel through the synchronisation service).
// The link makes none for a node whose record is one; a proxy made while the node had no record
// yet (a consumer wanted the parameter before its record was mirrored), or whose record's type
// became string later, asks the link to let it go when the node's record connects or changes
// (NetMsgProxyRecord to its reaction window).
//
// Threads: called under the tree lock by the parameter runtime (events) and by the node
// (ChangeMode), and on the link's or the worker's thread for items that arrive.
#include "dataserver/net/linkrecord.h"
#include "dataserver/net/proxyparameter.h"

#include <atomic>

constexpr int kClassProxyNetParameter = 65;
constexpr int kClassProxyNetFarParameter = 66;
enum : int { kIdProxyNetParameter = 552, kIdProxyNetFarParameter = 553 };
constexpr DWORD kNoFarId = 0xFFFFFFFFu;

class DATANEXUS_API CProxyNetParameterBase : public CProxyParameterBase {
public:
    // `to`: the word that holds the far side's address for this link; `link`: the link (its
    // channel); `mailbox`: this side's owner object of the link (the reply address of queries).
    void SetLink(const std::atomic<DWORD>* to, LinkRecordPtr link, DWORD mailbox);
    bool IsLinked();
    int GetKind() override { return kProxyNetwork; }
    bool AcceptsFrom(CProxyParameterBase* correspondent) override;
    void AfterAttach() override { OpenFar(); }
    void BeforeDetach() override { CloseFar(); }
    void ConnectNotify(CDescribe*) override {}
    void DisconnectNotify(void*, CDescribe*) override {}
    int OnEvent(const CValueEvent& event, CProxyParameterBase* correspondent, int downstream) override;
    int OnVector(const CVectorEvent* vector, CProxyParameterBase* correspondent, int downstream) override;
    void PostState(int downstream, const CValueEvent& event) override { SendEvent(downstream, event); }
    void PostEvent(int downstream, const CValueEvent& event) override { SendEvent(downstream, event); }
    void PostVector(int downstream, const CVectorEvent* vector) override;

protected:
    explicit CProxyNetParameterBase(int liveKind) : CProxyParameterBase(liveKind) {}
    DWORD To() const { return m_to ? m_to->load() : 0; }
    // Hands the item to the link's channel; false when it was refused (or there is no channel).
    bool SendItem(CItemHead* item);
    void SendEvent(int downstream, const CValueEvent& event);
    // A copy of the node's current event with its state code cleared (bits 0xE0 kept).
    CValueEvent StatelessCurrent();

    const std::atomic<DWORD>* m_to = nullptr;
    LinkRecordPtr m_link;
    DWORD m_mailbox = 0;
};

class DATANEXUS_API CProxyNetParameter : public CProxyNetParameterBase {
public:
    CProxyNetParameter() : CProxyNetParameterBase(kProxyNetwork) {}
    int QueryObject(int id, void** out) override;
    int GetKind() override { return kProxyNetwork; }

    // Opens the parameter on the owner with the node's level: the level opened (1, 2), else 0.
    int OpenFar() override;
    // Closes it there and leaves the node's value without a state; 1.
    int CloseFar() override;
    int ChangeMode(int newLevel, int oldLevel) override;
    int OnCommand(DWORD word, CProxyParameterBase* correspondent) override;
    // Last-event (0) and information (1) requests of the node's parameter object: the reply block
    // goes to the link's pending table (base + 11 / + 12 at the link's window) and the query to the
    // owner; *reply is cleared when taken.
    int ForwardRequest(CQueryReply** reply, int information) override;
    // A far event (ParameterOpened, CorrectValue): refusal filter, then written when it differs
    // from the node's current event.
    void ApplyFarEvent(const CValueEvent& event);
    int FireEvent(CValueEvent* event) override;
    int FireVector(CVectorEvent* vector) override;

    // The requester counts no demand of its own; its reaction and mode do not move the node.
    int Attach(CTreeObjectNode* node) override;
    int JoinNode() override;
    int LeaveNode() override;
    void SetMode(DWORD mode) override;
    int SetReaction(HWND window, UINT baseMessage, UINT_PTR word) override;

    // The node's record connected (its object opened) or changed: a string parameter's record
    // makes the proxy ask its link to let it go.
    void ConnectNotify(CDescribe* record) override;
    void UpdateProperty(CDescribe* record, CInterParameter* object) override;

    void SetQueryService(bool on) { m_queryService = on; }
    int OpenedLevel() const { return m_openedLevel; }
    void SetOpenedLevel(int level) { m_openedLevel = level; }

protected:
    ~CProxyNetParameter() override = default;

private:
    void Refuse(CValueEvent& event);
    void AskToGoIfString(const CDescribe* record);
    bool m_queryService = false;
    int m_openedLevel = -1;
};

class DATANEXUS_API CProxyNetFarParameter : public CProxyNetParameterBase {
public:
    CProxyNetFarParameter() : CProxyNetParameterBase(kProxyFarNetwork) {}
    int QueryObject(int id, void** out) override;
    int GetKind() override { return kProxyFarNetwork; }
    bool AcceptsFrom(CProxyParameterBase* correspondent) override;
    // Sends the current event (ParameterOpened); 1.
    int OpenFar() override;
    // Sends ParameterClosed; 1.
    int CloseFar() override;
    void DisconnectNotify(void* unused, CDescribe* record) override;
    // After SetMode with the requester's event: sends the current event (CorrectValue) when it
    // differs and the mode asks for it.
    void CorrectRequester(int level, const CValueEvent& requesters);

protected:
    ~CProxyNetFarParameter() override = default;
};

// Whether the record is a string parameter's (whose node gets no requester proxy).
DATANEXUS_API bool IsStringParameterRecord(const CDescribe* record);

// The consumer mode of a far proxy for a requested level: 2 every event and vectors, 1 state
// changes, else none.
DATANEXUS_API DWORD FarModeOfLevel(DWORD level);
