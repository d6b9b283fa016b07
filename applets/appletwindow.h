#pragma once
// AppletWindow: the desktop window of one HTML applet. A main window whose central area is a
// web view of the applet's page; the page reaches the desktop through a web channel carrying
// "Applet" (JsApplet) and "System" (JsSystem), published as window.Applet and window.System by
// the bootstrap script that the window installs at every address change. Around the page:
// printing, full screen (F11), reload (F5, Backspace), an about box and a Tools menu with the
// other devices of the station (DevicesWidget).
//
// An applet string is the applet's name, optionally followed by "#" and further text: the name
// selects the manifest, the whole string names the window, its settings group and its trace page.
// The reserved name "WebView" shows a plain web page (its argument is the address): no channel,
// no desktop objects.
//
// The window reaches its host through AppletHost (the applet host device, or a test's stand-in):
// the local web server, the applet profiles, the folders, the trace page and the settings entry.
// State and geometry are kept per applet string in the host's settings entry ("MainWindowState",
// "MainWindowGeometry"), written on close and by saveSettings().
//
// GUI thread only. The window deletes itself when closed; its destroyed() tells the host.
#include "web/schemes/simpletracer.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>

class FullScreenToggle;
class AppletPage;
class AppletProfiles;
class DevicesWidget;
class GID_Device;
class JsApplet;
class JsSystem;
class LocalHttpGate;
class QAction;
class QLabel;
class QMenu;
class QPrinter;
class QWebChannel;
class QWebEngineView;
namespace applets {
struct Folders;
}

// Registers the built-in pictures and the translation of the host (once per process; they live in
// a static library, so the programs that make windows name them here).
void initAppletResources();

class AppletHost {
public:
    virtual ~AppletHost() = default;
    virtual LocalHttpGate* gate() = 0;
    virtual AppletProfiles* profiles() = 0;
    virtual const applets::Folders& folders() const = 0;
    // The host device's trace page (null: the window traces nothing).
    virtual ulvo::ITracePage* tracePage() const = 0;
    // The registry path of the host device's settings (empty: nothing is kept).
    virtual QString settingsEntry() const = 0;
    // Whether the window keeps a device panel, and the host device it leaves out.
    virtual bool hasDevicePanel() const = 0;
    virtual GID_Device hostDevice() const = 0;
};

class AppletWindow : public QMainWindow, public SimpleTracer {
    Q_OBJECT
public:
    AppletWindow(const QString& applet, const QString& argument, AppletHost* host, QWidget* parent = nullptr);
    ~AppletWindow() override;

    QString appletString() const { return m_appletString; }
    QString appletName() const { return m_appletName; }
    QString argument() const { return m_argument; }
    // Replaces the argument (the page's Applet.arg follows).
    void setArgument(const QString& argument);
    bool isPlainView() const;

    JsApplet* applet() const { return m_applet; }
    JsSystem* system() const { return m_system; }
    AppletHost* host() const { return m_host; }
    QWebEngineView* webView() const { return m_view; }
    AppletPage* appletPage() const { return m_page; }
    DevicesWidget* devicePanel() const { return m_devices; }
    QMenu* toolsMenu() const { return m_menuTools; }
    QAction* fullScreenAction() const { return m_actionToggleFullscreen; }

    // Loads an address into the view (the host reuses a "WebView" window so).
    void loadUrl(const QString& address);
    // Writes the two settings values without closing.
    void saveSettings();
    // The about box's HTML (as actionAbout shows it).
    QString aboutHtml() const;
    // Installs the channel's bootstrap and the applet's scripts for `url` in the page's profile.
    // Done at every address change, and before the start page loads: a script installed once
    // the address has changed reaches only the documents made after it. A bootstrap already in
    // place is kept (see AppletProfiles::installBootstrap).
    void prepareScripts(const QUrl& url);
    // Paints the central area onto `printer`, scaled to its page.
    void paintTo(QPrinter* printer);

public slots:
    void actionAbout();

private slots:
    void changeDevices();
    void updateUI();
    void printPreview(QPrinter* printer);
    void actionClose();
    void actionAboutQt();
    void actionToggleFullsceen();
    void updateFullScreenAction();
    void load();
    void actionPrintPageSetup();
    void actionPrintPreview();
    void actionPrint();
    void rebuildTools();
    void raiseWindow();
    void urlChanged(const QUrl& url);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setupForm();
    void restoreSettings();
    QString settingsGroup() const;

    AppletHost* m_host;
    JsSystem* m_system = nullptr;
    DevicesWidget* m_devices = nullptr;
    // Full screen and back to the state before, the action following the window's state.
    std::unique_ptr<FullScreenToggle> m_fullScreen;
    QString m_appletString;
    QString m_appletName;
    JsApplet* m_applet = nullptr;
    QString m_argument;

    QWebEngineView* m_view = nullptr;
    AppletPage* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    QMenu* m_menuFile = nullptr;
    QMenu* m_menuView = nullptr;
    QMenu* m_menuTools = nullptr;
    QMenu* m_menuHelp = nullptr;
    QAction* m_actionPrintPageSetup = nullptr;
    QAction* m_actionPrintPreview = nullptr;
    QAction* m_actionPrint = nullptr;
    QAction* m_actionClose = nullptr;
    QAction* m_actionToggleFullscreen = nullptr;
    QAction* m_actionRefresh = nullptr;
    QAction* m_actionAbout = nullptr;
    QAction* m_actionParamFinder = nullptr;
};
