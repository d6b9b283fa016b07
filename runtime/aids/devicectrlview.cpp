// The visible window of a device host frame (GUI thread).
#include "runtime/aids/devicectrlview_p.h"

#include "platform/winmsg/winmsg.h"
#include "runtime/aids/devicectrlframe.h"
#include "runtime/aids/guicall_p.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

#include <mutex>

namespace deviceaids {

namespace {

constexpr UINT kSizeRestored = 0;
constexpr UINT kSizeMinimized = 1;
constexpr UINT kSizeMaximized = 2;

bool sameItems(const QVector<FrameSnapshot::Item>& a, const QVector<FrameSnapshot::Item>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].enabled != b[i].enabled ||
            a[i].separator != b[i].separator)
            return false;
    }
    return true;
}

bool sameMenus(const QVector<FrameSnapshot::Popup>& a, const QVector<FrameSnapshot::Popup>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].text != b[i].text || a[i].enabled != b[i].enabled || !sameItems(a[i].items, b[i].items))
            return false;
    }
    return true;
}

class FrameWindow;

// Shared by the view (device thread) and its window (GUI thread).
struct Channel {
    explicit Channel(HWND f) : frame(f) {}
    const HWND frame;
    mutable std::mutex lock;
    std::optional<win::WindowShowState> reported; // under the lock
    QPointer<FrameWindow> window;                  // GUI thread only
};

class FrameWindow final : public QMainWindow {
public:
    explicit FrameWindow(std::shared_ptr<Channel> channel)
        : m_channel(std::move(channel)), m_status(new QLabel(this)), m_clock(new QLabel(this))
    {
        setObjectName(QStringLiteral("deviceCtrlFrame"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        m_status->setObjectName(QStringLiteral("messagePane"));
        m_clock->setObjectName(QStringLiteral("clockPane"));
        statusBar()->addWidget(m_status, 1);
        statusBar()->addPermanentWidget(m_clock);
        // The clock pane: a user-interface timer, not a device wait.
        connect(&m_clockTimer, &QTimer::timeout, this, [this] { tick(); });
        m_clockTimer.start(1000);
        tick();
    }

    void apply(const FrameSnapshot& snapshot)
    {
        m_applying = true;
        setWindowTitle(snapshot.title);
        if (!sameMenus(m_menus, snapshot.menus)) {
            m_menus = snapshot.menus;
            rebuildMenus();
        }
        m_status->setText(snapshot.status);
        if (snapshot.applyPlacement && snapshot.state.normalGeometry.isValid())
            win::setWindowPlacement(this, win::placementFromState(snapshot.state));
        if (windowState() != snapshot.state.states)
            setWindowState(snapshot.state.states);
        if (isVisible() != snapshot.state.visible)
            setVisible(snapshot.state.visible);
        if (snapshot.foreground && snapshot.state.visible) {
            raise();
            activateWindow();
        }
        m_applying = false;
        report();
    }

    // Leaves without asking the frame (the frame is going).
    void dispose()
    {
        m_disposing = true;
        delete this;
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (m_disposing) {
            event->accept();
            return;
        }
        // The frame decides (its owner may keep it open).
        event->ignore();
        PostMessageA(m_channel->frame, WM_CLOSE, 0, 0);
    }
    void changeEvent(QEvent* event) override
    {
        QMainWindow::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange)
            report();
    }
    void moveEvent(QMoveEvent* event) override
    {
        QMainWindow::moveEvent(event);
        report();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QMainWindow::resizeEvent(event);
        report();
    }
    void showEvent(QShowEvent* event) override
    {
        QMainWindow::showEvent(event);
        report();
    }
    void hideEvent(QHideEvent* event) override
    {
        QMainWindow::hideEvent(event);
        report();
    }

private:
    void tick() { m_clock->setText(QString::fromLocal8Bit(IDeviceCtrlFrame::TimeDateText().GetString())); }

    void report()
    {
        if (m_applying || m_disposing)
            return;
        win::WindowShowState state;
        state.normalGeometry = normalGeometry();
        state.states = windowState();
        state.visible = isVisible();
        {
            std::lock_guard guard(m_channel->lock);
            m_channel->reported = state;
        }
        const UINT code = (state.states & Qt::WindowMinimized)   ? kSizeMinimized
                          : (state.states & Qt::WindowMaximized) ? kSizeMaximized
                                                                 : kSizeRestored;
        PostMessageA(m_channel->frame, WM_SIZE, code, 0);
    }

    void rebuildMenus()
    {
        menuBar()->clear();
        qDeleteAll(m_popups);
        m_popups.clear();
        const HWND frame = m_channel->frame;
        for (const FrameSnapshot::Popup& popup : m_menus) {
            QMenu* menu = menuBar()->addMenu(popup.text);
            m_popups.append(menu);
            menu->setEnabled(popup.enabled);
            for (const FrameSnapshot::Item& item : popup.items) {
                if (item.separator) {
                    menu->addSeparator();
                    continue;
                }
                QAction* action = menu->addAction(item.text);
                action->setObjectName(QStringLiteral("command%1").arg(item.id));
                action->setEnabled(item.enabled);
                const unsigned id = item.id;
                connect(action, &QAction::triggered, this, [frame, id] { PostMessageA(frame, WM_COMMAND, id, 0); });
                connect(action, &QAction::hovered, this, [frame, id] { PostMessageA(frame, WM_MENUSELECT, id, 0); });
            }
        }
    }

    std::shared_ptr<Channel> m_channel;
    QLabel* m_status;
    QLabel* m_clock;
    QTimer m_clockTimer;
    QVector<FrameSnapshot::Popup> m_menus;
    QVector<QMenu*> m_popups;
    bool m_applying = false;
    bool m_disposing = false;
};

class QtFrameView final : public FrameView {
public:
    explicit QtFrameView(HWND frame) : m_channel(std::make_shared<Channel>(frame)) {}

    ~QtFrameView() override
    {
        detail::postToGui([channel = m_channel] {
            if (FrameWindow* window = channel->window)
                window->dispose();
        });
    }

    void update(std::shared_ptr<const FrameSnapshot> snapshot) override
    {
        detail::postToGui([channel = m_channel, snapshot = std::move(snapshot)] {
            if (!channel->window)
                channel->window = new FrameWindow(channel);
            channel->window->apply(*snapshot);
        });
    }

    std::optional<win::WindowShowState> reportedState() const override
    {
        std::lock_guard guard(m_channel->lock);
        return m_channel->reported;
    }

private:
    std::shared_ptr<Channel> m_channel;
};

} // namespace

std::unique_ptr<FrameView> makeQtFrameView(HWND frame)
{
    if (!detail::hasWidgetApplication())
        return nullptr;
    return std::make_unique<QtFrameView>(frame);
}

} // namespace deviceaids
