#pragma once
// The workbook loader's one window: the log console and the list tab at the bottom, the check,
// download and abort buttons, the menus (file, view, tools, help). It deletes itself once the
// user has closed it; its destruction makes the device ask its owner to close it.
//
// Closing by the user is refused while an operation runs; closing by the host (closeForHost)
// aborts what runs and waits for its end, bounded, so that the space the task uses outlives it.
// GUI thread only.
#include <QList>
#include <QMainWindow>

class QAction;
class QGridLayout;
class QMenu;
class QPushButton;
class QTabWidget;

namespace sheetloader {

class Console;
class DeviceUI;
class PhSpace;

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
    QAction* action(const QString& name) const;
    QMenu* menu(const QString& name) const;

    // Whether a check, download or merge (or a batch of them) runs.
    bool isOperating() const { return m_busy; }
    // The current set's loader settings to its profile (nothing while no set is current).
    void saveModelProfile() {}
    // The host closes the device: what runs is aborted and waited for, then the window closes.
    void closeForHost();

public slots:
    void updateUI();
    void actionToggleFullsceen();
    void updateFullScreenAction();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void readSettings();
    void writeSettings();
    QAction* makeAction(const char* name, const QString& text, const QString& toolTip, const char* icon);

    bool m_wasMaximized = false;
    DeviceUI* m_deviceUI;
    QGridLayout* m_contentLayout = nullptr;
    bool m_busy = false;
    bool m_closed = false;
    Console* m_console = nullptr;
    QTabWidget* m_tabWidget = nullptr;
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
