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
    // Nothing is undone at exit: the slots stay allocated for the life of the process, and a
    // device thread that is still ending while the process exits may read an index then (writing
    // the indices back to "none" at exit raced with such a thread).
};

SlotsOfTheLibrary gSlots;

} // namespace

IIUDeviceImp* ThreadDeviceImp() { return t_deviceImp; }

void SetThreadDeviceImp(IIUDeviceImp* device) { t_deviceImp = device; }
