#pragma once
// PaneWindow: the mailbox of one pane of the wizard (a tree or the parameter list), a
// message-only window of the thread that makes it. The pane's timers and posted messages arrive
// there and go to the pane's handler; what it leaves goes to DefWindowProc. The handler is never
// called after the window is destroyed. One thread: the one that made it.
#include "platform/win/wintypes.h"
#include "platform/winmsg/winmsg.h"

#include <functional>
#include <memory>

class DescribeList;
class NotifierDescribeList;

class PaneWindow {
public:
    using Handler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)>;

    explicit PaneWindow(Handler handler);
    ~PaneWindow();
    PaneWindow(const PaneWindow&) = delete;
    PaneWindow& operator=(const PaneWindow&) = delete;

    HWND hWnd() const { return m_hWnd; }

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    Handler m_handler;
    HWND m_hWnd = nullptr;
};

// The notifier of a pane's lists, its notices (a record appended, changed or deleted, a list
// opened) handed to the pane's handlers on the thread that makes it.
struct PaneListHandlers {
    std::function<void(DescribeList*, UINT index)> appended;
    std::function<void(DescribeList*, UINT index)> changed;
    std::function<void(DescribeList*)> deleted;
    std::function<void(DescribeList*)> opened;
};
std::unique_ptr<NotifierDescribeList> makePaneNotifier(PaneListHandlers handlers);

// What a pane does when it is created: its window, whose messages go to `onMessage`, and the
// notifier of its lists, whose notices go to the other members of `pane`; then `postCreate` is
// posted to the window so that the pane fills itself once its creator has returned.
template <class Pane>
void createPane(Pane* pane, std::unique_ptr<PaneWindow>& window, std::unique_ptr<NotifierDescribeList>& notifier,
                UINT postCreate, bool (Pane::*onMessage)(UINT, WPARAM, LPARAM, LRESULT&),
                void (Pane::*onAppend)(DescribeList*, UINT), void (Pane::*onChanged)(DescribeList*, UINT),
                void (Pane::*onDeleted)(DescribeList*), void (Pane::*onReset)(DescribeList*))
{
    window = std::make_unique<PaneWindow>([pane, onMessage](UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        return (pane->*onMessage)(message, wParam, lParam, result);
    });
    notifier = makePaneNotifier({[pane, onAppend](DescribeList* list, UINT index) { (pane->*onAppend)(list, index); },
                                 [pane, onChanged](DescribeList* list, UINT index) { (pane->*onChanged)(list, index); },
                                 [pane, onDeleted](DescribeList* list) { (pane->*onDeleted)(list); },
                                 [pane, onReset](DescribeList* list) { (pane->*onReset)(list); }});
    PostMessageA(window->hWnd(), postCreate, 0, 0);
}
