#pragma once
// Condition components: each binds one parameter to a condition map. It subscribes to the
// parameter's live events and to its history over the viewed day and feeds what arrives into the
// model's minute cells: CConditionComp feeds state codes, NumberComp numbers. The parameter of a
// condition component is an outflow parameter: each of its events names, in its 32-bit value, the
// parameter whose state changed, and carries that state.
//
// QueryHistoryComp asks the history for one parameter's value at one instant and writes the
// answer into a line of the map's event popup (through the popup sink of mapcontext.h).
//
// History progress goes to the main frame's window, sent (synchronously), keyed by the source's
// interface pointer: 1476 begin, 1477 data (wparam: the vector's useful size), 1478 end,
// 1479 abort.
//
// Threads: everything on the device thread; the receiver host "cond_comp" of the map space calls
// the receiver operations there.
#include "condition_map/model/conditionmodel.h"
#include "core/plugin/values/historyengine.h"
#include "core/plugin/values/receiverimpl.h"
#include "core/types/gid.h"
#include "core/types/heapowner.h"
#include "modelspace_mfc/history/historyclient.h"
#include "modelspace_mfc/history/pheventsource.h"

#include <QString>

namespace cmap {
class CConditionComp;
class QueryHistoryComp;
} // namespace cmap

// Each family's one heap, defined in conditioncomp.cpp. Declared before the classes so that every
// source that makes or deletes a component reaches it: without the declaration a source would
// instantiate the template's own heap() and allocate from a heap of its own, which the delete of
// another source would not free.
namespace ulvo {
template <>
Heap& HeapOwnerAllocator<cmap::CConditionComp>::heap();
template <>
Heap& HeapOwnerAllocator<cmap::QueryHistoryComp>::heap();
} // namespace ulvo

namespace cmap {

inline constexpr UINT UM_HISTORY_BEGIN = 1476; // WM_USER + 452
inline constexpr UINT UM_HISTORY_DATA = 1477;
inline constexpr UINT UM_HISTORY_END = 1478;
inline constexpr UINT UM_HISTORY_ABORT = 1479;
// The receiver host of the map space that serves the components.
inline constexpr const char* kReceiverHostName = "cond_comp";
// Subscription of a condition component: values, states, vectors and history.
inline constexpr UINT kCompSubscription = 0x10F0000;

class CConditionComp : public phm::PhHistoryClient,
                       public ReceiverImpl,
                       public IPersistence,
                       public INotifyHistoryEngine,
                       public ulvo::HeapOwnerAllocator<CConditionComp> {
public:
    CConditionComp();
    explicit CConditionComp(const GID_Par& gid);
    ~CConditionComp() override;
    CConditionComp(const CConditionComp&) = delete;
    CConditionComp& operator=(const CConditionComp&) = delete;

    using ulvo::HeapOwnerAllocator<CConditionComp>::operator new;
    using ulvo::HeapOwnerAllocator<CConditionComp>::operator delete;

    ULONG AddRef() { return static_cast<ULONG>(++m_refCount); }
    ULONG Release();

    virtual bool IsNumber() const { return false; }
    GID_Par GetGID() const;
    // The parameter's full name (8-bit), from the source's description; empty when unknown.
    CString ParameterName() const;
    phm::PhEventSource& Source() { return m_source; }
    const phm::PhEventSource& Source() const { return m_source; }
    // The source's last event (14 bytes; stored with the map).
    CValueEvent& LastEvent() { return m_lastEvent; }

    CConditionModel* GetModel() const { return m_owner.get(); }
    // Takes a reference on `model` and releases the previous owner (null: off the map).
    void SetModel(CConditionModel* model);

    // Opens the source on "cond_comp" and starts the history of the owner's day.
    bool Connect();
    bool IsConnected() const { return m_connected; }
    // Tells the frame the load ends (1479), closes the source and ends the history client.
    void Disconnect();
    // The events with a state code over `range` (from the history engine), appended to `out`.
    bool CollectEvents(const TimeUlvoRange& range, CCondEventVector& out) const;
    // The same events handed to `sink` in the history's order (time, state, value); stops when
    // the sink answers false.
    void ForEachEvent(const TimeUlvoRange& range,
                      const std::function<bool(const CTimeUlvo& time, BYTE state, std::uint32_t value)>& sink) const;
    // Appends what identifies the history as it is now: the engine and each of its vectors (key,
    // address, count). Any history the engine gains or drops changes it.
    void AppendHistoryKey(std::vector<std::uintptr_t>& key) const;

    // IPersistence
    const CRTFactory& GetRTFactory() const override;
    void Serialize(CArchPersist& ar) override;
    static IPersistence* FactoryObject();
    static CRTFactory sm_rtf;

    // IReceiver
    void OnChgVector(CVectorEvent* vector) override;
    void OnChgValue(CValueEvent* event) override;
    void OnReplyHistory(CVectorEvent* vector) override;
    void OnEndHistory(UINT idRequest) override;
    EventSource* eventSource() override { return &m_source; }
    // INotifyHistoryEngine
    void requestStarted(const TimeUlvoRange& range) override;

protected:
    // Where a component's events go in the model.
    virtual void deliverEvent(const CValueEvent& event);
    virtual void deliverVector(const VectorEventPtr& vector);
    // The key of the progress messages: the source's interface pointer.
    LPARAM progressKey() const;
    void sendProgress(UINT message, WPARAM wparam) const;

    phm::PhEventSource m_source;
    SmartPtr<CConditionModel> m_owner;
    CValueEvent m_lastEvent{};
    bool m_connected = false;

private:
    std::int32_t m_refCount = 0;
    int m_historyEvents = 0; // events the current history request brought
};

class NumberComp : public CConditionComp {
public:
    NumberComp() = default;
    explicit NumberComp(const GID_Par& gid) : CConditionComp(gid) {}
    bool IsNumber() const override { return true; }
    const CRTFactory& GetRTFactory() const override;
    static IPersistence* FactoryObject();
    static CRTFactory sm_rtf;

protected:
    void deliverEvent(const CValueEvent& event) override;
    void deliverVector(const VectorEventPtr& vector) override;
};

// One event of a collected range: what the tooltip, popup, jumps and reports read.
#pragma pack(push, 1)
struct CConditionEvent {
    CTimeUlvo m_Time;
    std::uint32_t m_Value;
    BYTE m_State;
    BYTE m_Extra;
    std::uint32_t m_Gid; // the GID_Par word of the parameter whose state the event reports
    GID_Par Gid() const { return GID_Par(m_Gid); }
    BYTE StateCode() const { return static_cast<BYTE>(m_State & 0x1F); }
};
#pragma pack(pop)
static_assert(sizeof(CConditionEvent) == 18);

// Owns its events (blocks of the value-event heap, counted in its block counter).
class CCondEventVector {
public:
    CCondEventVector() = default;
    ~CCondEventVector();
    CCondEventVector(const CCondEventVector&) = delete;
    CCondEventVector& operator=(const CCondEventVector&) = delete;

    // A new event from the heap, appended; false (nothing appended) when the heap gives none.
    bool Append(const CTimeUlvo& time, BYTE state, const GID_Par& gid);
    std::size_t size() const { return m_events.size(); }
    bool empty() const { return m_events.empty(); }
    const CConditionEvent& operator[](std::size_t i) const { return *m_events[i]; }
    const CConditionEvent* at(std::size_t i) const { return m_events.at(i); }
    void clear();
    auto begin() const { return m_events.begin(); }
    auto end() const { return m_events.end(); }

private:
    std::vector<CConditionEvent*> m_events;
};

// The answer of one popup line: the value of one parameter at one instant.
class QueryHistoryComp : public phm::PhHistoryClient,
                         public ReceiverImpl,
                         public INotifyHistoryEngine,
                         public ulvo::HeapOwnerAllocator<QueryHistoryComp> {
public:
    QueryHistoryComp();
    ~QueryHistoryComp() override;
    QueryHistoryComp(const QueryHistoryComp&) = delete;
    QueryHistoryComp& operator=(const QueryHistoryComp&) = delete;

    using ulvo::HeapOwnerAllocator<QueryHistoryComp>::operator new;
    using ulvo::HeapOwnerAllocator<QueryHistoryComp>::operator delete;

    ULONG AddRef() { return static_cast<ULONG>(++m_refCount); }
    ULONG Release();

    // Opens the source of `gid` on "cond_comp" and asks the history around `instant`; the answer
    // rewrites line `menuId` of the owner's popup.
    bool Start(CConditionModel* owner, const GID_Par& gid, const TimeUlvo& instant, UINT menuId);
    void Stop();

    // The text of the line before an answer came and for an answer: the instant (local, view 2),
    // three blanks, then the value text or the name with " [Значение в истории не найдено]".
    static CString InstantText(const TimeUlvo& instant);
    const TimeUlvo& Instant() const { return m_timeQuery; }
    UINT MenuId() const { return m_menuId; }

    void OnReplyHistory(CVectorEvent* vector) override;
    void OnEndHistory(UINT idRequest) override;
    EventSource* eventSource() override { return &m_source; }
    void requestStarted(const TimeUlvoRange& range) override;

private:
    SmartPtr<CConditionModel> m_owner;
    phm::PhEventSource m_source;
    TimeUlvo m_timeQuery;
    UINT m_menuId = 0;
    bool m_started = false;
    std::int32_t m_refCount = 0;
};

} // namespace cmap
