#pragma once
// Private: the visible window of a device host frame. The frame (device thread) hands it snapshots
// of its models; the window (GUI thread) applies them and reports the user's actions to the
// frame's mailbox: WM_COMMAND (wParam the command), WM_MENUSELECT (wParam the command), WM_CLOSE,
// and WM_SIZE whenever its state, place or size changed (the state itself is read with
// FrameView::reportedState).
#include "platform/ui/placement.h"
#include "platform/win/wintypes.h"

#include <QString>
#include <QVector>

#include <memory>
#include <optional>

namespace deviceaids {

struct FrameSnapshot {
    struct Item {
        unsigned id = 0;
        QString text;
        bool enabled = true;
        bool separator = false;
    };
    struct Popup {
        QString text;
        bool enabled = true;
        QVector<Item> items;
    };

    QString title;
    QVector<Popup> menus;
    QString status;
    win::WindowShowState state;
    bool applyPlacement = false; // take state.normalGeometry as the window's place
    bool foreground = false;     // bring the window to the front
};

class FrameView {
public:
    virtual ~FrameView() = default;
    virtual void update(std::shared_ptr<const FrameSnapshot> snapshot) = 0;
    // The window's state as last reported; nothing before the first report.
    virtual std::optional<win::WindowShowState> reportedState() const = 0;
};

// A Qt main window on the GUI thread for the frame whose mailbox is `frame`; null without a
// QApplication. Deleting the view deletes the window.
std::unique_ptr<FrameView> makeQtFrameView(HWND frame);

} // namespace deviceaids
