#pragma once
// The window of one opened oscillograph set: its panels and the common time line over the set's
// oscilloscope model, read from the set's storage when the frame opens and written back when it
// closes (never over a set file that failed to load: the frame tells the user which set and why,
// and what the user makes goes beside that file). Every edit and navigation of the set is an
// action of the frame (one undo step per edit); the frame keeps the actions' enabled and checked
// states in step with the model and says so with uiChanged, so that the main window can mirror
// them onto its own actions of the same names. GUI thread only.
#include "modelspace/phmodel.h"
#include "trendscope/model/model.h"
#include "trendscope/ui/formactions.h"

#include <QMainWindow>
#include <QPointer>

#include <span>

class QAction;
class QActionGroup;
class QShortcut;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace trendscope {

class GraphicsPanelManager;
class TimelineCommon;
class ValuesWindow;

// The frame's actions and widgets, made in code as a form would make them.
struct GraphicsFrameForm : ActionForm<kFrameActionRows> {
    QWidget* centralWidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    GraphicsPanelManager* widgetGraphicsPanelManager = nullptr;
    TimelineCommon* widgetTimeline = nullptr;
    QToolBar* toolbar = nullptr;

    void setupUi(QMainWindow* frame);
    void retranslateUi(QMainWindow* frame);
};

class GraphicsFrame : public QMainWindow {
    Q_OBJECT
public:
    GraphicsFrame(phm::Model* set, QWidget* parent = nullptr);
    ~GraphicsFrame() override;

    Model* model() const { return m_model.get(); }
    phm::Model* set() const { return m_set; }
    const GraphicsFrameForm& form() const { return m_form; }
    QToolButton* timeButton() const { return m_timeButton; }
    QToolButton* dateButton() const { return m_dateButton; }

    void updateActions();
    void updateWindowTitle();
    // For a frame inside the main window, whose menus carry a mirror of each of its actions with
    // the same key: the keys are the window's alone from here on (Qt runs neither of two actions
    // of one key in one window, and the window holds several frames), and act on the active
    // frame. A frame on its own keeps its keys.
    void leaveKeysToWindow();
    // The key of togglePaintStatistics, a shortcut of the frame (or of the main window for its
    // active frame).
    static constexpr const char* kStatisticsKey = "Alt+D";
    // For a set whose file could not be read: which set, why, and where the user's work goes
    // (Russian), shown in a box the first time; the same in short for the status bar, every
    // time. Empty for a set that was read.
    QString unreadableMessage() const;
    QString unreadableStatus() const;
    // The frame's action states onto the main window's actions of the same names; with no
    // frame those are disabled and unchecked.
    static void mirrorActions(GraphicsFrame* frame, const ValuesWindow* window);
    // The registered number of the older tools' graph format (registered once per process).
    static unsigned graphCompFormat();
    // The time format of the buttons for a label step.
    static QString timeFormatForStep(qint64 step, bool hasGroup = true);

signals:
    void uiChanged();

public slots:
    void actionUndo();
    void actionRedo();
    void actionTimeZoomIn();
    void actionTimeZoomOut();
    void actionRefresh();
    void actionAppendGraphicPanel();
    void actionRemoveGraphicPanel();
    void actionAppendParameters();
    void actionChangeCurrentTime();
    void actionFastenTime(bool checked);
    void actionChangeMode(QAction* action);
    void actionCopyGraph();
    void actionCutGraph();
    void actionPasteGraph();
    void actionDeleteGraph();
    void actionProperty();
    void actionPropertyParameter();
    void actionVerboseAboutParameter();
    void actionLogHistory();
    void actionAppendBookmark();
    void actionEditBookmark();
    void actionRemoveBookmark();
    void actionRemoveAllBookmark();
    void actionGotoNearLeftBookmark();
    void actionGotoBookmark();
    void actionGotoNearRightBookmark();
    void actionNormalizeColors();
    void actionShowMarkers(bool checked);
    // The graph views' timing overlay on or off.
    void togglePaintStatistics();

protected slots:
    void currentTimeChanged(TimeUlvo currentTime);
    void updateMenuGotoBookmark();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolBar();
    void tellUnreadable();
    void goToTime(const TimeUlvo& t);
    bool clipboardHasGraphs() const;
    // Asks for a bookmark's comment; false when cancelled.
    bool askComment(const QString& title, const QString& initial, QString* text);

    GraphicsFrameForm m_form;
    QToolButton* m_timeButton = nullptr;
    QToolButton* m_dateButton = nullptr;
    ModelPtr m_model;
    QActionGroup* m_modeActions = nullptr;
    QShortcut* m_statistics = nullptr;
    SmartPtr<phm::Model> m_setRef;
    phm::Model* m_set = nullptr;
    bool m_closed = false;
};

// The frame's actions that run a slot of the frame without an argument, and that slot: the frame
// connects its own actions to them, the main window forwards its mirrors to the active frame's.
struct FrameCommand {
    GraphicsFrameForm::Name name;
    void (GraphicsFrame::*slot)();
};
std::span<const FrameCommand> frameCommands();

} // namespace trendscope
