// The viewer's widgets over a store: the page tree in page order, the message list in the
// messages' colours, the table list with its values and stored column widths, the page frame's
// panes and the status bar.
#include "tracing/localclock.h"
#include "tracing/pagepresentframe.h"
#include "tracing/pagespaceview.h"
#include "tracing/reportview.h"
#include "tracing/statusbar.h"
#include "tracing/tableview.h"
#include "tracing/tests/viewertest.h"
#include "tracing/viewerstore.h"

#include "platform/ui/clipboard.h"
#include "platform/ui/globalmem.h"
#include "platform/ui/icons.h"
#include "platform/ui/imagelist.h"

#include <QClipboard>
#include <QHeaderView>
#include <QVBoxLayout>
#include <QSignalSpy>

namespace traceulvo::test {
namespace {

const QString kKey = QStringLiteral("SOFTWARE\\ViewerTest\\Tracer\\hostApplication_widgets");

class ViewerWidgets : public AppTest {
protected:
    void add(std::initializer_list<ViewerPage> pages)
    {
        ViewerUpdate u;
        for (const ViewerPage& p : pages)
            u.pagesAdded.append(p);
        store.apply(u);
    }
    void addMessages(PageId page, const QVector<ViewerMessage>& messages)
    {
        ViewerUpdate u;
        u.messages = {ViewerMessages{page, false, messages}};
        store.apply(u);
    }

    ViewerStore store;
};

QStringList namesOf(PageSpaceView& tree, QTreeWidgetItem* parent)
{
    QStringList names;
    const int count = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < count; ++i)
        names << (parent ? parent->child(i) : tree.topLevelItem(i))->text(0);
    return names;
}

TEST_F(ViewerWidgets, TheTreeListsPagesInNaturalOrderWithTheCommonPageFirst)
{
    add({pageInfo(1, u8("page10")), pageInfo(2, u8("Общая")), pageInfo(3, u8("page2")), pageInfo(4, u8("Page1")),
         pageInfo(5, u8("b10"), 3), pageInfo(6, u8("Общая"), 3), pageInfo(7, u8("b9"), 3),
         pageInfo(8, u8("same")), pageInfo(9, u8("same"))});
    PageSpaceView tree(store, nullptr);
    tree.initialUpdate(0);
    EXPECT_EQ(namesOf(tree, nullptr),
              (QStringList{u8("Общая"), u8("Page1"), u8("page2"), u8("page10"), u8("same"), u8("same")}));
    // Equal names keep the order they came in.
    EXPECT_EQ(tree.childOrder(nullptr).mid(4), (QVector<PageId>{8, 9}));
    tree.itemOf(3)->setExpanded(true);
    EXPECT_EQ(namesOf(tree, tree.itemOf(3)), (QStringList{u8("Общая"), u8("b9"), u8("b10")}));
    // The first top-level item is expanded.
    EXPECT_TRUE(tree.topLevelItem(0)->isExpanded());

    // A renamed page moves to its new place, with its children.
    ViewerUpdate rename;
    rename.pagesChanged = {pageInfo(3, u8("page99"))};
    store.apply(rename);
    tree.updatePage(3);
    EXPECT_EQ(namesOf(tree, nullptr),
              (QStringList{u8("Общая"), u8("Page1"), u8("page10"), u8("page99"), u8("same"), u8("same")}));
    EXPECT_EQ(tree.itemOf(3)->childCount(), 3);

    // A page added later goes to its place too.
    add({pageInfo(10, u8("page3"))});
    tree.insertPage(10);
    EXPECT_EQ(namesOf(tree, nullptr).mid(0, 4),
              (QStringList{u8("Общая"), u8("Page1"), u8("page3"), u8("page10")}));
}

// What the window does with a batch, for trees over one store.
void applyToTrees(ViewerStore& store, const ViewerUpdate& u, std::initializer_list<PageSpaceView*> trees)
{
    const StoreChanges changes = store.apply(u);
    for (PageSpaceView* tree : trees) {
        for (PageId id : changes.added)
            tree->insertPage(id);
        for (PageId id : changes.changed)
            tree->updatePage(id);
        for (PageId id : changes.removed)
            tree->removePage(id);
        for (PageId id : changes.lostChildren)
            tree->childrenChanged(id);
    }
}

// Every item's children in the order shown, item by item (making what was not made).
QStringList shape(PageSpaceView& tree, QTreeWidgetItem* parent = nullptr)
{
    QStringList lines;
    const QVector<PageId> ids = tree.childOrder(parent);
    for (PageId id : ids) {
        QTreeWidgetItem* item = tree.itemOf(id);
        lines << QStringLiteral("%1 %2 under %3")
                     .arg(id)
                     .arg(item->text(0))
                     .arg(parent ? parent->data(0, PageSpaceView::kIdRole).toULongLong() : 0);
        lines << shape(tree, item);
    }
    return lines;
}

// A sub-tree's items are made when it is first expanded: until then its item shows that it has
// children; once expanded it shows the same children in the same order as a tree whose items were
// all made from the start and moved with every change (equal names in the order they came or were
// renamed).
TEST_F(ViewerWidgets, ASubTreeMadeWhenFirstExpandedShowsWhatTheWholeTreeWould)
{
    add({pageInfo(1, u8("Общая")), pageInfo(2, u8("P")), pageInfo(3, u8("b10"), 2), pageInfo(4, u8("same"), 2),
         pageInfo(5, u8("b9"), 2), pageInfo(6, u8("same"), 2), pageInfo(7, u8("Общая"), 2),
         pageInfo(8, u8("x"), 3), pageInfo(9, u8("leafy")), pageInfo(10, u8("only"), 9)});
    PageSpaceView early(store, nullptr);
    PageSpaceView late(store, nullptr);
    early.initialUpdate(0);
    late.initialUpdate(0);
    // One tree has every branch open before anything changes.
    for (PageId id : {2, 3, 9})
        early.itemOf(id)->setExpanded(true);
    EXPECT_TRUE(early.childrenMade(early.itemOf(2)));
    EXPECT_EQ(early.itemOf(2)->childCount(), 5);

    // The other made no child item: those with children show an indicator.
    QTreeWidgetItem* p = late.itemOf(2);
    ASSERT_EQ(p->parent(), nullptr);
    EXPECT_EQ(p->childCount(), 0);
    EXPECT_FALSE(late.childrenMade(p));
    EXPECT_EQ(p->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(late.topLevelItem(0)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);

    // Renamed (4 goes behind 6, however it came back to its name), added, removed, in both.
    ViewerUpdate rename;
    rename.pagesChanged = {pageInfo(4, u8("zz"), 2)};
    applyToTrees(store, rename, {&early, &late});
    rename.pagesChanged = {pageInfo(4, u8("same"), 2)};
    applyToTrees(store, rename, {&early, &late});
    ViewerUpdate more;
    more.pagesAdded = {pageInfo(11, u8("same"), 2), pageInfo(12, u8("b2"), 2), pageInfo(13, u8("deep"), 12),
                       pageInfo(14, u8("y"), 8)};
    more.pagesChanged = {pageInfo(5, u8("b99"), 2)};
    more.pagesRemoved = {7};
    applyToTrees(store, more, {&early, &late});
    EXPECT_EQ(p->childCount(), 0);

    // The page that lost its only child no longer shows that it has some.
    EXPECT_EQ(late.itemOf(9)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    ViewerUpdate lost;
    lost.pagesRemoved = {10};
    applyToTrees(store, lost, {&early, &late});
    EXPECT_EQ(late.itemOf(9)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    EXPECT_EQ(early.itemOf(9)->childCount(), 0);

    // Expanded by the user: the children are made, in the order the other tree shows.
    late.resize(300, 400);
    late.show();
    p->setExpanded(true);
    EXPECT_TRUE(late.childrenMade(p));
    EXPECT_EQ(namesOf(late, p), (QStringList{u8("b2"), u8("b10"), u8("b99"), u8("same"), u8("same"), u8("same")}));
    EXPECT_EQ(late.childOrder(p), (QVector<PageId>{12, 3, 5, 6, 4, 11}));
    EXPECT_EQ(late.childOrder(p), early.childOrder(early.itemOf(2)));
    QApplication::processEvents();
    EXPECT_FALSE(late.visualItemRect(p->child(0)).isEmpty()) << "the children made on expansion are shown";
    // Their own children wait for their own expansion.
    EXPECT_EQ(late.itemOf(3)->childCount(), 0);
    EXPECT_EQ(late.itemOf(3)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(shape(late), shape(early));
}

// Selecting a page whose branch was never opened makes its items, opens the branch and announces
// the page once; its siblings come with it.
TEST_F(ViewerWidgets, SelectingAPageInABranchNeverOpenedMakesAndOpensIt)
{
    add({pageInfo(1, u8("Общая")), pageInfo(2, u8("channels")), pageInfo(3, u8("200"), 2), pageInfo(4, u8("100"), 2),
         pageInfo(5, u8("read"), 3), pageInfo(6, u8("cache"), 3)});
    PageSpaceView tree(store, nullptr);
    QSignalSpy activated(&tree, &PageSpaceView::pageActivated);
    tree.initialUpdate(6);
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.takeFirst().at(0).toULongLong(), 6u);
    QTreeWidgetItem* item = tree.itemOf(6);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isSelected());
    EXPECT_TRUE(item->parent()->isExpanded());
    EXPECT_TRUE(item->parent()->parent()->isExpanded());
    EXPECT_EQ(namesOf(tree, tree.itemOf(2)), (QStringList{u8("100"), u8("200")}));
    EXPECT_EQ(namesOf(tree, tree.itemOf(3)), (QStringList{u8("cache"), u8("read")}));
    // A page the tree was never given has no item.
    add({pageInfo(7, u8("late"), 3)});
    EXPECT_EQ(tree.itemOf(7), nullptr);
    tree.insertPage(7);
    EXPECT_EQ(namesOf(tree, tree.itemOf(3)), (QStringList{u8("cache"), u8("late"), u8("read")}));
    EXPECT_EQ(activated.size(), 0);
}

// Thousands of pages show the common picture: their items share one icon, and a page's own
// picture that is replaced in place shows the new one.
TEST_F(ViewerWidgets, PagesWithOnePictureShareOneIcon)
{
    auto filled = [](QColor colour) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    };
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
    ASSERT_NE(images, nullptr);
    auto addIcon = [&](int index, QColor colour) {
        HICON icon = win::createIcon(filled(colour));
        const int at = ImageList_ReplaceIcon(images, index, icon);
        DestroyIcon(icon);
        return at;
    };
    ASSERT_EQ(addIcon(-1, Qt::red), 0);
    ASSERT_EQ(addIcon(-1, Qt::blue), 1);
    ViewerPage own = pageInfo(4, u8("own"));
    own.iconIndex = 1;
    ViewerPage unknown = pageInfo(5, u8("unknown"));
    unknown.iconIndex = 9;
    add({pageInfo(1, u8("a")), pageInfo(2, u8("b"), 1), pageInfo(3, u8("c"), 1), own, unknown});
    {
        PageSpaceView tree(store, images);
        tree.initialUpdate(0);
        auto keyOf = [&](PageId id) { return tree.itemOf(id)->icon(0).cacheKey(); };
        auto colourOf = [&](PageId id) { return tree.itemOf(id)->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8); };
        EXPECT_EQ(keyOf(1), keyOf(2));
        EXPECT_EQ(keyOf(1), keyOf(3));
        EXPECT_NE(keyOf(1), keyOf(4));
        EXPECT_EQ(colourOf(1), QColor(Qt::red));
        EXPECT_EQ(colourOf(4), QColor(Qt::blue));
        // An index with no picture shows the common one.
        EXPECT_EQ(colourOf(5), QColor(Qt::red));
        add({pageInfo(6, u8("later"), 1)});
        tree.insertPage(6);
        EXPECT_EQ(keyOf(6), keyOf(1));

        ASSERT_EQ(addIcon(1, Qt::green), 1);
        tree.updatePage(4);
        EXPECT_EQ(colourOf(4), QColor(Qt::green));
        EXPECT_EQ(colourOf(1), QColor(Qt::red));
    }
    ImageList_Destroy(images);
}

TEST_F(ViewerWidgets, SelectingAPageActivatesItOnceAndRemovalMovesTheSelection)
{
    add({pageInfo(1, u8("Общая")), pageInfo(2, u8("A")), pageInfo(3, u8("C"), 2), pageInfo(4, u8("B")),
         pageInfo(5, u8("D"), 4), pageInfo(6, u8("E"), 4)});
    PageSpaceView tree(store, nullptr);
    QSignalSpy activated(&tree, &PageSpaceView::pageActivated);
    tree.initialUpdate(3);
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.takeFirst().at(0).toULongLong(), 3u);

    // Selecting the selected page again says nothing.
    tree.selectPage(3);
    tree.setCurrentItem(tree.itemOf(3));
    EXPECT_EQ(activated.size(), 0);

    // A user's click.
    tree.setCurrentItem(tree.itemOf(5));
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.takeFirst().at(0).toULongLong(), 5u);

    // The selected page goes: its next sibling takes the selection...
    ViewerUpdate gone;
    gone.pagesRemoved = {5};
    store.apply(gone);
    tree.removePage(5);
    EXPECT_EQ(tree.selectedPage(), 6u);
    // ...else its parent.
    gone.pagesRemoved = {6};
    store.apply(gone);
    tree.removePage(6);
    EXPECT_EQ(tree.selectedPage(), 4u);
    // The previous sibling, unless it is the first top-level item: then nothing.
    gone.pagesRemoved = {4};
    store.apply(gone);
    tree.removePage(4);
    EXPECT_EQ(tree.selectedPage(), 2u);
    gone.pagesRemoved = {2};
    store.apply(gone);
    tree.removePage(2);
    EXPECT_EQ(tree.selectedPage(), 0u);
    EXPECT_TRUE(tree.selectedItems().isEmpty());
    QList<PageId> ids;
    for (const QList<QVariant>& a : activated)
        ids.append(a.at(0).toULongLong());
    EXPECT_EQ(ids, (QList<PageId>{6, 4, 2, 0}));
    // A page that is not selected goes without moving the selection.
    tree.selectPage(1);
    activated.clear();
    add({pageInfo(7, u8("F"))});
    tree.insertPage(7);
    tree.removePage(7);
    EXPECT_EQ(activated.size(), 0);
}

TEST_F(ViewerWidgets, MessagesShowInTheirColoursAndTheListFollowsTheNewest)
{
    const LocalTicks t = joinTicks(LocalFields{2024, 3, 5, 7, 8, 9, 12});
    add({pageInfo(1, u8("p"), 0, 4)});
    addMessages(1, {message(u8("red"), 0x000000FF, t), message(u8("blue"), 0x00FF0000, t),
                    message(u8("darkgreen"), 0x00008000, t)});
    ReportView view(store, {});
    view.resize(400, 300);
    view.show();
    view.setPage(1);
    ReportModel& model = view.reportModel();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), u8("red"));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), u8("2024.03.05 07:08:09.012"));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
    EXPECT_EQ(model.data(model.index(2, 1), Qt::ForegroundRole).value<QColor>(), QColor(0, 128, 0));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), u8("Дата/Время"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), u8("Значение"));
    // Automatic scrolling selects the newest line.
    EXPECT_EQ(view.selectionModel()->selectedRows().value(0).row(), 2);
    // 145 wide, or wider when the font needs it for a whole stamp.
    EXPECT_EQ(view.columnWidth(0), timeColumnWidth(view.fontMetrics()));
    EXPECT_GE(view.columnWidth(0), 145);
    EXPECT_EQ(view.columnWidth(1), 2 * view.width());

    // Past the capacity the oldest rows go; the rest keep their messages.
    addMessages(1, {message(u8("m4")), message(u8("m5")), message(u8("m6"))});
    view.sync();
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), u8("darkgreen"));
    EXPECT_EQ(model.data(model.index(3, 1), Qt::DisplayRole).toString(), u8("m6"));
    EXPECT_EQ(view.selectionModel()->selectedRows().value(0).row(), 3);

    // Without automatic scrolling the selection stays.
    view.setAutoScroll(false);
    view.selectionModel()->select(model.index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    addMessages(1, {message(u8("m7"))});
    view.sync();
    // The oldest row went, so the selected message moved up one row.
    ASSERT_EQ(view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view.selectionModel()->selectedRows().value(0).row(), 1);
    EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), u8("m5"));

    // The time column goes and comes back sized to its contents.
    view.setShowTimeStamp(false);
    EXPECT_TRUE(view.isColumnHidden(0));
    EXPECT_EQ(view.columnWidth(0), 0);
    view.setShowTimeStamp(true);
    EXPECT_FALSE(view.isColumnHidden(0));
    EXPECT_GT(view.columnWidth(0), 0);

    // A cleared page shows no rows and says so.
    ViewerUpdate cleared;
    cleared.messages = {ViewerMessages{1, true, {}}};
    store.apply(cleared);
    view.sync();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(ReportView::emptyText(), u8(" Сообщений нет..."));
    // It is drawn in grey below the header.
    const QImage shot = view.viewport()->grab().toImage();
    int grey = 0;
    for (int y = 0; y < std::min(shot.height(), 40); ++y)
        for (int x = 0; x < std::min(shot.width(), 200); ++x)
            grey += shot.pixelColor(x, y) == QColor(0x80, 0x80, 0x80);
    EXPECT_GT(grey, 10);
}

QString clipboardText()
{
    QString text;
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const char16_t*>(GlobalLock(block))) {
            text = QString::fromUtf16(p);
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    return text;
}

TEST_F(ViewerWidgets, CopyPutsTheSelectedLinesInOrderOnTheClipboard)
{
    const LocalTicks t = joinTicks(LocalFields{2024, 1, 2, 3, 4, 5, 6});
    add({pageInfo(1, u8("p"))});
    addMessages(1, {message(u8("zero"), 0, t), message(u8("one"), 0, t), message(u8("two"), 0, t),
                    message(u8("three"), 0, t)});
    ReportView view(store, {});
    view.setAutoScroll(false);
    view.setPage(1);

    // Nothing selected: the clipboard keeps what it had.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    view.copySelection();
    EXPECT_EQ(clipboardText(), QStringLiteral("before"));

    auto* selection = view.selectionModel();
    selection->select(view.reportModel().index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(view.reportModel().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString expected = u8("2024.01.02 03:04:05.006\tone\r\n2024.01.02 03:04:05.006\tthree");
    EXPECT_EQ(view.selectedText(), expected);
    view.copySelection();
    EXPECT_EQ(clipboardText(), expected);

    view.selectAllRows();
    EXPECT_EQ(selection->selectedRows().size(), 4);
}

TEST_F(ViewerWidgets, TheTableListShowsItemValuesAndKeepsItsColumnWidths)
{
    const LocalTicks t = joinTicks(LocalFields{2024, 6, 7, 8, 9, 10, 11});
    add({pageInfo(1, u8("p"))});
    ViewerUpdate u;
    u.tables = {ViewerTable{1, true,
                            {ViewerItem{2, t, u8("давление"), u8("1.5"), u8("МПа")},
                             ViewerItem{7, t, u8("температура"), u8("20"), u8("°C")}}}};
    store.apply(u);
    {
        TableView view(store, 1, kKey, true, 500);
        TableListModel& model = view.tableModel();
        ASSERT_EQ(model.rowCount(), 2);
        EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), u8("2024.06.07 08:09:10.011"));
        EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), u8("давление"));
        EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), u8("1.5"));
        EXPECT_EQ(model.data(model.index(0, 3), Qt::DisplayRole).toString(), u8("МПа"));
        EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), u8("температура"));
        EXPECT_EQ(model.data(model.index(1, 2), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        EXPECT_EQ(model.data(model.index(1, 1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), u8("Имя"));
        EXPECT_EQ(model.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("   "));
        // Nothing stored: the defaults follow the list's width.
        EXPECT_EQ(view.columnWidth(0), timeColumnWidth(view.fontMetrics()));
        EXPECT_EQ(view.columnWidth(1), 100);
        EXPECT_EQ(view.columnWidth(2), 245);
        EXPECT_EQ(view.columnWidth(3), 50);

        // A value changes in place; a new item makes a new row.
        ViewerUpdate change;
        change.tables = {ViewerTable{1, true,
                                     {ViewerItem{2, t, u8("давление"), u8("1.7"), u8("МПа")},
                                      ViewerItem{5, t, u8("..."), u8("..."), {}},
                                      ViewerItem{7, t, u8("температура"), u8("20"), u8("°C")}}}};
        store.apply(change);
        view.sync();
        ASSERT_EQ(model.rowCount(), 3);
        EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), u8("1.7"));
        EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), u8("..."));

        view.setColumnWidth(0, 170);
        view.setColumnWidth(1, 61);
        view.setColumnWidth(2, 62);
        view.setColumnWidth(3, 63);
    }
    EXPECT_EQ(readColumnWidths(kKey), (ColumnWidths{170, 61, 62, 63}));
    {
        // Opened again: the same widths; a hidden time column keeps its width for later.
        TableView view(store, 1, kKey, false, 500);
        EXPECT_TRUE(view.isColumnHidden(0));
        EXPECT_EQ(view.columnWidth(1), 61);
        EXPECT_EQ(view.columnWidth(3), 63);
    }
    EXPECT_EQ(readColumnWidths(kKey), (ColumnWidths{170, 61, 62, 63}));
}

TEST_F(ViewerWidgets, ThePageFrameShowsTheTableAboveTheMessagesOnlyWhileThereIsOne)
{
    add({pageInfo(1, u8("p")), pageInfo(2, u8("q"))});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* frameP = new PagePresentFrame(store, kKey, {});
    layout->addWidget(frameP);
    PagePresentFrame& frame = *frameP;
    window.resize(400, 400);
    window.show();
    EXPECT_EQ(frame.panes(), PagePresentFrame::Panes::None);
    EXPECT_FALSE(frame.isVisible());

    frame.setPage(1);
    EXPECT_EQ(frame.panes(), PagePresentFrame::Panes::Report);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.count(), 1);

    ViewerUpdate table;
    table.tables = {ViewerTable{1, true, {}}};
    store.apply(table);
    frame.tableChanged();
    ASSERT_EQ(frame.panes(), PagePresentFrame::Panes::ReportAndTable);
    EXPECT_EQ(frame.widget(0), frame.table());
    EXPECT_EQ(frame.widget(1), frame.report());
    const QList<int> sizes = frame.sizes();
    EXPECT_LE(std::abs(sizes[0] - sizes[1]), 8);

    // Another page without a table, then back.
    frame.setPage(2);
    EXPECT_EQ(frame.panes(), PagePresentFrame::Panes::Report);
    frame.setPage(1);
    EXPECT_EQ(frame.panes(), PagePresentFrame::Panes::ReportAndTable);

    table.tables = {ViewerTable{1, false, {}}};
    store.apply(table);
    frame.tableChanged();
    EXPECT_EQ(frame.panes(), PagePresentFrame::Panes::Report);
    EXPECT_EQ(frame.table(), nullptr);

    frame.setPage(0);
    EXPECT_EQ(frame.panes(), PagePresentFrame::Panes::None);
    EXPECT_FALSE(frame.isVisible());
}

TEST_F(ViewerWidgets, TheStatusBarCountsPagesTablesAndMessages)
{
    StatusBar bar;
    bar.setCounts(12, 3);
    EXPECT_EQ(bar.pagesText(), u8("Страниц: 12"));
    EXPECT_EQ(bar.tablesText(), u8("Таблиц: 3"));
    EXPECT_TRUE(bar.countText().isEmpty());
    bar.setMessageCount(true, 5, 100);
    EXPECT_EQ(bar.countText(), QStringLiteral(" 5/100"));

    // New messages are counted at the next tick, once.
    int reads = 0;
    bar.setCountSource([&] {
        ++reads;
        return std::pair{9, 100};
    });
    bar.messagesPending();
    bar.messagesPending();
    ASSERT_TRUE(pump([&] { return bar.countText() == QStringLiteral(" 9/100"); }));
    pumpFor(2 * StatusBar::kCountPeriod);
    EXPECT_EQ(reads, 1);

    // Without an active page the pane is empty, also with an update pending.
    bar.messagesPending();
    bar.setMessageCount(false, 0, 0);
    pumpFor(2 * StatusBar::kCountPeriod);
    EXPECT_TRUE(bar.countText().isEmpty());

    const LocalFields now = splitTicks(localNow());
    EXPECT_EQ(bar.dateText(), QStringLiteral("%1.%2.%3")
                                  .arg(now.day, 2, 10, QLatin1Char('0'))
                                  .arg(now.month, 2, 10, QLatin1Char('0'))
                                  .arg(now.year));
    EXPECT_EQ(bar.timeText().size(), 8);
}

} // namespace
} // namespace traceulvo::test
