#pragma once
// Feeds a viewer from the trace thread: observes the page space and hears from it about every
// page and table (PageSpace::LifeListener), notes what changed, and hands the viewer one batch of
// snapshots per delivery tick (viewerfeed.h). Runs on the trace thread only.
#include "tracing/mvc/subject.h"
#include "tracing/pagespace.h"
#include "tracing/pointerset.h"
#include "tracing/viewerfeed.h"

#include <QHash>
#include <QSet>
#include <QVector>

#include <functional>
#include <memory>

namespace traceulvo {

class ViewerBridge final : public IObserver, public PageSpace::LifeListener {
public:
    // `stateOf` builds the state of the frame and the space when it is sent.
    ViewerBridge(PageSpace& space, std::unique_ptr<IViewer> viewer, std::function<ViewerState()> stateOf);
    // Stops observing and tells the viewer it is detached.
    ~ViewerBridge();
    ViewerBridge(const ViewerBridge&) = delete;
    ViewerBridge& operator=(const ViewerBridge&) = delete;

    // Observes everything there is and hands the viewer the whole picture (or only the state
    // while the viewer wants no pages yet: see IViewer::pagesWhileHidden).
    void attach(HWND frame);
    // The state changed (caption, window, icon, ...): it goes with the next batch.
    void stateChanged() { m_stateDirty = true; }
    // Sends what changed since the last batch, if anything did.
    void flush();

    // IObserver: counted by its owner.
    bool QueryGuid(const GUID& id, void** out) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void OnUpdate(ISubject* subject, IMessage* message) override;

    // PageSpace::LifeListener
    void pageGone(PageModel* page) override;
    void tableGone(TableModel* table) override;
    void pageUpdated(PageModel* page) override;
    void tableUpdated(TableModel* table) override;

private:
    // A station has tens of thousands of pages, most of which never change after they came: the
    // bridge keeps nothing for a page that the viewer knows and that has nothing to send, and what
    // went out of a page's messages only for pages that had some.
    enum Dirty : quint8 { InfoDirty = 1, MessagesDirty = 2, TableDirty = 4 };
    // The page's counts of messages added and clears when its messages last went out.
    struct Sent {
        quint64 added = 0;
        quint64 clears = 0;
    };

    // Pages are followed once the viewer has them (attached, and not holding them back).
    bool following() const { return m_attached && !m_holding; }
    void pageMade(PageModel* page);
    // The page left the tree; `top`: the top of the removed sub-tree (the viewer is told of it).
    void markRemoved(PageModel* page, bool top);
    void markDirty(PageModel* page, Dirty flag);
    ViewerPage pageInfo(const PageModel& page) const;
    ViewerMessages messagesOf(PageModel& page, bool all);
    ViewerTable tableOf(const PageModel& page) const;
    void fillAll(PageModel& page, ViewerUpdate& update);
    // While pages are held back: sends the state when it changed, and the whole picture once
    // the window shows. False when pages are not held back.
    bool flushHeld();

    PageSpace& m_space;
    std::unique_ptr<IViewer> m_viewer;
    std::function<ViewerState()> m_stateOf;
    QHash<const PageModel*, Sent> m_sent;
    // Made since the last batch, in order: the viewer does not know them yet.
    QVector<PageModel*> m_added;
    PointerSet<PageModel> m_unannounced; // the same pages, to look them up
    // Pages with something to send, and what.
    QHash<PageModel*, quint8> m_dirty;
    // Pages that left the tree and still live: nothing more goes out for them.
    PointerSet<PageModel> m_outOfTree;
    QVector<PageId> m_removed;
    bool m_stateDirty = false;
    bool m_attached = false;
    // The viewer wants no page before its window shows, and it has not shown yet: nothing of the
    // pages is followed or kept, only the state goes out.
    bool m_holding = false;
};

} // namespace traceulvo
