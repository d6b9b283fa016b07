#include "runtime/aids/notices.h"

#include "dataserver/store/eventqueue.h"
#include "dataserver/store/notifications.h"
#include "platform/win/heap.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/events/valueevent.h"
#include "runtime/events/vector.h"

namespace deviceaids {

namespace {

void freeValueHeapBlock(void* block)
{
    if (block && CValueEvent::sm_Heap && HeapFree(CValueEvent::sm_Heap, 0, block))
        CValueEvent::sm_CountBlock.fetch_sub(1, std::memory_order_relaxed);
}

void freeBatch(LPARAM payload)
{
    auto* queue = reinterpret_cast<deque_univerevent*>(payload);
    if (!queue || !queue->Detach())
        return;
    for (const auto& item : *queue)
        FreeParameterPayload(item.kind, item.payload);
    deque_univerevent::Release(queue);
}

} // namespace

void FreeEventBlock(CValueEvent* block) { freeValueHeapBlock(block); }

void FreeParameterPayload(UINT offset, LPARAM payload)
{
    switch (offset) {
    case ParamValue:
    case ParamState:
    case ParamBlink: freeValueHeapBlock(reinterpret_cast<void*>(payload)); break;
    case ParamHistory:
    case ParamVector: {
        auto* vector = reinterpret_cast<CVectorEvent*>(payload);
        if (vector)
            CVectorEvent::Release(&vector, "DeviceAids");
        break;
    }
    case ParamLastEvent:
    case ParamIoInfo:
        if (auto* reply = reinterpret_cast<CQueryReply*>(payload)) {
            freeValueHeapBlock(reply->answer);
            freeValueHeapBlock(reply);
        }
        break;
    case NotifyBatch: freeBatch(payload); break;
    default: break;
    }
}

void DrainParameterNotices(HWND window, UINT base)
{
    if (!window)
        return;
    MSG msg;
    while (PeekMessageA(&msg, window, base, base + NotifyBatch, PM_REMOVE))
        FreeParameterPayload(msg.message - base, msg.lParam);
}

} // namespace deviceaids
