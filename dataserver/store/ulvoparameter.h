#pragma once
// The parameter component: one consumer's binding to one runtime object of the data server (a
// parameter, an input (also a module or a complex), a station, an interface device, a user group
// or a folder). The consumer binds it to an identifier, opens it, receives value, state, record
// and history notifications in a window of its own thread (SetReaction and SetMode; offsets,
// mode bits and who frees which payload in notifications.h), and writes values into the object.
#include "dataserver/store/ulvoobject.h"
#include "platform/mfc/cstring.h"

class CDescribe;
class CValueEvent;
class CVectorEvent;
class CTimeUlvoRange;
struct IUlvoServerData;

// Kinds of binding (what the SetParameter ... SetFolder operations store).
enum : int {
    UlvoBindNone = 0,
    UlvoBindInput = 1,
    UlvoBindParameter = 2,
    UlvoBindStation = 3,
    UlvoBindIUDevice = 4,
    UlvoBindGroupUser = 5,
    UlvoBindFolder = 6,
};

struct IUlvoParameter : IUlvoObject {
    // 16-21: store the identifier and kind for the next Open; nothing is looked up yet.
    // Parameters and inputs: station in the low 16 bits, number in the high 16 bits.
    virtual HRESULT SetParameter(DWORD id) = 0;
    virtual HRESULT SetInput(DWORD id) = 0;
    virtual HRESULT SetStation(DWORD number) = 0;
    virtual HRESULT SetIUDevice(DWORD id) = 0;
    virtual HRESULT SetGroupUser(DWORD number) = 0;
    virtual HRESULT SetFolder(DWORD number) = 0;
    // 22: record type code of the bound object's record; 100 when unbound or without a record.
    virtual HRESULT GetItemType(int* out) = 0;
    // 23: the bound object's record (owned by the data server), or null.
    virtual HRESULT GetDescribe(CDescribe** out) = 0;
    // 24: the bound record is committed without writing: the views of its list and the
    // subscribers of the object hear of it again.
    virtual HRESULT Refresh() = 0;
    // 25: where notifications go: window, base message, word (wParam of each); (0, 0, 0) stops
    // them.
    virtual HRESULT SetReaction(HWND window, UINT baseMessage, UINT_PTR word) = 0;
    // 26: the high 16 bits of `flags` replace the notification mode (ParamMode* bits); the low 16
    // bits stay.
    virtual HRESULT SetMode(DWORD flags) = 0;
    // 27-30: two caller words kept with the binding.
    virtual HRESULT SetData(DWORD word) = 0;
    virtual HRESULT GetData(DWORD* out) = 0;
    virtual HRESULT SetDataAux(DWORD word) = 0;
    virtual HRESULT GetDataAux(DWORD* out) = 0;
    // 31: asks the history of a time range (request type 1); only for an open parameter binding
    // with a window. `accepted` becomes 1 when the request was taken; the answers arrive as
    // history vectors (offset 4) and one end notification (offset 5, lParam `idRequest`).
    virtual HRESULT QueryHistory(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value, int* accepted) = 0;
    // 32: writes one value event into the bound object; every subscriber of the object hears of
    // it (this component's own window only with ParamModeReflectFired). Null does nothing.
    virtual HRESULT Fire(const CValueEvent* event) = 0;
    // 33: the same without routing through the service point.
    virtual HRESULT FireDirect(const CValueEvent* event) = 0;
    // 34: the bound object's last value event (time, value, state and extra byte); all zero
    // without one.
    virtual HRESULT GetLastEvent(CValueEvent* out) = 0;
    // 35
    virtual HRESULT Reserved35() = 0;
    // 36: the record of the object linked to the bound one, or null.
    virtual HRESULT GetLinkedDescribe(CDescribe** out) = 0;
    // 37: sets (nonzero) or clears the blink bit of the bound object's state and tells its
    // subscribers (offset 10).
    virtual HRESULT FireBlink(int flag) = 0;
    // 38: writes the events of a non-empty vector (the caller keeps its vector).
    virtual HRESULT FireEvent(CVectorEvent* vector) = 0;
    // 39: the same without routing.
    virtual HRESULT FireEventDirect(CVectorEvent* vector) = 0;
    // 40
    virtual HRESULT Reserved40() = 0;
    // 41: as QueryHistory, request type 0 (segment).
    virtual HRESULT QueryHistorySegment(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value, int* accepted) = 0;
    // 42: the mode flags.
    virtual HRESULT GetMode(DWORD* out) = 0;
    // 43: as IUlvoServerData::FindObject.
    virtual HRESULT FindObject(DWORD id, int kind, CDescribe** out) = 0;
    // 44: hands the word to the bound object's stream lock; 0 when it accepts, 1 when it refuses
    // or there is no proxy.
    virtual HRESULT LockStream(DWORD word) = 0;
    // 45: asks for the last event; the answer arrives as a notification (offset 11, payload a
    // CQueryReply whose tag is `word`). `out` becomes 1 when the request was passed on, else 0.
    virtual HRESULT QueryLastEvent(int* out, UINT word) = 0;
    // 46: number of this binding's history requests still open.
    virtual HRESULT GetPendingHistory(int* out) = 0;
    // 47: asks for the input-output information text (offset 12); `out` as for QueryLastEvent.
    virtual HRESULT QueryIoInfo(int* out, UINT word) = 0;
    // 48: as QueryHistory, request type 2 (outflow).
    virtual HRESULT QueryHistoryOutflow(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value, int* accepted) = 0;
    // 49-53: as for the list component.
    virtual HRESULT SetServer(IUlvoObject* server) = 0;
    virtual IUlvoServerData* GetServerData() = 0;
    virtual HRESULT Reserved51() = 0;
    virtual CString GetName() = 0;
    virtual IUlvoObject* GetServerObject() = 0;

    // Names other callers use for the same operations.
    HRESULT FireValueEvent(const CValueEvent* event) { return Fire(event); }
    HRESULT ChangeDescribe(const CValueEvent* event) { return Fire(event); }
    HRESULT UpdateDescribe() { return Refresh(); }

protected:
    ~IUlvoParameter() = default;
};
