#pragma once
// CDateTimeStatusBarImpl: the multi-pane status bar of a device frame that shows the server's date
// and time, refreshed every second (timer 1234 of the bar's own window, real time: a display
// clock does not follow the time scale).
//
// The bar is a model on the device thread: panes in order, each with its id, text and width (in
// characters of its first text), a simple mode with one text. Pane 202 shows "dd.MM.yyyy" and pane
// 201 "hh:mm:ss" of the local server time, each only when the bar has it. The bar's window is a
// child mailbox of the frame thread; a view reads the model.
#include "platform/mfc/cstring.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/basetypes/timeulvo.h"

#include <vector>

class CDateTimeStatusBarImpl {
public:
    static constexpr UINT_PTR IdClockTimer = 1234;
    static constexpr UINT ClockPeriod = 1000; // real milliseconds
    static constexpr int IdPaneTime = 201;
    static constexpr int IdPaneDate = 202;
    static constexpr int IdPaneDefault = 0;

    struct Pane {
        int id = 0;
        CString text;
        int width = 0; // characters, from the pane's first text
    };

    CDateTimeStatusBarImpl() = default;
    CDateTimeStatusBarImpl(const CDateTimeStatusBarImpl&) = delete;
    CDateTimeStatusBarImpl& operator=(const CDateTimeStatusBarImpl&) = delete;
    virtual ~CDateTimeStatusBarImpl();

    // The bar's window on the calling thread; false when it cannot be made.
    bool Create();
    void Destroy();
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Panes in order; each first text gives the width. Replaces what was there.
    void SetPanes(const std::vector<Pane>& panes);
    const std::vector<Pane>& Panes() const { return m_Panes; }
    // The index of the pane with that id, or -1.
    int PaneIndex(int id) const;
    // False when the bar has no pane of that id.
    bool SetPaneText(int id, const CString& text);
    CString PaneText(int id) const;

    void SetSimple(bool simple) { m_Simple = simple; }
    bool IsSimple() const { return m_Simple; }
    void SetSimpleText(const CString& text) { m_SimpleText = text; }
    const CString& SimpleText() const { return m_SimpleText; }

    // Shows the date and time of `server` (a server time, in universal time) as local time.
    void ShowTime(const CTimeUlvo& server);
    // Shows the current server time and starts the clock.
    void StartClock();

protected:
    virtual bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // After each tick of the clock has written the panes (the frame thread): a view shows them.
    virtual void OnClockShown() {}

private:
    static LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
    std::vector<Pane> m_Panes;
    bool m_Simple = false;
    CString m_SimpleText;
};
