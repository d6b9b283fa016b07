// The recording consumer window of the in-memory data server's tests.
#include "tests/support/inmemoryrecorder.h"

#include "tests/support/inmemoryinternal.h"

#include "platform/win/threads.h"
#include "platform/winmsg/winmsg.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace inmemory {

namespace {

constexpr const char* kClass = "InMemoryDataServerRecorder";

std::once_flag gClassOnce;

} // namespace

Recorder::Recorder(Role role, UINT baseMessage) : role_(role), base_(baseMessage)
{
    detail::ensureHeaps();
    std::call_once(gClassOnce, [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Recorder::procedure;
        wc.lpszClassName = kClass;
        RegisterClassExA(&wc);
    });
    window_ = CreateWindowExA(0, kClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, this);
}

Recorder::~Recorder()
{
    if (window_)
        DestroyWindow(window_);
}

LRESULT CALLBACK Recorder::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<Recorder*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self && message >= self->base_ && message <= self->base_ + NotifyBatch) {
        const UINT offset = message - self->base_;
        if (offset == NotifyBatch)
            self->handleBatch(lParam);
        else
            self->handle(offset, wParam, lParam, false);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void Recorder::handle(UINT offset, UINT_PTR word, LPARAM lParam, bool queued)
{
    Note note;
    note.offset = offset;
    note.word = word;
    note.lParam = lParam;
    note.queued = queued;
    note.thread = GetCurrentThreadId();
    if (role_ == Role::Parameter) {
        switch (detail::payloadOf(offset)) {
        case detail::Payload::Event:
            note.events.push_back(*reinterpret_cast<const CValueEvent*>(lParam));
            note.lParam = 0;
            break;
        case detail::Payload::Vector: {
            const auto* vector = reinterpret_cast<const CVectorEvent*>(lParam);
            for (unsigned i = 0; vector && i < vector->Count(); ++i)
                note.events.push_back((*vector)[i]);
            note.lParam = 0;
            break;
        }
        case detail::Payload::Reply: {
            const auto* reply = reinterpret_cast<const CQueryReply*>(lParam);
            if (reply && reply->answer && offset == ParamLastEvent)
                note.events.push_back(*static_cast<const CValueEvent*>(reply->answer));
            note.tag = reply ? reply->tag : 0;
            note.lParam = 0;
            break;
        }
        case detail::Payload::None:
            break;
        }
        detail::freePayload(detail::payloadOf(offset), lParam);
    }
    notes_.push_back(std::move(note));
    if (onNote)
        onNote(notes_.back());
}

void Recorder::handleBatch(LPARAM lParam)
{
    auto* queue = reinterpret_cast<deque_univerevent*>(lParam);
    if (!queue || !queue->Detach())
        return;
    ++batches_;
    for (const auto& item : *queue) {
        UINT offset = item.kind;
        if (role_ == Role::List)
            offset = item.kind >= ListQueuedKindBase ? item.kind - ListQueuedKindBase : item.kind;
        handle(offset, item.word, item.payload, true);
    }
    deque_univerevent::Release(queue);
}

bool Recorder::waitFor(std::size_t count, DWORD timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    MSG msg;
    while (notes_.size() < count) {
        while (notes_.size() < count && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        if (notes_.size() >= count)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 100)),
                                  QS_ALLINPUT);
    }
    return true;
}

void Recorder::pumpFor(DWORD ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG msg;
    for (;;) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 100)),
                                  QS_ALLINPUT);
    }
}

} // namespace inmemory
