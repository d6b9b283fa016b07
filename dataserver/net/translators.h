#pragma once
// State translators: the runtime object of a parameter record, specialised for the parameter's
// class and for where it lives. Each turns every incoming value event into the event the system
// stores and publishes: it decides the state code, marks a change of state (0x20), decides the
// blink (0x40), applies alarm suppression (extra 0x40, state forced to normal) and stores the
// result as the record's current event before the subscribers are told.
//
//   class  station of the id  algorithm  translator
//   56     0                  any        tLocal (analog property)
//   56     this station       1/2/3      tAnalogServer with the delay / step / hysteresis scanner
//   56     this station       other      tAnalogServer with the classic scanner
//   56     another station    any        tAnalogClient (trusts the owner's border mask)
//   57     0                  -          tLocal (discrete property)
//   57     this station       -          tLogicServer
//   57     another station    -          tLogicClient
//   54     any                -          tOutflow
//   71     any                -          tString
// Class 55 gets no runtime object. CreateTranslator picks one; the class table creates them for
// classes 54, 56, 57 and 71 with the record.
//
// The servers carry an escape controller: an alert controller and a blink controller whose
// enabled flags follow another parameter's value (alert and blink conditions of the record, kept
// up to date by stream enablers that subscribe to the watched parameter like any proxy).
//
// Threads: translation always runs inside the tree lock held by the event entry. The station
// switches and the blink profile are read without a lock.
#include "dataserver/net/parameteracceptor.h"
#include "dataserver/net/proxyparameter.h"
#include "dataserver/net/scanners.h"

#include <cstdint>

class CDescribeOfParameter;
class CTreeObject;
struct CStreamEnable;

namespace scaner_common {

class CStreamEnablier;

// The owner side of a stream enabler: told of every evaluation.
struct ICorrespondent {
    virtual void OnStreamEnablier(int enabled, CStreamEnablier* enabler) = 0;
    virtual datanexus::CParameter* Translator() = 0;

protected:
    ~ICorrespondent() = default;
};

// A controller (alert or blink): its enabler and its enabled flag (1 at creation).
class DATANEXUS_API CController : public ICorrespondent {
public:
    explicit CController(bool alert) : m_alert(alert) {}
    void SetOwner(datanexus::CParameter* translator) { m_translator = translator; }
    datanexus::CParameter* Translator() override { return m_translator; }
    void OnStreamEnablier(int enabled, CStreamEnablier* enabler) override;
    // Links the controller to the record's condition: a new enabler when the watched parameter
    // changed; 1 when a new enabler was opened on the watched node.
    int Link(CStreamEnable* condition);
    // Drops the enabler (owner cleared, detached, released).
    void Unlink();
    int Enabled() const { return m_enabled; }
    CStreamEnablier* Enabler() const { return m_enabler; }

private:
    bool m_alert;
    datanexus::CParameter* m_translator = nullptr;
    CStreamEnablier* m_enabler = nullptr; // one reference
    int m_enabled = 1;
};

class DATANEXUS_API CControllerAlert : public CController {
public:
    CControllerAlert() : CController(true) {}
};
class DATANEXUS_API CControllerBlink : public CController {
public:
    CControllerBlink() : CController(false) {}
};

// A proxy that watches the condition's parameter and evaluates the condition on each event.
class DATANEXUS_API CStreamEnablier final : public CProxyParameterBase {
public:
    using Comparison = bool (*)(std::uint32_t value, std::uint32_t threshold);

    void SetOwner(ICorrespondent* owner) { m_owner = owner; }
    ICorrespondent* Owner() const { return m_owner; }
    void SetCondition(CStreamEnable* condition) { m_condition = condition; }
    // Chooses the comparison; with `force`, re-evaluates when the threshold or comparison
    // changed. Whether there is a comparison.
    bool SetupCondition(bool force);
    // Computes enabled for the watched event and tells the owner.
    void EvaluateEnabler(const CValueEvent& event);
    // The identifier of the watched parameter (the node's).
    DWORD WatchedId() const;

    void ConnectNotify(CDescribe* record) override;
    void DisconnectNotify(void* unused, CDescribe* record) override;
    int OnEvent(const CValueEvent& event, CProxyParameterBase* correspondent, int downstream) override;
    int OnVector(const CVectorEvent* vector, CProxyParameterBase* correspondent, int downstream) override;
    bool AcceptsFrom(CProxyParameterBase* correspondent) override;
    void PostState(int, const CValueEvent&) override {}
    void PostEvent(int, const CValueEvent&) override {}
    void PostVector(int, const CVectorEvent*) override {}

    CStreamEnablier() = default;

private:
    ICorrespondent* m_owner = nullptr;
    CStreamEnable* m_condition = nullptr;
    Comparison m_comparison = nullptr;
    int m_index = 0;
    std::uint32_t m_threshold = 0;
};

} // namespace scaner_common

namespace translator {

// The context built afresh for every event: the record's current event and the blink mask.
struct CContextData {
    CValueEvent* current;
    std::uint8_t blinkMask;
};

// The base of every translator: the translation entry points of the runtime object, over one
// per-event rule (Translate) and the hooks of the kind.
class DATANEXUS_API CTranslatorBase : public datanexus::CParameter {
public:
    CValueEvent& TranslateEvent(CValueEvent& event, CValueEvent& copy) override;
    CValueEvent& TranslateSourceEvent(CValueEvent& event) override;
    void TranslateVector(CVectorEvent* vector) override;
    CVectorEvent* CopySourceVector(const CVectorEvent* vector, VectorBuffer& buffer) override;

    // The per-event rule: translates the event in place and stores it in the record.
    virtual void Translate(CValueEvent& event) = 0;

protected:
    CContextData Context() const;
    // Writes the event into the record's current event; `clearMarks` clears bits 5 and 7 of the
    // stored state byte.
    void Store(const CValueEvent& event, bool clearMarks);
    CTreeObject* Tree() const;
    bool AlarmOff() const;
    bool BlinkOff() const;
};

// The translators of the table above.
DATANEXUS_API datanexus::CParameter* CreateTranslator(const CDescribe* record);

// The name of the translator's state logic ("tLocal", "tAnalogServer/delay", ...), for tests and
// traces.
DATANEXUS_API const char* TranslatorName(CInterParameter* object);

} // namespace translator
