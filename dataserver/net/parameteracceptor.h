#pragma once
// CParameterAcceptor: the chaining and fan-out every runtime object of a record shares (time
// order check, dependants, source, subscriber notifications, requests); CParameter: what a
// parameter record adds (source selection, the current event in the record, the last-event and
// information requests, blink). The state translators (translators.h) derive from CParameter; the
// records seen as parameters (recordsasparameters.h) from CParameterAcceptor.
//
// Dependants: an acceptor keeps a chain of the acceptors that hang on it (one reference each);
// every raw event it accepts goes to them (OnSourceEvent) before it is translated, so a parameter
// that reads an input or another parameter sees the value as it came. A dependant keeps a
// reference on its source.
//
// Failures: a malformed vector (null, empty, count above its maximum) is refused with
// "Нарушена структура вектора" and 0; an event older than the last one is traced in red with the
// three times and processed all the same (the last event time never goes back); a vector copy
// that cannot be made is reported and the dependants miss that vector, the subscribers still get
// it. While the data server stops no subscriber is told anything.
//
// Threads: every operation that touches the chain, the source or the subscribers runs under the
// re-entrant tree lock (treeobject.h), taken here.
#include "dataserver/net/interparameter.h"
#include "platform/mfc/cstring.h"

class CDescribeOfParameter;

class DATANEXUS_API CParameterAcceptor : public CInterCounted<CInterParameter> {
public:
    int QueryObject(int id, void** out) override;
    // Closes the object (with its hooks) before it goes at the last reference.
    int ReleaseObject() override;

    int Close() override;
    int IsOpen() override { return m_record != nullptr; }
    int Open(CDescribe* record) override;
    int Reopen(CDescribe* record) override { return Open(record); }
    int AddDependant(CInterParameter* acceptor) override;
    int RemoveDependant(CInterParameter* acceptor) override;
    int HasDependant(CInterParameter* acceptor) override;
    int RemoveAllDependants() override;
    int DetachFromSource() override;
    int SetSource(CInterParameter* source) override;
    int AttachToSource(CInterParameter*) override { return 0; }
    int FindSource() override { return 0; }
    int ReselectSource() override { return 1; }
    int IsSourceChanged() override { return 0; }
    int GetRecordType() override { return kRecordTypeParameter; }
    CDescribe* GetRecord() override { return m_record; }
    int WriteRecord() override;
    int RefreshState() override { return 1; }
    CValueEvent& TranslateEvent(CValueEvent&, CValueEvent& copy) override { return copy; }
    CValueEvent& TranslateSourceEvent(CValueEvent& event) override { return event; }
    void TranslateVector(CVectorEvent*) override {}
    CVectorEvent* CopyVector(const CVectorEvent* vector, VectorBuffer& buffer) override;
    CVectorEvent* CopySourceVector(const CVectorEvent* vector, VectorBuffer& buffer) override;
    int TakeLastEvent(const CValueEvent&) override { return 0; }
    int RequestLastEvent(CProxyParameterBase*, UINT_PTR) override { return 0; }
    int RequestInformation(CProxyParameterBase*, UINT_PTR) override { return 0; }
    void SetBlinkFlag(DWORD, CProxyParameterBase*) override {}
    void OnSourceEvent(const CValueEvent& event) override;
    void OnDependantEvent(const CValueEvent& event) override;
    void OnSourceVector(const CVectorEvent* vector, VectorBuffer& buffer) override;
    void OnDependantVector(const CVectorEvent* vector, VectorBuffer& buffer) override;
    int FireEvent(CValueEvent& event, CProxyParameterBase* correspondent) override;
    int SetText(const char* bytes, int length) override;
    int FireEventUpstream(CValueEvent& event, CProxyParameterBase* correspondent) override;
    int FireVector(CVectorEvent* vector, CProxyParameterBase* correspondent) override;
    int FireVectorUpstream(CVectorEvent* vector, CProxyParameterBase* correspondent) override;
    void NotifyEvent(const CValueEvent& event, CProxyParameterBase* correspondent, int downstream) override;
    void NotifyVector(const CVectorEvent* vector, CProxyParameterBase* correspondent, int downstream) override;
    void NotifyConnect(CDescribe* record) override;
    void NotifyDisconnect(CDescribe* record) override;
    CValueEvent& GetCurrentEvent(CValueEvent& out) override { return out; }
    int Command(DWORD* word, void* arg) override;
    int IsSuitable() override { return 1; }

    // Hooks of the parameter and the folder around Open and Close.
    virtual void OnOpened() {}
    virtual void OnClosing() {}
    virtual void OnClosed() {}

    CTreeObjectNode* TreeNode() const { return m_node; }
    CInterParameter* Source() const { return m_source; }
    CInterParameter* FirstDependant() const { return m_firstDependant; }
    LONGLONG LastEventTime() const { return m_lastTime; }
    LONGLONG RegistrationTime() const { return m_registered; }
    const CString& Text() const { return m_text; }

    // Live runtime objects of the process.
    static long LiveCount();

    CParameterAcceptor();

protected:
    ~CParameterAcceptor() override;

    // Registers with the tree under the record's identifier; the node or null.
    virtual CTreeObjectNode* Register(CDescribe* record);
    // The acceptor steps of FireEvent and FireVector, without routing by correspondent.
    int AcceptEvent(CValueEvent& event, CProxyParameterBase* correspondent);
    int AcceptVector(CVectorEvent* vector, CProxyParameterBase* correspondent);
    // The short vector form: no time check, no translation.
    int AcceptVectorShort(CVectorEvent* vector, CProxyParameterBase* correspondent);
    // The time-order check: true when the event is not older than the last one (times stored).
    bool CheckOrder(LONGLONG time, const char* what);
    // Checks a vector's structure; reports and answers false when it is malformed.
    static bool VectorIsWellFormed(const CVectorEvent* vector);
    // Whether `correspondent` routes upstream (a local or far consumer).
    static bool Upstream(CProxyParameterBase* correspondent);
    // The shared Open / Close steps.
    int OpenOn(CDescribe* record, bool hooks);
    int CloseOff(bool hooks);

    CInterParameter* m_firstDependant = nullptr;
    CInterParameter* m_nextSibling = nullptr; // in the chain of this acceptor's source
    CInterParameter* m_source = nullptr;
    CTreeObjectNode* m_node = nullptr;
    LONGLONG m_lastTime = 0;
    LONGLONG m_registered = 0;
    CString m_text;
    CDescribe* m_record = nullptr;

};

// DeviceAids has a class of the same name (the MFC layer's subscriber, runtime/aids/parameter.h),
// and a station process loads both libraries: the inline namespace keeps the two classes' symbols
// (vtable, typeinfo, members) apart, while the code here goes on writing `CParameter`.
inline namespace datanexus {
class DATANEXUS_API CParameter : public CParameterAcceptor {
public:
    int QueryObject(int id, void** out) override;
    int Open(CDescribe* record) override;
    int Reopen(CDescribe* record) override;
    int Close() override;
    int AttachToSource(CInterParameter* source) override;
    int FindSource() override;
    int ReselectSource() override;
    int IsSourceChanged() override;
    int RefreshState() override;
    int RequestLastEvent(CProxyParameterBase* requester, UINT_PTR tag) override;
    int RequestInformation(CProxyParameterBase* requester, UINT_PTR tag) override;
    void SetBlinkFlag(DWORD flag, CProxyParameterBase* arg) override;
    int FireEvent(CValueEvent& event, CProxyParameterBase* correspondent) override;
    int FireVector(CVectorEvent* vector, CProxyParameterBase* correspondent) override;
    CValueEvent& GetCurrentEvent(CValueEvent& out) override;
    void OnOpened() override;
    void OnClosed() override;

    CDescribeOfParameter* Parameter() const;
    // The parameter's own permissions, used when the station's switches are off.
    int AlertPermission() const { return m_alertPermission; }
    int BlinkPermission() const { return m_blinkPermission; }
    // Set by the supervision (the station's option commands, the JSON command interface) under the
    // tree lock, which the translators hold when they read them.
    void SetAlertPermission(int value) { m_alertPermission = value; }
    void SetBlinkPermission(int value) { m_blinkPermission = value; }

    // The parameter belongs to this station (the station half of its identifier).
    bool IsOwn() const;

    CParameter() = default;

protected:
    CTreeObjectNode* Register(CDescribe* record) override;

    int m_alertPermission = 0;
    int m_blinkPermission = 0;
};
} // namespace datanexus

// Reporting helpers shared by the runtime objects.
namespace paramrt {
// The local time as "yyyy.MM.dd hh:mm:ss.zzz.uuu".
CString TimeText(LONGLONG ticks);
// The record's two description texts "[" + text(0xFFFFFF) + "]" + text(0xFFFF); empty without one.
CString RecordText(const CDescribe* record);
// Takes and drops the runtime's reference on a record (through the installed record source).
void HoldRecord(CDescribe* record);
void DropRecord(CDescribe* record);
} // namespace paramrt
