// The date-time status bar: panes and the one-second clock.
#include "param_wizard/uidevice/datetimestatusbar.h"

#include <cstdio>
#include <mutex>

namespace {

// The class table is the process's: the name is this copy of the code's own (the address of its
// flag in it), so that a library unloaded and loaded again elsewhere does not find the class the
// first copy registered, whose procedure lay at the old address (its next bar called into
// unmapped code).
std::once_flag gClassOnce;
char gBarClass[64];

} // namespace

CDateTimeStatusBarImpl::~CDateTimeStatusBarImpl() { Destroy(); }

bool CDateTimeStatusBarImpl::Create()
{
    if (m_hWnd)
        return false;
    std::call_once(gClassOnce, [] {
        std::snprintf(gBarClass, sizeof gBarClass, "UlvoDateTimeStatusBar:%p", static_cast<void*>(&gClassOnce));
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &CDateTimeStatusBarImpl::StaticWindowProc;
        wc.lpszClassName = gBarClass;
        RegisterClassExA(&wc);
    });
    m_hWnd = CreateWindowExA(0, gBarClass, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, this);
    return m_hWnd != nullptr;
}

void CDateTimeStatusBarImpl::Destroy()
{
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
}

void CDateTimeStatusBarImpl::SetPanes(const std::vector<Pane>& panes)
{
    m_Panes = panes;
    for (Pane& pane : m_Panes)
        pane.width = pane.text.GetLength();
}

int CDateTimeStatusBarImpl::PaneIndex(int id) const
{
    for (std::size_t i = 0; i < m_Panes.size(); ++i)
        if (m_Panes[i].id == id)
            return static_cast<int>(i);
    return -1;
}

bool CDateTimeStatusBarImpl::SetPaneText(int id, const CString& text)
{
    const int at = PaneIndex(id);
    if (at < 0)
        return false;
    m_Panes[static_cast<std::size_t>(at)].text = text;
    return true;
}

CString CDateTimeStatusBarImpl::PaneText(int id) const
{
    const int at = PaneIndex(id);
    return at < 0 ? CString() : m_Panes[static_cast<std::size_t>(at)].text;
}

void CDateTimeStatusBarImpl::ShowTime(const CTimeUlvo& server)
{
    CTimeUlvo local;
    server.AsLocal(local);
    const CSysTimeUlvo fields(local);
    CString text;
    // Both panes come from one reading, so the date turns with the time in the same tick.
    SetPaneText(IdPaneDate, fields.ToString(text, "dd.MM.yyyy"));
    SetPaneText(IdPaneTime, fields.ToString(text, "hh:mm:ss"));
}

void CDateTimeStatusBarImpl::StartClock()
{
    ShowTime(CTimeUlvo::GetServerTime());
    if (m_hWnd)
        SetTimer(m_hWnd, IdClockTimer, ClockPeriod, nullptr);
}

LRESULT CALLBACK CDateTimeStatusBarImpl::StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* bar = reinterpret_cast<CDateTimeStatusBarImpl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        if (bar)
            bar->m_hWnd = nullptr;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    LRESULT result = 0;
    if (bar && bar->ProcessWindowMessage(message, wParam, lParam, result))
        return result;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool CDateTimeStatusBarImpl::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result)
{
    switch (message) {
    case WM_DESTROY: KillTimer(m_hWnd, IdClockTimer); return false;
    case WM_TIMER:
        if (wParam != IdClockTimer)
            return false;
        ShowTime(CTimeUlvo::GetServerTime());
        OnClockShown();
        result = 0;
        return true;
    default: return false;
    }
}
