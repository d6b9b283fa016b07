#include "tracing/viewerbridge.h"

#include "tracing/notifications.h"
#include "tracing/tablemodel.h"

#include <QCoreApplication>

#include <mutex>
#include <utility>

namespace traceulvo {

// ---- the factory

namespace {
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
    return std::exchange(factorySlot(), std::move(factory));
}

std::unique_ptr<IViewer> makeViewer()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !app->inherits("QApplication"))
        return nullptr;
    ViewerFactory factory;
    {
        std::lock_guard lock(g_factoryMutex);
        factory = factorySlot();
    }
    return factory ? factory() : nullptr;
}

// ---- the bridge

namespace {
const ISubject* subjectOf(const PageModel* page) { return static_cast<const ISubject*>(page); }
const ISubject* subjectOf(const TableModel* table) { return static_cast<const ISubject*>(table); }
} // namespace

ViewerBridge::ViewerBridge(PageSpace& space, std::unique_ptr<IViewer> viewer,
                           std::function<ViewerState()> stateOf)
    : m_space(space), m_viewer(std::move(viewer)), m_stateOf(std::move(stateOf))
{
}

ViewerBridge::~ViewerBridge()
{
    if (m_attached) {
        for (auto it = m_tables.begin(); it != m_tables.end(); ++it)
            it->table->Detach(this);
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
            it->page->Detach(this);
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
    m_holding = !m_viewer->pagesWhileHidden() && all->state->window == WindowShow::Hidden;
    if (!m_holding) {
        for (const SmartPtr<PageModel>& page : m_space.pages())
            fillAll(*page, *all);
    }
    m_viewer->attach(ViewerAttach{frame, m_space.imageList()}, std::move(all));
}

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

void ViewerBridge::fillAll(PageModel& page, ViewerUpdate& update)
{
    track(&page, true);
    update.pagesAdded.append(pageInfo(page));
    ViewerMessages messages = messagesOf(page, true);
    if (!messages.added.isEmpty())
        update.messages.append(std::move(messages));
    if (TableModel* table = page.table()) {
        trackTable(table, &page);
        update.tables.append(tableOf(page));
    }
    for (const SmartPtr<PageModel>& child : page.children())
        fillAll(*child, update);
}

void ViewerBridge::track(PageModel* page, bool announced)
{
    const ISubject* key = subjectOf(page);
    if (m_pages.contains(key))
        return;
    Tracked t;
    t.page = page;
    t.announced = announced;
    m_pages.insert(key, t);
    page->Attach(this);
    if (!announced)
        m_added.append(page);
}

void ViewerBridge::trackTable(TableModel* table, PageModel* page)
{
    const ISubject* key = subjectOf(table);
    if (m_tables.contains(key))
        return;
    m_tables.insert(key, TableLink{table, page});
    table->Attach(this);
}

void ViewerBridge::untrackTable(TableModel* table)
{
    if (!m_tables.remove(subjectOf(table)))
        return;
    table->Detach(this);
}

void ViewerBridge::markDirty(PageModel* page, bool Tracked::*flag)
{
    auto it = m_pages.find(subjectOf(page));
    if (it == m_pages.end() || it->removed)
        return;
    (*it).*flag = true;
    m_dirty.insert(page);
}

void ViewerBridge::markRemoved(PageModel* page)
{
    auto it = m_pages.find(subjectOf(page));
    if (it != m_pages.end() && !it->removed) {
        it->removed = true;
        if (it->announced)
            m_removed.append(page->serial());
        m_dirty.remove(page);
    }
    // The viewer drops the sub-tree with the page; nothing more goes out for it.
    for (const SmartPtr<PageModel>& child : page->children()) {
        auto c = m_pages.find(subjectOf(child.get()));
        if (c != m_pages.end())
            c->announced = false;
        markRemoved(child.get());
    }
}

void ViewerBridge::OnUpdate(ISubject* subject, IMessage* message)
{
    auto* command = mvc::queryGuid<mvc::MvcCommand>(message, IID_MvcCommand);
    if (!command)
        return;
    const unsigned type = command->GetTypeID();
    if (m_holding) {
        // Only the state goes out (its counts of pages and tables, its title).
        if (subject == static_cast<ISubject*>(&m_space))
            m_stateDirty = true;
        return;
    }
    if (subject == static_cast<ISubject*>(&m_space)) {
        switch (type) {
        case CmdPageCreate::TypeId:
            track(static_cast<CmdPageCreate*>(command)->page(), false);
            m_stateDirty = true;
            break;
        case CmdPageDestroy::TypeId:
            markRemoved(static_cast<CmdPageDestroy*>(command)->page());
            m_stateDirty = true;
            break;
        case CmdTableCreate::TypeId: {
            TableModel* table = static_cast<CmdTableCreate*>(command)->table();
            if (PageModel* page = table->owner()) {
                trackTable(table, page);
                markDirty(page, &Tracked::tableDirty);
            }
            m_stateDirty = true;
            break;
        }
        case CmdTableDestroy::TypeId: {
            TableModel* table = static_cast<CmdTableDestroy*>(command)->table();
            if (PageModel* page = m_tables.value(subjectOf(table)).page)
                markDirty(page, &Tracked::tableDirty);
            untrackTable(table);
            m_stateDirty = true;
            break;
        }
        case NotifyPageChangeProperty::TypeId:
            markDirty(static_cast<NotifyPageChangeProperty*>(command)->page(), &Tracked::infoDirty);
            m_stateDirty = true; // the title names the active page
            break;
        case NotifySpaceChangeProperty::TypeId:
        case NotifyPageActivate::TypeId:
        case NotifyPageDeactivate::TypeId:
            m_stateDirty = true;
            break;
        default:
            break;
        }
        return;
    }
    if (type != NotifyPageUpdate::TypeId)
        return;
    if (const auto page = m_pages.constFind(subject); page != m_pages.constEnd()) {
        markDirty(page->page, &Tracked::messagesDirty);
    } else if (const auto table = m_tables.constFind(subject); table != m_tables.constEnd()) {
        if (PageModel* owner = table->page)
            markDirty(owner, &Tracked::tableDirty);
    }
}

void ViewerBridge::pageGone(PageModel* page)
{
    const ISubject* key = subjectOf(page);
    auto it = m_pages.find(key);
    if (it == m_pages.end())
        return;
    if (it->announced && !it->removed)
        m_removed.append(page->serial());
    m_pages.erase(it);
    m_sent.remove(key);
    m_dirty.remove(page);
    m_added.removeAll(page);
    // Its observer list goes with it; so does its table's link to it (the page lets its table go
    // after telling that it ends). Only that one table is looked at: a stopping station ends tens
    // of thousands of pages, and as many tables may be linked.
    if (TableModel* table = page->table()) {
        const auto t = m_tables.find(subjectOf(table));
        if (t != m_tables.end() && t->page == page)
            t->page = nullptr;
    }
}

void ViewerBridge::tableGone(TableModel* table)
{
    const ISubject* key = subjectOf(table);
    if (PageModel* page = m_tables.value(key).page)
        markDirty(page, &Tracked::tableDirty);
    m_tables.remove(key);
}

ViewerPage ViewerBridge::pageInfo(const PageModel& page) const
{
    ViewerPage info;
    info.id = page.serial();
    info.parent = page.parent() ? page.parent()->serial() : 0;
    info.name = page.name();
    info.iconIndex = page.iconIndex();
    info.threadId = page.threadId();
    info.capacity = page.capacity();
    return info;
}

ViewerMessages ViewerBridge::messagesOf(PageModel& page, bool all)
{
    ViewerMessages out;
    out.page = page.serial();
    const ISubject* key = subjectOf(&page);
    const Sent sent = m_sent.value(key);
    const auto& messages = page.messages();
    const quint64 size = messages.size();
    const quint64 fresh = page.addedCount() - sent.added;
    out.reset = all || page.clearCount() != sent.clears || fresh > size;
    const quint64 count = out.reset ? size : fresh;
    out.added.reserve(static_cast<int>(count));
    for (auto it = messages.end() - static_cast<std::ptrdiff_t>(count); it != messages.end(); ++it)
        out.added.append(ViewerMessage{(*it)->time(), (*it)->text(), (*it)->color()});
    if (page.addedCount() != 0 || page.clearCount() != 0)
        m_sent.insert(key, Sent{page.addedCount(), page.clearCount()});
    return out;
}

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
    for (PageModel* page : added) {
        const auto it = m_pages.find(subjectOf(page));
        if (it == m_pages.end() || it->removed)
            continue;
        Tracked& t = *it;
        t.announced = true;
        update->pagesAdded.append(pageInfo(*page));
        if (page->addedCount() != 0 || page->clearCount() != 0)
            t.messagesDirty = true;
        if (page->table())
            t.tableDirty = true;
        // Its name went with it; what else it has goes with the dirty pages.
        if (t.messagesDirty || t.tableDirty)
            m_dirty.insert(page);
    }
    for (PageModel* page : std::as_const(m_dirty)) {
        const auto it = m_pages.find(subjectOf(page));
        if (it == m_pages.end())
            continue;
        Tracked& t = *it;
        if (t.removed || !t.announced)
            continue;
        if (t.infoDirty)
            update->pagesChanged.append(pageInfo(*page));
        if (t.messagesDirty) {
            ViewerMessages messages = messagesOf(*page, false);
            if (messages.reset || !messages.added.isEmpty())
                update->messages.append(std::move(messages));
        }
        if (t.tableDirty)
            update->tables.append(tableOf(*page));
        t.infoDirty = t.messagesDirty = t.tableDirty = false;
    }
    m_dirty.clear();
    update->pagesRemoved.swap(m_removed);
    if (m_stateDirty) {
        update->state = m_stateOf();
        m_stateDirty = false;
    }
    if (!update->empty())
        m_viewer->update(std::move(update));
}

} // namespace traceulvo
