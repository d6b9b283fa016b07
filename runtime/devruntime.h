#pragma once
// Start-up and shut-down of the runtime library. Hosts call DevRuntimeInstall at start-up and
// DevRuntimeUninstall at the end, both on their main thread.
//
// Install (once; a second call does nothing): the vector heap and the vector registry's heap,
// the value-event heap (CValueEvent::sm_Heap), the event-queue heap (deque_univerevent::sm_Heap,
// dataserver/store/eventqueue.h), the placeholder parameter record
// (CDescribeOfParameter::sp_OutsideParameter), the registry of live event vectors, the network
// layer (TCPIP_Space::CHost::Install).
//
// Uninstall (nothing when not installed), in this order: the data server library registered
// with RegisterServer is unloaded (a bounded wait for its last component), the component
// registry is destroyed, the vector registry reports the vectors never released (when the
// command-line value "DetectLeakVector" is not 0) and goes, the placeholder record is freed, the
// heaps are destroyed and the component registry's heap is released with its leak report.
//
// When the library is loaded it allocates the thread slots (threadslots.h), makes its registry
// heap, and connects the records and vectors to the project environment: station addresses are
// looked up in the solution's alias list, and the vector registry reads "DetectLeakVector" from
// the command line.
#include "runtime/devruntime_api.h"

DEVRUNTIME_API int DevRuntimeInstall();
DEVRUNTIME_API int DevRuntimeUninstall();

namespace runtime {
// Whether DevRuntimeInstall has run (and DevRuntimeUninstall not since).
DEVRUNTIME_API bool devRuntimeInstalled();
} // namespace runtime
