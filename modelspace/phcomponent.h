#pragma once
// phm::Component binds one parameter of the data server to one model. It owns a value source of
// its own for the parameter, subscribed to state and blink reports only; it keeps the last event
// that changed the parameter's state, passes every change of state or blinking to its model (which
// sums it up the tree to the space), writes one line per change on the space's state-change page,
// and on request asks the data server to reset the parameter's blinking.
//
// phm::ComponentVector: a model's components, shared through QSharedPointer (copies share the
// objects); it creates, opens, destroys and acknowledges them together and sums their states.
//
// Threads: a component, its source and its vector belong to the space's thread (the viewer's GUI
// thread); the source delivers its reports there and the handlers run inside the emission.
#include "modelspace/phpersistence.h"
#include "modelspace_mfc/persist/atlpersist.h"
#include "modelspace/schemespace_api.h"
#include "tracing/mvc/refcount.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>

#ifndef Q_MOC_RUN
#include "core/plugin/values/valuesourceparameter.h"
#include "core/types/stateobject.h"
#include "runtime/events/valueevent.h"
#include "tracing/itracepage.h"
#endif

namespace phm {
inline namespace PHM_GENERATION {

class Model;

// The value source a component embeds: a parameter source that also keeps the last event that
// changed the parameter's state (built: value 0, time 0, code 1, no blink).
class SCHEMESPACE_API PhValueEventSource : public ValueSourceParameter {
public:
    explicit PhValueEventSource(QObject* parent = nullptr);
    ~PhValueEventSource() override;

    const CValueEvent& value() const { return m_event; }
    CValueEvent& rValue() { return m_event; }
    StateObject state() const { return StateObject(CStateObject(m_event.m_State)); }
    // The whole byte, blink flag included.
    void setState(const StateObject& state) { m_event.m_State = CStateObject(state.code()); }
    bool isBlink() const { return (m_event.m_State & kBlinkBit) != 0; }
    void setBlink(bool on);
    // Defines the stored event's state from its value by the parameter's record, when valid.
    void recalcState();

    static constexpr unsigned char kBlinkBit = 0x40;
    static constexpr unsigned char kCodeMask = 0x1F;

private:
    CValueEvent m_event;
};

class SCHEMESPACE_API Component : public QObject, public QPersistence, public IPersistence {
    Q_OBJECT
public:
    explicit Component(const GID_Par& gid);
    ~Component() override;

    // Binds the component to the model, clears the stored event and, when the model's space has
    // its components open, opens it. Always true.
    bool create(const SmartPtr<Model>& model);
    // Closes the source and drops the model; the stored event and the count stay.
    void destroy();
    void openComponent();
    // Asks the data server to reset the parameter's blinking when the open component blinks; the
    // flag itself falls when the server's blink report comes back.
    void acknowledgeChangeState();

    const GID_Par& gid() const { return m_source.gid(); }
    const DescribeParameter& describe() const { return m_source.describe(); }
    const PhValueEventSource& eventSource() const { return m_source; }
    PhValueEventSource& eventSource() { return m_source; }
    const SmartPtr<Model>& model() const { return m_model; }

    int addPersistRef() { return ++m_persistRef; }
    int releasePersistRef() { return --m_persistRef; }
    int persistRef() const { return m_persistRef; }

    // Persistence ("phm::Component", version 1): persist references (qint32), the parameter
    // (4 raw bytes), the last value event (14 raw bytes).
    static const QPersistenceClassFactory sm_classFactory;
    static QPersistence* constructObject();
    const QPersistenceClassFactory& classFactory() const override { return sm_classFactory; }
    void store(QDataStream& out) const override;
    void restore(QDataStream& in, quint16 version) override;

    // "CPhysicalComponent", schema 1, read only: the same three fields, raw.
    static CRTFactory sm_rtf;
    static IPersistence* FactoryObject();
    const CRTFactory& GetRTFactory() const override { return sm_rtf; }
    void Serialize(CArchPersist& ar) override;

    // The fixed size of a stored component record after its head.
    static constexpr int kRecordBytes = 4 + 4 + 14;

protected:
    Component();
    ulvo::TracePagePtr tracer() const;

private:
    void dataStateChanged(const CValueEvent& event);
    void dataStateBlinkChanged(const CValueEvent& event);
    void traceLine(const QString& text, unsigned char code, bool reset) const;

    SmartPtr<Model> m_model;
    int m_persistRef = 0;
    PhValueEventSource m_source;
};

using ComponentPtr = QSharedPointer<Component>;

class SCHEMESPACE_API ComponentVector : public QList<ComponentPtr> {
public:
    ComponentVector() = default;
    ComponentVector(const ComponentVector&) = default;
    ComponentVector& operator=(const ComponentVector&) = default;
    ~ComponentVector() = default;

    void create(const SmartPtr<Model>& model);
    void destroy();
    void openComponents();
    void acknowledgeChangeState();

    // Highest code (bits 0-4) and the blink flag of any component; other bits 0.
    StateObject getSumState() const;
    bool getSumBlink() const;

    ComponentPtr find(const GID_Par& gid) const;
    bool contains(const GID_Par& gid) const { return !find(gid).isNull(); }

    // Stable ascending sorts.
    void sortByCount();
    void sortByGID();
    void sortByName();
    void sortByState();

    void store(QDataStream& out) const;
    // Appends what it reads; stops at a failure (the stream's status tells).
    void restore(QDataStream& in);
    // The older generation's list, loading only (see ModelVector::Serialize).
    void Serialize(CArchPersist& ar);
};

} // namespace PHM_GENERATION
} // namespace phm
