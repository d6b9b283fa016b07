/*
 * Drives one trend set window: a set read from storage becomes a model, which the panel manager
 * and the timeline display and the actions change. Toolbar and menu actions reach slots by name
 * through a table; the slots act on the model directly or hand it reference-counted commands, and
 * the model's signals come back to refresh action states, the time buttons and the bookmark menu.
 * m_model is the state nearly everything depends on, and closing releases it, so slots test it on
 * entry and again after a modal dialog. Closing detaches the views, empties the model, saves the
 * set when the rules allow and schedules the frame's deletion.
 */
#include "trendscope/ui/graphicsframe.h"

#include "core/model/describeparametercontainer.h"
#include "core/plugin/managerparameterinterface.h"
#include "core/plugin/projectconfig.h"
#include "modelspace/phmodel.h"
#include "modelspace/phspace.h"
#include "modelspace_mfc/cmd/cmd.h"
#include "modelspace_mfc/persist/atlpersist.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/globalmem.h"
#include "platform/ui/messagebox.h"
#include "trendscope/model/commands.h"
#include "trendscope/model/graphs.h"
#include "trendscope/model/group.h"
#include "trendscope/model/timeaxis.h"
#include "trendscope/ui/actiontable.h"
#include "trendscope/ui/graphicspanel.h"
#include "trendscope/ui/graphicsview.h"
#include "trendscope/ui/propertycomponentdialog.h"
#include "trendscope/ui/timeline.h"
#include "trendscope/ui/uiresources.h"
#include "trendscope/ui/windowlink.h"
#include "widgets/card/parameterinfo.h"
#include "widgets/datetime/datetimedialogs.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDataStream>
#include <QDir>
#include <QDebug>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

namespace trendscope {

namespace {

constexpr int kStreamVersion = 17; // QDataStream::Qt_5_6, as the set file
// Times are counted in units of 100 ns: 10,000 to a millisecond, 10,000,000 to a second and
// 600,000,000 to a minute.
constexpr qint64 kMSecond = 10'000;
constexpr qint64 kSecond = 1000 * kMSecond;
constexpr qint64 kMinute = 60 * kSecond;

// Pairs an action's name with the slot its triggered signal calls; the constructor connects the
// whole table in one loop. Actions that need more than a plain call stay out of it: the two
// switches pass their checked state, the mode toggles go through their action group, and the go-to
// menu connects its own entries.
const FrameCommand kFrameCommands[] = {
    {"actionZoomIn", &GraphicsFrame::actionTimeZoomIn},
    {"actionZoomOut", &GraphicsFrame::actionTimeZoomOut},
    {"actionAppendParameters", &GraphicsFrame::actionAppendParameters},
    {"actionCopy", &GraphicsFrame::actionCopyGraph},
    {"actionCut", &GraphicsFrame::actionCutGraph},
    {"actionPaste", &GraphicsFrame::actionPasteGraph},
    {"actionDelete", &GraphicsFrame::actionDeleteGraph},
    {"actionUndo", &GraphicsFrame::actionUndo},
    {"actionRedo", &GraphicsFrame::actionRedo},
    {"actionAppendBookmark", &GraphicsFrame::actionAppendBookmark},
    {"actionRemoveBookmark", &GraphicsFrame::actionRemoveBookmark},
    {"actionEditBookmark", &GraphicsFrame::actionEditBookmark},
    {"actionGotoNearLeftBookmark", &GraphicsFrame::actionGotoNearLeftBookmark},
    {"actionGotoNearRightBookmark", &GraphicsFrame::actionGotoNearRightBookmark},
    {"actionRemoveAllBookmark", &GraphicsFrame::actionRemoveAllBookmark},
    {"actionPropertyParameter", &GraphicsFrame::actionPropertyParameter},
    {"actionVerboseAboutParameter", &GraphicsFrame::actionVerboseAboutParameter},
    {"actionProperty", &GraphicsFrame::actionProperty},
    {"actionLogHistory", &GraphicsFrame::actionLogHistory},
    {"actionNormalizeColors", &GraphicsFrame::actionNormalizeColors},
    {"actionAppendGraphicPanel", &GraphicsFrame::actionAppendGraphicPanel},
    {"actionRemoveGraphicPanel", &GraphicsFrame::actionRemoveGraphicPanel},
    {"actionChangeCurrentTime", &GraphicsFrame::actionChangeCurrentTime},
    {"actionRefresh", &GraphicsFrame::actionRefresh},
};

} // namespace

// The span points at a static table, so it stays valid for the life of the program.
std::span<const FrameCommand> frameCommands() { return kFrameCommands; }

// Builds the actions first, one for each row of kFrameActionRows, because retranslateUi() at the
// end looks each of them up by the row's name. A row added to that table is therefore created and
// translated without further code here.
void GraphicsFrameForm::setupUi(QMainWindow* frame)
{
    initUiResources();
    // A name the caller has already given the frame is kept.
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("GraphicsFrame"));
    frame->resize(625, 353);
    for (const ActionRow& row : kFrameActionRows)
        actions.append(makeAction(frame, row));

    centralWidget = new QWidget(frame);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    verticalLayout = new QVBoxLayout(centralWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    widgetGraphicsPanelManager = new GraphicsPanelManager(centralWidget);
    widgetGraphicsPanelManager->setObjectName(QStringLiteral("widgetGraphicsPanelManager"));
    // The panels go above the timeline, and with zero margins and spacing the two touch.
    verticalLayout->addWidget(widgetGraphicsPanelManager);
    widgetTimeline = new TimelineCommon(centralWidget);
    widgetTimeline->setObjectName(QStringLiteral("widgetTimeline"));
    verticalLayout->addWidget(widgetTimeline);
    frame->setCentralWidget(centralWidget);
    toolbar = new QToolBar(frame);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setIconSize(QSize(20, 20));
    frame->addToolBar(Qt::TopToolBarArea, toolbar);
    retranslateUi(frame);
}

void GraphicsFrameForm::retranslateUi(QMainWindow* frame)
{
    frame->setWindowTitle(QCoreApplication::translate("GraphicsFrame", "GraphicsFrame"));
    for (const ActionRow& row : kFrameActionRows)
        translateAction(find(row.name), row, "GraphicsFrame");
}

// ---- construction --------------------------------------------------------------------------

GraphicsFrame::GraphicsFrame(phm::Model* set, QWidget* parent) : QMainWindow(parent), m_setRef(set), m_set(set)
{
    // The form has to come first: buildToolBar() takes its actions from it, and updateActions() in
    // turn writes to the date and time buttons that buildToolBar() makes.
    m_form.setupUi(this);
    // QMainWindow makes itself a top-level window by default; plain widget flags let the frame sit
    // inside its parent.
    setWindowFlags(Qt::Widget);
    m_model = ModelPtr(Model::restoreFromStorage(set));
    m_model->attachPhModel(set);
    buildToolBar();

    // Both widgets receive a bare pointer and no share in the ownership, so they must be given
    // nullptr before m_model is released, as the destructor and closeEvent() do.
    m_form.widgetGraphicsPanelManager->setModel(m_model.get());
    m_form.widgetTimeline->setModel(m_model.get());
    m_form.widgetTimeline->setVisible(m_model->fastenTime());

    Model* model = m_model.get();
    connect(model, &Model::fastenTimeChanged, m_form.widgetTimeline, &QWidget::setVisible);
    connect(model, &Model::stackCmdChanged, this, &GraphicsFrame::updateActions);
    connect(model, &Model::modeChanged, this, &GraphicsFrame::updateActions);
    connect(model, &Model::selectionChanged, this, &GraphicsFrame::updateActions);
    connect(model, &Model::currentComponentChanged, this, &GraphicsFrame::updateActions);
    connect(model, &Model::currentGroupChanged, this, &GraphicsFrame::updateActions);
    connect(model, &Model::groupScaleTimeChanged, this, &GraphicsFrame::updateActions);
    connect(model, &Model::showMarkersChanged, this, &GraphicsFrame::updateActions);
    connect(model, &Model::currentTimeChanged, this, &GraphicsFrame::currentTimeChanged);
    // The time text depends on the label step, which changes with the scale, so a zoom has to
    // rewrite the button even though the time itself has not moved.
    connect(model, &Model::groupScaleTimeChanged, this, [this] {
        if (m_model)
            currentTimeChanged(m_model->currentTime());
    });
    connect(model, &Model::bookmarksChanged, this, &GraphicsFrame::updateMenuGotoBookmark);

    const GraphicsFrameForm& f = m_form;
    // The connections use triggered, which setChecked() and setEnabled() do not emit. That lets
    // updateActions() set check marks from the model without calling the slots back; with toggled
    // each refresh could feed into the model again.
    for (const FrameCommand& c : kFrameCommands)
        connect(f.action(c.name), &QAction::triggered, this, c.slot);
    connect(f.action("actionFastenTime"), &QAction::triggered, this, &GraphicsFrame::actionFastenTime);
    connect(f.action("actionShowMarkers"), &QAction::triggered, this, &GraphicsFrame::actionShowMarkers);
    connect(m_modeActions, &QActionGroup::triggered, this, &GraphicsFrame::actionChangeMode);
    connect(m_timeButton, &QToolButton::clicked, this, &GraphicsFrame::actionChangeCurrentTime);
    connect(m_dateButton, &QToolButton::clicked, this, &GraphicsFrame::actionChangeCurrentTime);

    // The paste action follows the clipboard.
    if (QGuiApplication::clipboard())
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &GraphicsFrame::updateActions);
    // The title shows the full path of the set, so renaming any ancestor changes it as much as
    // renaming the set. closeEvent() walks the same chain to disconnect.
    for (phm::Model* m = set; m; m = m->parent().get())
        connect(m, &phm::Model::nameChanged, this, &GraphicsFrame::updateWindowTitle);

    m_statistics = new QShortcut(QKeySequence(QString::fromLatin1(kStatisticsKey)), this);
    m_statistics->setContext(Qt::WindowShortcut);
    connect(m_statistics, &QShortcut::activated, this, &GraphicsFrame::togglePaintStatistics);

    // A set read back from its file brings its bookmarks: the go-to menu is built for them now,
    // not only when they change.
    updateMenuGotoBookmark();
    currentTimeChanged(m_model->currentTime());
    updateActions();
    // A set whose file could not be read says so once the window is up: in a box the first time,
    // in the status bar every time (its file stays as it was, the user's work is kept beside it).
    if (m_model->isUnreadable())
        QTimer::singleShot(0, this, &GraphicsFrame::tellUnreadable);
}

// Builds the long text for the message box: the set and the fault, the file left untouched, then
// where the work is kept. An empty string means there is nothing to tell, and tellUnreadable()
// relies on that.
QString GraphicsFrame::unreadableMessage() const
{
    if (!m_model || !m_model->isUnreadable())
        return QString();
    const QString name = m_set ? m_set->fullName(QStringLiteral("\\")) : QString();
    // Where the work goes: the file beside that was read, or a free name (never over a damaged one).
    const QString beside = QDir::toNativeSeparators(m_model->besidePath());
    // The two-argument arg() replaces both markers in one pass, so a set name that happens to
    // contain "%2" is not taken for a marker.
    QString text = tr("Набор графиков «%1» не удалось прочитать: %2.").arg(name, m_model->readFaultText());
    text += QLatin1Char(' ');
    text += tr("Его файл «%1» оставлен без изменений.").arg(QDir::toNativeSeparators(m_model->unreadableFile()));
    text += QLatin1Char(' ');
    text += m_model->restoredBeside() ? tr("Показан набор, сохранённый рядом с ним: «%1».").arg(beside)
                                      : tr("Что вы создадите в наборе, будет сохранено рядом с ним: «%1».").arg(beside);
    return text;
}

// The short form for the status bar, without file paths. It returns an empty string under the same
// conditions as unreadableMessage().
QString GraphicsFrame::unreadableStatus() const
{
    if (!m_model || !m_model->isUnreadable())
        return QString();
    const QString name = m_set ? m_set->fullName(QStringLiteral("\\")) : QString();
    return tr("Набор графиков «%1» не удалось прочитать: %2. %3")
        .arg(name, m_model->readFaultText(),
             m_model->restoredBeside() ? tr("Показан набор, сохранённый рядом с его файлом.") : tr("Новое сохраняется рядом с его файлом."));
}

// Runs from the event loop, so the model may already have been released; the empty text covers
// that case as well as a set that was read properly.
void GraphicsFrame::tellUnreadable()
{
    const QString text = unreadableMessage();
    if (text.isEmpty())
        return;
    auto* main = qobject_cast<QMainWindow*>(window());
    // The message belongs in the status bar of the surrounding main window; if the top-level
    // window is not a QMainWindow, the frame uses its own.
    if (!main || main == this)
        main = this;
    main->statusBar()->showMessage(unreadableStatus());
    // A set restored from the file beside has been through this before, so it gets the status line
    // without the box.
    if (!m_model->restoredBeside())
        win::messageBoxOver(this, text, tr("Набор графиков не прочитан"), MB_OK | MB_ICONWARNING);
}

GraphicsFrame::~GraphicsFrame()
{
    // A frame deleted without its close (its window torn down) still leaves the set as it was:
    // no save here, only the model let go.
    if (m_model && !m_closed) {
        m_form.widgetGraphicsPanelManager->setModel(nullptr);
        m_form.widgetTimeline->setModel(nullptr);
        // Undo commands hold pointers to the model and its groups, so the stacks are emptied
        // before the contents they refer to.
        m_model->clearStacks();
        m_model->clear();
    }
    m_model = ModelPtr();
}

// Called once from the constructor, after the form has made its actions. The toolbar shows items
// in the order they are added here.
void GraphicsFrame::buildToolBar()
{
    m_modeActions = new QActionGroup(this);
    // Being exclusive, the group keeps one of the two modes checked and unchecks the other;
    // actionChangeMode() receives whichever was clicked.
    m_modeActions->setExclusive(true);
    m_modeActions->addAction(m_form.action("actionToggleModeSelect"));
    m_modeActions->addAction(m_form.action("actionToggleModeAutofollowing"));

    m_dateButton = new QToolButton(this);
    m_dateButton->setObjectName(QStringLiteral("dateButton"));
    m_dateButton->setIcon(QIcon(QStringLiteral(":/Resources/calendar.png")));
    m_dateButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A placeholder that also suits the button's width to a full date; currentTimeChanged()
    // replaces it before the constructor ends.
    m_dateButton->setText(QStringLiteral("00/00/0000"));
    m_dateButton->setAutoRaise(false);
    m_timeButton = new QToolButton(this);
    m_timeButton->setObjectName(QStringLiteral("timeButton"));
    QFont bold = QApplication::font();
    bold.setBold(true);
    m_timeButton->setFont(bold);
    m_timeButton->setIcon(QIcon(QStringLiteral(":/Resources/clock.png")));
    m_timeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_timeButton->setText(QStringLiteral("00:00:00.000"));
    m_timeButton->setAutoRaise(false);

    const GraphicsFrameForm& f = m_form;
    QToolBar* t = f.toolbar;
    t->addAction(f.action("actionAppendGraphicPanel"));
    t->addAction(f.action("actionAppendParameters"));
    t->addSeparator();
    t->addAction(f.action("actionRefresh"));
    t->addSeparator();
    t->addAction(f.action("actionToggleModeSelect"));
    t->addAction(f.action("actionToggleModeAutofollowing"));
    t->addSeparator();
    t->addAction(f.action("actionUndo"));
    t->addAction(f.action("actionRedo"));
    t->addSeparator();
    t->addAction(f.action("actionCopy"));
    t->addAction(f.action("actionCut"));
    t->addAction(f.action("actionPaste"));
    t->addAction(f.action("actionDelete"));
    t->addSeparator();
    t->addAction(f.action("actionZoomIn"));
    t->addAction(f.action("actionZoomOut"));
    t->addWidget(m_dateButton);
    t->addWidget(m_timeButton);
    t->addAction(f.action("actionFastenTime"));
    t->addSeparator();
    t->addAction(f.action("actionGotoNearLeftBookmark"));
    t->addAction(f.action("actionGotoNearRightBookmark"));
    t->addAction(f.action("actionGotoBookmark"));
    t->addSeparator();
    t->addAction(f.action("actionShowMarkers"));
    t->addSeparator();
    t->addAction(f.action("actionNormalizeColors"));
}

// ---- states --------------------------------------------------------------------------------

unsigned GraphicsFrame::graphCompFormat()
{
    static const unsigned format = RegisterClipboardFormatA("Ulvo/GraphComp");
    return format;
}

// Tests the same three sources, in the same order, that actionPasteGraph() reads. A format added
// to one has to be added to the other, or Paste will be enabled with nothing to do, or disabled
// while data waits.
bool GraphicsFrame::clipboardHasGraphs() const
{
    const QMimeData* mime = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
    if (mime && mime->hasFormat(GraphicsView::oscillographMimeType()))
        return true;
    if (IsClipboardFormatAvailable(graphCompFormat()))
        return true;
    return Clipboard::isDescribeParameterAvailable();
}

// Recomputes the states that depend on the model, the selection and the clipboard, then always
// emits uiChanged. The bookmark actions tied to the current time (add, edit, remove, nearest left
// and right) are left to currentTimeChanged(), which runs far more often.
void GraphicsFrame::updateActions()
{
    Model* m = m_model.get();
    if (!m)
        return;
    const GraphicsFrameForm& f = m_form;
    Group* group = m->currentGroup();
    Component* graph = m->currentComponent();
    const ModeModel mode = m->mode();
    const bool animating = mode == Model::kAnimationMode;
    // Administrator rights come from the set's space; a set without a space counts as having none.
    const bool administrator = m_set && m_set->space() && m_set->space()->isLevelAdministrator();
    const int groups = m->groups().size();

    f.action("actionUndo")->setEnabled(m->nextUndo() != nullptr);
    f.action("actionRedo")->setEnabled(m->nextRedo() != nullptr);
    // The smallest scale is the limit for zooming in and the largest for zooming out. Animation
    // blocks both, along with the mode toggles and the time buttons.
    f.action("actionZoomIn")->setEnabled(group && !group->isMinScale() && !animating);
    f.action("actionZoomOut")->setEnabled(group && !group->isMaxScale() && !animating);
    f.action("actionToggleModeSelect")->setEnabled(!animating);
    f.action("actionToggleModeSelect")->setChecked(mode == Model::kStandingMode);
    f.action("actionToggleModeAutofollowing")->setEnabled(!animating);
    f.action("actionToggleModeAutofollowing")->setChecked(mode == Model::kFollowMode);
    f.action("actionFastenTime")->setEnabled(groups > 1);
    f.action("actionFastenTime")->setChecked(m->fastenTime());
    // In follow mode the time is not the user's to choose, so both buttons are disabled there too.
    m_dateButton->setEnabled(mode != Model::kFollowMode && !animating);
    m_timeButton->setEnabled(mode != Model::kFollowMode && !animating);
    f.action("actionAppendParameters")->setEnabled(group != nullptr);
    // The last panel cannot be removed; actionRemoveGraphicPanel() checks the same limit for
    // callers that bypass the action.
    f.action("actionRemoveGraphicPanel")->setEnabled(groups > 1);
    f.action("actionShowMarkers")->setChecked(m->showMarkers());
    const bool selected = !m->selectedComponents().isEmpty();
    f.action("actionCopy")->setEnabled(selected);
    f.action("actionCut")->setEnabled(selected);
    f.action("actionDelete")->setEnabled(selected);
    f.action("actionPaste")->setEnabled(group && clipboardHasGraphs());
    f.action("actionProperty")->setEnabled(graph != nullptr);
    f.action("actionPropertyParameter")->setEnabled(administrator && graph);
    f.action("actionVerboseAboutParameter")->setEnabled(administrator && graph);
    f.action("actionLogHistory")->setEnabled(graph != nullptr);
    f.action("actionNormalizeColors")->setEnabled(group != nullptr);
    const bool marks = group && !m->bookmarks().isEmpty();
    f.action("actionRemoveAllBookmark")->setEnabled(marks);
    f.action("actionGotoBookmark")->setEnabled(marks);
    emit uiChanged();
}

// Picks the precision of the time button from the distance between axis labels, in 100 ns units.
// The comparisons are strict, so a step equal to a limit gets the finer format: exactly one minute
// (600,000,000) gives hh:mm:ss. A 5 s step (50,000,000) also gives hh:mm:ss, 100 ms (1,000,000)
// gives milliseconds, and 10 ms (100,000) or less adds microseconds. Without a group the step is
// ignored and the result is hh:mm.
QString GraphicsFrame::timeFormatForStep(qint64 step, bool hasGroup)
{
    if (!hasGroup || step > kMinute)
        return QStringLiteral("hh:mm");
    if (step > kSecond)
        return QStringLiteral("hh:mm:ss");
    if (step > 10 * kMSecond)
        return QStringLiteral("hh:mm:ss.zzz");
    return QStringLiteral("hh:mm:ss.zzzuuu");
}

// Updates the two time buttons and the five bookmark actions whose state depends on the current
// time. It is called on each time change, so it stays narrower than updateActions().
void GraphicsFrame::currentTimeChanged(TimeUlvo t)
{
    Model* m = m_model.get();
    if (!m)
        return;
    Group* group = m->currentGroup();
    m_timeButton->setText(t.toString(timeFormatForStep(group ? group->labelStep() : 0, group != nullptr)));
    m_dateButton->setText(t.toString(QStringLiteral("dd/MM/yyyy")));
    // Edit and Remove need a bookmark at this time and Append needs none, so with a group present
    // exactly one side of that choice is enabled.
    const Bookmark* b = group ? m->bookmarks().findAt(group, t) : nullptr;
    const GraphicsFrameForm& f = m_form;
    // The states are compared before and after so that uiChanged is emitted only when one of the
    // five flips. While time runs, most steps change just the text, and listeners need not mirror
    // every action again for that. A sixth action added below has to be added to both arrays.
    const bool before[] = {f.action("actionEditBookmark")->isEnabled(), f.action("actionRemoveBookmark")->isEnabled(), f.action("actionAppendBookmark")->isEnabled(),
                           f.action("actionGotoNearLeftBookmark")->isEnabled(), f.action("actionGotoNearRightBookmark")->isEnabled()};
    f.action("actionEditBookmark")->setEnabled(group && b);
    f.action("actionRemoveBookmark")->setEnabled(group && b);
    f.action("actionAppendBookmark")->setEnabled(group && !b);
    f.action("actionGotoNearLeftBookmark")->setEnabled(group && m->bookmarks().hasLeftOf(t));
    f.action("actionGotoNearRightBookmark")->setEnabled(group && m->bookmarks().hasRightOf(t));
    const bool after[] = {f.action("actionEditBookmark")->isEnabled(), f.action("actionRemoveBookmark")->isEnabled(), f.action("actionAppendBookmark")->isEnabled(),
                          f.action("actionGotoNearLeftBookmark")->isEnabled(), f.action("actionGotoNearRightBookmark")->isEnabled()};
    if (!std::equal(std::begin(before), std::end(before), std::begin(after)))
        emit uiChanged();
}

// Builds a new menu from the whole bookmark list and swaps it in, instead of patching the old one.
// With no bookmarks the action has no menu at all.
void GraphicsFrame::updateMenuGotoBookmark()
{
    Model* m = m_model.get();
    if (!m)
        return;
    QAction* go = m_form.action("actionGotoBookmark");
    QMenu* old = go->menu();
    if (m->bookmarks().isEmpty()) {
        go->setMenu(nullptr);
    } else {
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("menuGotoBookmark"));
        for (int i = 0; i < m->bookmarks().size(); ++i) {
            const Bookmark& b = m->bookmarks().at(i);
            QAction* entry = menu->addAction(QIcon(QStringLiteral(":/Resources/pin.png")), b.caption());
            // The entry carries its bookmark's time, so actionGotoBookmark() needs no index into a
            // list that may have changed since.
            entry->setData(QVariant::fromValue(b.time));
            connect(entry, &QAction::triggered, this, &GraphicsFrame::actionGotoBookmark);
        }
        // setMenu() does not take ownership: the menu belongs to the frame as its child, and each
        // replaced one has to be disposed of explicitly.
        go->setMenu(menu);
    }
    if (old)
        old->deleteLater();
    // Adding or removing a bookmark at the current time changes which bookmark actions apply,
    // though the time is the same.
    currentTimeChanged(m->currentTime());
    updateActions();
}

// For a frame inside a window that handles the keys itself. Qt treats a key sequence claimed twice
// in one window as ambiguous and triggers neither action, so the frame gives up all of its own.
// Nothing here restores them.
void GraphicsFrame::leaveKeysToWindow()
{
    for (QAction* a : m_form.actions)
        a->setShortcut(QKeySequence());
    m_statistics->setEnabled(false);
}

// The flag lives in the model, so it holds for all the views of this frame; each view is then
// asked to repaint, because the flag alone draws nothing.
void GraphicsFrame::togglePaintStatistics()
{
    if (!m_model)
        return;
    m_model->setPaintStatistics(!m_model->paintStatistics());
    for (GraphicsView* v : findChildren<GraphicsView*>())
        v->update();
}

// The title is set on the parent widget, not on the frame; without a parent nothing happens.
void GraphicsFrame::updateWindowTitle()
{
    if (parentWidget() && m_set)
        parentWidget()->setWindowTitle(m_set->fullName(QStringLiteral("\\")));
}

// Copies the state of the frame's actions onto the window's actions of the same names. With a null
// frame the mirrored actions are disabled and unchecked. It takes a snapshot and sets up no
// connection, so it has to be called again after the frame's states change.
void GraphicsFrame::mirrorActions(GraphicsFrame* frame, const ValuesWindow* window)
{
    if (!window)
        return;
    // Every frame action has its mirror of the same name; a checkable one mirrors its check too.
    for (const ActionRow& row : kFrameActionRows) {
        // A window may lack some of the actions; those rows are skipped.
        QAction* target = window->findWindowAction(row.name);
        if (!target)
            continue;
        QAction* source = frame ? frame->m_form.find(row.name) : nullptr;
        target->setEnabled(source && source->isEnabled());
        if (row.checkable)
            target->setChecked(source && source->isChecked());
    }
    // The window's action shares the frame's own menu object instead of a copy.
    // updateMenuGotoBookmark() replaces that object, so the mirror has to be refreshed after it.
    if (QAction* go = window->windowAction("actionGotoBookmark"))
        go->setMenu(frame ? frame->m_form.action("actionGotoBookmark")->menu() : nullptr);
    for (const WindowActionName name : std::initializer_list<WindowActionName>{"actionPrint", "actionPrintPreview", "actionExportToFile"})
        if (QAction* a = window->windowAction(name))
            a->setEnabled(frame != nullptr);
}

// ---- panels and graphs ---------------------------------------------------------------------

void GraphicsFrame::actionAppendGraphicPanel()
{
    if (!m_model)
        return;
    auto* cmd = new CmdAppendGroup(m_model.get(), new Group);
    // The reference taken here keeps the command alive until execute() returns, whatever the model
    // does with it; Release() then gives up this method's share. The other command slots follow
    // the same pattern.
    cmd->AddRef();
    m_model->execute(cmd);
    cmd->Release();
}

void GraphicsFrame::actionRemoveGraphicPanel()
{
    Model* m = m_model.get();
    if (!m)
        return;
    if (m->groups().size() < 2 || !m->currentGroup()) {
        qCritical("can't remove group (file: %s line: %d func: %s)", __FILE__, __LINE__, Q_FUNC_INFO);
        return;
    }
    auto* cmd = new CmdRemoveGroup(m, m->currentGroup());
    cmd->AddRef();
    m->execute(cmd);
    cmd->Release();
}

void GraphicsFrame::actionAppendParameters()
{
    Model* m = m_model.get();
    if (!m || !m->currentGroup())
        return;
    ManagerParameterInterface* picker = ManagerParameterPlugin::load();
    if (!picker) {
        win::messageBoxOver(this, tr("Can't create manager parameter"), tr("Error"), MB_OK | MB_ICONERROR);
        return;
    }
    QList<DescribeParameter> chosen = picker->selectParameters(3, nullptr, this);
    // The picker is modal and events run while it is open, so the model is tested again, and the
    // current group is read afresh below instead of being remembered from before.
    if (chosen.isEmpty() || !m_model)
        return;
    // The pointers refer to elements of chosen, which must therefore stay alive and unchanged
    // until appendParameters() returns.
    QList<DescribeParameter*> list;
    for (DescribeParameter& p : chosen)
        list.append(&p);
    m_model->appendParameters(m_model->currentGroup(), list);
}

// Stores the selection as a byte stream under the frame's own MIME type. An empty selection
// returns early and leaves the clipboard as it was.
void GraphicsFrame::actionCopyGraph()
{
    if (!m_model)
        return;
    const ComponentVector v = m_model->selectedComponents();
    if (v.isEmpty())
        return;
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // actionPasteGraph() sets the same version; if the two differed, Qt types could be read
        // back in another layout.
        out.setVersion(kStreamVersion);
        v.store(out);
    }
    auto* mime = new QMimeData;
    mime->setData(GraphicsView::oscillographMimeType(), bytes);
    // The clipboard takes ownership of the MIME object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void GraphicsFrame::actionCutGraph()
{
    actionCopyGraph();
    actionDeleteGraph();
}

// Removes the selection with one command per group, wrapped in a batch that the model executes as
// a single command. For a selection a1 (group A), b1 (group B), a2 (group A), the batch holds two
// commands: A with a1 and a2, then B with b1.
void GraphicsFrame::actionDeleteGraph()
{
    Model* m = m_model.get();
    if (!m)
        return;
    const ComponentVector v = m->selectedComponents();
    if (v.isEmpty())
        return;
    // Per group, in the order of the selection; the groups in the order they first appear.
    QList<Group*> order;
    std::map<Group*, ComponentVector> byGroup;
    for (const ComponentPtr& c : v) {
        Group* g = c->group();
        if (!g)
            continue;
        if (!byGroup.count(g))
            order.append(g);
        byGroup[g].append(c);
    }
    if (order.isEmpty())
        return;
    auto* batch = new phm::CmdBatch(order.size());
    batch->AddRef();
    for (Group* g : order)
        batch->Push(new CmdDestroyComp(g, byGroup[g]));
    m->execute(batch);
    batch->Release();
}

// Tries three formats in turn: the frame's own MIME type, the registered binary format, then
// parameter descriptions. The first one present decides, and if its data turns out empty or
// damaged the method returns without trying the next.
void GraphicsFrame::actionPasteGraph()
{
    Model* m = m_model.get();
    Group* group = m ? m->currentGroup() : nullptr;
    if (!group)
        return;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime && mime->hasFormat(GraphicsView::oscillographMimeType())) {
        ComponentVector v;
        QDataStream in(mime->data(GraphicsView::oscillographMimeType()));
        in.setVersion(kStreamVersion);
        v.restore(in);
        // A damaged copy adds nothing rather than what was read before the fault.
        if (in.status() == QDataStream::Ok && !v.isEmpty())
            m->createComponents(group, v);
        return;
    }
    const UINT format = graphCompFormat();
    if (format && IsClipboardFormatAvailable(format)) {
        // Opening fails while another program holds the clipboard; the paste then does nothing.
        // Once opened, it must reach CloseClipboard(), or other programs stay locked out.
        if (!OpenClipboard(nullptr))
            return;
        std::string bytes;
        if (HANDLE block = GetClipboardData(format)) {
            if (const void* p = GlobalLock(block)) {
                // GlobalSize() may report more than was originally requested for the block, so the
                // copied bytes can have a tail after the real data.
                bytes.assign(static_cast<const char*>(p), GlobalSize(block));
                GlobalUnlock(block);
            }
        }
        CloseClipboard();
        if (bytes.empty())
            return;
        // The bytes are copied out of the clipboard's block: the block stays the clipboard's.
        CMemoryFile file(std::move(bytes));
        CArchPersist ar(&file, CArchPersist::load);
        ComponentVector v;
        v.Serialize(ar);
        // The pasted graphs take the default colours by their place: logic ones first, then
        // analog ones, each kind counted from 0.
        int i = 0;
        for (const ComponentPtr& c : v.selectLogic(false))
            c->setColor(defaultGraphColor(i++));
        i = 0;
        for (const ComponentPtr& c : v.selectAnalog(false))
            c->setColor(defaultGraphColor(i++));
        if (!v.isEmpty())
            m->createComponents(group, v);
        return;
    }
    if (Clipboard::isDescribeParameterAvailable()) {
        DescribeParameterContainer list;
        if (Clipboard::putListParameterFromClipboard(list) <= 0)
            return;
        QList<DescribeParameter> parameters;
        for (int i = 0; i < list.size(); ++i)
            parameters.append(list.at(i));
        m->pasteComponents(group, parameters);
    }
}

void GraphicsFrame::actionProperty()
{
    Component* graph = m_model ? m_model->currentComponent() : nullptr;
    if (!graph)
        return;
    // The dialog is placed over the main window where it is a widget; a null or non-widget result
    // falls back to the frame.
    QWidget* parent = dynamic_cast<QWidget*>(findMainWindow(this));
    showComponentProperties(graph, parent ? parent : this);
}

void GraphicsFrame::actionPropertyParameter()
{
    if (Component* graph = m_model ? m_model->currentComponent() : nullptr)
        showPropertyParameter(graph, this);
}

void GraphicsFrame::actionVerboseAboutParameter()
{
    Component* graph = m_model ? m_model->currentComponent() : nullptr;
    if (!graph)
        return;
    QString address;
    // Without a space the address stays empty and the information is still requested.
    if (m_set && m_set->space())
        address = m_set->space()->config().addressHttpGate();
    CParameterInfo::showParameterInfo(graph->gid(), address);
}

void GraphicsFrame::actionLogHistory()
{
    if (Component* graph = m_model ? m_model->currentComponent() : nullptr)
        graph->logHistory();
}

// Gives every graph the default colour for its place, counting from 0 separately for the logic and
// the analog graphs of each group. A group with two logic and three analog graphs uses colours 0
// and 1, then 0, 1 and 2 again.
void GraphicsFrame::actionNormalizeColors()
{
    Model* m = m_model.get();
    if (!m)
        return;
    phm::CmdBatch* batch = nullptr;
    for (Group* g : m->groupList()) {
        for (const ComponentVector& kind : {g->components().selectLogic(false), g->components().selectAnalog(false)}) {
            for (int i = 0; i < kind.size(); ++i) {
                const QColor wanted = defaultGraphColor(i);
                // Graphs that already have their colour are skipped, and the batch is created at
                // the first difference. If nothing differs no command is executed, so the undo
                // history gains no empty step.
                if (kind.at(i)->color() == wanted)
                    continue;
                if (!batch) {
                    batch = new phm::CmdBatch;
                    batch->AddRef();
                }
                batch->Push(new CmdChangePropertyComp(kind.at(i).get(), QStringLiteral("color"), wanted));
            }
        }
    }
    if (batch) {
        m->execute(batch);
        batch->Release();
    }
}

void GraphicsFrame::actionRefresh()
{
    if (!m_model)
        return;
    // The loop runs over its own copy of the list, so a change to the model's groups during a
    // refresh does not disturb the iteration.
    const QList<Group*> groups = m_model->groupList();
    for (Group* g : groups)
        g->refreshHistory();
}

// ---- bookmarks -----------------------------------------------------------------------------

bool GraphicsFrame::askComment(const QString& title, const QString& initial, QString* text)
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("bookmarkDialog"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(tr("Comments:"));
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(initial);
    if (win::execDialog(&dialog) != QDialog::Accepted)
        return false;
    *text = dialog.textValue();
    return true;
}

void GraphicsFrame::actionAppendBookmark()
{
    Model* m = m_model.get();
    if (!m)
        return;
    const QString base = QObject::tr("Bookmark");
    int n = 1;
    // Suggests the lowest free number: with Bookmark_1 and Bookmark_3 present, n stops at 2. The
    // list is finite, so the search ends.
    auto taken = [&](int k) {
        const QString comment = QStringLiteral("%1_%2").arg(base).arg(k);
        for (int i = 0; i < m->bookmarks().size(); ++i)
            if (m->bookmarks().at(i).comment == comment)
                return true;
        return false;
    };
    while (taken(n))
        ++n;
    QString text;
    // An empty comment cancels the addition. The bookmark takes the time that is current once the
    // dialog has closed, which may differ from the time when it opened.
    if (!askComment(tr("Append bookmark"), QStringLiteral("%1_%2").arg(base).arg(n), &text) || text.isEmpty() || !m_model)
        return;
    auto* cmd = new CmdAppendBookmark(m, Bookmark{text, m->currentTime()});
    cmd->AddRef();
    m->execute(cmd);
    cmd->Release();
}

void GraphicsFrame::actionEditBookmark()
{
    Model* m = m_model.get();
    if (!m || !m->currentGroup())
        return;
    const Bookmark* found = m->bookmarks().findAt(m->currentGroup(), m->currentTime());
    if (!found)
        return;
    // A copy is needed because found points into the model's list, which may change while the
    // dialog is open.
    const Bookmark old = *found;
    QString text;
    if (!askComment(tr("Edit bookmark"), old.comment, &text) || text == old.comment || !m_model)
        return;
    // An edit is a removal followed by an addition at the bookmark's own time. Batched together,
    // they reach the model as one command instead of two separate steps.
    auto* batch = new phm::CmdBatch(2);
    batch->AddRef();
    batch->Push(new CmdRemoveBookmark(m, old));
    batch->Push(new CmdAppendBookmark(m, Bookmark{text, old.time}));
    m->execute(batch);
    batch->Release();
}

void GraphicsFrame::actionRemoveBookmark()
{
    Model* m = m_model.get();
    if (!m || !m->currentGroup())
        return;
    const Bookmark* found = m->bookmarks().findAt(m->currentGroup(), m->currentTime());
    if (!found)
        return;
    auto* cmd = new CmdRemoveBookmark(m, *found);
    cmd->AddRef();
    m->execute(cmd);
    cmd->Release();
}

void GraphicsFrame::actionRemoveAllBookmark()
{
    Model* m = m_model.get();
    if (!m || m->bookmarks().isEmpty())
        return;
    // The list is copied so that the loop and the batch size do not depend on the model's own
    // list.
    const BookmarkList all = m->bookmarks();
    auto* batch = new phm::CmdBatch(all.size());
    batch->AddRef();
    for (int i = 0; i < all.size(); ++i)
        batch->Push(new CmdRemoveBookmark(m, all.at(i)));
    m->execute(batch);
    batch->Release();
}

// Callers must have checked m_model. Standing mode is set first, since in follow mode the model
// would not stay at a chosen time.
void GraphicsFrame::goToTime(const TimeUlvo& t)
{
    m_model->setMode(Model::kStandingMode);
    m_model->centerMarkers();
    m_model->setCurrentTime(t);
}

void GraphicsFrame::actionGotoNearLeftBookmark()
{
    if (!m_model)
        return;
    // No bookmark on that side gives a null pointer and the time stays put;
    // actionGotoNearRightBookmark() does the same.
    if (const Bookmark* b = m_model->bookmarks().nearestLeft(m_model->currentTime()))
        goToTime(TimeUlvo(b->time));
}

void GraphicsFrame::actionGotoNearRightBookmark()
{
    if (!m_model)
        return;
    if (const Bookmark* b = m_model->bookmarks().nearestRight(m_model->currentTime()))
        goToTime(TimeUlvo(b->time));
}

void GraphicsFrame::actionGotoBookmark()
{
    // The menu entry that was clicked is found through sender(), so this slot works only when a
    // signal calls it; a direct call finds no sender and returns.
    auto* entry = qobject_cast<QAction*>(sender());
    if (!entry || !m_model)
        return;
    const QVariant data = entry->data();
    goToTime(data.canConvert<TimeUlvo>() ? data.value<TimeUlvo>() : TimeUlvo());
}

// ---- time and switches ---------------------------------------------------------------------

void GraphicsFrame::actionChangeCurrentTime()
{
    if (!m_model)
        return;
    WTL::CDialogChooseDateTime dialog(CTimeUlvo(m_model->currentTime().value()));
    // A zero result means the dialog was cancelled. Otherwise the time is set as in goToTime(),
    // but without centring the markers.
    if (!dialog.DoModal() || !m_model)
        return;
    m_model->setMode(Model::kStandingMode);
    m_model->setCurrentTime(TimeUlvo(dialog.m_time));
}

void GraphicsFrame::actionChangeMode(QAction* action)
{
    if (!m_model)
        return;
    ModeModel mode = Model::kStandingMode;
    // Clicking the checked action of an exclusive group still emits triggered, so a second click
    // on autofollowing while it is on switches back to standing. The click leaves the check mark
    // where it was; modeChanged then has updateActions() move it.
    if (action == m_form.action("actionToggleModeAutofollowing"))
        mode = m_model->mode() == Model::kFollowMode ? Model::kStandingMode : Model::kFollowMode;
    m_model->setMode(mode);
}

void GraphicsFrame::actionTimeZoomIn()
{
    if (m_model)
        m_model->zoomInTime();
}

void GraphicsFrame::actionTimeZoomOut()
{
    if (m_model)
        m_model->zoomOutTime();
}

void GraphicsFrame::actionFastenTime(bool checked)
{
    if (m_model)
        m_model->setFastenTime(checked);
}

void GraphicsFrame::actionShowMarkers(bool checked)
{
    if (m_model)
        m_model->setShowMarkers(checked);
}

void GraphicsFrame::actionUndo()
{
    if (m_model)
        m_model->undo();
}

void GraphicsFrame::actionRedo()
{
    if (m_model)
        m_model->redo();
}

// ---- closing -------------------------------------------------------------------------------

void GraphicsFrame::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (m_closed || !m_model)
        return;
    m_closed = true;
    // The views let go of the model before it is emptied, so they do not draw or react to one that
    // is being taken apart.
    m_form.widgetGraphicsPanelManager->setModel(nullptr);
    m_form.widgetTimeline->setModel(nullptr);
    // A counted reference of its own keeps the set alive to the end of this method, through the
    // walk up its parents and the save.
    SmartPtr<phm::Model> set = m_setRef;
    for (phm::Model* m = set.get(); m; m = m->parent().get())
        m->disconnect(this);
    // A set whose file could not be read keeps that file: what the user made is saved beside it.
    // A set the user left as it opened writes nothing there, so that the next opening still
    // shows the box.
    const bool made = m_model->nextUndo() != nullptr || m_model->restoredBeside();
    m_model->clearStacks();
    m_model->clear();
    // A set that was read properly is saved on each close, changed or not; an unreadable one only
    // when made is true.
    if (!m_model->isUnreadable() || made)
        Model::saveToStorage(set.get(), m_model.get());
    // From here on the slots find no model and return at once, so signals that arrive before the
    // deletion are harmless.
    m_model = ModelPtr();
    // The frame is still inside its own event handler, so the deletion is left to the event loop.
    deleteLater();
}

} // namespace trendscope
