#pragma once
// The condition map's status bar: the server date and time of every device frame and the
// progress of the map's history loading. The map's components send their history requests to the
// main frame (1476 begin, 1477 data, 1478 end, 1479 abort, keyed by the requester; 1475 resets);
// the frame's progress receiver keeps the counts and drives the progress bar of pane 204 and the
// activity icon and received size of pane 205.
//
//   idle (bar hidden, counts 0) -> loading (dark red, "Загружаю 3 из 10") -> complete (red,
//   "Загружено", timer 4321 of one second) -> idle
//
// The bar and its progress bar are models on the device thread; a view paints them. Timer 4321
// is a user-interface timer (real time, no time scale).
#include "param_wizard/uidevice/datetimestatusbar.h"

#include <map>

namespace cmap {

inline constexpr UINT UM_HISTORY_RESET = 1475; // WM_USER + 451
inline constexpr UINT_PTR kProgressTimer = 4321;
inline constexpr UINT kProgressLinger = 1000; // milliseconds, real time

// The progress bar of pane 204 (a hand-painted bar: the filled share in barColour, the rest in
// backColour, the text drawn over both in the other colour).
struct CCustomProgressBar {
    COLORREF barColour;
    COLORREF backColour;
    int lower = 0;
    int upper = 0;
    int position = 0;
    bool visible = false;
    CString text;
    CCustomProgressBar();
    // The filled share in percent (0 when the bounds are equal).
    int FilledPercent() const;
};

class CDateTimeStatusBarEx : public CDateTimeStatusBarImpl {
public:
    static constexpr int IdPaneProgress = 204;
    static constexpr int IdPaneReceived = 205;
    static constexpr int kActivityIcons = 8; // icons 1001 to 1008

    // The five panes with their first texts: default, 204, 205, 202, 201.
    void SetupPanes();
    // Back to idle.
    void ResetProgress();
    // Shows `finished` of `started`.
    void Update(int finished, int started);

    // The progress messages 1475 to 1479; true when the message was one of them.
    bool OnProgressMessage(UINT message, WPARAM wParam, LPARAM lParam);

    const CCustomProgressBar& ProgressBar() const { return m_bar; }
    int Started() const { return m_started; }
    int Finished() const { return m_finished; }
    float BytesReceived() const { return m_bytesReceived; }
    // The activity icon pane 205 shows (1001..1008), 0 for none.
    int ReceivedIcon() const { return m_receivedIcon; }
    int Pending(LPARAM key) const;
    bool LingerTimerRunning() const { return m_lingering; }
    // The text pane 205 shows for a received size ("%.1f Kb" below one megabyte, "%.2f Mb" from
    // there), in the C locale.
    static CString ReceivedText(float bytes);

protected:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void startLinger();
    void stopLinger();

    CCustomProgressBar m_bar;
    std::map<LPARAM, int> m_pending;
    int m_started = 0;
    int m_finished = 0;
    float m_bytesReceived = 0;
    int m_iconIndex = 0;
    int m_receivedIcon = 0;
    bool m_lingering = false;
};

// The main frame's handling of the progress messages: a base of the frame that hands them to its
// status bar. TFrame offers `CDateTimeStatusBarEx& StatusBar()`.
template <class TFrame>
class CHistoryProgressReceiver {
public:
    bool ProcessProgressMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
    {
        if (message < UM_HISTORY_RESET || message > UM_HISTORY_RESET + 4)
            return false;
        static_cast<TFrame*>(this)->StatusBar().OnProgressMessage(message, wParam, lParam);
        result = 0;
        return true;
    }

protected:
    ~CHistoryProgressReceiver() = default;
};

} // namespace cmap
