// The wizard's Qt window.
#include "param_wizard/wizardview.h"

#include "param_wizard/htmlstatic.h"
#include "platform/winmsg/winmsg.h"
#include "platform/winreg/regsettings.h"

#include <QAction>
#include <QCompleter>
#include <QDataStream>
#include <QStringListModel>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPalette>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace {

// The views by frame, on the GUI thread.
std::map<HWND, QPointer<WizardView>>& views()
{
    // The pointers are guarded: when a view is deleted by other means its entry reads null, and
    // publish then makes a new view for the frame.
    static std::map<HWND, QPointer<WizardView>> all;
    return all;
}

WizardView::DragRunner& dragRunner()
{
    // One runner serves all frames. While it is empty, drag runs the real drag.
    static WizardView::DragRunner runner;
    return runner;
}

WizardView::MenuRunner& menuRunner()
{
    static WizardView::MenuRunner runner;
    return runner;
}

// The parameter list: a drag of the chosen rows starts in the frame, which copies them first.
class ListWidget : public QTreeWidget {
public:
    ListWidget(HWND frame, QWidget* parent) : QTreeWidget(parent), m_frame(frame)
    {
        // Parameters leave the wizard; nothing is dropped on it.
        setAcceptDrops(false);
        setDragEnabled(true);
        setDragDropMode(QAbstractItemView::DragOnly);
    }

protected:
    // Does not call the base, so Qt starts no drag of its own here. The frame answers the message
    // by preparing the data, and WizardView::drag then runs the drag.
    void startDrag(Qt::DropActions) override { PostMessageA(m_frame, WizardView::MessageBeginDrag, 0, 0); }

private:
    HWND m_frame;
};

// Numbers without a case of their own, such as 5, take the plain file icon.
QIcon imageIcon(int image)
{
    QStyle* style = QApplication::style();
    switch (image) {
    case 0: return style->standardIcon(QStyle::SP_DirIcon);
    case 1: return style->standardIcon(QStyle::SP_DriveNetIcon);
    case 2: return style->standardIcon(QStyle::SP_FileIcon);
    case 3: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case 4: return style->standardIcon(QStyle::SP_ArrowRight);
    case 6: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    default: return style->standardIcon(QStyle::SP_FileIcon);
    }
}

// Compares entry by entry in order and goes down into sub-menus, so a change at any depth, even a
// check mark, makes the lists differ and has the menu bar filled again.
bool sameEntries(const std::vector<WizardSnapshot::MenuEntry>& a, const std::vector<WizardSnapshot::MenuEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].enabled != b[i].enabled ||
            a[i].checked != b[i].checked || a[i].separator != b[i].separator ||
            !sameEntries(a[i].children, b[i].children))
            return false;
    return true;
}

bool sameMenus(const std::vector<WizardSnapshot::Menu>& a, const std::vector<WizardSnapshot::Menu>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].title != b[i].title || !sameEntries(a[i].items, b[i].items))
            return false;
    return true;
}

// Fills the item and its children depth first. When several nodes are marked as selected the last
// one visited wins. The item must already belong to a tree, because the view keeps the expanded
// state and a loose item would lose it.
void addNode(QTreeWidgetItem* item, const WizardSnapshot::Node& node, QTreeWidgetItem** selected)
{
    item->setText(0, node.text);
    item->setIcon(0, imageIcon(node.image));
    if (node.selected)
        *selected = item;
    for (const WizardSnapshot::Node& child : node.children)
        addNode(new QTreeWidgetItem(item), child, selected);
    item->setExpanded(node.expanded);
}

} // namespace

// Builds the widgets and turns what the user does into messages posted to the frame; the frame's
// answer comes back as a snapshot through apply. Handlers whose signals also fire when the program
// changes a widget check m_applying, or each snapshot would come back to the frame as a user's
// action.
WizardView::WizardView(HWND frame) : m_frame(frame)
{
    auto* splitter = new QSplitter(this);
    m_splitter = splitter;
    m_tabs = new QTabWidget(splitter);
    const char* tabNames[2] = {"Параметры", "Регистраторы"};
    for (int tab = 0; tab < 2; ++tab) {
        m_trees[tab] = new QTreeWidget(m_tabs);
        m_trees[tab]->setHeaderHidden(true);
        m_tabs->addTab(m_trees[tab], QString::fromUtf8(tabNames[tab]));
        connect(m_trees[tab], &QTreeWidget::currentItemChanged, this, [this, tab](QTreeWidgetItem* item) {
            if (!m_applying && item)
                PostMessageA(m_frame, MessageTreeSelect, static_cast<WPARAM>(tab),
                             reinterpret_cast<LPARAM>(pathOf(item)));
        });
        // The tab is in the low bits and 0x100 marks an expansion: opening a node in the second
        // tree sends 0x101, closing it sends 0x001.
        auto expand = [this, tab](QTreeWidgetItem* item, bool expanded) {
            if (!m_applying && item)
                PostMessageA(m_frame, MessageTreeExpand, static_cast<WPARAM>(tab | (expanded ? 0x100 : 0)),
                             reinterpret_cast<LPARAM>(pathOf(item)));
        };
        connect(m_trees[tab], &QTreeWidget::itemExpanded, this, [expand](QTreeWidgetItem* i) { expand(i, true); });
        connect(m_trees[tab], &QTreeWidget::itemCollapsed, this, [expand](QTreeWidgetItem* i) { expand(i, false); });
    }
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int tab) {
        if (!m_applying)
            PostMessageA(m_frame, MessageTab, static_cast<WPARAM>(tab), 0);
    });
    auto* right = new QWidget(splitter);
    auto* layout = new QVBoxLayout(right);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* find = new QGridLayout;
    m_findEdit = new QLineEdit(right);
    m_findEdit->setObjectName(QStringLiteral("findText"));
    m_search = new QPushButton(QString::fromUtf8("Искать"), right);
    m_search->setObjectName(QStringLiteral("search"));
    m_fullNames = new QCheckBox(QString::fromUtf8("Полное имя параметров"), right);
    m_caption = new CHtmlStatic(right);
    find->addWidget(m_findEdit, 0, 0);
    find->addWidget(m_search, 0, 1);
    find->addWidget(m_caption, 1, 0);
    find->addWidget(m_fullNames, 1, 1);
    layout->addLayout(find);
    // The completer must keep a QStringListModel, as apply casts its model to that type to replace
    // the words.
    m_completer = new QCompleter(new QStringListModel(m_findEdit), m_findEdit);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_findEdit->setCompleter(m_completer);
    // A word taken from the completion is an edit like any other.
    connect(m_completer, QOverload<const QString&>::of(&QCompleter::activated), this,
            [this](const QString&) { emit m_findEdit->textEdited(m_findEdit->text()); });
    // textEdited comes from the user's edits and not from setText, so the text that apply writes
    // is not posted back.
    connect(m_findEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The message is handled later, so it carries a copy on the heap. Once posted, the copy
        // belongs to the receiver; when posting fails it is deleted here and the text is not
        // remembered.
        auto* copy = new QString(text);
        if (!PostMessageA(m_frame, MessageFindText, 0, reinterpret_cast<LPARAM>(copy))) {
            delete copy;
            return;
        }
        // Remembers what was sent, so apply can tell an echo from a text the frame wrote. If the
        // user typed "a" and then "ab", a late snapshot with "a" is found here and the edit keeps
        // "ab". Beyond 64 texts the oldest is dropped.
        m_posted.append(text);
        if (m_posted.size() > 64)
            m_posted.removeFirst();
    });
    auto search = [this] { PostMessageA(m_frame, MessageFindSearch, 0, 0); };
    connect(m_findEdit, &QLineEdit::returnPressed, this, search);
    connect(m_search, &QPushButton::clicked, this, search);
    // clicked is not sent by setChecked, so apply can set the box without a check of m_applying
    // here.
    connect(m_fullNames, &QCheckBox::clicked, this,
            [this](bool ticked) { PostMessageA(m_frame, MessageFullNames, ticked ? 1 : 0, 0); });
    m_list = new ListWidget(frame, right);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setUniformRowHeights(true);
    layout->addWidget(m_list);
    m_empty = new QLabel(m_list->viewport());
    m_empty->setWordWrap(true);
    m_empty->move(10, 10);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (m_applying)
            return;
        auto* rows = new std::vector<int>;
        for (QTreeWidgetItem* item : m_list->selectedItems())
            rows->push_back(m_list->indexOfTopLevelItem(item));
        // Qt promises no order for the selected items, so the row numbers are sorted and the frame
        // gets them ascending.
        std::sort(rows->begin(), rows->end());
        if (!PostMessageA(m_frame, MessageRows, 0, reinterpret_cast<LPARAM>(rows)))
            delete rows;
    });
    // The right click selects its row first (the view posts the selection before this).
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // A click beside the rows sends -1 for both row and column. The column is widened as a signed
    // value first, so -1 keeps all its bits in the unsigned parameter.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = m_list->itemAt(at);
        const int row = item ? m_list->indexOfTopLevelItem(item) : -1;
        const int column = item ? m_list->columnAt(at.x()) : -1;
        // The place is kept in screen coordinates because the menu opens later, when the frame
        // answers through popupMenu.
        m_contextAt = m_list->viewport()->mapToGlobal(at);
        PostMessageA(m_frame, MessageContextMenu, static_cast<WPARAM>(static_cast<LONG_PTR>(column)),
                     static_cast<LPARAM>(row));
    });
    // A double click goes the way of a menu command, as the same kind of message that fillMenus
    // posts for a chosen action.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
            [this] { PostMessageA(m_frame, WM_COMMAND, 32778, 0); });
    splitter->setStretchFactor(1, 3);
    setCentralWidget(splitter);
    resize(900, 520);
}

WizardView::~WizardView() = default;

// The frame decides about closing: the event is refused and the window stays until the frame calls
// close, which also saves the layout. When the frame is gone or the message cannot be posted, the
// window closes by itself.
void WizardView::closeEvent(QCloseEvent* event)
{
    if (IsWindow(m_frame) && PostMessageA(m_frame, WM_CLOSE, 0, 0)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// Walks up from the item and puts each child index in front, so the path reads from the root down:
// the third child of the root's first child gives {0, 2}. The root itself and a null item give an
// empty path. The vector is new at each call.
std::vector<int>* WizardView::pathOf(QTreeWidgetItem* item)
{
    auto* path = new std::vector<int>;
    for (QTreeWidgetItem* at = item; at && at->parent(); at = at->parent())
        path->insert(path->begin(), at->parent()->indexOfChild(at));
    return path;
}

// Copies the snapshot and queues the work for the GUI thread, so it returns before the window has
// changed. Without a QApplication there can be no widgets and the call does nothing.
void WizardView::publish(HWND frame, const WizardSnapshot& snapshot)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [frame, snapshot] {
            // Looking up by index adds an empty entry for a new frame, so a first snapshot and a
            // view deleted meanwhile take the same path below.
            QPointer<WizardView>& view = views()[frame];
            if (!view) {
                view = new WizardView(frame);
                view->setAttribute(Qt::WA_DeleteOnClose, false);
            }
            view->apply(snapshot);
            // The layout is restored after apply, which brings the settings path, and before show,
            // so the window appears at its saved place.
            if (!view->isVisible()) {
                view->restoreLayout();
                view->show();
            }
        },
        Qt::QueuedConnection);
}

void WizardView::publishPanes(HWND frame, const QStringList& panes)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [frame, panes] {
            // Pane texts alone do not create a window: for a frame without a view they are
            // dropped.
            if (WizardView* view = of(frame))
                view->applyPanes(panes);
        },
        Qt::QueuedConnection);
}

// Queued like publish, so snapshots published earlier from the same thread are applied before the
// view goes.
void WizardView::close(HWND frame)
{
    if (!QCoreApplication::instance())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [frame] {
            const auto found = views().find(frame);
            if (found == views().end())
                return;
            // The layout is read from the live window and splitter, so it must be saved before the
            // view is deleted.
            if (found->second)
                found->second->saveLayout();
            delete found->second.data();
            views().erase(found);
        },
        Qt::QueuedConnection);
}

// Must be called on the GUI thread, as the map has no lock. The result is null both for an unknown
// frame and for a view that has been deleted.
WizardView* WizardView::of(HWND frame)
{
    const auto found = views().find(frame);
    return found == views().end() ? nullptr : found->second.data();
}

// Hands back the runner it replaces, so the caller can restore it afterwards; an empty runner
// brings the real drag back.
WizardView::DragRunner WizardView::setDragRunner(DragRunner runner)
{
    DragRunner before = std::move(dragRunner());
    dragRunner() = std::move(runner);
    return before;
}

WizardView::MenuRunner WizardView::setMenuRunner(MenuRunner runner)
{
    MenuRunner before = std::move(menuRunner());
    menuRunner() = std::move(runner);
    return before;
}

// A separator is recognised first, then an entry with children, and what remains becomes an
// action. The action carries its command id as data, where popupMenu and the menu bar's handler
// read it.
void WizardView::fillMenu(QMenu* popup, const std::vector<WizardSnapshot::MenuEntry>& items)
{
    for (const WizardSnapshot::MenuEntry& entry : items) {
        if (entry.separator) {
            popup->addSeparator();
            continue;
        }
        if (!entry.children.empty()) {
            QMenu* sub = popup->addMenu(entry.text);
            sub->setEnabled(entry.enabled);
            fillMenu(sub, entry.children);
            continue;
        }
        QAction* action = popup->addAction(entry.text);
        action->setEnabled(entry.enabled);
        // An entry is checkable only while it is checked, so choosing an unchecked one does not
        // tick it by itself: the mark comes with the next snapshot.
        action->setCheckable(entry.checked);
        action->setChecked(entry.checked);
        action->setData(entry.id);
    }
}

// Runs the menu to its end and returns the chosen command. The answer is 0 without a view, when
// the menu is dismissed, and when a runner hands back a disabled action.
unsigned WizardView::popupMenu(HWND frame, const WizardSnapshot::Menu& menu)
{
    WizardView* view = of(frame);
    if (!view)
        return 0;
    QMenu popup(view->list());
    popup.setObjectName(QStringLiteral("_POPUP_PARAMETERS_"));
    fillMenu(&popup, menu.items);
    QAction* chosen = menuRunner() ? menuRunner()(&popup) : popup.exec(view->m_contextAt);
    return chosen && chosen->isEnabled() ? chosen->data().toUInt() : 0;
}

// Takes over the data on every path: without a view it is deleted here, otherwise the QDrag owns
// it from setMimeData on.
void WizardView::drag(HWND frame, QMimeData* data)
{
    WizardView* view = of(frame);
    if (!view) {
        delete data;
        return;
    }
    auto* drag = new QDrag(view->list());
    drag->setMimeData(data);
    if (dragRunner())
        dragRunner()(drag);
    else
        drag->exec(Qt::LinkAction);
    drag->deleteLater();
}

int WizardView::openCount() { return static_cast<int>(views().size()); }

void WizardView::saveLayout() const
{
    if (m_settingsPath.isEmpty())
        return;
    QByteArray layout;
    QDataStream out(&layout, QIODevice::WriteOnly);
    // The window geometry comes first and the splitter state second; restoreLayout must read them
    // in the same order.
    out << saveGeometry() << m_splitter->saveState();
    QSettings settings(win::registrySettingsFile(m_settingsPath), win::registrySettingsFormat());
    settings.setValue(QStringLiteral("Layout"), layout);
}

bool WizardView::restoreLayout()
{
    if (m_layoutRestored || m_settingsPath.isEmpty())
        return false;
    // Set before the value is read, so an empty or damaged layout is not tried again, and a window
    // hidden and shown once more keeps the place the user gave it. A missing settings path leaves
    // the flag clear for a later try.
    m_layoutRestored = true;
    QSettings settings(win::registrySettingsFile(m_settingsPath), win::registrySettingsFormat());
    const QByteArray layout = settings.value(QStringLiteral("Layout")).toByteArray();
    if (layout.isEmpty())
        return false;
    QDataStream in(layout);
    QByteArray geometry, panes;
    in >> geometry >> panes;
    // A damaged value leaves the default layout.
    if (in.status() != QDataStream::Ok)
        return false;
    restoreGeometry(geometry);
    m_splitter->restoreState(panes);
    return true;
}

void WizardView::fillTree(QTreeWidget* tree, const WizardSnapshot::Node& root)
{
    tree->clear();
    // A root without text stands for no tree, and the widget stays empty.
    if (root.text.isEmpty())
        return;
    auto* top = new QTreeWidgetItem(tree);
    QTreeWidgetItem* selected = nullptr;
    addNode(top, root, &selected);
    if (selected)
        tree->setCurrentItem(selected);
}

void WizardView::fillMenus(const WizardSnapshot& snapshot)
{
    // The menus of the bar are its children: they go with their actions (an open one closes).
    const QList<QMenu*> old = menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    // Clearing the bar removes the actions but does not delete the menus behind them, which is why
    // they were collected beforehand. They are deleted later because one of them may still be
    // handling an event.
    menuBar()->clear();
    for (QMenu* menu : old)
        menu->deleteLater();
    for (const WizardSnapshot::Menu& menu : snapshot.menus) {
        QMenu* popup = menuBar()->addMenu(menu.title);
        fillMenu(popup, menu.items);
        // Qt also reports actions of sub-menus through the top menu's signal, so one connection
        // for each menu of the bar is enough.
        connect(popup, &QMenu::triggered, this,
                [this](QAction* action) { PostMessageA(m_frame, WM_COMMAND, action->data().toUInt(), 0); });
    }
}

void WizardView::apply(const WizardSnapshot& snapshot)
{
    // Stays set until the end of the method. The widgets send their signals at once, within the
    // calls below, so the handlers see the flag and post nothing.
    m_applying = true;
    setWindowTitle(snapshot.title);
    // Made again only when they changed: a menu the user has open stays open.
    if (!m_menusFilled || !sameMenus(snapshot.menus, m_shown.menus))
        fillMenus(snapshot);
    m_menusFilled = true;
    for (int tab = 0; tab < 2; ++tab)
        fillTree(m_trees[tab], snapshot.trees[tab]);
    m_tabs->setCurrentIndex(snapshot.tab);
    const bool table = snapshot.view == 1;
    // With rowsKept the list keeps its rows, columns and headers, and only the selection is set
    // anew. Outside the table view each row shows just its first cell, under a hidden header.
    if (!snapshot.rowsKept) {
        m_list->clear();
        m_list->setColumnCount(table ? snapshot.headers.size() : 1);
        m_list->setHeaderLabels(table ? snapshot.headers : QStringList(snapshot.headers.mid(0, 1)));
        m_list->setHeaderHidden(!table);
        QList<QTreeWidgetItem*> items;
        items.reserve(static_cast<int>(snapshot.rows.size()));
        for (const QStringList& row : snapshot.rows)
            items.append(new QTreeWidgetItem(table ? row : QStringList(row.mid(0, 1))));
        m_list->addTopLevelItems(items);
    }
    m_list->clearSelection();
    // A row number beyond the list finds no item and is skipped.
    for (int row : snapshot.selectedRows)
        if (QTreeWidgetItem* item = m_list->topLevelItem(row))
            item->setSelected(true);
    m_empty->setText(snapshot.emptyText);
    QPalette palette = m_empty->palette();
    palette.setColor(QPalette::WindowText, snapshot.emptyRed ? QColor(255, 0, 0) : m_list->palette().color(QPalette::Text));
    m_empty->setPalette(palette);
    // A style sheet of the application would win over the palette: the colour is said there too.
    m_empty->setStyleSheet(snapshot.emptyRed ? QStringLiteral("color: rgb(255, 0, 0);") : QString());
    // Goes by the snapshot's own count, since its rows are not used when rowsKept is set.
    m_empty->setVisible(snapshot.rowCount == 0);
    m_empty->resize(m_list->viewport()->width() - 20, 60);
    // Labels are added but not removed. When a later snapshot has fewer panes, the spare ones get
    // an empty text and a minimum width of 0.
    while (static_cast<int>(m_panes.size()) < snapshot.panes.size()) {
        m_panes.push_back(new QLabel(statusBar()));
        statusBar()->addPermanentWidget(m_panes.back());
    }
    for (std::size_t i = 0; i < m_panes.size(); ++i) {
        // Each pane keeps the width of its first text, as the bar's model says.
        const int characters = i < snapshot.paneWidths.size() ? snapshot.paneWidths[i] : 0;
        m_panes[i]->setMinimumWidth(m_panes[i]->fontMetrics().averageCharWidth() * characters);
    }
    // The edit keeps what the user is typing unless the frame rewrote it (the number form) or
    // loaded it.
    if (m_findEdit->text() != snapshot.findText && !m_posted.contains(snapshot.findText))
        m_findEdit->setText(snapshot.findText);
    applyPanes(snapshot.panes);
    m_search->setEnabled(snapshot.searchEnabled);
    m_fullNames->setChecked(snapshot.fullNamesBox);
    m_caption->SetHtml(snapshot.findCaption);
    m_settingsPath = snapshot.settingsPath;
    // Setting the words resets the model and would disturb an open completion list, so it is done
    // only when they differ.
    auto* words = static_cast<QStringListModel*>(m_completer->model());
    if (words->stringList() != snapshot.completions)
        words->setStringList(snapshot.completions);
    // What is shown: a snapshot that kept the rows keeps the earlier rows too.
    std::vector<QStringList> rows;
    // The earlier rows are taken out before m_shown is overwritten and put back afterwards, so
    // m_shown still matches the list on screen.
    if (snapshot.rowsKept)
        rows.swap(m_shown.rows);
    m_shown = snapshot;
    if (snapshot.rowsKept)
        m_shown.rows.swap(rows);
    m_applying = false;
}

// Labels beyond the given texts are emptied, and texts beyond the labels are not shown until an
// apply has made labels for them.
void WizardView::applyPanes(const QStringList& panes)
{
    for (std::size_t i = 0; i < m_panes.size(); ++i)
        m_panes[i]->setText(static_cast<int>(i) < panes.size() ? panes[static_cast<int>(i)] : QString());
    m_shown.panes = panes;
}
