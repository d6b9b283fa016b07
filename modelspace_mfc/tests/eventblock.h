#pragma once
// A value event in a block of the value-event heap, as the data server hands them to receivers
// (which give them back with ulvo::values::freeEventBlock).
#include "platform/win/heap.h"
#include "runtime/devruntime.h"
#include "runtime/events/valueevent.h"

#include <cstring>

namespace spacetest {
inline CValueEvent* eventBlock(LONGLONG time, std::uint32_t value, std::uint8_t state)
{
    // The heap comes with the device runtime, installed once for the test process.
    static const int installed = runtime::devRuntimeInstalled() ? 1 : DevRuntimeInstall();
    (void)installed;
    void* block = HeapAlloc(CValueEvent::sm_Heap, 0, sizeof(CValueEvent));
    CValueEvent::sm_CountBlock.fetch_add(1, std::memory_order_relaxed);
    const CValueEvent event(time, value, state);
    std::memcpy(block, &event, sizeof event);
    return static_cast<CValueEvent*>(block);
}
} // namespace spacetest
