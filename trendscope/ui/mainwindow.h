#pragma once
// The oscilloscope's top-level window: the tree of sets in a dock, one tabbed sub-window per
// opened set holding its frame, the value table of the active set in a second dock, and menus
// whose frame actions act on the active sub-window's frame (and mirror its states). Window state,
// dock geometries and the colour scheme live under "Settings" at the space's registry entry.
// Deleting a set closes every sub-window of it or of a set below it. GUI thread only.
// The meta-object compiler cannot read the C++20 library headers the device layer brings in.
#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#endif
#include "trendscope/ui/formactions.h"
#include "trendscope/ui/windowlink.h"

#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>

#include <memory>

class FullScreenToggle;
class QAction;
class QActionGroup;
class QDockWidget;
class QGridLayout;
class QMdiArea;
class QMenu;
class QMenuBar;
class CustomStatusBar;
class DevicesWidget;

namespace phm {
inline namespace PHM_GENERATION {
class Model;
class Space;
} // namespace PHM_GENERATION
} // namespace phm

namespace trendscope {

class GraphicsFrame;
class PhSpace;
class PhSpaceContent;
class ValuesContent;

// What the window needs of the device that opens it.
class ScopeDevice {
public:
    virtual PhSpace* space() const = 0;
    virtual QString deviceRegEntry() const = 0;
    virtual GID_Device deviceGid() const = 0;

protected:
    ~ScopeDevice() = default;
};

class MainWindow;

struct MainWindowForm : ActionForm<kWindowActionRows, kFrameActionRows> {
    QWidget* centralWidget = nullptr;
    QGridLayout* gridLayout = nullptr;
    QMdiArea* mdiArea = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* menuFile = nullptr;
    QMenu* menuHelp = nullptr;
    QMenu* menuEdit = nullptr;
    QMenu* menuView = nullptr;
    QMenu* menuTools = nullptr;
    CustomStatusBar* statusBar = nullptr;
    QDockWidget* panelPhSpace = nullptr;
    PhSpaceContent* panelPhSpaceContent = nullptr;
    QDockWidget* panelValues = nullptr;
    ValuesContent* panelValuesContent = nullptr;
    QActionGroup* modeGroup = nullptr;

    void build(MainWindow* window);
    void translate(MainWindow* window);
};

class MdiSubWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    MdiSubWindow(phm::Model* set, QWidget* parent = nullptr);
    ~MdiSubWindow() override;
    GraphicsFrame* frame() const;

signals:
    void closed(QMdiSubWindow* window);

protected:
    void closeEvent(QCloseEvent* event) override;
};

class MainWindow : public QMainWindow, public ValuesWindow {
    Q_OBJECT
public:
    MainWindow(ScopeDevice* device, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ValuesWindow: the device's registry entry and the form's actions (by a name known only at
    // run time; code names them through windowAction).
    QString regEntry() const override;
    QAction* findWindowAction(const char* objectName) const override;

    const MainWindowForm& form() const { return m_form; }
    DevicesWidget* devicesWidget() const { return m_devices; }
    PhSpace* space() const;
    // The frame of the active sub-window, null when none.
    GraphicsFrame* activeFrame() const;
    QList<MdiSubWindow*> subWindows() const;
    int viewScheme() const { return m_scheme; }
    virtual void prepareExport() {}

signals:
    void customizeViewChanged();
    void customizeFormatChanged();

public slots:
    void graphicsFrameUIChanged();
    void modelCreated(phm::Model* model);
    void modelDeleted(phm::Model* model);
    void currentModelChanged(phm::Model* currentModel, phm::Model* prevModel);
    void modelDoubleClicked(phm::Model* model);
    void mdiWindowActivated(QMdiSubWindow* window);
    void mdiWindowClosed(QMdiSubWindow* window);
    void actionToggleFullsceen();
    void updateFullScreenAction();
    void actionLoadStyleSheet();
    void actionPrintPageSetup();
    void actionPrintPreview();
    void actionPrint();
    void actionExportToFile();
    void actionParamFinder();
    void actionToggleColorScheme();
    void updateActions();
    void updateDeviceActions();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void restoreSettings();
    void saveSettings() const;
    void forward(void (GraphicsFrame::*slot)());
    void applyScheme(GraphicsFrame* frame) const;
    // Below the level that creates and loads sets, the status bar says so and names the level
    // needed; the message goes once the level suffices.
    void showLevelStatus();

    MainWindowForm m_form;
    QString m_levelStatus;
    // Full screen and back to the state before, the action following the window's state.
    std::unique_ptr<FullScreenToggle> m_fullScreen;
    int m_scheme = 2;
    bool m_schemeFlag = false;
    qint32 m_format[2] = {13, 270};
    ScopeDevice* m_device;
    DevicesWidget* m_devices = nullptr;
    bool m_closing = false;
};

} // namespace trendscope
