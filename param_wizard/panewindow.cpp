// The panes' message-only windows.
#include "param_wizard/panewindow.h"

#include "core/lists/describelist.h"
#include "core/lists/notifierdescribelist.h"

#include <cstdio>
#include <mutex>

namespace {
// Named after this copy of the code (the address of its flag): the class table is the process's,
// and the wizard's library unloaded and loaded again elsewhere must not find the class whose
// procedure lay in the first copy.
std::once_flag gClassOnce;
char gClassName[64];
} // namespace

PaneWindow::PaneWindow(Handler handler) : m_handler(std::move(handler))
{
    std::call_once(gClassOnce, [] {
        std::snprintf(gClassName, sizeof gClassName, "UlvoParamFinderPane:%p", static_cast<void*>(&gClassOnce));
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &PaneWindow::procedure;
        wc.lpszClassName = gClassName;
        RegisterClassExA(&wc);
    });
    m_hWnd = CreateWindowExA(0, gClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, this);
}

PaneWindow::~PaneWindow()
{
    if (m_hWnd) {
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hWnd);
    }
}

LRESULT CALLBACK PaneWindow::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<PaneWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    LRESULT result = 0;
    if (self && self->m_handler && self->m_handler(message, wParam, lParam, result))
        return result;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

std::unique_ptr<NotifierDescribeList> makePaneNotifier(PaneListHandlers handlers)
{
    auto notifier = std::make_unique<NotifierDescribeList>();
    NotifierDescribeList* n = notifier.get();
    QObject::connect(n, &NotifierDescribeList::listRecordAppend, n, handlers.appended);
    QObject::connect(n, &NotifierDescribeList::listRecordChanged, n, handlers.changed);
    QObject::connect(n, &NotifierDescribeList::listRecordDeleted, n,
                     [deleted = handlers.deleted](DescribeList* list, UINT) { deleted(list); });
    QObject::connect(n, &NotifierDescribeList::listOpened, n,
                     [opened = handlers.opened](DescribeList* list, UINT) { opened(list); });
    return notifier;
}
