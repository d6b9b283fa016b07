#pragma once
// The OPC DA server's only window object, never shown: a tray icon with its menu and tooltip. It
// opens the project of the settings file (asking for one when none is set), brings up the data
// server of the station, builds the tag table, starts the OPC thread, and on exit closes all of it
// in a fixed order, each step bounded.
#include "core/plugin/projectconfig.h"
#include "opcserver/opcdriver.h"
#include "opcserver/parameterlist.h"

#include <QLibrary>
#include <QMainWindow>

class QAction;
class QMenu;
class QSystemTrayIcon;
class DevicesWidget;
struct IUlvoServerData;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    bool openProject();
    bool closeProject();

    QString statusText() const;
    // The question of askExit (rich text), without asking.
    QString exitQuestion() const;
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    ParameterList& parameterList() { return m_list; }
    OpcDriverThread& driverThread() { return m_thread; }
    bool projectOpen() const { return m_server != nullptr; }
    long stationId() const { return m_station; }
    // Whether closeProject has run (the window is done).
    bool finished() const { return m_closed; }

public slots:
    void updateToolTip();
    void updateTrayMenu();
    void showAbout();
    void askExit();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void closeLater();
    QString aboutPage() const;

    QString m_pathProject;
    ProjectConfig m_project;
    QLibrary m_library;
    IUlvoServerData* m_server = nullptr;
    long m_station = 0;
    DevicesWidget* m_devices = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QAction* m_tracer = nullptr;
    QAction* m_about = nullptr;
    QAction* m_exit = nullptr;
    OpcDriverThread m_thread;
    ParameterList m_list;
    bool m_closed = false;
};

namespace opcserver {
// The text a plain-text message box shows for a text written with markup (<b>, <br>, <hr>): the
// markup dropped, line breaks and rules as new lines, entities decoded. Outside names go into
// such a text escaped (QString::toHtmlEscaped), so they come out as they were.
QString plainBoxText(const QString& rich);
} // namespace opcserver
