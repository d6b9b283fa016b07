#pragma once
// The server data component: through it a device starts and stops the data server of its process
// and finds the server's runtime objects. Only the first one made in a process (the process's
// server) starts anything; list components find their lists only while the process has one.
// Every server data component also places itself in a per-thread table with the device that uses
// it, where list and parameter components made on that thread find their server.
#include "dataserver/store/ulvoobject.h"
#include "platform/mfc/cstring.h"

class CDescribe;
class IIUDeviceImp;

// Kinds of FindObject (also used by the list and parameter components' FindObject).
enum EMidlUlvoTypeGid : int {
    UlvoGidParameter = 0,  // parameter identifier (CGID_Par as its 32-bit value)
    UlvoGidInput = 1,      // input, module or complex identifier (CGID_Input)
    UlvoGidStation = 2,    // station number
    UlvoGidIUDevice = 3,   // interface device identifier (CGID_IUDevice::AsValue)
    UlvoGidGroupUser = 4,  // user group number
    UlvoGidFolder = 5,     // folder number
};

// States answered by QueryServiceState.
enum : int {
    UlvoServiceFailing = 0,
    UlvoServiceWorking = 1,
    UlvoServiceNotNeeded = 2,
};

struct IUlvoServerData : IUlvoObject {
    // 16: writes 4096 and answers 1.
    virtual HRESULT GetVersion(DWORD* out) = 0;
    // 17-23
    virtual HRESULT Reserved17() = 0;
    virtual HRESULT Reserved18() = 0;
    virtual HRESULT Reserved19() = 0;
    virtual HRESULT Reserved20() = 0;
    virtual HRESULT Reserved21() = 0;
    virtual HRESULT Reserved22() = 0;
    virtual HRESULT Reserved23() = 0;
    // 24: the record of the runtime object of that identifier and kind (EMidlUlvoTypeGid), or
    // null (also for a kind outside 0-5). The record belongs to the data server. Always 0; a null
    // `out` is allowed.
    virtual HRESULT FindObject(DWORD id, int kind, CDescribe** out) = 0;
    // 25: places this server in the calling thread's table for that device (takes it over from
    // another device). 0.
    virtual HRESULT AttachDevice(IIUDeviceImp* device) = 0;
    // 26
    virtual HRESULT Reserved26() = 0;
    // 27: the state (UlvoService*) and a text (Windows-1251) of a service named without regard to
    // case: "servicepoint", "syncrelay", "lgst", "store" (working once the process's record store
    // is open, else failing with the reason its open failed, which names the file and record), or
    // "lasterror" (1 and the server's last error text when it has one, else 0); any other name
    // gives 0 and "Неизвестный ключ". The reserved word is not used. 0.
    virtual HRESULT QueryServiceState(const char* name, DWORD reserved, int* state, CString* text) = 0;

protected:
    ~IUlvoServerData() = default;
};
