#pragma once
// CInterParameter: the interface of the data server's runtime objects of records. Every record
// that can carry a live value (a parameter, and a complex, module, input, interface device, folder
// or user group seen as a parameter) gets one; value events and vectors enter the parameter
// runtime through it (FireEvent, FireVector), pass to the objects that depend on it, are
// translated into states (state translators, translators.h) and are fanned out to the proxies
// subscribed at the record's node of the runtime object tree (dataserver/supervision/treeobject.h).
//
// Directions: an event "downstream" comes from the parameter's source side (a driver, the owning
// station, the source parameter) and is told to the subscribers with downstream 1; an event
// written by a local consumer or a far consumer (correspondent kind 0 or 2) goes "upstream" toward
// the source (FireEventUpstream) and is told with downstream 0. The correspondent is the proxy an
// event came through, or null.
//
// Threads: the runtime has no thread of its own; it runs on whichever thread delivers a value,
// under the one re-entrant tree lock, which every operation that touches chains, sources or
// subscribers takes itself.
#include "dataserver/net/inter.h"
#include "runtime/events/valueevent.h"
#include "runtime/events/vector.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CDescribe;
class CProxyParameterBase;
class CTreeObjectNode;

// Interface numbers of the runtime objects (QueryObject).
enum : int {
    kIdInterParameter = 500,
    kIdParameterAcceptor = 501,
    kIdComplexAsParameter = 502,
    kIdModulAsParameter = 503,
    kIdInputAsParameter = 504,
    kIdParameter = 505,
    kIdIUDeviceAsParameter = 512,
    kIdFolderAsParameter = 513, // also the user group
};

// Record type codes answered by GetRecordType.
enum : int {
    kRecordTypeInput = 114,
    kRecordTypeModul = 115,
    kRecordTypeComplex = 116,
    kRecordTypeParameter = 117,
    kRecordTypeIUDevice = 118,
    kRecordTypeGroupUser = 119,
    kRecordTypeFolder = 862,
};

// Bits of a value event's state and extra bytes inside the runtime.
enum : std::uint8_t {
    kStateCodeMask = 0x1F,
    kStateChanged = 0x20,
    kStateBlink = 0x40,
    kStateNoBlink = 0x80,   // transient marker of the runtime
    kExtraBorders = 0x80,   // the low four bits carry the owning station's border mask
    kExtraSuppressed = 0x40 // the owning station suppressed alerting
};

// Record flag bit set while a runtime object serves the record.
constexpr std::uint32_t kRecordServed = 0x10000000;

// Codes that carry no judgement of the value (0 unknown, 3 blocked, 7 channel failure).
constexpr bool IsUnjudged(unsigned code) { return code == 0 || code == 3 || code == 7; }

// Room for one copy of a vector on the event path: a bounded inline area for the usual short
// vectors and a heap block for longer ones (vectors hold up to 65535 events), never a stack buffer
// sized by the vector.
class DATANEXUS_API VectorBuffer {
public:
    static constexpr unsigned kInlineEvents = 32;

    VectorBuffer() = default;
    VectorBuffer(const VectorBuffer&) = delete;
    VectorBuffer& operator=(const VectorBuffer&) = delete;

    // Room for `count` events; false when the heap has none.
    bool Reserve(unsigned count);
    // The used part of `source` copied into the room (Reserve first when needed), with its maximum
    // count set to its count; null when there is no room.
    CVectorEvent* Copy(const CVectorEvent& source);
    CVectorEvent* Vector() const { return m_vector; }

private:
    alignas(8) std::byte m_inline[12 + 14 * kInlineEvents];
    std::unique_ptr<std::byte[]> m_heap;
    unsigned m_capacity = kInlineEvents;
    CVectorEvent* m_vector = nullptr;
};

class DATANEXUS_API CInterParameter : public CInter {
public:
    // 5-8: life on a record.
    virtual int Close() = 0;
    virtual int IsOpen() = 0;
    virtual int Open(CDescribe* record) = 0;
    virtual int Reopen(CDescribe* record) = 0;
    // 9-18: the dependant chain and the source.
    virtual int AddDependant(CInterParameter* acceptor) = 0;
    virtual int RemoveDependant(CInterParameter* acceptor) = 0;
    virtual int HasDependant(CInterParameter* acceptor) = 0;
    virtual int RemoveAllDependants() = 0;
    virtual int DetachFromSource() = 0;
    virtual int SetSource(CInterParameter* source) = 0;
    virtual int AttachToSource(CInterParameter* source) = 0;
    virtual int FindSource() = 0;
    virtual int ReselectSource() = 0;
    virtual int IsSourceChanged() = 0;
    // 19-22: the record.
    virtual int GetRecordType() = 0;
    virtual CDescribe* GetRecord() = 0;
    virtual int WriteRecord() = 0;
    virtual int RefreshState() = 0;
    // 23-28: translation.
    virtual CValueEvent& TranslateEvent(CValueEvent& event, CValueEvent& copy) = 0;
    virtual CValueEvent& TranslateSourceEvent(CValueEvent& event) = 0;
    virtual void TranslateVector(CVectorEvent* vector) = 0;
    virtual CVectorEvent* CopyVector(const CVectorEvent* vector, VectorBuffer& buffer) = 0;
    virtual CVectorEvent* CopySourceVector(const CVectorEvent* vector, VectorBuffer& buffer) = 0;
    virtual int TakeLastEvent(const CValueEvent& event) = 0;
    // 29-31: requests of consumers.
    virtual int RequestLastEvent(CProxyParameterBase* requester, UINT_PTR tag) = 0;
    virtual int RequestInformation(CProxyParameterBase* requester, UINT_PTR tag) = 0;
    virtual void SetBlinkFlag(DWORD flag, CProxyParameterBase* arg) = 0;
    // 32-35: events and vectors along the chain.
    virtual void OnSourceEvent(const CValueEvent& event) = 0;
    virtual void OnDependantEvent(const CValueEvent& event) = 0;
    virtual void OnSourceVector(const CVectorEvent* vector, VectorBuffer& buffer) = 0;
    virtual void OnDependantVector(const CVectorEvent* vector, VectorBuffer& buffer) = 0;
    // 36-42: entry and fan-out. The event or vector is translated in place.
    virtual int FireEvent(CValueEvent& event, CProxyParameterBase* correspondent) = 0;
    virtual int SetText(const char* bytes, int length) = 0;
    virtual int FireEventUpstream(CValueEvent& event, CProxyParameterBase* correspondent) = 0;
    virtual int FireVector(CVectorEvent* vector, CProxyParameterBase* correspondent) = 0;
    virtual int FireVectorUpstream(CVectorEvent* vector, CProxyParameterBase* correspondent) = 0;
    virtual void NotifyEvent(const CValueEvent& event, CProxyParameterBase* correspondent, int downstream) = 0;
    virtual void NotifyVector(const CVectorEvent* vector, CProxyParameterBase* correspondent, int downstream) = 0;
    virtual void NotifyConnect(CDescribe* record) = 0;
    virtual void NotifyDisconnect(CDescribe* record) = 0;
    // 45-47
    virtual CValueEvent& GetCurrentEvent(CValueEvent& out) = 0;
    virtual int Command(DWORD* word, void* arg) = 0;
    virtual int IsSuitable() = 0;
};
