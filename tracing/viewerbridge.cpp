/*
 * Records what the page space tells of pages, messages and tables, and passes it on to an IViewer
 * in batches. attach() sends the starting picture, after which the notices only fill m_added,
 * m_removed, m_dirty and m_stateDirty. flush() reads the models and turns these marks into one
 * ViewerUpdate. While m_holding is set, flushHeld() takes the place of that work and sends the
 * whole tree once the window shows. A lock-guarded factory slot supplies the viewer for
 * makeViewer().
 */
#include "tracing/viewerbridge.h"

#include "tracing/notifications.h"
#include "tracing/tablemodel.h"

#include <QCoreApplication>

#include <mutex>
#include <utility>

namespace traceulvo {

// ---- the factory

namespace {
// std::mutex has a constexpr constructor, so the lock is usable even before the dynamic
// initialisation of globals has run.
std::mutex g_factoryMutex;
// Made on first use: a library may install its factory while it is being loaded, before the
// globals of this file are constructed.
ViewerFactory& factorySlot()
{
    static ViewerFactory factory;
    return factory;
}
} // namespace

ViewerFactory setViewerFactory(ViewerFactory factory)
{
    std::lock_guard lock(g_factoryMutex);
    // The previous factory goes back to the caller, who can install it again later.
    return std::exchange(factorySlot(), std::move(factory));
}

std::unique_ptr<IViewer> makeViewer()
{
    QCoreApplication* app = QCoreApplication::instance();
    // The test goes by class name, so no widgets header is needed; without an application object,
    // or with a plain QCoreApplication, there is no viewer.
    if (!app || !app->inherits("QApplication"))
        return nullptr;
    ViewerFactory factory;
    {
        std::lock_guard lock(g_factoryMutex);
        // Copied under the lock and called after its release: a factory that itself calls
        // setViewerFactory() would otherwise block on the non-recursive mutex.
        factory = factorySlot();
    }
    return factory ? factory() : nullptr;
}

// ---- the bridge

ViewerBridge::ViewerBridge(PageSpace& space, std::unique_ptr<IViewer> viewer,
                           std::function<ViewerState()> stateOf)
    : m_space(space), m_viewer(std::move(viewer)), m_stateOf(std::move(stateOf))
{
}

ViewerBridge::~ViewerBridge()
{
    if (m_attached) {
        // The space stops telling first, so no notice reaches the bridge while the viewer is being
        // detached. Marks not yet flushed are dropped.
        m_space.Detach(this);
        m_space.setLifeListener(nullptr);
        m_viewer->detach();
    }
    m_viewer.reset();
}

bool ViewerBridge::QueryGuid(const GUID& id, void** out)
{
    if (!out)
        return false;
    *out = nullptr;
    // The casts matter, since each base may sit at its own address within the object. An unknown
    // id leaves *out null and returns false.
    if (id == IID_IObserver || id == IID_IQueryGuid)
        *out = static_cast<IObserver*>(this);
    else if (id == IID_IRefCount)
        *out = static_cast<IRefCount*>(this);
    return *out != nullptr;
}

void ViewerBridge::attach(HWND frame)
{
    if (m_attached)
        return;
    m_attached = true;
    m_space.setLifeListener(this);
    m_space.Attach(this);
    auto all = std::make_shared<ViewerUpdate>();
    all->state = m_stateOf();
    m_stateDirty = false;
    // A viewer that wants no pages while hidden gets only the state at first; the pages follow
    // from flushHeld().
    m_holding = !m_viewer->pagesWhileHidden() && all->state->window == WindowShow::Hidden;
    if (!m_holding) {
        for (const SmartPtr<PageModel>& page : m_space.pages())
            fillAll(*page, *all);
    }
    m_viewer->attach(ViewerAttach{frame, m_space.imageList()}, std::move(all));
}

// Returns true when this flush is dealt with, even if nothing was sent, and false when flush()
// must go on with the recorded changes.
bool ViewerBridge::flushHeld()
{
    if (!m_holding)
        return false;
    if (!m_stateDirty)
        return true;
    auto update = std::make_shared<ViewerUpdate>();
    update->state = m_stateOf();
    m_stateDirty = false;
    if (update->state->window != WindowShow::Hidden) {
        // The window shows: from now on the viewer has every page, as an attach would give them.
        m_holding = false;
        update->whole = true;
        for (const SmartPtr<PageModel>& page : m_space.pages())
            fillAll(*page, *update);
    }
    m_viewer->update(std::move(update));
    return true;
}

// Adds a page before its children, so a parent's entry precedes theirs in pagesAdded. messagesOf()
// also notes the counts sent, from which the next flush continues.
void ViewerBridge::fillAll(PageModel& page, ViewerUpdate& update)
{
    update.pagesAdded.append(pageInfo(page));
    ViewerMessages messages = messagesOf(page, true);
    if (!messages.added.isEmpty())
        update.messages.append(std::move(messages));
    if (page.table())
        update.tables.append(tableOf(page));
    for (const SmartPtr<PageModel>& child : page.children())
        fillAll(*child, update);
}

// The list keeps the order of creation, the set answers lookups and keeps a page from being listed
// twice.
void ViewerBridge::pageMade(PageModel* page)
{
    if (m_unannounced.insert(page))
        m_added.append(page);
}

void ViewerBridge::markDirty(PageModel* page, Dirty flag)
{
    if (!page || !following() || m_outOfTree.contains(page))
        return;
    m_dirty[page] |= flag;
}

// Only the top page's serial goes out, and only if the viewer has heard of that page. For a page A
// with a child B, m_removed gets A alone while both enter m_outOfTree.
void ViewerBridge::markRemoved(PageModel* page, bool top)
{
    if (m_outOfTree.insert(page)) {
        if (top && !m_unannounced.contains(page))
            m_removed.append(page->serial());
        m_dirty.remove(page);
    }
    // The viewer drops the sub-tree with the page; nothing more goes out for it.
    for (const SmartPtr<PageModel>& child : page->children())
        markRemoved(child.get(), false);
}

void ViewerBridge::OnUpdate(ISubject* subject, IMessage* message)
{
    auto* command = mvc::queryGuid<mvc::MvcCommand>(message, IID_MvcCommand);
    if (!command || subject != static_cast<ISubject*>(&m_space) ||
        command->GetTypeID() == NotifyPageUpdate::TypeId)
        return;
    // Everything else the space tells changes the state (its counts of pages and tables, the
    // settings, the title with the active page's name).
    m_stateDirty = true;
    // The state is marked before this test because flushHeld() looks at the window again only when
    // m_stateDirty is set.
    if (!following())
        return;
    switch (command->GetTypeID()) {
    case CmdPageCreate::TypeId:
        pageMade(static_cast<CmdPageCreate*>(command)->page());
        break;
    case CmdPageDestroy::TypeId:
        markRemoved(static_cast<CmdPageDestroy*>(command)->page(), true);
        break;
    case CmdTableCreate::TypeId:
        markDirty(static_cast<CmdTableCreate*>(command)->table()->owner(), TableDirty);
        break;
    case CmdTableDestroy::TypeId:
        markDirty(static_cast<CmdTableDestroy*>(command)->table()->owner(), TableDirty);
        break;
    case NotifyPageChangeProperty::TypeId:
        markDirty(static_cast<NotifyPageChangeProperty*>(command)->page(), InfoDirty);
        break;
    default:
        break;
    }
}

void ViewerBridge::pageUpdated(PageModel* page) { markDirty(page, MessagesDirty); }

void ViewerBridge::tableUpdated(TableModel* table)
{
    // A table that outlived its page tells nobody.
    markDirty(table->owner(), TableDirty);
}

// The page's pointer must leave these containers, as flush() dereferences what they hold. A serial
// is added only if the page was announced and not already taken out of the tree by markRemoved().
void ViewerBridge::pageGone(PageModel* page)
{
    if (!following())
        return;
    const bool unannounced = m_unannounced.remove(page);
    if (unannounced)
        m_added.removeAll(page);
    const bool outOfTree = m_outOfTree.remove(page);
    if (!unannounced && !outOfTree)
        m_removed.append(page->serial());
    m_sent.remove(page);
    m_dirty.remove(page);
}

void ViewerBridge::tableGone(TableModel* table)
{
    // A table ends after its page let it go (destroyTable, or the page's end): its page, if any,
    // heard of it then.
    markDirty(table->owner(), TableDirty);
}

ViewerPage ViewerBridge::pageInfo(const PageModel& page) const
{
    ViewerPage info;
    info.id = page.serial();
    // Parent 0 stands for a page without a parent.
    info.parent = page.parent() ? page.parent()->serial() : 0;
    info.name = page.name();
    info.iconIndex = page.iconIndex();
    info.threadId = page.threadId();
    info.capacity = page.capacity();
    return info;
}

// Sends only what came since the last call, unless the page was cleared or has lost unsent
// messages. With 10 sent, 13 added and 5 kept, fresh is 3 and the last three go out. With 20
// added, fresh is 10, more than the 5 kept, so reset is set and all 5 go.
ViewerMessages ViewerBridge::messagesOf(PageModel& page, bool all)
{
    ViewerMessages out;
    out.page = page.serial();
    const Sent sent = m_sent.value(&page);
    const auto& messages = page.messages();
    const quint64 size = messages.size();
    const quint64 fresh = page.addedCount() - sent.added;
    out.reset = all || page.clearCount() != sent.clears || fresh > size;
    const quint64 count = out.reset ? size : fresh;
    out.added.reserve(static_cast<int>(count));
    for (auto it = messages.end() - static_cast<std::ptrdiff_t>(count); it != messages.end(); ++it)
        out.added.append(ViewerMessage{(*it)->time(), (*it)->text(), (*it)->color()});
    if (page.addedCount() != 0 || page.clearCount() != 0)
        m_sent.insert(&page, Sent{page.addedCount(), page.clearCount()});
    return out;
}

// Gives the whole table, not the changes. A page whose table has ended yields exists = false and
// no items.
ViewerTable ViewerBridge::tableOf(const PageModel& page) const
{
    ViewerTable out;
    out.page = page.serial();
    TableModel* table = page.table();
    out.exists = table != nullptr;
    if (table) {
        const TableModel::Items items = table->copyItems();
        out.items.reserve(static_cast<int>(items.size()));
        for (const TableModel::Item& item : items)
            out.items.append(ViewerItem{item.index, item.time, item.name, item.value, item.suffix});
    }
    return out;
}

void ViewerBridge::flush()
{
    if (!m_attached || flushHeld())
        return;
    auto update = std::make_shared<ViewerUpdate>();
    // Taken whole: after a start with thousands of pages nothing of that size stays behind.
    const QVector<PageModel*> added = std::exchange(m_added, {});
    m_unannounced.clear();
    for (PageModel* page : added) {
        // Made and removed between two flushes: the viewer hears of neither.
        if (m_outOfTree.contains(page))
            continue;
        update->pagesAdded.append(pageInfo(*page));
        // Its name went with it; what else it has goes with the dirty pages.
        quint8 flags = 0;
        if (page->addedCount() != 0 || page->clearCount() != 0)
            flags |= MessagesDirty;
        if (page->table())
            flags |= TableDirty;
        if (flags)
            m_dirty[page] |= flags;
    }
    // Taken only after the loop above, which adds flags for the new pages.
    const QHash<PageModel*, quint8> dirty = std::exchange(m_dirty, {});
    for (auto it = dirty.constBegin(); it != dirty.constEnd(); ++it) {
        PageModel* page = it.key();
        const quint8 flags = it.value();
        if (m_outOfTree.contains(page))
            continue;
        if (flags & InfoDirty)
            update->pagesChanged.append(pageInfo(*page));
        if (flags & MessagesDirty) {
            ViewerMessages messages = messagesOf(*page, false);
            // A cleared page may have no messages left; its reset must still go out, or the viewer
            // would keep the old ones.
            if (messages.reset || !messages.added.isEmpty())
                update->messages.append(std::move(messages));
        }
        if (flags & TableDirty)
            update->tables.append(tableOf(*page));
    }
    update->pagesRemoved.swap(m_removed);
    if (m_stateDirty) {
        update->state = m_stateOf();
        m_stateDirty = false;
    }
    // Marks can cancel out, as with a short-lived page, and then nothing is sent.
    if (!update->empty())
        m_viewer->update(std::move(update));
}

} // namespace traceulvo
