#include "tracing/pagespaceview.h"

#include "tracing/pagemodel.h"
#include "tracing/viewerstore.h"

#include "platform/ui/imagelist.h"

#include <QHeaderView>

namespace traceulvo {
namespace {

// Counts itself in and out of a quiet stretch.
class Quiet {
public:
    explicit Quiet(int& counter) : m_counter(counter) { ++m_counter; }
    ~Quiet() { --m_counter; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int& m_counter;
};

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
}

void PageSpaceView::initialUpdate(PageId active)
{
    for (PageId id : m_store.topLevel())
        insertPage(id);
    if (QTreeWidgetItem* first = topLevelItem(0))
        first->setExpanded(true);
    if (active && m_items.contains(active))
        selectPage(active);
}

QIcon PageSpaceView::iconFor(int index) const
{
    auto found = m_icons.constFind(index);
    if (found != m_icons.constEnd())
        return *found;
    const QIcon icon = win::imageListIcon(m_images, index);
    if (icon.isNull())
        return index != 0 ? iconFor(0) : icon;
    m_icons.insert(index, icon);
    return icon;
}

QTreeWidgetItem* PageSpaceView::makeItem(PageId id)
{
    const StoredPage* page = m_store.page(id);
    auto* item = new QTreeWidgetItem;
    item->setData(0, kIdRole, QVariant::fromValue<quint64>(id));
    item->setText(0, page->info.name);
    item->setIcon(0, iconFor(page->info.iconIndex));
    m_items.insert(id, item);
    return item;
}

void PageSpaceView::place(QTreeWidgetItem* item, QTreeWidgetItem* parent)
{
    // After the last sibling that does not come after it: siblings with equal names keep the
    // order they came in.
    const QString name = item->text(0);
    const int count = parent ? parent->childCount() : topLevelItemCount();
    int at = count;
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* sibling = parent ? parent->child(i) : topLevelItem(i);
        if (pageNameLess(name, sibling->text(0))) {
            at = i;
            break;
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
    QTreeWidgetItem* parent = page->info.parent ? m_items.value(page->info.parent) : nullptr;
    QTreeWidgetItem* item = makeItem(id);
    place(item, parent);
    for (PageId child : page->children)
        insertPage(child);
}

void PageSpaceView::updatePage(PageId id)
{
    QTreeWidgetItem* item = m_items.value(id);
    const StoredPage* page = m_store.page(id);
    if (!item || !page)
        return;
    // A page's own picture may have been replaced in place: read it again. The common picture
    // (index 0) is never replaced.
    if (page->info.iconIndex != 0)
        m_icons.remove(page->info.iconIndex);
    item->setIcon(0, iconFor(page->info.iconIndex));
    if (item->text(0) == page->info.name)
        return;
    Quiet quiet(m_quiet);
    const bool expanded = item->isExpanded();
    QTreeWidgetItem* parent = item->parent();
    if (parent)
        parent->removeChild(item);
    else
        takeTopLevelItem(indexOfTopLevelItem(item));
    item->setText(0, page->info.name);
    place(item, parent);
    item->setExpanded(expanded);
    // The selection may have gone with the move: put it back.
    if (QTreeWidgetItem* selected = m_items.value(m_selected)) {
        setCurrentItem(selected);
        selected->setSelected(true);
    }
}

void PageSpaceView::forget(QTreeWidgetItem* item)
{
    for (int i = 0; i < item->childCount(); ++i)
        forget(item->child(i));
    m_items.remove(item->data(0, kIdRole).toULongLong());
}

void PageSpaceView::removePage(PageId id)
{
    QTreeWidgetItem* item = m_items.value(id);
    if (!item)
        return;
    bool selectedInside = false;
    for (QTreeWidgetItem* i = m_items.value(m_selected); i; i = i->parent())
        selectedInside = selectedInside || i == item;
    QTreeWidgetItem* candidate = nullptr;
    if (selectedInside) {
        QTreeWidgetItem* parent = item->parent();
        const int index = parent ? parent->indexOfChild(item) : indexOfTopLevelItem(item);
        const int count = parent ? parent->childCount() : topLevelItemCount();
        auto sibling = [&](int i) { return parent ? parent->child(i) : topLevelItem(i); };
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
    if (selectedInside)
        selectPage(candidate ? candidate->data(0, kIdRole).toULongLong() : 0);
}

void PageSpaceView::selectPage(PageId id)
{
    QTreeWidgetItem* item = m_items.value(id);
    {
        Quiet quiet(m_quiet);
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
    const PageId now = selected.isEmpty() ? 0 : selected.first()->data(0, kIdRole).toULongLong();
    if (now == m_selected)
        return;
    m_selected = now;
    emit pageActivated(now);
}

QVector<PageId> PageSpaceView::childOrder(QTreeWidgetItem* parent) const
{
    QVector<PageId> ids;
    const int count = parent ? parent->childCount() : topLevelItemCount();
    for (int i = 0; i < count; ++i)
        ids.append((parent ? parent->child(i) : topLevelItem(i))->data(0, kIdRole).toULongLong());
    return ids;
}

} // namespace traceulvo
