#pragma once
// Feeds a viewer from the trace thread: observes the page space, every page and every table,
// notes what changed, and hands the viewer one batch of snapshots per delivery tick
// (viewerfeed.h). Runs on the trace thread only.
#include "tracing/mvc/subject.h"
#include "tracing/pagespace.h"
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

private:
    // A station has tens of thousands of pages, most of which never hold a message: what is kept
    // of every page is small, and what went out of a page's messages is kept only for pages that
    // had some.
    struct Tracked {
        PageModel* page = nullptr;
        bool announced = false; // the viewer knows the page
        bool removed = false;   // the page left the tree
        bool infoDirty = false;
        bool messagesDirty = false;
        bool tableDirty = false;
    };
    // The page's counts of messages added and clears when its messages last went out.
    struct Sent {
        quint64 added = 0;
        quint64 clears = 0;
    };
    struct TableLink {
        TableModel* table = nullptr;
        PageModel* page = nullptr; // null once the page is gone
    };

    void track(PageModel* page, bool announced);
    void trackTable(TableModel* table, PageModel* page);
    void untrackTable(TableModel* table);
    void markRemoved(PageModel* page);
    void markDirty(PageModel* page, bool Tracked::*flag);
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
    // Keyed by the models as the subjects they notify from.
    QHash<const ISubject*, Tracked> m_pages;
    QHash<const ISubject*, Sent> m_sent;
    QHash<const ISubject*, TableLink> m_tables;
    QVector<PageModel*> m_added; // made since the last batch, in order
    QSet<PageModel*> m_dirty;
    QVector<PageId> m_removed;
    bool m_stateDirty = false;
    bool m_attached = false;
    // The viewer wants no page before its window shows, and it has not shown yet: nothing of the
    // pages is observed or kept, only the state goes out.
    bool m_holding = false;
};

} // namespace traceulvo
