#pragma once
// The thread-local slots in which the device threads of other libraries keep their per-thread
// objects. The runtime allocates the slots when it is loaded; each holds the slot index (all bits
// set while no slot is allocated, and again once the library is unloaded). The device threads
// store and read the values (TlsSetValue, TlsGetValue).
#include "platform/win/wintypes.h"
#include "runtime/devruntime_api.h"

class IIUDeviceImp;

// The object of the calling thread's maker: its type depends on who made the thread (a device
// aids thread, a threaded device, ...). Test it for null; read the device through
// ThreadDeviceImp, never through this slot.
DEVRUNTIME_API extern DWORD idx_tls_ThreadPtr;
// The per-thread heap object (Heap) of the calling thread.
DEVRUNTIME_API extern DWORD idx_tls_HeapThreadPtr;
// The control object of the calling thread.
DEVRUNTIME_API extern DWORD idx_tls_Ctrl;

// The device (IIUDeviceImp) of the calling thread, or null: set beside idx_tls_ThreadPtr by every
// kind of device thread and cleared when it ends.
DEVRUNTIME_API IIUDeviceImp* ThreadDeviceImp();
DEVRUNTIME_API void SetThreadDeviceImp(IIUDeviceImp* device);
