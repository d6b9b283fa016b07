#pragma once
// CMainFrame: the condition map's top-level window on its device thread. It creates the map
// space (on 1427, after the device's initialisation), its present-space frame, the map-set pane
// and the status bar with the history-load progress; restores its layout (1490) and stores it
// when the device closes it (1426); hands context jumps (1491) to the present-space frame after
// re-posting them until their count reaches 1; keeps the states of its commands.
//
//   message   here
//   WM_CREATE        status bar: five panes, the server date and time, clock timer 1234
//   1427             the space, its observer, the present-space frame, the pane; posts 1490
//   1490             the layout from "General" and "MainWindow"; initialised
//   1426             the layout to the registry (only once 1490 was handled)
//   1491             a context jump: wparam a ContextJump the frame frees, lparam the count
//   WM_USER+303      a part's context menu (menus.h): states and the send-to devices filled in
//   1475-1479        history-load progress (statusbar.h)
//   WM_COMMAND       the frame's own; then the present-space frame (and its canvas)
//
// Everything on the device thread. The about box's links: "ServerHost" (an http address, its host
// checked) and the service mailbox are settings; empty ones hide the link.
#include "condition_map/conditionframe.h"
#include "condition_map/framesnapshot.h"
#include "condition_map/rootmodeldockingwindow.h"
#include "condition_map/statusbar.h"
#include "modelspace_mfc/views/spaceview.h"
#include "param_wizard/uidevice/uideviceframewindowimpl.h"

#include <QUrl>

#include <map>
#include <memory>

namespace cmap {

inline constexpr UINT UM_RESTORE_LAYOUT = 1490; // WM_USER + 466
inline constexpr UINT UM_CONTEXT_JUMP = 1491;   // WM_USER + 467
inline constexpr int kJumpPasses = 5;
// Posted to itself after a change: the window on the GUI thread gets a new snapshot.
inline constexpr UINT UM_PUBLISH = 0x0400 + 476;
// The snapshot's clock: the status bar's time and the command states reach the window at least
// once a second (a user-interface timer).
inline constexpr UINT_PTR kPublishTimer = 1236;

enum FrameCommand : UINT {
    IdCheckUpdates = 508,
    IdExportXml = 32799,
    IdClose = 57665,
    IdAbout = 57664,
    IdMapSetPane = 1403,
};

// The device learns its frame's window through this face (the jumps of other threads are posted
// to it).
class IFrameWindowSink {
public:
    virtual void OnFrameWindow(HWND hwnd) = 0;

protected:
    ~IFrameWindowSink() = default;
};

// What the about box shows of its two links.
struct AboutLinks {
    QUrl site;      // empty: the link is hidden
    QString mail;   // "mailto:" target, empty: hidden
    // Reads "ServerHost" of HKEY_CURRENT_USER\SOFTWARE\Ulvo (falling back to the setting
    // "DefaultServerHost") and "ServiceMailbox" of the same key.
    static AboutLinks read();
    // An http address of a host name, null for anything that is not a plain host (a scheme, a
    // path, a user, spaces).
    static QUrl siteOf(const QString& host);
    // A click on a link: the site or the mailbox opened by the desktop (false: none to open).
    bool openSite() const;
    bool openMail() const;
};

class CMainFrame : public CUIDeviceFrameWindowImpl, public CHistoryProgressReceiver<CMainFrame>, public OwnedObserver {
public:
    struct CommandState {
        bool enabled = false;
        bool checked = false;
    };

    CMainFrame();
    ~CMainFrame() override;

    HWND CreateEx();

    CDateTimeStatusBarEx& StatusBar() { return m_statusBar; }
    CPresentSpaceFrame* PresentFrame() const { return m_present.get(); }
    RootModelDockingWindowT<phm::RootModelView>& MapSetPane() { return m_pane; }
    phm::Space* Space() const;
    bool LayoutRestored() const { return m_layoutRestored; }
    // Rebar band 1 (the tab strip of the map sets): shown with more than one map set.
    bool SpaceViewShown() const { return m_spaceViewShown; }
    // The docking layout the frame's view last reported (stored under "MainWindow").
    void SetLayoutState(const QByteArray& state) { m_layoutState = state; }
    const QByteArray& LayoutState() const { return m_layoutState; }
    // Jumps handed to the present-space frame (count of deliveries; for the tests).
    int DeliveredJumps() const { return m_deliveredJumps; }

    // The states of every command (frame, space, present-space frame).
    std::map<UINT, CommandState> UpdateCommands() const;
    CommandState StateOf(UINT id) const;
    // Why the command is grey when the level of access held is below the one it needs (the
    // needed and the held level named); empty otherwise.
    QString LevelReason(UINT id) const;
    // The about box's content (shown modal on the GUI thread).
    void ShowAbout();

    // What the window shows now (see framesnapshot.h).
    FrameSnapshot Snapshot() const;
    // The last context menu the frame handed its window (states and devices filled in).
    const MenuTree& LastPopup() const { return m_lastPopup; }
    int PublishedSnapshots() const { return m_published; }
    phm::SpaceView& Strip() { return m_spaceView; }

    // IObserver (the space)
    void OnUpdate(ISubject* subject, IMessage* message) override;

    void ModifyDeviceItem(CPDevice* item, const unsigned& changes) override;
    void OnModifyLevelAccess(ERTLevelAccess level) override;
    // Writes the end of a history load to the device's page: the bar's text, the answers and
    // the size received ("Загружено: 2 of 2, 0.4 Kb").
    void traceLoaded();

protected:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnFinalMessage() override;
    // The window on the GUI thread (nothing here: the plug-in's frame hands both over).
    virtual void ShowSnapshot(const FrameSnapshot& snapshot) { (void)snapshot; }
    virtual void ShowContextMenu(HWND source, POINT client, const MenuTree& menu)
    {
        (void)source, (void)client, (void)menu;
    }

private:
    void OnInitMapSpace();
    void OnRestoreLayout();
    void OnSaveLayout();
    void OnContextJump(ContextJump* jump, LPARAM count);
    bool OnCommand(UINT id);
    void updateBand();
    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnTrackPopup(const TrackPopupRequest& request);
    void requestPublish();
    void publish();

    CDateTimeStatusBarEx m_statusBar;
    std::unique_ptr<CPresentSpaceFrame> m_present;
    RootModelDockingWindowT<phm::RootModelView> m_pane;
    phm::SpaceView m_spaceView;
    MenuTree m_lastPopup;
    bool m_publishPending = false;
    bool m_closing = false;
    int m_published = 0;
    bool m_layoutRestored = false;
    bool m_spaceInitialised = false;
    bool m_spaceViewShown = false;
    QByteArray m_layoutState;
    int m_deliveredJumps = 0;
};

} // namespace cmap
