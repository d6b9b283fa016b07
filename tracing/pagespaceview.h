#pragma once
// The tree of trace pages on the left of the viewer (GUI thread). Siblings are kept in page
// order (pageNameLess: "Общая" first, then natural order of the names; equal names keep the
// order they came in), each item carries its page's id and picture. Selecting a page makes it
// the active page: the view announces every change of the selected page once. A station makes
// tens of thousands of pages, few of which anybody opens: an item's children are made when it is
// first expanded (or one of them is asked for); until then an item whose page has children shows
// that it has some. Items whose pages show one picture share one icon.
#include "tracing/viewerfeed.h"

#include "platform/win/wintypes.h"

#include <QHash>
#include <QIcon>
#include <QSet>
#include <QTreeWidget>

namespace traceulvo {

class ViewerStore;

class PageSpaceView final : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kIdRole = Qt::UserRole + 1;

    PageSpaceView(const ViewerStore& store, HIMAGELIST pageImages, QWidget* parent = nullptr);

    // Inserts the items of every page the store holds, expands the first top-level item and
    // selects `active` when it is there.
    void initialUpdate(PageId active);
    // Inserts the page's item at its place among its siblings (once they are made; its children
    // are made when it is expanded).
    void insertPage(PageId id);
    // Takes the page's new name and picture, and moves its item to its new place.
    void updatePage(PageId id);
    // Removes the page's item with its sub-tree. When the selection was inside it, the next
    // sibling is selected, else the previous one, else the parent; nothing when that would be
    // the first top-level item.
    void removePage(PageId id);
    // The page lost children whose items may never have been made: its item shows whether any are
    // left.
    void childrenChanged(PageId id);

    // Selects the page's item (0: none); a change of the selected page is announced.
    void selectPage(PageId id);
    PageId selectedPage() const { return m_selected; }
    // The page's item, made (with its siblings and those of its parents) when it was not yet;
    // null for a page the view was not given.
    QTreeWidgetItem* itemOf(PageId id);
    // The page ids of an item's children (the top level for null), in the order shown; the
    // children are made first when they were not yet.
    QVector<PageId> childOrder(QTreeWidgetItem* parent);
    // Whether the item's children are made (tests).
    bool childrenMade(const QTreeWidgetItem* item) const { return m_made.contains(item); }

signals:
    // The selected page changed (0: none).
    void pageActivated(quint64 id);

private:
    QTreeWidgetItem* makeItem(PageId id);
    void place(QTreeWidgetItem* item, QTreeWidgetItem* parent);
    void makeChildren(QTreeWidgetItem* item);
    void showChildIndicator(QTreeWidgetItem* item);
    void forget(QTreeWidgetItem* item);
    QIcon iconFor(int index) const;
    void selectionMoved();

    const ViewerStore& m_store;
    HIMAGELIST m_images;
    mutable QHash<int, QIcon> m_icons; // by picture index, made on first use
    QHash<PageId, QTreeWidgetItem*> m_items; // the items made
    QSet<const QTreeWidgetItem*> m_made;     // items whose children are made
    PageId m_selected = 0;
    int m_quiet = 0; // while items move, selection signals are not the user's
};

} // namespace traceulvo
