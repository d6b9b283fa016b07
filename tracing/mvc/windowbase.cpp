#include "tracing/mvc/windowbase.h"

#include "tracing/windowclass.h"

#include "platform/win/errors.h"
#include "platform/win/threads.h"

namespace mvc {

namespace {
// The window's first extra bytes hold its object.
constexpr int ObjectSlot = 0;
} // namespace

bool MvcWindowBase::RegisterWindowClass(LPCSTR className)
{
    return traceulvo::registerWindowClass(className, &MvcWindowBase::WindowProc, sizeof(MvcWindowBase*));
}

LRESULT CALLBACK MvcWindowBase::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    MvcWindowBase* self = nullptr;
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        self = cs ? static_cast<MvcWindowBase*>(cs->lpCreateParams) : nullptr;
        SetWindowLongPtrA(hwnd, ObjectSlot, reinterpret_cast<LONG_PTR>(self));
        if (self)
            self->AttachHandle(hwnd);
    } else {
        self = reinterpret_cast<MvcWindowBase*>(GetWindowLongPtrA(hwnd, ObjectSlot));
    }
    if (!self)
        return DefWindowProcA(hwnd, msg, wParam, lParam);

    LRESULT result = 0;
    if (!self->ProcessWindowMessage(hwnd, msg, wParam, lParam, result, 0))
        result = self->DefaultWindowProc(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, ObjectSlot, 0);
        self->AttachHandle(nullptr);
        self->OnFinalMessage(hwnd);
    }
    return result;
}

void MvcWindowBase::ForgetWindow(HWND hwnd)
{
    if (!hwnd || !IsWindow(hwnd))
        return;
    SetWindowLongPtrA(hwnd, ObjectSlot, 0);
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId())
        DestroyWindow(hwnd);
}

} // namespace mvc
