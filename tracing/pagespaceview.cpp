/*
 * Mirrors the store's pages in a tree widget, makes items on demand and announces the selected
 * page by its id. m_items leads from a page id to its item, kIdRole leads back, and m_made holds
 * the items whose children are in the tree. A new page is placed singly under a parent in m_made;
 * under any other parent it waits for makeChildren. Code that moves items or the selection holds a
 * Quiet, and selectionMoved compares the outcome with m_selected before it emits. The store must
 * already hold a change when insertPage, updatePage or childrenChanged is called, since each reads
 * the page from there.
 */
#include "tracing/pagespaceview.h"

#include "tracing/pagemodel.h"
#include "tracing/viewerstore.h"

#include "platform/ui/imagelist.h"

#include <QHeaderView>

#include <algorithm>

namespace traceulvo {
namespace {

// Counts itself in and out of a quiet stretch.
class Quiet {
public:
    // A count rather than a flag lets stretches nest: signals are heard again when the outermost
    // one ends.
    explicit Quiet(int& counter) : m_counter(counter) { ++m_counter; }
    ~Quiet() { --m_counter; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int& m_counter;
};

PageId idOf(const QTreeWidgetItem* item) { return item->data(0, PageSpaceView::kIdRole).toULongLong(); }

} // namespace

PageSpaceView::PageSpaceView(const ViewerStore& store, HIMAGELIST pageImages, QWidget* parent)
    : QTreeWidget(parent), m_store(store), m_images(pageImages)
{
    setObjectName(QStringLiteral("pageTree"));
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    // place and makeChildren keep the order themselves; the widget's own sorting would compare
    // plain texts and break the halving search in place.
    setSortingEnabled(false);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    setPalette(p);
    setContextMenuPolicy(Qt::PreventContextMenu);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!m_quiet)
            selectionMoved();
    });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { makeChildren(item); });
}

void PageSpaceView::initialUpdate(PageId active)
{
    for (PageId id : m_store.topLevel())
        insertPage(id);
    // Expanding emits itemExpanded, which makes this item's children.
    if (QTreeWidgetItem* first = topLevelItem(0))
        first->setExpanded(true);
    // itemOf makes the parents' children on the way down to `active`. Without this test an unknown
    // id would reach selectPage and clear the selection.
    if (active && itemOf(active))
        selectPage(active);
}

QIcon PageSpaceView::iconFor(int index) const
{
    auto found = m_icons.constFind(index);
    if (found != m_icons.constEnd())
        return *found;
    const QIcon icon = win::imageListIcon(m_images, index);
    // A missing picture falls back to picture 0; index 0 returns its null icon as it is, which
    // ends the recursion. The fallback is not stored under `index`, so a picture added later is
    // found.
    if (icon.isNull())
        return index != 0 ? iconFor(0) : icon;
    m_icons.insert(index, icon);
    return icon;
}

// The page must be in the store, as the pointer is not tested here. The new item belongs to no
// tree until the caller places it.
QTreeWidgetItem* PageSpaceView::makeItem(PageId id)
{
    const StoredPage* page = m_store.page(id);
    auto* item = new QTreeWidgetItem;
    item->setData(0, kIdRole, QVariant::fromValue<quint64>(id));
    item->setText(0, page->info.name);
    item->setIcon(0, iconFor(page->info.iconIndex));
    if (!page->children.isEmpty())
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    m_items.insert(id, item);
    return item;
}

void PageSpaceView::makeChildren(QTreeWidgetItem* item)
{
    if (!item || m_made.contains(item))
        return;
    // Marked even when the page has no children, so that insertPage places a later first child
    // directly.
    m_made.insert(item);
    // From now on the children themselves tell whether there are any.
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    const StoredPage* page = m_store.page(idOf(item));
    if (!page || page->children.isEmpty())
        return;
    QVector<const StoredPage*> children;
    children.reserve(page->children.size());
    for (PageId id : page->children)
        if (const StoredPage* child = m_store.page(id))
            children.append(child);
    // As they would stand had each been placed when it came or was renamed: by name, equal names
    // in the order they took their places.
    std::sort(children.begin(), children.end(), [](const StoredPage* a, const StoredPage* b) {
        if (pageNameLess(a->info.name, b->info.name))
            return true;
        if (pageNameLess(b->info.name, a->info.name))
            return false;
        return a->placed < b->placed;
    });
    QList<QTreeWidgetItem*> items;
    items.reserve(children.size());
    for (const StoredPage* child : std::as_const(children))
        items.append(makeItem(child->info.id));
    // The items go in as one already sorted batch, which spares a search and an insertion for each
    // child.
    Quiet quiet(m_quiet);
    item->addChildren(items);
}

// The item must be out of the tree and already carry its final name, as the search goes by its
// text.
void PageSpaceView::place(QTreeWidgetItem* item, QTreeWidgetItem* parent)
{
    // After the last sibling that does not come after it: siblings with equal names keep the
    // order they came in. The siblings are in order: the first that comes after it is found by
    // halving.
    const QString name = item->text(0);
    int at = 0;
    int count = parent ? parent->childCount() : topLevelItemCount();
    // Siblings before `at` do not come after the item; those from `at + count` on do. Inserting B
    // among A, B, B, D: half 2 meets a B, so at = 3 and count = 1; then D comes after it, count =
    // 0, and B lands at 3, behind its equals.
    while (count > 0) {
        const int half = count / 2;
        QTreeWidgetItem* sibling = parent ? parent->child(at + half) : topLevelItem(at + half);
        if (pageNameLess(name, sibling->text(0))) {
            count = half;
        } else {
            at += half + 1;
            count -= half + 1;
        }
    }
    if (parent)
        parent->insertChild(at, item);
    else
        insertTopLevelItem(at, item);
}

void PageSpaceView::insertPage(PageId id)
{
    const StoredPage* page = m_store.page(id);
    if (!page || m_items.contains(id))
        return;
    QTreeWidgetItem* parent = nullptr;
    if (page->info.parent) {
        parent = m_items.value(page->info.parent);
        // The item comes with its siblings, when they are made.
        if (!parent)
            return;
        if (!m_made.contains(parent)) {
            parent->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            return;
        }
    }
    place(makeItem(id), parent);
}

void PageSpaceView::childrenChanged(PageId id)
{
    QTreeWidgetItem* item = m_items.value(id);
    // Once children are made, removePage takes out their items and the indicator follows by
    // itself.
    if (!item || m_made.contains(item))
        return;
    const StoredPage* page = m_store.page(id);
    item->setChildIndicatorPolicy(page && !page->children.isEmpty() ? QTreeWidgetItem::ShowIndicator
                                                                    : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Climbs to the nearest ancestor with an item, then makes one level per step on the way back. With
// page 9 under 4 under 1 and only 1 made, asking for 9 makes the children of 1, then those of 4.
QTreeWidgetItem* PageSpaceView::itemOf(PageId id)
{
    if (QTreeWidgetItem* item = m_items.value(id))
        return item;
    const StoredPage* page = m_store.page(id);
    if (!page || !page->info.parent)
        return nullptr;
    QTreeWidgetItem* parent = itemOf(page->info.parent);
    // Children already made without this one: the view was not given it.
    if (!parent || m_made.contains(parent))
        return nullptr;
    makeChildren(parent);
    return m_items.value(id);
}

void PageSpaceView::updatePage(PageId id)
{
    const StoredPage* page = m_store.page(id);
    if (!page)
        return;
    // A page's own picture may have been replaced in place: read it again. The common picture
    // (index 0) is never replaced.
    if (page->info.iconIndex != 0)
        m_icons.remove(page->info.iconIndex);
    // An item not made yet takes the name and picture when it is.
    QTreeWidgetItem* item = m_items.value(id);
    if (!item)
        return;
    item->setIcon(0, iconFor(page->info.iconIndex));
    if (item->text(0) == page->info.name)
        return;
    Quiet quiet(m_quiet);
    // The view keeps the expanded state, not the item, so it is read before the item leaves the
    // tree and set again after it is back.
    const bool expanded = item->isExpanded();
    QTreeWidgetItem* parent = item->parent();
    if (parent)
        parent->removeChild(item);
    else
        takeTopLevelItem(indexOfTopLevelItem(item));
    // Renamed only while outside the tree, so the siblings that place searches stay in order.
    item->setText(0, page->info.name);
    place(item, parent);
    item->setExpanded(expanded);
    // The selection may have gone with the move: put it back.
    if (QTreeWidgetItem* selected = m_items.value(m_selected)) {
        // m_selected has not changed, so nothing is announced.
        setCurrentItem(selected);
        selected->setSelected(true);
    }
}

// Must run before the items are deleted, since it reads their ids and children. A stale address
// left in m_made could make a new item at that address pass for made.
void PageSpaceView::forget(QTreeWidgetItem* item)
{
    for (int i = 0; i < item->childCount(); ++i)
        forget(item->child(i));
    m_items.remove(idOf(item));
    m_made.remove(item);
}

void PageSpaceView::removePage(PageId id)
{
    QTreeWidgetItem* item = m_items.value(id);
    if (!item)
        return;
    bool selectedInside = false;
    // Climbs from the selected item to the top, so a selection deep in the sub-tree counts too;
    // with nothing selected the loop does not run.
    for (QTreeWidgetItem* i = m_items.value(m_selected); i; i = i->parent())
        selectedInside = selectedInside || i == item;
    QTreeWidgetItem* candidate = nullptr;
    if (selectedInside) {
        QTreeWidgetItem* parent = item->parent();
        const int index = parent ? parent->indexOfChild(item) : indexOfTopLevelItem(item);
        const int count = parent ? parent->childCount() : topLevelItemCount();
        auto sibling = [&](int i) { return parent ? parent->child(i) : topLevelItem(i); };
        // The candidate is chosen while the item still has its place. It lies outside the
        // sub-tree, so it outlives the delete below.
        if (index + 1 < count)
            candidate = sibling(index + 1);
        else if (index > 0)
            candidate = sibling(index - 1);
        else
            candidate = parent;
        if (candidate == topLevelItem(0))
            candidate = nullptr;
    }
    {
        Quiet quiet(m_quiet);
        forget(item);
        delete item;
    }
    // m_selected still holds the removed page's id here, so selectPage sees a change and announces
    // the new page, or 0.
    if (selectedInside)
        selectPage(candidate ? idOf(candidate) : 0);
}

void PageSpaceView::selectPage(PageId id)
{
    QTreeWidgetItem* item = id ? itemOf(id) : nullptr;
    {
        Quiet quiet(m_quiet);
        // Each of these calls can signal a selection change; kept quiet, they lead to the single
        // check at the end.
        if (item) {
            setCurrentItem(item);
            item->setSelected(true);
            scrollToItem(item);
        } else {
            clearSelection();
            setCurrentItem(nullptr);
        }
    }
    selectionMoved();
}

void PageSpaceView::selectionMoved()
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    const PageId now = selected.isEmpty() ? 0 : idOf(selected.first());
    if (now == m_selected)
        return;
    // Stored before the signal, so a slot that asks for the selected page, or selects it again,
    // finds it current and causes no second announcement.
    m_selected = now;
    emit pageActivated(now);
}

QVector<PageId> PageSpaceView::childOrder(QTreeWidgetItem* parent)
{
    if (parent)
        makeChildren(parent);
    QVector<PageId> ids;
    const int count = parent ? parent->childCount() : topLevelItemCount();
    for (int i = 0; i < count; ++i)
        ids.append(idOf(parent ? parent->child(i) : topLevelItem(i)));
    return ids;
}

} // namespace traceulvo
