/*
 * Keeps one main window per frame handle and lets the device thread drive it without touching a
 * widget. The hooks of MapWindowShow and the free functions copy their arguments into closures
 * queued to the GUI thread, where the window is found by its frame or by the handle of a part it
 * shows. A part has to be placed before its pictures, popup or scroll bars can find a window,
 * because place is what stores the handle the search compares. Answers travel back as posted
 * messages: WM_SIZE to the canvas, WM_COMMAND and WM_CLOSE to the frame. The registry has no lock
 * and relies on being used in the GUI thread alone.
 */
#include "condition_map/view/mapwindow.h"

#include "condition_map/model/mapcontext.h"
#include "condition_map/view/mapwidget.h"
#include "runtime/aids/guicall_p.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>

#include <map>

// The images are compiled into a static library: its resources are registered by hand.
static void initIncidentChartImages() { Q_INIT_RESOURCE(incidentchart); }

namespace cmap {

namespace {

// The windows by frame (GUI thread only).
std::map<HWND, QPointer<ConditionMapWindow>>& windows()
{
    // An entry may outlive its window: the QPointer then reads null, so whoever looks a window up
    // has to test the pointer as well as the key.
    static std::map<HWND, QPointer<ConditionMapWindow>> all;
    return all;
}

// A null handle finds nothing, since Shows refuses it; otherwise an empty part slot, whose handle
// is null too, would match.
ConditionMapWindow* windowShowing(HWND part)
{
    for (auto& [frame, window] : windows())
        if (window && window->Shows(part))
            return window;
    return nullptr;
}

ConditionMapWindow* windowFor(HWND frame)
{
    // operator[] adds an empty entry for an unknown frame, so one test serves both a first use and
    // a window that was deleted meanwhile. The window has no parent; CloseMapWindow deletes it.
    QPointer<ConditionMapWindow>& window = windows()[frame];
    if (!window) {
        window = new ConditionMapWindow(frame);
        window->resize(1000, 700);
    }
    return window;
}

// The frame a part of the calling device thread belongs to (the canvas without a map host).
HWND frameOf(HWND canvas)
{
    IMapHost* host = CurrentHost();
    HWND frame = host ? host->FrameWindow() : nullptr;
    return frame ? frame : canvas;
}

// Without a widget application the work is dropped, not run later. Closures run after the caller
// has returned, so they must capture by value.
void onGui(std::function<void()> work)
{
    if (deviceaids::detail::hasWidgetApplication())
        deviceaids::detail::postToGui(std::move(work));
}

} // namespace

// Pane 204: the history-load progress, painted as the frame's bar says (the filled share in the
// bar's colour, the rest in the back colour, the text over both).
class ProgressPane : public QWidget {
public:
    explicit ProgressPane(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("conditionMapProgress"));
        // Room for three-digit counts plus 12 pixels, so the pane keeps its width while the
        // numbers grow.
        setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Загрузил 000 из 000")) + 12);
    }
    // The percentage is clamped to 0..100 because paintEvent takes the filled width straight from
    // it; 130 would otherwise paint past the pane's edge.
    void set(bool visible, int percent, const QString& text, const QColor& bar, const QColor& back)
    {
        m_visible = visible;
        m_percent = std::clamp(percent, 0, 100);
        m_text = text;
        m_bar = bar;
        m_back = back;
        // What the pane shows, for readers of the window that do not see its painting.
        setAccessibleName(m_visible ? m_text : QString());
        setProperty("filledPercent", m_percent);
        update();
    }
    const QString& text() const { return m_text; }
    bool shown() const { return m_visible; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_visible)
            return;
        QPainter p(this);
        const QRect all = rect().adjusted(1, 2, -1, -2);
        // Whole pixels, rounded down: a width of 150 at 33 percent fills 49.
        const int filled = all.width() * m_percent / 100;
        p.fillRect(all, m_back);
        p.fillRect(QRect(all.left(), all.top(), filled, all.height()), m_bar);
        // The same text is drawn twice in the same rectangle, white where the bar is filled and
        // black over the rest. Only the clip differs, so a letter crossed by the bar's edge
        // changes colour in the middle.
        p.setPen(Qt::white);
        p.setClipRect(QRect(all.left(), all.top(), filled, all.height()));
        p.drawText(all, Qt::AlignCenter, m_text);
        p.setPen(Qt::black);
        p.setClipRect(QRect(all.left() + filled, all.top(), all.width() - filled, all.height()));
        p.drawText(all, Qt::AlignCenter, m_text);
    }

private:
    bool m_visible = false;
    int m_percent = 0;
    QString m_text;
    QColor m_bar;
    QColor m_back;
};

// Builds the fixed skeleton only. Menus, tool buttons and status panes are made by apply from the
// snapshots.
ConditionMapWindow::ConditionMapWindow(HWND frame) : QMainWindow(nullptr), m_frame(frame)
{
    // The static's initialiser registers the images once per process, however many windows are
    // made, and before the first icon is asked for.
    static const bool images = (initIncidentChartImages(), true);
    (void)images;
    setObjectName(QStringLiteral("conditionMapWindow"));
    setWindowTitle(QStringLiteral("Карта нештатных ситуаций"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("conditionMapCanvas"));
    // The filter watches the centre and not the window, because the centre also changes size when
    // the pane or a tool bar is shown, hidden or moved.
    m_area->installEventFilter(this);
    setCentralWidget(m_area);

    m_toolBar = addToolBar(QStringLiteral("IncidentChart"));
    m_toolBar->setObjectName(QStringLiteral("conditionMapToolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolBar->setIconSize(QSize(16, 16));
    addToolBarBreak();
    m_stripBar = addToolBar(QStringLiteral("Наборы карт"));
    m_stripBar->setObjectName(QStringLiteral("conditionMapSets"));
    m_stripBar->setVisible(false);

    m_dock = new QDockWidget(QStringLiteral("Наборы карт"), this);
    m_dock->setObjectName(QStringLiteral("conditionMapSetPane"));
    m_dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    addDockWidget(Qt::LeftDockWidgetArea, m_dock);
    resizeDocks({m_dock}, {150}, Qt::Horizontal);
    // isHidden is true only for an explicit hide, not when merely the parent is out of sight. The
    // test of the last snapshot matters because 1403 is a switch: sent for a pane the frame
    // already has off, it would turn it on again.
    connect(m_dock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // The pane's close box: the frame's switch (1403) follows, as from the menu. A pane hidden
        // with its window (minimised) or by a snapshot asks nothing.
        if (!visible && !m_applying && m_dock->isHidden() && m_snapshot.paneVisible)
            command(1403);
    });

    // Accelerator table 128, for the window and everything in it.
    for (const Accelerator& key : Accelerators()) {
        auto* shortcut = new QShortcut(QKeySequence(key.keys), this);
        shortcut->setContext(Qt::WindowShortcut);
        // Copied for the lambda, which runs long after the loop's reference has ended.
        const UINT id = key.id;
        connect(shortcut, &QShortcut::activated, this, [this, id] { command(id); });
    }

    // The stretch of 1 gives this label the free width; the panes added later as permanent widgets
    // stay at the right.
    m_idle = new QLabel(statusBar());
    m_idle->setObjectName(QStringLiteral("conditionMapIdle"));
    statusBar()->addWidget(m_idle, 1);
}

ConditionMapWindow::~ConditionMapWindow()
{
    // The pane hides as the window's children go, when only the widget part of this window is left:
    // its close-box answer must not come then.
    if (m_dock)
        m_dock->disconnect(this);
}

ConditionMapWidget* ConditionMapWindow::Part(CanvasPartKind kind) const { return shown(kind).widget.data(); }

// The widget is kept as long as the part's handle stays the same, so moving a part does not lose
// its picture. A new handle gets a new widget, because a widget is bound to its view when it is
// made.
void ConditionMapWindow::place(CanvasPartKind kind, HWND canvas, HWND window, const QRect& rect)
{
    Shown& part = shown(kind);
    if (part.window != window || !part.widget) {
        delete part.widget.data();
        part.window = window;
        part.widget = new ConditionMapWidget(window, m_area);
        part.widget->setObjectName(kind == CanvasPartKind::MapView ? QStringLiteral("conditionMapView")
                                                                   : QStringLiteral("conditionValuePane"));
    }
    part.widget->setGeometry(rect);
    // An empty rectangle hides the part but keeps its widget and handle, so the part can still
    // receive pictures and be shown again by a later place.
    part.widget->setVisible(!rect.isEmpty());
    if (canvas != m_canvas) {
        // A new canvas (another map shown): it lays out for this window's size.
        m_canvas = canvas;
        tellSize();
    }
    if (!isVisible())
        show();
}

// The handle is compared again here, so a picture queued by a window that has since been replaced
// does not land in its successor.
void ConditionMapWindow::present(CanvasPartKind kind, HWND window, const QImage& image)
{
    Shown& part = shown(kind);
    if (part.window == window && part.widget)
        part.widget->showImage(image);
}

// A late farewell from a replaced window is ignored for the same reason: the slot may already hold
// the new one.
void ConditionMapWindow::gone(CanvasPartKind kind, HWND window)
{
    Shown& part = shown(kind);
    if (part.window != window)
        return;
    delete part.widget.data();
    part.widget = nullptr;
    part.window = nullptr;
}

// Width goes in the low word and height in the high word: 800 by 600 is sent as 600 * 65536 + 800
// = 39322400. Before the first place there is no canvas to tell; place sends the size itself when
// the canvas changes.
void ConditionMapWindow::tellSize()
{
    if (m_canvas)
        PostMessageA(m_canvas, WM_SIZE, 0, MAKELPARAM(WORD(m_area->width()), WORD(m_area->height())));
}

bool ConditionMapWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_area && event->type() == QEvent::Resize)
        tellSize();
    return QMainWindow::eventFilter(watched, event);
}

// The id goes alone in wParam with lParam zero, the form of a menu command. It is posted, so the
// GUI thread does not wait for the frame, and the effect becomes visible with a later snapshot.
void ConditionMapWindow::command(UINT id) const { PostMessageA(m_frame, WM_COMMAND, id, 0); }

namespace {

// A grey item says why where the user looks: its status text and its tool tip (shown by the
// menus too) name the level it needs; an item without a reason has its own texts.
void explain(QAction* action, const MenuNode& node)
{
    action->setStatusTip(node.why.isEmpty() ? StatusTextOf(node.id) : node.why);
    action->setToolTip(node.why);
}

// The button's own tip stays first and the reason follows on a second line. The status tip is set
// even when the reason is empty, which clears an old one once the button is allowed again.
void explainTool(QAction* action, const MenuNode& button)
{
    const QString own = ToolTipOf(button.id);
    action->setToolTip(button.why.isEmpty() ? own : own + QLatin1Char('\n') + button.why);
    action->setStatusTip(button.why);
}

} // namespace

// The message has no timeout and stays until it is cleared or replaced. While the window is hidden
// the note only waits in m_levelNote, and showEvent calls here again to display it.
void ConditionMapWindow::showLevelNote()
{
    if (m_levelNote.isEmpty())
        statusBar()->clearMessage();
    else if (isVisible())
        statusBar()->showMessage(m_levelNote);
}

void ConditionMapWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    showLevelNote();
}

// Recurses into submenus with the same index, so apply finds an item by id at whatever depth it
// sits. A context menu passes null and stays out of the index.
void ConditionMapWindow::fillMenu(QMenu* menu, const MenuTree& items, QHash<UINT, QAction*>* actions)
{
    menu->setToolTipsVisible(true);
    for (const MenuNode& node : items) {
        if (node.separator) {
            menu->addSeparator();
            continue;
        }
        if (node.IsPopup()) {
            QMenu* sub = menu->addMenu(node.text);
            fillMenu(sub, node.children, actions);
            continue;
        }
        // The key after the tab is shown beside the caption; the window's accelerator table
        // serves it (a shortcut of the action as well would make the key ambiguous).
        QAction* action = menu->addAction(node.text);
        if (const QString image = ImageOf(node.id); !image.isEmpty())
            action->setIcon(QIcon(image));
        action->setCheckable(node.checkable);
        action->setChecked(node.checked);
        action->setEnabled(node.enabled);
        action->setData(node.id);
        explain(action, node);
        const UINT id = node.id;
        connect(action, &QAction::triggered, this, [this, id] { command(id); });
        // The first item with an id is the one later found by it.
        if (actions && !actions->contains(id))
            actions->insert(id, action);
    }
}

// The index is emptied together with the bar, so a lookup by id cannot return an action of the
// menus just removed.
void ConditionMapWindow::buildMenus(const MenuTree& menus)
{
    menuBar()->clear();
    m_actions.clear();
    for (const MenuNode& popup : menus) {
        QMenu* menu = menuBar()->addMenu(popup.text);
        fillMenu(menu, popup.children, &m_actions);
    }
}

QMenu* ConditionMapWindow::contextMenu() const { return m_context.data(); }

// Pane 204 is no label, so its text comes from the progress pane, and only while that is shown. An
// unknown id yields a null widget, which qobject_cast passes through, and the answer is an empty
// string.
QString ConditionMapWindow::paneText(int id) const
{
    if (id == 204)
        return m_progress && m_progress->shown() ? m_progress->text() : QString();
    auto* label = qobject_cast<QLabel*>(m_panes.value(id));
    return label ? label->text() : QString();
}

// A pane's widget is made when its id first comes and is reused afterwards, so the panes stand in
// the order of their first appearance.
void ConditionMapWindow::applyStatus(const FrameSnapshot& snapshot)
{
    m_idle->setText(snapshot.idleText);
    for (const FrameSnapshot::Pane& pane : snapshot.panes) {
        if (pane.id == 0)
            continue;
        QWidget* widget = m_panes.value(pane.id);
        if (!widget) {
            if (pane.id == 204) {
                m_progress = new ProgressPane(statusBar());
                widget = m_progress;
            } else {
                auto* label = new QLabel(statusBar());
                // The pane's width counts characters: 10 reserves ten zeros plus 8 pixels, and
                // anything below 4 is raised to 4.
                label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString(std::max(pane.width, 4), QLatin1Char('0'))) + 8);
                widget = label;
            }
            widget->setObjectName(QStringLiteral("conditionMapPane%1").arg(pane.id));
            statusBar()->addPermanentWidget(widget);
            m_panes.insert(pane.id, widget);
        }
        // The cast fails for the progress pane, which is filled from the progress fields after the
        // loop instead.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Pane 205: the activity mark of the last answer before the received size.
            const QString mark = pane.id == 205 && snapshot.receivedIcon ? QStringLiteral("◆ ") : QString();
            // An empty text gets no mark either. With the icon set, pane 205 turns " 12 KB " into
            // "◆ 12 KB".
            label->setText(pane.text.isEmpty() ? QString() : mark + pane.text.trimmed());
        }
    }
    if (m_progress)
        m_progress->set(snapshot.progressVisible, snapshot.progressPercent, snapshot.progressText, snapshot.progressBar,
                        snapshot.progressBack);
}

// Takes a complete snapshot and changes only what differs where a rebuild would disturb the
// operator. m_snapshot is replaced last, so handlers that run in between still see the previous
// state.
void ConditionMapWindow::apply(const FrameSnapshot& snapshot)
{
    if (!snapshot.title.isEmpty())
        setWindowTitle(snapshot.title);
    // While MenuShape gives the same string the actions stay in place and only their states are
    // refreshed, so an open menu survives the update. A different string rebuilds the bar, and
    // fillMenu then sets the states itself.
    const QString shape = MenuShape(snapshot.menus);
    if (shape != m_menuShape) {
        buildMenus(snapshot.menus);
        m_menuShape = shape;
    } else {
        std::function<void(const MenuTree&)> states = [&](const MenuTree& items) {
            for (const MenuNode& node : items) {
                if (node.IsPopup())
                    states(node.children);
                else if (!node.separator)
                    if (QAction* action = m_actions.value(node.id)) {
                        action->setEnabled(node.enabled);
                        // Qt flips a checkable item at the click, before the frame has answered;
                        // this brings it back to what the frame says.
                        action->setChecked(node.checked);
                        explain(action, node);
                    }
            }
        };
        states(snapshot.menus);
    }
    // Buttons are created once, from the first snapshot that has them. Later snapshots only update
    // their states in the loop below.
    if (m_tools.isEmpty()) {
        for (const MenuNode& button : snapshot.toolBar) {
            if (button.separator) {
                m_toolBar->addSeparator();
                continue;
            }
            QAction* action = m_toolBar->addAction(QIcon(ImageOf(button.id)), button.text);
            action->setCheckable(button.checkable);
            action->setData(button.id);
            const UINT id = button.id;
            connect(action, &QAction::triggered, this, [this, id] { command(id); });
            m_tools.insert(id, action);
        }
    }
    for (const MenuNode& button : snapshot.toolBar)
        if (QAction* action = m_tools.value(button.id)) {
            action->setEnabled(button.enabled);
            action->setChecked(button.checked);
            explainTool(action, button);
        }
    applyStatus(snapshot);
    // Only a changed note is shown; repeating it with each snapshot would overwrite the status tip
    // of the item under the mouse.
    if (snapshot.levelNote != m_levelNote) {
        m_levelNote = snapshot.levelNote;
        showLevelNote();
    }
    // The tab strip of the map sets: the strip's own widget, shown with more than one set.
    if (snapshot.strip && snapshot.strip != m_strip) {
        m_stripBar->clear();
        m_strip = snapshot.strip;
        m_stripBar->addWidget(m_strip);
        m_strip->show();
    }
    // m_strip is a QPointer, so the bar also hides when the strip itself has been destroyed.
    m_stripBar->setVisible(m_strip && snapshot.stripShown);
    // The tree of the active map set in the pane.
    if (snapshot.tree != m_dock->widget()) {
        // Detaching the old tree hides it and ends the dock's parenthood, so it is not destroyed
        // with the dock. A null tree leaves the pane empty.
        if (QWidget* old = m_dock->widget())
            old->setParent(nullptr);
        m_dock->setWidget(snapshot.tree);
    }
    m_dock->setWindowTitle(snapshot.paneCaption.isEmpty() ? QStringLiteral("Наборы карт") : snapshot.paneCaption);
    // Hiding the pane below runs the visibilityChanged handler while m_snapshot still says the
    // pane is visible. Without this flag the handler would post 1403 and undo the very change
    // being applied.
    m_applying = true;
    // Equal values mean disagreement here: hidden (true) but wanted (true), or shown (false) and
    // not wanted (false).
    if (m_dock->isHidden() == snapshot.paneVisible)
        m_dock->setVisible(snapshot.paneVisible);
    m_applying = false;
    m_snapshot = snapshot;
}

// The source must be a part shown in this window, because its widget turns the client point into a
// screen position. An unknown source or an empty menu does nothing.
void ConditionMapWindow::showContextMenu(HWND source, POINT client, const MenuTree& menu)
{
    ConditionMapWidget* widget = nullptr;
    for (const Shown& part : m_parts)
        if (part.window == source && part.widget)
            widget = part.widget;
    if (!widget || menu.empty())
        return;
    // One context menu at a time. The pointer is already null if the last one was closed, since
    // WA_DeleteOnClose destroys it.
    delete m_context.data();
    m_context = new QMenu(widget);
    m_context->setObjectName(QStringLiteral("conditionMapContextMenu"));
    m_context->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(m_context, menu, nullptr);
    // popup returns at once, unlike exec, so queued pictures and snapshots go on being handled
    // while the menu is open.
    m_context->popup(widget->mapToGlobal(QPoint(client.x, client.y)));
}

void ConditionMapWindow::closeEvent(QCloseEvent* event)
{
    // The owner decides: the frame reports the wish and goes only when the device is closed.
    event->ignore();
    PostMessageA(m_frame, WM_CLOSE, 0, 0);
}

PartShow MapWindowShow()
{
    PartShow show;
    show.place = [](CanvasPartKind kind, HWND canvas, HWND window, const RECT& rect) {
        // Looked up before queueing: the host belongs to the calling device thread and could not
        // be asked for from the GUI thread.
        const HWND frame = frameOf(canvas);
        // Edges become a position and a size: 10, 20, 110, 70 gives 100 by 50 at (10, 20).
        // Reversed edges give size 0, which place treats as hidden.
        const QRect r(rect.left, rect.top, std::max<int>(0, rect.right - rect.left), std::max<int>(0, rect.bottom - rect.top));
        onGui([frame, kind, canvas, window, r] {
            // A place that comes after its frame went opens no window again.
            if (IsWindow(frame))
                windowFor(frame)->place(kind, canvas, window, r);
        });
    };
    show.present = [](CanvasPartKind kind, HWND window, const QImage& image) {
        onGui([kind, window, image] {
            if (ConditionMapWindow* w = windowShowing(window))
                w->present(kind, window, image);
        });
    };
    // The view must get an answer in each case, so a missing window and a window without a map
    // view both fall through to the post at the end.
    show.popup = [](HWND view, const std::vector<PopupLine>& lines, POINT client) {
        onGui([view, lines, client] {
            if (ConditionMapWindow* w = windowShowing(view))
                if (ConditionMapWidget* widget = w->Part(CanvasPartKind::MapView)) {
                    widget->showPopup(lines, client);
                    return;
                }
            // Nothing shows the popup: it closes without a choice.
            PostMessageA(view, UM_POPUP_DONE, 0, 0);
        });
    };
    show.line = [](HWND view, UINT id, const CString& text) {
        onGui([view, id, text] {
            if (ConditionMapWindow* w = windowShowing(view))
                if (ConditionMapWidget* widget = w->Part(CanvasPartKind::MapView))
                    widget->updatePopupLine(id, text);
        });
    };
    show.scroll = [](HWND view, const mvc::ScrollBarState& horizontal, const mvc::ScrollBarState& vertical) {
        onGui([view, horizontal, vertical] {
            if (ConditionMapWindow* w = windowShowing(view))
                if (ConditionMapWidget* widget = w->Part(CanvasPartKind::MapView))
                    widget->showScrollBars(horizontal, vertical);
        });
    };
    // Afterwards the handle matches no window, so pictures still queued for it are dropped by the
    // search.
    show.gone = [](CanvasPartKind kind, HWND window) {
        onGui([kind, window] {
            if (ConditionMapWindow* w = windowShowing(window))
                w->gone(kind, window);
        });
    };
    return show;
}

ConditionMapWindow* MapWindowOf(HWND frame)
{
    // find and not operator[], so that asking about a frame adds no entry.
    auto it = windows().find(frame);
    return it == windows().end() ? nullptr : it->second.data();
}

void ShowFrameSnapshot(HWND frame, const FrameSnapshot& snapshot)
{
    onGui([frame, snapshot] {
        // A snapshot that comes after its frame went opens no window again.
        if (!IsWindow(frame))
            return;
        ConditionMapWindow* window = windowFor(frame);
        // Applied before the window is shown, so it appears with its menus and panes already
        // filled.
        window->apply(snapshot);
        if (!window->isVisible())
            window->show();
    });
}

// Unlike a snapshot, a context menu never opens a window: it uses MapWindowOf, which creates none.
void ShowFrameContextMenu(HWND frame, HWND source, POINT client, const MenuTree& menu)
{
    onGui([frame, source, client, menu] {
        if (ConditionMapWindow* window = MapWindowOf(frame))
            window->showContextMenu(source, client, menu);
    });
}

// The entry goes with the window, and an unknown frame is ignored. A place or snapshot handled
// afterwards would make a new window, which their IsWindow test prevents once the frame's handle
// is gone.
void CloseMapWindow(HWND frame)
{
    onGui([frame] {
        auto it = windows().find(frame);
        if (it == windows().end())
            return;
        delete it->second.data();
        windows().erase(it);
    });
}

} // namespace cmap
