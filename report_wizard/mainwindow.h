#pragma once
// The report wizard's one window: the dock of report sets on the left, the settings view of the
// current report in the middle, the menus (file, view, tools, help) and the running reports.
//
// The report model of the space's current set is read from its profile when the set becomes
// current and written back when another set becomes current or the window closes. Each started
// report is a ReportTask; the title counts the running ones. Closing by the user with running
// reports asks first; closing by the host (closeForHost) stops them without asking and waits for
// them, bounded. Requests from other devices (a context jump, a report request) each make a new
// report set. GUI thread only.
#include "report_wizard/model.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class FullScreenToggle;
class DevicesWidget;
class QAction;
class QGridLayout;
class QLabel;
class QMenu;
struct ContextJump;

namespace phm {
inline namespace PHM_GENERATION {
class Model;
}
} // namespace phm

namespace report {

class DeviceUI;
class PhSpace;
class PhSpacePanel;
class ReportBuilder;
class ReportTask;
class ReportView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(DeviceUI* device, QWidget* parent);
    ~MainWindow() override;

    // The wizard's main window among the application's top-level widgets; null when there is none.
    static MainWindow* instance();

    PhSpace* phSpace() const;
    Model* reportModel() const { return m_model; }
    ReportView* reportView() const { return m_reportView; }
    PhSpacePanel* panel() const { return m_panel; }
    DevicesWidget* devicesWidget() const { return m_devicesWidget; }
    int runningReports() const { return m_tasks.size(); }
    QList<ReportTask*> tasks() const;
    // The actions and menus by their object names, for the tests.
    QAction* action(const QString& name) const;
    QMenu* menu(const QString& name) const;

    // Starts one report with the builder (not null), which the task takes over.
    void createReport(ReportBuilder* parser);
    // Writes the current report's settings to its set's profile, so that a set packed, sent to the
    // repository or exported while it is shown carries the settings on screen (the profile is
    // otherwise written only when the report stops being current). Nothing without a current set.
    void saveModelProfile();
    // A context jump / a report request from another device: a new report set from it.
    void jump(ContextJump* request);
    void create(report::CContext* request);
    // The host closes the device: running reports are stopped without a question and waited for
    // (at most the wait below, in real time), then the window closes.
    void closeForHost();
    static constexpr int kHostCloseWaitMs = 60000;

public slots:
    void spaceCaptionChanged();
    void currentModelChanged(phm::Model* currentModel, phm::Model* prevModel);
    void changeDevices();
    void updateUI();
    void actionClose();
    void actionParamFinder();
    void actionToggleFullsceen();
    void updateFullScreenAction();
    void taskFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void attach(phm::Model* ph);
    void detach(phm::Model* ph);
    void newReportSet(const CString& name, const QList<DescribeParameter>& parameters);
    void readSettings();
    void writeSettings();
    void stopAndWait(int limitMs);
    QAction* makeAction(const char* name, const QString& text, const QString& toolTip, const char* icon);

    // Full screen and back to the state before, the action following the window's state.
    std::unique_ptr<FullScreenToggle> m_fullScreen;
    DeviceUI* m_deviceUI;
    DevicesWidget* m_devicesWidget = nullptr;
    PhSpacePanel* m_panel = nullptr;
    QLabel* m_levelNeeded = nullptr; // in the status bar
    Model* m_model = nullptr; // one counted reference
    QGridLayout* m_layout = nullptr;
    ReportView* m_reportView = nullptr;
    QList<QPointer<ReportTask>> m_tasks;
    QList<QAction*> m_actions;
    QMenu* m_menuFile = nullptr;
    QMenu* m_menuView = nullptr;
    QMenu* m_menuTools = nullptr;
    QMenu* m_menuHelp = nullptr;
    bool m_closed = false;
};

} // namespace report
