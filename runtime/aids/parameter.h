#pragma once
// CParameter: the MFC layer's handle on one runtime object of the data server (a parameter, an
// input (inputs, modules and complexes share the input identifier), a station, an interface
// device, a user group or a folder). It owns one parameter component (IUlvoParameter), binds it
// to the object chosen by an identifier or by a record, opens it and releases it again.
//
// Subclasses add a window through which the component delivers record changes and value events:
// their AfterCreate sets the component's mode and reaction (window, base message, word) and then
// calls CParameter::AfterCreate, which opens the component; their BeforeRelease clears both. The
// notices arrive as posted messages at base + 0 to base + 5 (dataserver/store/notifications.h);
// the receiver frees the value-event blocks and releases the history vectors it is given.
//
// A subscriber belongs to the thread that created it; the component may be called from any
// thread. Every operation tolerates a missing component.
#include "runtime/aids/deviceaids_api.h"
#include "runtime/basetypes/timeulvo.h"
#include "platform/win/wintypes.h"
#include "runtime/records/gid.h"

struct IUlvoParameter;
class CDescribe;

class DEVICEAIDS_API CParameter {
public:
    CParameter() = default;
    // Copies share the component: only one of them may release it.
    CParameter(const CParameter&) = default;
    CParameter& operator=(const CParameter&) = default;

    // Create the component (UlvoCreateParameter), bind it to the identifier (SetFolder,
    // SetGroupUser, SetIUDevice with AsValue(), SetInput, SetParameter) and answer AfterCreate.
    // 0 when no component could be made (reported).
    virtual int Create(const CGID_Folder& id, void* user);
    virtual int Create(const CGID_GroupUser& id, void* user);
    virtual int Create(const CGID_IUDevice& id, void* user);
    virtual int Create(const CGID_Input& id, void* user);
    virtual int Create(const CGID_Par& id, void* user);
    // The same, bound by the record's type (see IsCompatible); a null record or another type
    // gives the component back and answers 0. The record's type and identifier are read under
    // the record lock (CRecordLockGuard), which is let go before the component is bound.
    virtual int Create(CDescribe* record, void* user);
    // Without a component, or when BeforeRelease answers 0: 0, and everything is kept. Otherwise
    // clears the reaction, closes, destroys and releases the component: 1.
    virtual int Release();
    // Opens the component and answers AfterOpen(). `user` is for subclasses.
    virtual int AfterCreate(void* user);
    // Hooks for subclasses; 1 here.
    virtual int AfterOpen();
    virtual int BeforeRelease();
    // Release().
    virtual ~CParameter();

    // The value by which Create(CDescribe*) binds the record: the number of a station or user
    // group, the identifier of an input, parameter or folder, the input-type identifier of a
    // module or complex, the device identifier's value of an interface device; 0xFFFFFFFF for null
    // or another type.
    static unsigned Identificator(CDescribe*& record);
    // Whether the record is of one of the eight types a subscriber binds to.
    static BOOL IsCompatible(CDescribe* record);

    // History of the bound parameter over the range: the component's verdict (nonzero when the
    // request was taken), 0 without component. The answers arrive at base + 4 (vectors) and
    // base + 5 (end, lParam the request number).
    int QueryHistory(CTimeUlvoRange range, unsigned idRequest, LONGLONG value);
    int QueryHistorySegment(CTimeUlvoRange range, unsigned idRequest, LONGLONG value);
    int QueryHistoryOutflow(CTimeUlvoRange range, unsigned idRequest, LONGLONG value);

    // The owned component (null before Create and after Release).
    IUlvoParameter* m_pParameter = nullptr;

private:
    // Makes the component; false (reported with `what`) when none resulted.
    bool MakeComponent(const char* what);
};
