#pragma once
// What the trace thread tells a trace viewer, and how a viewer comes to exist.
//
// The viewer's widgets live on the GUI thread; the pages, tables and settings live on the trace
// thread. The trace thread never waits for the GUI thread: it hands the viewer value snapshots
// (copies, no pointers into its models) through IViewer, whose implementation forwards them with
// queued calls to its widgets. The viewer never touches the models either: it posts window
// messages to the frame's mailbox (framemessages.h): commands of its menus, buttons and tray
// (WM_COMMAND with the ids of traceulvo::cmd), WM_CLOSE (the close box: hides), WM_SIZE with
// SIZE_MINIMIZED or SIZE_RESTORED (the user minimised or restored the window),
// WM_TRACE_ACTIVATE_PAGE (the user selected a page) and WM_TRACE_STORE_TO_FILE.
//
// A viewer is made only when a QApplication exists and a factory is installed; otherwise the
// trace thread runs without one and tracing and log files work the same.
#include "tracing/localclock.h"
#include "tracing/tracecolor.h"

#include "platform/win/wintypes.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

namespace traceulvo {

// A page's serial (PageModel::serial): unique in the process and never reused; 0 is no page.
using PageId = quint64;

struct ViewerPage {
    PageId id = 0;
    PageId parent = 0; // 0 for a top-level page
    QString name;
    int iconIndex = 0; // into the page image list of ViewerAttach
    DWORD threadId = 0;
    int capacity = 0;  // the most messages the page keeps
    bool operator==(const ViewerPage&) const = default;
};

struct ViewerMessage {
    LocalTicks time = 0;
    QString text;
    ulvo::TraceColor color{}; // already darkened for display
};

// What a page gained since the last update.
struct ViewerMessages {
    PageId page = 0;
    // The viewer drops what it holds of the page before it appends `added` (the page was
    // cleared, or more arrived than the page keeps).
    bool reset = false;
    // Oldest first; the viewer keeps at most the page's capacity, dropping the oldest.
    QVector<ViewerMessage> added;
};

struct ViewerItem {
    int index = 0;
    LocalTicks time = 0;
    QString name;
    QString value;
    QString suffix;
};

// A page's whole table as it is now.
struct ViewerTable {
    PageId page = 0;
    bool exists = false;
    QVector<ViewerItem> items; // ascending index
};

enum class WindowShow { Hidden, Minimized, Shown };

// The viewer's window, tray and settings.
struct ViewerState {
    // Settings (see PageSpace).
    bool logging = true;
    bool loggingToFile = false;
    bool showTimeStamp = true;
    bool hideAsMinimize = false;
    bool autoScroll = true;
    // The tray icon is shown; its tip is the caption cut to 127 characters.
    bool trayShown = false;
    QString trayTip;
    // The caption, and the window title (the caption, then "\" and the active page's title).
    QString caption;
    QString title;
    PageId activePage = 0;
    WindowShow window = WindowShow::Hidden;
    // Grows each time the window is to come to the front (shown, restored, raised).
    quint64 raiseCount = 0;
    // The icon given by the host program (a copy the frame keeps until it is replaced or the
    // frame ends); null: the viewer's own icon.
    HICON icon = nullptr;
    int pageCount = 0;  // pages that exist, the common page and child pages included
    int tableCount = 0; // tables that exist
};

// One batch of changes, applied in this order: pages added (parents first), pages changed,
// messages, tables, pages removed (each with its sub-tree), state.
struct ViewerUpdate {
    // Every page with its messages and table, to be shown as at the start: the viewer, which
    // held no page so far, asked for pages only once its window is shown (pagesWhileHidden).
    bool whole = false;
    QVector<ViewerPage> pagesAdded;
    QVector<ViewerPage> pagesChanged;
    QVector<ViewerMessages> messages;
    QVector<ViewerTable> tables;
    QVector<PageId> pagesRemoved;
    std::optional<ViewerState> state;

    bool empty() const
    {
        return pagesAdded.isEmpty() && pagesChanged.isEmpty() && messages.isEmpty() &&
               tables.isEmpty() && pagesRemoved.isEmpty() && !state;
    }
};

struct ViewerAttach {
    HWND frame = nullptr;            // where the viewer posts its requests
    HIMAGELIST pageImages = nullptr; // page icons; image 0 is the default one (any thread may read it)
};

// Implemented by the viewer; every call comes from the trace thread and must not block on the
// GUI thread (forward with queued calls).
class IViewer {
public:
    virtual ~IViewer() = default;
    // False: while its window has never been shown (the state's window Hidden), the viewer gets
    // only the state; the first batch after the window is shown or minimised is the whole
    // picture (ViewerUpdate::whole), and changes follow from then on. A station's viewer that
    // nobody opens then keeps nothing of its tens of thousands of pages.
    virtual bool pagesWhileHidden() const { return true; }
    // Once, when the frame exists: everything as it is then (every page with its messages and
    // table, and the state; only the state while pages are held back, see pagesWhileHidden).
    virtual void attach(const ViewerAttach& frame, std::shared_ptr<const ViewerUpdate> all) = 0;
    // At most once per delivery tick (100 ms), only when something changed.
    virtual void update(std::shared_ptr<const ViewerUpdate> changes) = 0;
    // When the frame ends (the trace thread ends): nothing comes any more and the frame's mailbox
    // is gone. Then the viewer is deleted, on the trace thread.
    virtual void detach() = 0;
};

// Makes the viewer of a starting trace thread, on that thread; may answer null.
using ViewerFactory = std::function<std::unique_ptr<IViewer>()>;

// Installs the factory (empty: none) and answers the previous one. It is asked only while a
// QApplication exists.
ViewerFactory setViewerFactory(ViewerFactory factory);
// The viewer of a starting trace thread: null without a QApplication or without a factory.
std::unique_ptr<IViewer> makeViewer();

} // namespace traceulvo
