#pragma once
// Configuration records seen as parameters: complexes, modules, inputs, interface devices, user
// groups and folders get runtime objects of the acceptor family, so that their events (a module's
// diagnostic state, an input's raw value) reach subscribers through the same proxies as parameter
// values. They translate nothing: they store (an input keeps its last event in its record), fan
// out and notify. An input is the source of the parameters that read it: each such parameter
// hangs on it as a dependant and receives the raw event.
//
//   class                  class numbers  record type  extra id  registered by
//   CComplexAsParameter    59             116          502       AttachInput (complex id)
//   CModulAsParameter      60             115          503       AttachInput (module id)
//   CInputAsParameter      61, 67         114          504       AttachInput (input id)
//   CIUDeviceAsParameter   62             118          512       AttachIUDevice
//   CGroupUserAsParameter  63             119          513       AttachGroupUser
//   CFolderAsParameter     70             862          513       AttachFolder
//
// Routing: complexes, modules, devices and groups take every event downstream and vectors in the
// short form (no time check); inputs take vectors with the time check; a folder routes like a
// parameter (a local consumer's write goes upstream). None has a source of its own.
#include "dataserver/net/parameteracceptor.h"

class DATANEXUS_API CRecordAsParameter : public CParameterAcceptor {
public:
    int QueryObject(int id, void** out) override;
    int GetRecordType() override { return m_type; }
    int SetSource(CInterParameter*) override { return 0; }
    int FireVectorUpstream(CVectorEvent*, CProxyParameterBase*) override { return 1; }

    CRecordAsParameter(int type, int extraId) : m_type(type), m_extraId(extraId) {}

protected:
    int m_type;
    int m_extraId;
};

// Complex, module, interface device, user group: short vectors.
class DATANEXUS_API CShortRecordAsParameter : public CRecordAsParameter {
public:
    using CRecordAsParameter::CRecordAsParameter;
    int FireVector(CVectorEvent* vector, CProxyParameterBase* correspondent) override;

protected:
    CTreeObjectNode* Register(CDescribe* record) override;
};

class DATANEXUS_API CInputAsParameter final : public CRecordAsParameter {
public:
    CInputAsParameter() : CRecordAsParameter(kRecordTypeInput, kIdInputAsParameter) {}
    int Open(CDescribe* record) override;
    CValueEvent& TranslateEvent(CValueEvent& event, CValueEvent& copy) override;
    CValueEvent& TranslateSourceEvent(CValueEvent& event) override;
    int TakeLastEvent(const CValueEvent& event) override;
    CValueEvent& GetCurrentEvent(CValueEvent& out) override;
    // Sets the input's enabled word (1 for a nonzero word, else 0) and writes the record when it
    // changed; 1.
    int Command(DWORD* word, void* arg) override;

protected:
    CTreeObjectNode* Register(CDescribe* record) override;
};

class DATANEXUS_API CFolderAsParameter final : public CRecordAsParameter {
public:
    CFolderAsParameter() : CRecordAsParameter(kRecordTypeFolder, kIdFolderAsParameter) {}
    int Open(CDescribe* record) override;
    int Close() override;
    int FireEvent(CValueEvent& event, CProxyParameterBase* correspondent) override;
    int FireVector(CVectorEvent* vector, CProxyParameterBase* correspondent) override;
    int FireVectorUpstream(CVectorEvent* vector, CProxyParameterBase* correspondent) override;
    void OnOpened() override;
    void OnClosed() override;

protected:
    CTreeObjectNode* Register(CDescribe* record) override;
};

// Whether the input type and the parameter class fit (851/853 analog, 852/854 discrete, 855 string).
DATANEXUS_API bool InputFitsParameter(std::uint32_t inputType, std::uint32_t parameterClass);
