#pragma once
// The loader's main frame on the device thread. The device host's frame template (history's
// thread-device template) makes its window and runs the owner protocol's messages through it;
// the frame's device part on the UI-device frame (devicepart.h) sees them first: the owner's
// notices (opened, initialised, wants to close; every 2000 ms how the frame is shown: hidden
// NtfOwner_Hiding, minimised NtfOwner_Sleeping, shown NtfOwner_Executing), the Tools sub-menu of
// the station's other devices and the level of access. Once the owner has initialised the device
// (1427) the frame opens the device's model space and its present-space frame (the form page of
// the active model) and posts 1490 to itself; on 1490 it restores the layout stored under the
// device's registry entry, counts as initialised (DeviceIsInitialize) and then makes the docking
// window "Наборы графиков" (the tree of the active root model, switched by 1403) and the tab strip
// of the root models, whose widgets the GUI thread makes while this thread waits (so only once the
// device's opener no longer waits for the initialisation). On close (1426) it stores the layout,
// but only once it was restored, lets the present-space frame store the shown set and closes the
// space before its window goes. The frame observes its space: a caption change (4099) sets the
// caption, a root model made or destroyed (4100, 4101) shows the tab strip only while there are
// two or more. The command states (the space's, 1403's, the present-space frame's) go to the
// window with every change and clock tick. A change of the system time
// (WM_TIMECHANGE) reaches every descendant window, depth first; Alt+A (WM_SYSKEYDOWN 'A' with the
// Alt bit) is the command 32877 of the present-space frame.
// Commands (WM_COMMAND) go to the about box, the present-space frame, then the device items. The
// shown state is a model of the frame, which its window on the GUI thread sets. With the space
// the frame opens its status bar: the idle text "Ожидание" in the stretching default pane, then
// the server's date and time, refreshed every second (the UI-device frame's date and time bar).
// With a widget application the frame's window on the GUI thread (mainwindow.h) shows all of it
// and the form page, and hands the engineer's actions back as queued calls (devicequeue.h).
//
// Device thread only, except view().
#include "history/threaddevice/threaddevice.h"
#include "sheet_loader_mfc/frame/devicepart.h"
#include "tracing/mvc/subject.h"

#include <QByteArray>

#include <map>
#include <memory>

class CDateTimeStatusBarImpl;

namespace sheetloader {

class DeviceQueue;
class FormPage;
class LoaderPresentFrame;
struct GuiLink;

// The window layout as the registry keeps it: the screen it was stored on, the main window's
// placement, and the docking window's (its own record, and whether it was shown).
struct FrameLayout {
    std::uint32_t screenWidth = 0;
    std::uint32_t screenHeight = 0;
    QByteArray placement;     // "MainWindow" "placement"
    QByteArray setsPlacement; // the docking window's "placement"
    bool setsVisible = true;
};

class CMainFrame : public CDeviceFrameWindowImpl<CMainFrame>, public OwnedObserver {
public:
    // "о Системе \"SheetLoader\"....": the about box, shown on the GUI thread.
    static constexpr unsigned kCommandAbout = 57664;
    // "Закрыть": asks the owner, as the close box does.
    static constexpr unsigned kCommandExit = 57665;
    // Shows or hides the docking window "Наборы графиков".
    static constexpr unsigned kCommandSets = 1403;
    // Accelerator 128's only entry, Alt+A: the present-space frame's slide show.
    static constexpr unsigned kCommandAltA = 32877;
    // Posted to itself once the space is open: restore the layout (WM_USER+466).
    static constexpr UINT kMessageRestoreState = WM_USER + 466;
    // Posted to itself: the window gets the docking window's and the strip's new state.
    static constexpr UINT kMessagePanes = WM_USER + 472;

    struct CommandState {
        bool enabled = false;
        bool checked = false;
    };

    CMainFrame();
    ~CMainFrame() override;

    BOOL ProcessDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnFinalMessage(HWND) override;

    // How the frame's window is shown (device thread). Its window on the GUI thread posts what a
    // window hears: WM_SHOWWINDOW (wParam: shown) and WM_SIZE (wParam 1: minimised).
    void setShown(bool visible, bool minimised) { m_part->setShown(visible, minimised); }
    // The frame as a view shows it: menu, shown state, caption (any thread).
    DeviceFramePart::View view() const { return m_part->view(); }
    DeviceFramePart& devicePart() { return *m_part; }
    // The present-space frame while the space is open (device thread), or null.
    LoaderPresentFrame* presentFrame() const { return m_present.get(); }
    // The calls queued for the device thread while the space is open (the window's edits and
    // presses among them); null before and after. Read it on the device thread, or once the
    // device counts as initialised.
    std::shared_ptr<DeviceQueue> queue() const { return m_queue; }
    // The status bar while the space is open (device thread), or null.
    CDateTimeStatusBarImpl* statusBar() const { return m_statusBar.get(); }
    // The state of the frame's own command 1403 (enabled while the docking window exists,
    // checked while it is shown) (device thread).
    CommandState setsCommand() const;
    // Whether each command of the menu and the tool bars may be chosen now: the space's, the
    // present-space frame's (32817, 32814, 32781, 32782) and 1403 (device thread; empty without
    // a space).
    std::map<unsigned, bool> commandStates() const;
    // Whether the docking window is shown, the tab strip's band is shown, the layout was
    // restored (device thread).
    bool setsVisible() const;
    bool stripShown() const { return m_stripShown; }
    bool stateRestored() const { return m_stateRestored; }
    // The layout as the frame would store it now (device thread).
    FrameLayout layout() const;
    // The registry key of the layout: the device's registry entry.
    static CString layoutKey();

    // IObserver (the space)
    void OnUpdate(ISubject* subject, IMessage* message) override;

    // Gives a bar the frame's panes (0 "Ожидание", 202 date, 201 time) and starts its clock.
    static void setupStatusBar(CDateTimeStatusBarImpl& bar);

private:
    void openSpace();
    void closeSpace();
    void refreshCaption();
    // The window on the GUI thread (with a widget application): made with the space, fed by
    // queued calls, its actions queued back to this thread; gone with the space.
    void openWindow();
    void closeWindow();
    void publish();
    void setPage(FormPage* page);
    void restoreState();
    void saveState();
    void updateBand();
    void toggleSets();
    // The model-space commands of the File menu and of the sets' tool bar (500-507 on the space,
    // 510-517 on the active root model's active model, 520-522 the repository's): carried out by
    // the space's controllers, which refuse what the level of access does not allow. Answers
    // whether the command was one of them and ran.
    bool spaceCommand(unsigned id);
    void sendTimeChange(HWND parent, WPARAM wParam, LPARAM lParam);
    void publishPanes();

    std::unique_ptr<LoaderPresentFrame> m_present;
    std::unique_ptr<CDateTimeStatusBarImpl> m_statusBar;
    std::unique_ptr<DeviceFramePart> m_part;
    std::shared_ptr<DeviceQueue> m_queue;
    std::shared_ptr<GuiLink> m_gui;
    FormPage* m_page = nullptr;
    struct Panes;
    std::unique_ptr<Panes> m_panes;
    FrameLayout m_layout;
    bool m_stateRestored = false;
    bool m_stripShown = false;
    bool m_observing = false;
    bool m_visible = false;
    bool m_minimised = false;
};

} // namespace sheetloader
