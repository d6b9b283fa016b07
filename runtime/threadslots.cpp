// The thread-local slots, allocated when the library is loaded.
#include "runtime/threadslots.h"

#include "platform/win/tls.h"

DWORD idx_tls_ThreadPtr = TLS_OUT_OF_INDEXES;
DWORD idx_tls_HeapThreadPtr = TLS_OUT_OF_INDEXES;
DWORD idx_tls_Ctrl = TLS_OUT_OF_INDEXES;

namespace {

thread_local IIUDeviceImp* t_deviceImp = nullptr;

struct SlotsOfTheLibrary {
    SlotsOfTheLibrary()
    {
        idx_tls_ThreadPtr = TlsAlloc();
        idx_tls_HeapThreadPtr = TlsAlloc();
        idx_tls_Ctrl = TlsAlloc();
    }
    // The slots themselves stay allocated; the indices stop naming them.
    ~SlotsOfTheLibrary()
    {
        idx_tls_ThreadPtr = TLS_OUT_OF_INDEXES;
        idx_tls_HeapThreadPtr = TLS_OUT_OF_INDEXES;
    }
};

SlotsOfTheLibrary gSlots;

} // namespace

IIUDeviceImp* ThreadDeviceImp() { return t_deviceImp; }

void SetThreadDeviceImp(IIUDeviceImp* device) { t_deviceImp = device; }
