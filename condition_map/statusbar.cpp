// The status bar's history-load progress.
#include "condition_map/statusbar.h"

#include "platform/mfc/codepage.h"
#include "platform/ui/syscolors.h"

#include <QDebug>

#include <clocale>
#include <cstdio>

namespace cmap {

namespace {

// Turns a stream of history messages into the state of the progress pane and the received-size
// pane. OnProgressMessage keeps a count of open requests per key beside the totals started and
// finished, and hands those totals to Update, which sets the bar's text, colour and range. When
// finished reaches started, a timer is armed, and its tick in ProcessWindowMessage returns
// everything to idle through ResetProgress. A request begun before that tick stops the timer and
// adds to the same totals.
CString local(const char* utf8) { return CString(cp1251::fromUtf8(utf8).c_str()); }

// printf with a '.' whatever the process's locale.
CString formatC(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    // A locale with a decimal comma writes one: put the point back.
    if (const char* point = std::localeconv()->decimal_point; point && *point && *point != '.')
        for (char* c = buffer; *c; ++c)
            if (*c == *point)
                *c = '.';
    return CString(buffer);
}

// These follow UM_HISTORY_RESET without a gap; CHistoryProgressReceiver forwards exactly that run
// of five values, so a renumbered message would no longer arrive here.
constexpr UINT UM_BEGIN = 1476, UM_DATA = 1477, UM_END = 1478, UM_ABORT = 1479;

} // namespace

CCustomProgressBar::CCustomProgressBar()
    : barColour(win::GetSysColor(win::COLOR_ACTIVECAPTION)), backColour(win::GetSysColor(win::COLOR_BTNFACE))
{
}

int CCustomProgressBar::FilledPercent() const
{
    if (upper == lower)
        return 0;
    // Multiplying first keeps the integer division useful: 1 of 3 gives 100 / 3 = 33, where 1 / 3
    // would already be 0.
    return position * 100 / (upper - lower);
}

void CDateTimeStatusBarEx::SetupPanes()
{
    SetPanes({{IdPaneDefault, CString(), 0},
              {IdPaneProgress, local("Загрузил 000 из 000"), 0},
              {IdPaneReceived, CString("9999.9 Kb"), 0},
              {IdPaneDate, CString(" 00.00.0000"), 0},
              {IdPaneTime, CString(" 00:00:00"), 0}});
    // Must follow SetPanes, since it blanks the sample text just given to the received-size pane.
    ResetProgress();
}

void CDateTimeStatusBarEx::ResetProgress()
{
    m_started = 0;
    m_finished = 0;
    stopLinger();
    m_bar.barColour = RGB(0, 128, 0);
    m_bar.text = CString();
    m_bar.position = 0;
    m_bar.visible = false;
    m_iconIndex = 0;
    m_receivedIcon = 0;
    m_bytesReceived = 0;
    SetPaneText(IdPaneReceived, CString());
}

void CDateTimeStatusBarEx::Update(int finished, int started)
{
    // Guards the division below.
    if (started == 0) {
        qDebug().noquote() << "Error: history progress max = 0 (file:" << __FILE__ << "line:" << __LINE__
                           << "func: CDateTimeStatusBarExImpl::Update )";
        ResetProgress();
        return;
    }
    if (float(finished) * 100.0f / float(started) >= 100.0f) {
        m_bar.text = local("Загружено");
        m_bar.barColour = RGB(255, 0, 0);
        startLinger();
    } else {
        CString text;
        text.Format(local("Загружаю %d из %d").GetString(), finished, started);
        m_bar.text = text;
        m_bar.barColour = RGB(128, 0, 0);
        stopLinger();
    }
    m_bar.lower = 0;
    m_bar.upper = started;
    m_bar.position = finished;
    m_bar.visible = true;
}

CString CDateTimeStatusBarEx::ReceivedText(float bytes)
{
    if (bytes < 1048576.0f)
        return formatC("%.1f Kb", double(bytes) / 1024.0);
    // 1536 bytes read "1.5 Kb", 1572864 bytes "1.50 Mb".
    return formatC("%.2f Mb", double(bytes) / 1048576.0);
}

int CDateTimeStatusBarEx::Pending(LPARAM key) const
{
    auto it = m_pending.find(key);
    return it == m_pending.end() ? 0 : it->second;
}

bool CDateTimeStatusBarEx::OnProgressMessage(UINT message, WPARAM wParam, LPARAM key)
{
    switch (message) {
    case UM_HISTORY_RESET:
        m_pending.clear();
        ResetProgress();
        return true;
    case UM_BEGIN:
        ++m_pending[key];
        ++m_started;
        Update(m_finished, m_started);
        return true;
    case UM_DATA:
        m_receivedIcon = 1001 + m_iconIndex;
        // Wraps after the eighth icon: 1001 to 1008, then 1001 again.
        m_iconIndex = (m_iconIndex + 1) % kActivityIcons;
        m_bytesReceived += float(wParam);
        SetPaneText(IdPaneReceived, ReceivedText(m_bytesReceived));
        return true;
    case UM_END: {
        // Only an answer that was asked for counts: an end for a key never begun (or already
        // dropped by its abort) would carry the count past the requests.
        auto it = m_pending.find(key);
        if (it == m_pending.end())
            return true;
        // A key may have several requests open; its entry goes with the last one, so a further end
        // is ignored.
        if (--it->second <= 0)
            m_pending.erase(it);
        ++m_finished;
        Update(m_finished, m_started);
        return true;
    }
    case UM_ABORT: {
        auto it = m_pending.find(key);
        if (it == m_pending.end())
            return true;
        // An abort counts all the key's open requests as finished, or the bar could never
        // complete. With 3 begun and 1 ended, it adds 2 and shows 3 of 3.
        m_finished += it->second;
        m_pending.erase(it);
        Update(m_finished, m_started);
        return true;
    }
    default:
        return false;
    }
}

void CDateTimeStatusBarEx::startLinger()
{
    m_lingering = true;
    // Setting the same timer id again restarts the full delay.
    if (HWND hwnd = GetSafeHwnd())
        SetTimer(hwnd, kProgressTimer, kProgressLinger, nullptr);
}

void CDateTimeStatusBarEx::stopLinger()
{
    if (m_lingering)
        if (HWND hwnd = GetSafeHwnd())
            KillTimer(hwnd, kProgressTimer);
    m_lingering = false;
}

bool CDateTimeStatusBarEx::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == WM_TIMER && wParam == kProgressTimer) {
        // A window timer repeats until killed; the reset kills it through stopLinger, so it fires
        // once per completion.
        ResetProgress();
        result = 0;
        return true;
    }
    // The timer is killed while the window handle still exists.
    if (message == WM_DESTROY)
        stopLinger();
    return CDateTimeStatusBarImpl::ProcessWindowMessage(message, wParam, lParam, result);
}

} // namespace cmap
