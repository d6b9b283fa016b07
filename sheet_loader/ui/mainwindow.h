#pragma once
// The workbook loader's one window: the log console and the list tab at the bottom, the check,
// download and abort buttons, the menus (file, view, tools, help). It deletes itself once the
// user has closed it; its destruction makes the device ask its owner to close it.
//
// The current set of the space binds its workbook model (read from the set's profile, written
// back when another set becomes current or the window closes) and shows its batch load form.
// Sets are made from workbook files (dialog or drop): each file is copied into the space's
// ".tables" folder and a root set of its base name is made; a file whose name is already taken
// there, or whose base name cannot name a set ("", ".", ".."), is refused, never replaced.
// A batch check or download runs over the marked sets (dynamic property "checked") in the
// space's order; a set that does not become current is tried at most three times.
//
// Closing by the user is refused while an operation runs; closing by the host (closeForHost)
// aborts what runs and waits for its end, bounded, so that the space the task uses outlives it.
// GUI thread only.
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSharedPointer>

#include <memory>

class FullScreenToggle;
class DevicesWidget;
class DownloadModel;
class QAction;
class SpellCheckSwitch;
class QGridLayout;
class QMenu;
class QPushButton;
class QTabWidget;

namespace phm {
inline namespace PHM_GENERATION {
class Model;
}
} // namespace phm

namespace sheetloader {

class Console;
class DeviceUI;
class FormView;
class MessageView;
class PhSpace;
class PhSpacePanel;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(DeviceUI* device, QWidget* parent);
    ~MainWindow() override;

    // The loader's main window among the application's top-level widgets; null when there is none.
    static MainWindow* instance();

    PhSpace* phSpace() const;
    Console* console() const { return m_console; }
    QTabWidget* tabWidget() const { return m_tabWidget; }
    MessageView* messageView() const { return m_messageView; }
    SpellCheckSwitch* spellSwitch() const { return m_spell.get(); }
    PhSpacePanel* panel() const { return m_panel; }
    QAction* action(const QString& name) const;
    QMenu* menu(const QString& name) const;

    DownloadModel* downloadModel() const { return m_model.data(); }
    FormView* formView() const { return m_formView; }
    int errorTotal() const;
    int warningTotal() const;

    // Whether a check, download or merge (or a batch of them) runs.
    bool isOperating() const;
    bool isBatchRunning() const { return m_busy; }
    // The current set's loader settings to its profile (nothing while no set is current).
    void saveModelProfile();
    // The host closes the device: what runs is aborted and waited for (at most the wait below,
    // in real time), then the window closes.
    void closeForHost();
    static constexpr int kHostCloseWaitMs = 60000;

    // The console and the counters cleared for a new operation.
    void clearOutput();
    void updateErrorCount(int current);
    void updateWarningCount(int current);
    void messageErrorReceived(int count, int code, const QString& msg, const QString& fileName, int row, int col);
    void messageWarningReceived(int count, int code, const QString& msg, const QString& fileName, int row, int col);

    // Sets from workbook files: refusals go to message boxes (dialog) or console lines (drop).
    // Answers the number of sets made.
    int createSetsFromFiles(const QStringList& files, bool fromDrop);
    // Marks of the sets for batch loads.
    static bool isMarked(const phm::Model* set);
    static void setMarked(phm::Model* set, bool marked);
    QList<phm::Model*> markedSets() const;
    // How often a set is made current before a batch passes it over.
    static constexpr int kBatchTries = 3;

public slots:
    void spaceCaptionChanged();
    // The host's devices in the Tools menu, before the parameter manager.
    void changeDevices();
    void modelToBeDeleted(phm::Model* model);
    void currentModelChanged(phm::Model* currentModel, phm::Model* prevModel);
    void updateUI();
    void actionCreateFromXLS();
    void actionToggleFullsceen();
    void updateFullScreenAction();
    void actionSaveToFile();
    void actionParamFinder();
    void actionCheckSpell(bool checked);
    void actionCheck();
    void actionDownload();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void attachModel(phm::Model* set);
    void detachModel(phm::Model* set);
    bool canCreateSets() const;
    // The status bar's message of the level that keeps the set actions grey (empty: none).
    void showLevelRefusal();
    QString m_levelMessage;
    bool canDownload() const;
    void runBatch(bool download);
    void acceptWorkbookDrag(QDragMoveEvent* event);
    void modelStarted();
    void modelFinished();
    void readSettings();
    void writeSettings();
    QAction* makeAction(const char* name, const QString& text, const QString& toolTip, const char* icon);

    // Full screen and back to the state before, the action following the window's state.
    std::unique_ptr<FullScreenToggle> m_fullScreen;
    DeviceUI* m_deviceUI;
    DevicesWidget* m_devicesWidget = nullptr;
    PhSpacePanel* m_panel = nullptr;
    std::unique_ptr<SpellCheckSwitch> m_spell;
    QGridLayout* m_contentLayout = nullptr;
    QSharedPointer<DownloadModel> m_model;
    FormView* m_formView = nullptr;
    bool m_busy = false;
    bool m_closed = false;
    bool m_batchStop = false;
    bool m_hostClosing = false;
    int m_errorCount = 0;
    int m_warningCount = 0;
    QPushButton* m_buttonCountErrors = nullptr;
    QPushButton* m_buttonCountWarnings = nullptr;
    QWidget* m_view = nullptr;
    QWidget* m_widgetBatch = nullptr;
    Console* m_console = nullptr;
    QTabWidget* m_tabWidget = nullptr;
    MessageView* m_messageView = nullptr;
    QPushButton* m_buttonCheck = nullptr;
    QPushButton* m_buttonDownload = nullptr;
    QPushButton* m_buttonAbort = nullptr;
    QPushButton* m_buttonAppend = nullptr;
    QList<QAction*> m_actions;
    QMenu* m_menuFile = nullptr;
    QMenu* m_menuView = nullptr;
    QMenu* m_menuTools = nullptr;
    QMenu* m_menuHelp = nullptr;
};

} // namespace sheetloader
