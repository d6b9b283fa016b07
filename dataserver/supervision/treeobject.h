#pragma once
// The registry of the data server's runtime objects: one node per identifier of a parameter,
// input (also complexes and modules), station, interface device, user group or folder. A node
// holds the runtime object that serves the record (dataserver/net/parameteracceptor.h), the
// record, the consumer proxies subscribed to it (dataserver/net/proxyparameter.h), the node it
// takes its value from and the nodes that take their value from it, and the demand level that
// decides how strongly a parameter of a far station is subscribed there.
//
// Ownership and lifetime:
//   - One tree per data server (CTreeObject), published through TreeObject() while it lives.
//   - Nodes come from a private heap with a live counter and are never removed while the tree
//     lives, so a node pointer obtained from a lookup stays valid until the tree goes. A node does
//     not own its object, record, proxies or dependants; it owns its network proxy.
//   - Nodes made on demand for identifiers that have no record yet (FindOrCreate*) are bounded by
//     SetOnDemandLimit: a far peer naming parameters that do not exist cannot grow the tree
//     without limit. Beyond the limit FindOrCreate answers null (traced once per tree), as when
//     the heap runs out; Attach and Bind, which bring a real object or record, are not bounded.
//
// Locks: one re-entrant lock (LockTreeObject / UnlockTreeObject, TreeLockGuard) guards the maps,
// each node's object pointer, proxy set, dependant set, source, demand counts and the runtime
// parameters' chains. Every operation below that reads or changes those takes it itself; callers
// that walk a node's proxies hold it. Subscribers are called with it held and must not wait for
// another thread that needs it. The station tables for numbers 1..255 are read without it.
//
// The closing flag (SetDataServerClosing) is the process-wide word of the data server's stop:
// while it is set no subscriber is told anything, and proxies leaving a node do not touch it.
//
// Usage:
//     CTreeObject tree;                       // publishes itself
//     CTreeObjectNode* node = tree.FindOrCreateParameterNode(CGID_Par(1, 5).AsValue());
//     TreeLockGuard hold;                      // for a walk of node->Proxies()
#include "dataserver/datanexus_api.h"
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <set>

class CDescribe;
class CInterParameter;
class CProxyParameterBase;

// ---- the tree lock and the closing flag

DATANEXUS_API void LockTreeObject();
DATANEXUS_API void UnlockTreeObject();
// Whether the calling thread holds the tree lock (for checks of "requires the lock").
DATANEXUS_API bool TreeLockHeldByCurrentThread();

class TreeLockGuard {
public:
    TreeLockGuard() { LockTreeObject(); }
    ~TreeLockGuard() { UnlockTreeObject(); }
    TreeLockGuard(const TreeLockGuard&) = delete;
    TreeLockGuard& operator=(const TreeLockGuard&) = delete;
};

DATANEXUS_API bool IsDataServerClosing();
DATANEXUS_API void SetDataServerClosing(bool closing);

// ---- nodes

class DATANEXUS_API CTreeObjectNode {
public:
    enum Kind : int { KindNone = 0, KindInput = 1, KindParameter = 2, KindStation = 3, KindIUDevice = 4,
                      KindGroupUser = 5, KindFolder = 6 };

    // The object serving the record (not owned), or null. Stable only under the tree lock.
    CInterParameter* Object() const { return m_object; }
    DWORD Id() const { return m_id; }
    DWORD SourceId() const { return m_sourceId; }
    int GetKind() const { return m_kind; }
    CDescribe* Record() const { return m_record; }
    CTreeObjectNode* Source() const { return m_source; }
    unsigned CountLevel2() const { return m_count2; }
    unsigned CountLevel1() const { return m_count1; }
    int DemandLevel() const { return m_level; }
    // Under the tree lock.
    const std::set<CProxyParameterBase*>& Proxies() const { return m_proxies; }
    const std::set<CTreeObjectNode*>& Dependants() const { return m_dependants; }
    CProxyParameterBase* NetworkProxy() const { return m_network; }

    // Chooses the node's source: a parameter (kind 2) or an input (kind 1) by identifier; a "none"
    // identifier leaves it without one. Answers the source node or null.
    CTreeObjectNode* SelectSourceParameter(DWORD id);
    CTreeObjectNode* SelectSourceInput(DWORD id);
    // Whether choosing that source would change the node's source.
    bool IsOtherSourceParameter(DWORD id) const;
    bool IsOtherSourceInput(DWORD id) const;

    // The dependant set; AddDependant hands this node's open object to the dependant's object.
    // Both take the tree lock.
    void AddDependant(CTreeObjectNode* node);
    void RemoveDependant(CTreeObjectNode* node);

    // Attaches the runtime object; a first object on a node with dependants is handed to each
    // dependant's object (AttachToSource).
    void SetObject(CInterParameter* object);
    // Clears the object when it is `object`; true then.
    bool DetachAcceptor(CInterParameter* object);

    // The proxy set. AddProxy tells the proxy of the node's record at once (ConnectNotify) when
    // the node has an object and a record; RemoveProxy tells it of the disconnect. RemoveProxy,
    // HasProxy and NotifyProxies do nothing (false) while the server is closing.
    bool AddProxy(CProxyParameterBase* proxy);
    bool RemoveProxy(CProxyParameterBase* proxy);
    bool HasProxy(CProxyParameterBase* proxy) const;
    // Every proxy's UpdateProperty with the record and the object (after a record changed).
    void NotifyProxies();

    // Demand levels (no lock of their own: callers hold the tree lock). ChangeDependant tells the
    // network proxy when the level changes (far-station nodes); ChangeDependantOfSource passes
    // the change one step on to the source node (own-station nodes).
    void ChangeDependant(int oldLevel, int newLevel);
    void ChangeDependantOfSource(int oldLevel, int newLevel);

    // The network proxy of a far-station parameter (owned: released when replaced or when the
    // tree goes). Under the tree lock.
    void SetNetworkProxy(CProxyParameterBase* proxy);

    // Keeps at most 499 bytes of the text and answers the stored text.
    const char* SetText(const char* text);
    const char* Text() const { return m_text; }
    // Keeps the text as SetText does and answers the handle-table id that names the kept text:
    // the value word of a string event that stays readable after its writer's own text is gone
    // (one id per node, lent until the node goes; 0 when the table is full). Under the tree lock.
    DWORD KeepText(const char* text);

    // The readable description of the node and its sources.
    void Describe(std::ostream& out) const;

private:
    friend class CTreeObject;
    CTreeObjectNode(CInterParameter* object, int kind, DWORD id, CDescribe* record);
    ~CTreeObjectNode();
    CTreeObjectNode* SelectSource(DWORD id, int kind);
    bool Recount(int oldLevel, int newLevel, int* previous);
    void DescribeName(std::ostream& out, const char* fallback) const;

    CInterParameter* m_object;
    DWORD m_id;
    DWORD m_sourceId = 0xFFFFFFFFu;
    int m_kind;
    CDescribe* m_record;
    CTreeObjectNode* m_source = nullptr;
    unsigned m_count2 = 0;
    unsigned m_count1 = 0;
    int m_level = 0;
    std::set<CProxyParameterBase*> m_proxies;
    CProxyParameterBase* m_network = nullptr;
    std::set<CTreeObjectNode*> m_dependants;
    char* m_text = nullptr; // 500 bytes once set
    DWORD m_textId = 0;     // the handle-table id of m_text once KeepText lent it
};

// ---- the tree

class DATANEXUS_API CTreeObject {
public:
    // Creates the node heap when missing and publishes the tree (TreeObject()); both station
    // switches start at 1, the blink profile at 8 (no blinking mask).
    CTreeObject();
    // Releases every node (their network proxies too), clears the station tables and the
    // published pointer.
    ~CTreeObject();
    CTreeObject(const CTreeObject&) = delete;
    CTreeObject& operator=(const CTreeObject&) = delete;

    // "None" identifiers (a parameter whose station half is 0xFFFF, an input, device, user group
    // or folder of -1, station 0) give null without the lock.
    CTreeObjectNode* FindParameterNode(DWORD id);
    CTreeObjectNode* FindInputNode(DWORD id);
    CTreeObjectNode* FindIUDeviceNode(DWORD id);
    CTreeObjectNode* FindGroupUserNode(DWORD id);
    CTreeObjectNode* FindFolderNode(DWORD id);

    // The node, made empty when absent (null beyond the on-demand limit or when memory runs out).
    CTreeObjectNode* FindOrCreateParameterNode(DWORD id);
    CTreeObjectNode* FindOrCreateInputNode(DWORD id);
    CTreeObjectNode* FindOrCreateStationNode(DWORD number);
    CTreeObjectNode* FindOrCreateIUDeviceNode(DWORD id);
    CTreeObjectNode* FindOrCreateGroupUserNode(DWORD id);
    CTreeObjectNode* FindOrCreateFolderNode(DWORD id);

    // Every parameter node of one station (the station half of the identifier), each handed to
    // `each` after the walk, outside the lock (nodes never go while the tree lives).
    void ForEachParameterNode(std::uint16_t station, const std::function<void(CTreeObjectNode*)>& each);

    // The node with the object attached (SetObject), made when absent.
    CTreeObjectNode* AttachParameter(DWORD id, CInterParameter* object);
    CTreeObjectNode* AttachInput(DWORD id, CInterParameter* object);
    CTreeObjectNode* AttachIUDevice(DWORD id, CInterParameter* object);
    CTreeObjectNode* AttachGroupUser(DWORD id, CInterParameter* object);
    CTreeObjectNode* AttachFolder(DWORD id, CInterParameter* object);

    // The node with its record replaced, made when absent.
    CTreeObjectNode* BindParameterRecord(DWORD id, CDescribe* record);
    CTreeObjectNode* BindInputRecord(DWORD id, CDescribe* record);
    CTreeObjectNode* BindStationRecord(DWORD number, CDescribe* record);
    CTreeObjectNode* BindIUDeviceRecord(DWORD id, CDescribe* record);
    CTreeObjectNode* BindGroupUserRecord(DWORD id, CDescribe* record);
    CTreeObjectNode* BindFolderRecord(DWORD id, CDescribe* record);

    // Stations: direct tables for 1..255 (no lock), maps for all.
    CTreeObjectNode* GetStationNode(DWORD number) const;
    bool SetStationObject(DWORD number, void* object);
    bool RemoveStationObject(DWORD number);
    void* GetStationObject(DWORD number) const;
    CTreeObjectNode* FindStationNodeByProject(const char* text);
    int CollectStationNodesByProject(std::map<DWORD, CTreeObjectNode*>& out, const char* text);

    // Station switches and the blink profile (plain words read without the lock).
    void SetAlarm(int value) { m_alarm.store(value, std::memory_order_relaxed); }
    void SetBlink(int value) { m_blink.store(value, std::memory_order_relaxed); }
    int Alarm() const { return m_alarm.load(std::memory_order_relaxed); }
    int Blink() const { return m_blink.load(std::memory_order_relaxed); }
    // The profile number selects one of a parameter record's eight blink masks; 8 or more selects
    // the shared default mask (no blinking).
    void SetBlinkProfile(unsigned profile) { m_profile.store(profile, std::memory_order_relaxed); }
    unsigned BlinkProfile() const { return m_profile.load(std::memory_order_relaxed); }

    // Nodes made by FindOrCreate for identifiers without a record, and their bound.
    void SetOnDemandLimit(unsigned limit) { m_onDemandLimit = limit; }
    unsigned OnDemandCount() const { return m_onDemand; }

    // Live nodes of the node heap (all trees of the process).
    static long LiveNodes();

private:
    using Map = std::map<DWORD, CTreeObjectNode*>;
    CTreeObjectNode* NewNode(CInterParameter* object, int kind, DWORD id, CDescribe* record);
    CTreeObjectNode** ParameterSlot(DWORD id, bool create);
    CTreeObjectNode* FindIn(Map& map, DWORD id);
    CTreeObjectNode* Ensure(Map* map, int kind, DWORD id, CInterParameter* object, CDescribe* record,
                            int how);
    bool OnDemandAllowed();
    bool StationMatches(const CTreeObjectNode* node, const CString& text, bool isIp,
                        const std::map<CString, CString>& aliases) const;

    std::map<DWORD, CTreeObjectNode**> m_pages;
    Map m_inputs;
    Map m_stations;
    CTreeObjectNode* m_stationNodes[256] = {};
    void* m_stationObjects[256] = {};
    Map m_devices;
    Map m_groups;
    Map m_folders;
    std::map<DWORD, void*> m_stationObjectMap;
    std::atomic<int> m_alarm{1};
    std::atomic<int> m_blink{1};
    std::atomic<unsigned> m_profile{8};
    unsigned m_onDemandLimit = 1u << 18;
    unsigned m_onDemand = 0;
    bool m_limitTraced = false;
};

// The tree of this data server, or null.
DATANEXUS_API CTreeObject* TreeObject();

// The parameter service of the main window: asked to arrange the subscription of a far-station
// parameter when a proxy attaches to its node. Null (the default) does nothing.
using ParameterServiceHook = void (*)(CTreeObjectNode* node);
DATANEXUS_API void SetParameterServiceHook(ParameterServiceHook hook);
DATANEXUS_API void QueryParameterService(CTreeObjectNode* node);

// This station's number (the current user's low 16 bits).
DATANEXUS_API std::uint16_t ThisStation();
