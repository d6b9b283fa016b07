// The space view (a tab per root model), the root model view (a tree of the root model's models),
// their extended forms with live states, and the controllers behind their menus.
#include "core/plugin/applicationconfig.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/images/imagelib.h"
#include "modelspace_mfc/space/space.h"
#include "modelspace_mfc/views/spaceview.h"
#include "platform/mfc/codepage.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/imagelist.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <functional>
#include <map>

PHM_BEGIN_NAMESPACE

namespace {

constexpr int kBlinkMs = 500; // the blink is a look, not a wait: never scaled
constexpr int kIdRole = Qt::UserRole + 1;

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

unsigned commandType(IMessage* message)
{
    void* p = nullptr;
    if (message && message->QueryGuid(IID_MvcCommand, &p) && p)
        return static_cast<mvc::MvcCommand*>(p)->GetTypeID();
    return 0;
}

ViewNode node(const Model& m, bool deep)
{
    ViewNode n;
    n.id = m.GetId();
    n.name = cp1251::toUtf8(m.Property().name.view());
    n.image = m.Property().image;
    n.state = m.GetState();
    if (deep) {
        for (const ModelPtr& child : m.Children())
            n.children.push_back(node(*child, true));
    }
    return n;
}

QString idText(const UniqueId& id) { return QString::number(id.value()); }
UniqueId idOf(const QVariant& v) { return UniqueId::fromValue(v.toULongLong()); }

// Runs `make` on the GUI thread and answers its widget.
template <class W>
W* onGuiThread(const std::function<W*()>& make)
{
    if (!qApp || QThread::currentThread() == qApp->thread())
        return make();
    // Handed over through an atomic as well: the wait inside Qt is invisible to the thread
    // sanitizer, which would take the widget's making and its use here for a race.
    std::atomic<W*> made{nullptr};
    QMetaObject::invokeMethod(qApp, [&] { made.store(make(), std::memory_order_release); }, Qt::BlockingQueuedConnection);
    return made.load(std::memory_order_acquire);
}

// Runs `f` with the widget on the GUI thread if the widget is still there then. The view's own
// thread never looks through the pointer: the widget's parent, on the GUI thread, may be deleting
// it at that very moment (a closing frame's window goes while its view is still being destroyed).
template <class W, class F>
void onWidget(const QPointer<W>& widget, F f)
{
    if (!qApp)
        return;
    QMetaObject::invokeMethod(qApp, [widget, f = std::move(f)] {
        if (W* w = widget.data())
            f(w);
    }, Qt::QueuedConnection);
}

// A menu entry: id and text; id 0 is a separator.
struct MenuItem {
    UINT id;
    const char* text;
};
const MenuItem kRoot0[] = {{502, "Вырезать"}, {503, "Копировать"}, {514, "Вставить"}, {501, "Удалить"}, {0, nullptr},
                           {517, "Загрузить…"}, {507, "Сохранить…"}, {520, "Сохранить в репозитарии…"},
                           {522, "Отправить на сервер обновлений..."}, {0, nullptr}, {505, "Свойства…"}};
const MenuItem kRoot1[] = {{500, "Создать…"}, {504, "Вставить"}, {0, nullptr}, {506, "Загрузить…"}, {521, "Загрузить из репозитария…"}};
const MenuItem kModel0[] = {{510, "Добавить…"}, {0, nullptr}, {512, "Вырезать"}, {513, "Копировать"}, {514, "Вставить"},
                            {511, "Удалить"}, {0, nullptr}, {516, "Сохранить…"}, {517, "Загрузить…"}, {0, nullptr},
                            {515, "Свойства…"}};

template <std::size_t N>
QMenu* makeMenu(QWidget* parent, const MenuItem (&items)[N], const std::map<UINT, bool>& states, const std::function<void(UINT)>& chosen)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuItem& item : items) {
        if (!item.id) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(text(item.text));
        const auto it = states.find(item.id);
        action->setEnabled(it == states.end() || it->second);
        action->setData(item.id);
        QObject::connect(action, &QAction::triggered, menu, [chosen, id = item.id] { chosen(id); });
    }
    return menu;
}

// --- the tab strip (GUI thread) -------------------------------------------------------------------

struct TabSnapshot {
    std::vector<ViewNode> tabs;
    UniqueId selected;
    std::map<UINT, bool> states;
};

class TabStrip : public QTabBar {
public:
    struct Input {
        std::function<void(const UniqueId&)> select;   // a tab was selected
        std::function<void(const UniqueId&)> activate; // a tab was clicked (ext) or double-clicked
        std::function<void(UINT)> command;
    };

    TabStrip(QWidget* parent, bool extended, Input input) : QTabBar(parent), m_extended(extended), m_input(std::move(input))
    {
        setObjectName(QStringLiteral("WTL_PhSpaceViewPrivate"));
        setShape(QTabBar::RoundedSouth);
        setExpanding(false);
        setElideMode(Qt::ElideMiddle);
        connect(this, &QTabBar::currentChanged, this, [this](int index) {
            if (!m_applying && index >= 0)
                m_input.select(idOf(tabData(index)));
        });
        if (m_extended) {
            m_timer.setInterval(kBlinkMs);
            connect(&m_timer, &QTimer::timeout, this, [this] { blinkStep(); });
            m_timer.start();
        }
    }

    void apply(const TabSnapshot& snapshot)
    {
        m_applying = true;
        m_snapshot = snapshot;
        while (count() > int(snapshot.tabs.size()))
            removeTab(count() - 1);
        for (std::size_t i = 0; i < snapshot.tabs.size(); ++i) {
            const ViewNode& t = snapshot.tabs[i];
            if (int(i) >= count())
                addTab(QString());
            setTabData(int(i), QVariant::fromValue<qulonglong>(t.id.value()));
            setTabToolTip(int(i), QString::fromStdString(t.name));
            paintTab(int(i));
            if (t.id == snapshot.selected)
                setCurrentIndex(int(i));
        }
        m_applying = false;
    }

    bool phase() const { return m_phase; }
    const TabSnapshot& snapshot() const { return m_snapshot; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        const int index = tabAt(event->pos());
        if (index >= 0)
            m_input.activate(idOf(tabData(index)));
        QTabBar::mouseDoubleClickEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        const int index = tabAt(event->pos());
        if (m_extended && event->button() == Qt::LeftButton && index >= 0)
            m_input.activate(idOf(tabData(index)));
        if (event->button() == Qt::RightButton && index >= 0)
            m_input.activate(idOf(tabData(index)));
        QTabBar::mousePressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        const bool onTab = tabAt(event->pos()) >= 0;
        QMenu* menu = onTab ? makeMenu(this, kRoot0, m_snapshot.states, m_input.command)
                            : makeMenu(this, kRoot1, m_snapshot.states, m_input.command);
        menu->setObjectName(onTab ? QStringLiteral("_PH_ROOT0_") : QStringLiteral("_PH_ROOT1_"));
        menu->popup(event->globalPos());
    }

private:
    void paintTab(int index)
    {
        const ViewNode& t = m_snapshot.tabs[std::size_t(index)];
        const bool blinking = (t.state & 0x40) != 0;
        const bool hidden = m_extended && blinking && m_phase;
        setTabText(index, hidden ? QString() : QString::fromStdString(t.name));
        if (!qApp)
            return;
        const QIcon icon = m_extended ? win::imageListIcon(CImageLib::GetImageState(CImageLib::size16), t.state & 0x1F)
                                      : win::imageListIcon(CImageLib::GetImagePicture(CImageLib::size16), t.image);
        setTabIcon(index, hidden ? QIcon() : icon);
        if (m_extended) {
            // A blinking tab is tinted with its state's colour in the visible phase.
            const CStateObject state(std::uint8_t(t.state & 0x1F));
            const std::uint32_t c = state.Property().m_BackColor;
            setTabTextColor(index, blinking && !m_phase ? QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF))
                                                        : palette().color(QPalette::ButtonText));
        }
    }
    void blinkStep()
    {
        m_phase = !m_phase;
        for (int i = 0; i < count() && std::size_t(i) < m_snapshot.tabs.size(); ++i) {
            ViewNode& t = m_snapshot.tabs[std::size_t(i)];
            const bool blink = (t.state & 0x40) != 0;
            const bool remembered = m_painted.count(t.id.value()) && m_painted[t.id.value()];
            if (blink != remembered || blink) {
                m_painted[t.id.value()] = blink;
                paintTab(i);
            }
        }
    }

    bool m_extended;
    Input m_input;
    TabSnapshot m_snapshot;
    bool m_applying = false;
    bool m_phase = false;
    std::map<std::uint64_t, bool> m_painted;
    QTimer m_timer;
};

// --- the model tree (GUI thread) ------------------------------------------------------------------

struct TreeSnapshot {
    ViewNode root;
    UniqueId selected;
    std::map<UINT, bool> states;
};

class ModelTree : public QTreeWidget {
public:
    struct Input {
        std::function<void(const UniqueId&)> select;
        std::function<void(const UniqueId&)> activate;
        std::function<void(UINT)> command;
        std::function<void(const UniqueId&, const UniqueId&, bool ctrl)> drop;
    };

    ModelTree(QWidget* parent, bool extended, Input input) : QTreeWidget(parent), m_extended(extended), m_input(std::move(input))
    {
        setObjectName(QStringLiteral("PhRootModelView"));
        setHeaderHidden(true);
        setColumnCount(1);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setDragEnabled(true);
        setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::MoveAction);
        connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
            if (m_applying || !now || !before || now == before)
                return;
            m_input.select(idOf(now->data(0, kIdRole)));
        });
        if (m_extended) {
            m_timer.setInterval(kBlinkMs);
            connect(&m_timer, &QTimer::timeout, this, [this] {
                m_phase = !m_phase;
                refreshIcons(invisibleRootItem());
            });
            m_timer.start();
        }
    }

    void apply(const TreeSnapshot& snapshot)
    {
        m_applying = true;
        m_snapshot = snapshot;
        m_items.clear();
        clear();
        auto* top = new QTreeWidgetItem(this);
        fill(top, snapshot.root);
        expandAll();
        if (auto it = m_items.find(snapshot.selected.value()); it != m_items.end()) {
            setCurrentItem(it->second);
            scrollToItem(it->second);
        } else {
            setCurrentItem(nullptr);
        }
        m_applying = false;
    }

    QTreeWidgetItem* itemOf(const UniqueId& id) const
    {
        const auto it = m_items.find(id.value());
        return it == m_items.end() ? nullptr : it->second;
    }
    const TreeSnapshot& snapshot() const { return m_snapshot; }
    bool phase() const { return m_phase; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        if (QTreeWidgetItem* item = itemAt(event->pos())) {
            m_input.activate(idOf(item->data(0, kIdRole)));
            QMenu* menu = makeMenu(this, kModel0, m_snapshot.states, m_input.command);
            menu->setObjectName(QStringLiteral("_PH_MODEL0_"));
            menu->popup(event->globalPos());
        }
    }
    void dropEvent(QDropEvent* event) override
    {
        // The tree never rearranges itself: the space moves the model and the tree follows.
        QTreeWidgetItem* target = itemAt(event->pos());
        QTreeWidgetItem* dragged = currentItem();
        if (target && dragged)
            m_input.drop(idOf(dragged->data(0, kIdRole)), idOf(target->data(0, kIdRole)),
                         (QApplication::keyboardModifiers() & Qt::ControlModifier) != 0);
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }

private:
    void fill(QTreeWidgetItem* item, const ViewNode& n)
    {
        item->setText(0, QString::fromStdString(n.name));
        item->setData(0, kIdRole, QVariant::fromValue<qulonglong>(n.id.value()));
        item->setData(0, kIdRole + 1, int(n.state));
        setIcon(item);
        m_items[n.id.value()] = item;
        for (const ViewNode& c : n.children)
            fill(new QTreeWidgetItem(item), c);
        item->sortChildren(0, Qt::AscendingOrder);
    }
    void setIcon(QTreeWidgetItem* item)
    {
        if (!qApp)
            return;
        const int state = item->data(0, kIdRole + 1).toInt();
        if (!m_extended) {
            // The picture of the model (kept on the item as its image index).
            return;
        }
        const bool blank = m_phase && (state & 0x40);
        item->setIcon(0, blank ? QIcon() : win::imageListIcon(CImageLib::GetImageState(CImageLib::size16), state & 0x1F));
    }
    void refreshIcons(QTreeWidgetItem* parent)
    {
        for (int i = 0; i < parent->childCount(); ++i) {
            QTreeWidgetItem* item = parent->child(i);
            if (item->data(0, kIdRole + 1).toInt() & 0x40)
                setIcon(item);
            refreshIcons(item);
        }
    }

    bool m_extended;
    Input m_input;
    TreeSnapshot m_snapshot;
    std::map<std::uint64_t, QTreeWidgetItem*> m_items;
    bool m_applying = false;
    bool m_phase = false;
    QTimer m_timer;
};

std::map<UINT, bool> commandStates(const Space& space, std::initializer_list<UINT> ids)
{
    const bool clipboard = IsClipboardFormatAvailable(space.GetClipboardFormat()) != FALSE;
    std::map<UINT, bool> states;
    for (UINT id : ids)
        states[id] = space.IsCommandEnabled(id, clipboard);
    return states;
}

} // namespace

// --- controllers ----------------------------------------------------------------------------------

bool SpaceController::OnCommand(UINT id)
{
    Space& s = *m_space;
    const bool clipboard = IsClipboardFormatAvailable(s.GetClipboardFormat()) != FALSE;
    // The controller asks what the menus show: a command the level or the settings do not allow
    // does nothing, whoever sends it.
    if (!s.IsCommandEnabled(id, clipboard))
        return false;
    RootModel* root = s.GetActiveObject();
    switch (id) {
    case Space::IdRootCreate:
        s.CreateModel(nullptr, true);
        return true;
    case Space::IdRootPaste:
        return s.pasteModelFromClipboard(nullptr);
    case Space::IdRootLoad:
        s.loadModelFromFile(nullptr);
        return true;
    case Space::IdRepositoryLoad:
        s.loadModelFromRepository(nullptr);
        return true;
    case Space::IdRootCut:
        return root && s.cutModelToClipboard(root);
    case Space::IdRootCopy:
        return root && s.copyModelToClipboard(root);
    case Space::IdRootDelete:
        if (root)
            s.DestroyModel(root);
        return root != nullptr;
    case Space::IdRootProperty:
        if (root)
            s.PropertyModel(root);
        return root != nullptr;
    case Space::IdRootSave:
        return root && s.saveModelToFile(root);
    case Space::IdRepositorySave:
        return root && s.saveModelToRepository(root);
    case Space::IdPublishUpdate:
        return root && s.publishModelToServerUpdate(root);
    default:
        return false;
    }
}

bool RootModelController::OnCommand(UINT id)
{
    Space& s = *m_space;
    Model* active = m_root ? m_root->GetActiveObject() : nullptr;
    const bool clipboard = IsClipboardFormatAvailable(s.GetClipboardFormat()) != FALSE;
    if (!active || !s.IsCommandEnabled(id, clipboard))
        return false;
    switch (id) {
    case Space::IdModelAdd:
        s.CreateModel(active, true);
        return true;
    case Space::IdModelDelete:
        s.DestroyModel(active);
        return true;
    case Space::IdModelCut:
        return s.cutModelToClipboard(active);
    case Space::IdModelCopy:
        return s.copyModelToClipboard(active);
    case Space::IdModelPaste:
        return s.pasteModelFromClipboard(active);
    case Space::IdModelProperty:
        s.PropertyModel(active);
        return true;
    case Space::IdModelSave:
        return s.saveModelToFile(active);
    case Space::IdModelLoad:
        s.loadModelFromFile(active);
        return true;
    default:
        return false;
    }
}

bool RootModelController::OnDrop(const UniqueId& draggedId, const UniqueId& targetId, bool ctrl)
{
    Space& s = *m_space;
    if (!ctrl || !s.IsLevelAdministrator())
        return false;
    Model* dragged = s.Find(draggedId, true);
    Model* target = s.Find(targetId, true);
    if (!dragged || !target || dragged == target || dragged->GetParent() == target || !dragged->GetParent())
        return false;
    for (Model* m = target; m; m = m->GetParent()) {
        if (m == dragged)
            return false; // into its own subtree
    }
    if (dragged->GetRoot() != m_root || target->GetRoot() != m_root)
        return false;
    return s.MoveModel(dragged, target);
}

// --- what both views keep ----------------------------------------------------------------------

// The state a view holds on its own thread: the controller its widget's commands go to, the
// context its queued work runs in (gone with the view, which drops what is still queued), its
// widget (on the GUI thread, never looked through here), the selected model and the snapshot it
// sent last.
template <class Controller, class Widget, class Snapshot>
class ViewPrivate : public OwnedObserver {
public:
    explicit ViewPrivate(bool extended) : m_extended(extended) {}

    // Queues `f` to run on the view's thread while the view exists.
    void post(std::function<void()> f)
    {
        if (m_context)
            QMetaObject::invokeMethod(m_context.get(), std::move(f), Qt::QueuedConnection);
    }

    // Keeps the snapshot as the last sent and hands it to the widget.
    void publish(const Snapshot& snapshot)
    {
        m_last = snapshot;
        onWidget(m_widget, [snapshot](Widget* w) { w->apply(snapshot); });
    }

    // The widget goes (later, on the GUI thread), then the context and the controller.
    void release()
    {
        onWidget(m_widget, [](QWidget* w) { w->deleteLater(); });
        m_widget = nullptr;
        m_context.reset();
        m_controller.reset();
        m_space = nullptr;
    }

    bool m_extended;
    Space* m_space = nullptr;
    std::unique_ptr<Controller> m_controller;
    std::unique_ptr<QObject> m_context;
    QPointer<Widget> m_widget;
    UniqueId m_selected;
    Snapshot m_last;
};

// --- the space view -------------------------------------------------------------------------------

class SpaceViewPrivate : public ViewPrivate<SpaceController, TabStrip, TabSnapshot> {
public:
    using ViewPrivate::ViewPrivate;

    int create(QWidget* parent, Space* space)
    {
        m_space = space;
        m_controller = std::make_unique<SpaceController>(space);
        m_context = std::make_unique<QObject>();
        TabStrip::Input input{
            [this](const UniqueId& id) { post([this, id] { onSelect(id); }); },
            [this](const UniqueId& id) { post([this, id] { onActivate(id); }); },
            [this](UINT id) { post([this, id] { m_controller->OnCommand(id); }); },
        };
        const bool extended = m_extended;
        m_widget = onGuiThread<TabStrip>([&] { return new TabStrip(parent, extended, input); });
        if (!m_widget)
            return 0;
        space->Attach(this);
        if (RootModel* root = space->GetActiveObject()) {
            m_selected = root->GetId();
            if (Model* active = root->GetActiveObject())
                space->Activate(active, false);
        }
        send();
        return 1;
    }

    void destroy()
    {
        if (m_space)
            m_space->Detach(this);
        release();
    }

    void OnUpdate(ISubject*, IMessage* message) override
    {
        switch (commandType(message)) {
        case CmdModelCreate::m_nID: {
            void* p = nullptr;
            message->QueryGuid(IID_MvcCommand, &p);
            auto* create = dynamic_cast<CmdModelCreate*>(static_cast<mvc::MvcCommand*>(p));
            if (create && create->GetModel() && !create->GetModel()->GetParent()) {
                // A new tab is selected, which activates its root model's active model.
                m_selected = create->GetModel()->GetId();
                const UniqueId id = m_selected;
                post([this, id] { onSelect(id); });
            }
            break;
        }
        case CmdModelDestroy::m_nID: {
            void* p = nullptr;
            message->QueryGuid(IID_MvcCommand, &p);
            auto* destroy = dynamic_cast<CmdModelDestroy*>(static_cast<mvc::MvcCommand*>(p));
            if (destroy && destroy->GetModel() && !destroy->GetParent() && destroy->GetModel()->GetId() == m_selected)
                m_selected = neighbourOf(destroy->GetModel());
            break;
        }
        case CmdRootModelActivate::m_nID: {
            void* p = nullptr;
            message->QueryGuid(IID_MvcCommand, &p);
            if (auto* activate = dynamic_cast<CmdRootModelActivate*>(static_cast<mvc::MvcCommand*>(p)); activate && activate->GetModel())
                m_selected = activate->GetModel()->GetId();
            break;
        }
        case CmdModelChangeProperty::m_nID:
        case CmdModelChangeState::m_nID:
        case CmdSpaceChangeState::m_nID:
        case CmdSpaceChangeCaption::m_nID:
        case CmdModelActivate::m_nID:
        case CmdModelDeactivate::m_nID:
        case CmdRootModelDeactivate::m_nID:
        case CmdBatch::m_nID:
            break;
        default:
            return;
        }
        send();
    }

    UniqueId neighbourOf(Model* gone) const
    {
        const ModelVector& roots = m_space->Children();
        // The destroyed model is out of the vector already: take the first one left.
        for (const ModelPtr& r : roots) {
            if (r.get() != gone)
                return r->GetId();
        }
        return UniqueId();
    }

    void onSelect(const UniqueId& id)
    {
        if (!m_space)
            return;
        auto* root = dynamic_cast<RootModel*>(m_space->Find(id, true));
        if (!root)
            return;
        m_selected = id;
        m_space->Activate(root->GetActiveObject() ? root->GetActiveObject() : root, true);
        send();
    }
    void onActivate(const UniqueId& id)
    {
        if (!m_space)
            return;
        if (auto* root = dynamic_cast<RootModel*>(m_space->Find(id, true))) {
            m_selected = id;
            m_space->Activate(root, true);
            send();
        }
    }

    void send()
    {
        if (!m_space)
            return;
        TabSnapshot snapshot;
        for (const ModelPtr& root : m_space->Children())
            snapshot.tabs.push_back(node(*root, false));
        snapshot.selected = m_selected;
        snapshot.states = commandStates(*m_space, {500, 501, 502, 503, 504, 505, 506, 507, 514, 517, 520, 521, 522});
        publish(snapshot);
    }
};

SpaceView::SpaceView() : d(std::make_unique<SpaceViewPrivate>(false)) {}
SpaceView::SpaceView(bool extended) : d(std::make_unique<SpaceViewPrivate>(extended)) {}
SpaceView::~SpaceView() { d->destroy(); }
int SpaceView::Create(QWidget* parent, Space* space) { return space ? d->create(parent, space) : 0; }
void SpaceView::Destroy() { d->destroy(); }
QWidget* SpaceView::Widget() const { return d->m_widget; }
SpaceController* SpaceView::Controller() const { return d->m_controller.get(); }
const std::vector<ViewNode>& SpaceView::Tabs() const { return d->m_last.tabs; }
const UniqueId& SpaceView::Selected() const { return d->m_last.selected; }
SpaceViewExt::SpaceViewExt() : SpaceView(true) {}

// --- the root model view --------------------------------------------------------------------------

class RootModelViewPrivate : public ViewPrivate<RootModelController, ModelTree, TreeSnapshot> {
public:
    using ViewPrivate::ViewPrivate;

    int create(RootModel* root, QWidget* parent)
    {
        m_root = root;
        m_space = root->GetSpace();
        if (!m_space)
            return 0;
        m_controller = std::make_unique<RootModelController>(m_space, root);
        m_context = std::make_unique<QObject>();
        ModelTree::Input input{
            [this](const UniqueId& id) { post([this, id] { onSelect(id); }); },
            [this](const UniqueId& id) { post([this, id] { onSelect(id); }); },
            [this](UINT id) { post([this, id] { m_controller->OnCommand(id); }); },
            [this](const UniqueId& a, const UniqueId& b, bool ctrl) { post([this, a, b, ctrl] { m_controller->OnDrop(a, b, ctrl); }); },
        };
        const bool extended = m_extended;
        m_widget = onGuiThread<ModelTree>([&] { return new ModelTree(parent, extended, input); });
        if (!m_widget)
            return 0;
        root->Attach(this);
        if (Model* active = root->GetActiveObject())
            m_selected = active->GetId();
        send();
        return 1;
    }

    void destroy()
    {
        if (m_root)
            m_root->Detach(this);
        release();
        m_root = nullptr;
    }

    void OnUpdate(ISubject*, IMessage* message) override
    {
        void* p = nullptr;
        const unsigned type = commandType(message);
        if (type)
            message->QueryGuid(IID_MvcCommand, &p);
        auto* command = static_cast<mvc::MvcCommand*>(p);
        switch (type) {
        case CmdModelActivate::m_nID:
            if (auto* c = dynamic_cast<CmdModelActivate*>(command); c && c->GetModel())
                m_selected = c->GetModel()->GetId();
            break;
        case CmdModelDeactivate::m_nID:
            m_selected = UniqueId();
            break;
        case CmdModelDestroy::m_nID:
            if (auto* c = dynamic_cast<CmdModelDestroy*>(command); c && c->GetParent()) {
                // The next sibling, else the previous one, else the parent takes over.
                Model* parent = c->GetParent();
                Model* neighbour = parent;
                const ModelVector& siblings = parent->Children();
                for (const ModelPtr& m : siblings) {
                    if (m->Property().name.Compare(c->GetModel()->Property().name) >= 0) {
                        neighbour = m.get();
                        break;
                    }
                }
                if (neighbour == parent && !siblings.empty())
                    neighbour = siblings.back().get();
                const UniqueId id = neighbour->GetId();
                post([this, id] {
                    if (Model* m = m_space ? m_space->Find(id, true) : nullptr)
                        m_space->Activate(m, false);
                });
            }
            break;
        case CmdModelCreate::m_nID:
        case CmdModelChangeProperty::m_nID:
        case CmdModelChangeState::m_nID:
            break;
        default:
            return;
        }
        send();
    }

    void onSelect(const UniqueId& id)
    {
        if (!m_space || !m_root)
            return;
        Model* m = m_space->Find(id, true);
        if (m && m->GetRoot() == m_root && m != m_root->GetActiveObject())
            m_space->Activate(m, true);
    }

    void send()
    {
        if (!m_root)
            return;
        TreeSnapshot snapshot;
        snapshot.root = node(*m_root, true);
        snapshot.selected = m_selected;
        snapshot.states = commandStates(*m_space, {510, 511, 512, 513, 514, 515, 516, 517});
        publish(snapshot);
    }

    RootModel* m_root = nullptr;
};

RootModelView::RootModelView() : d(std::make_unique<RootModelViewPrivate>(false)) {}
RootModelView::RootModelView(bool extended) : d(std::make_unique<RootModelViewPrivate>(extended)) {}
RootModelView::~RootModelView() { d->destroy(); }
int RootModelView::Create(RootModel* root, QWidget* parent) { return root ? d->create(root, parent) : 0; }
void RootModelView::Destroy() { d->destroy(); }
QWidget* RootModelView::Widget() const { return d->m_widget; }
RootModelController* RootModelView::Controller() const { return d->m_controller.get(); }
const ViewNode& RootModelView::Tree() const { return d->m_last.root; }
const UniqueId& RootModelView::Selected() const { return d->m_last.selected; }
RootModelViewExt::RootModelViewExt() : RootModelView(true) {}

PHM_END_NAMESPACE
