#pragma once
// A component binds one parameter of the project to a model: its event source keeps the
// parameter's record and last value event and, while the component is created, the link to the
// data server through the space's receiver host "ph_comp". State and blink changes it receives go
// to its model (OnUpdateState, OnResetBlink), on the space's thread.
//
// The registration count tells how many times the parameter was registered in the model: the
// component leaves the model when it falls back to 0.
#include "core/plugin/values/receiverimpl.h"
#include "core/types/heapowner.h"
#include "modelspace_mfc/history/pheventsource.h"
#include "modelspace_mfc/persist/atlpersist.h"
#include "runtime/events/stateobject.h"
#include "tracing/mvc/refcount.h"

#include <vector>

PHM_BEGIN_NAMESPACE
class Component;
class Model;
PHM_END_NAMESPACE

namespace ulvo {
template <>
PHM_API Heap& HeapOwnerAllocator<phm::Component>::heap();
}

PHM_BEGIN_NAMESPACE

class PHM_API Component : public CRefCountImpl<IRefCount>,
                          public ReceiverImpl,
                          public IPersistence,
                          public ulvo::HeapOwnerAllocator<Component> {
public:
    explicit Component(const GID_Par& gid);
    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    using ulvo::HeapOwnerAllocator<Component>::operator new;
    using ulvo::HeapOwnerAllocator<Component>::operator delete;

    // Takes the model, clears the last event and opens the event source (its result ignored).
    bool Create(Model* model);
    // Closes the event source and lets go of the model.
    void Destroy();
    // Asks the data server to stop the blinking of the parameter (only while open).
    void VerifyChangeState();

    const GID_Par& GetGID() const { return m_source.gid(); }
    const DescribeParameter& GetDescribe() const { return m_source.describe(); }
    CStateObject GetState() const { return CStateObject(m_source.event().m_State); }
    Model* GetContainer() const { return m_container.get(); }
    PhEventSource& Source() { return m_source; }
    const PhEventSource& Source() const { return m_source; }

    int GetPersistRef() const { return m_persistRef; }
    int AddPersistRef() { return ++m_persistRef; }
    int ReleasePersistRef() { return --m_persistRef; }

    // Receiver: state and blink reach the model; the rest is given back.
    void OnConnect(const CDescribe*) override {}
    void OnDisconnect(const CDescribe*) override {}
    void OnChgProperty(const CDescribe*) override {}
    void OnChgState(CValueEvent* event) override;
    void OnResetBlink(CValueEvent* event) override;
    EventSource* eventSource() override { return &m_source; }

    const CRTFactory& GetRTFactory() const override { return sm_rtf; }
    void Serialize(CArchPersist& ar) override;

    static IPersistence* FactoryObject();
    static CRTFactory sm_rtf;

protected:
    Component();

private:
    std::int32_t m_persistRef = 0;
    SmartPtr<Model> m_container; // between Create and Destroy
    PhEventSource m_source;
};

using ComponentPtr = SmartPtr<Component>;

class PHM_API ComponentVector : public std::vector<ComponentPtr, ulvo::allocator_owner_heap<ComponentPtr>> {
public:
    ComponentVector() = default;
    ComponentVector(const ComponentVector&) = default;
    ComponentVector& operator=(const ComponentVector&) = default;
    virtual ~ComponentVector();

    // The first component of that parameter, not counted; null when none.
    Component* Find(const GID_Par& gid) const;
    void Create(Model* model);
    void Destroy();
    void VerifyChangeState();
    // Worst code (1 for none) with the blink bit of any element.
    CStateObject sumState() const;
    bool sumBlink() const;
    // Stable, ascending.
    void sortByCount();
    void sortByGID();
    void sortByName();
    void sortByState();

    void Serialize(CArchPersist& ar);
};

PHM_END_NAMESPACE
