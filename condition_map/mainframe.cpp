// The condition map's main frame.
#include "condition_map/mainframe.h"

#include "condition_map/model/mapcontext.h"
#include "core/types/levelaccess.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/space/space.h"
#include "platform/mfc/codepage.h"
#include "platform/ui/messagebox.h"
#include "platform/win/errors.h"
#include "platform/win/shell.h"
#include "platform/winreg/winreg.h"
#include "runtime/components/iudevice.h"
#include "runtime/records/describe.h"
#include "platform/mfc/qcodepage.h"
#include "runtime/aids/guicall_p.h"

#include <QHostAddress>
#include <QSettings>

namespace cmap {

namespace {

// The source literals are UTF-8, while CString texts here hold code page 1251, so a Russian
// literal must pass through this before it reaches a window or pane.
CString local(const char* utf8) { return CString(cp1251::fromUtf8(utf8).c_str()); }

// The screen the layout was stored for: the fixed metrics of the desktop tools.
constexpr DWORD kScreenWidth = 1920;
constexpr DWORD kScreenHeight = 1080;

// True only for a REG_DWORD of exactly four bytes. Callers put their default into `*value`
// beforehand.
bool readDword(HKEY key, const char* name, DWORD* value)
{
    DWORD type = 0, size = sizeof(DWORD);
    return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof(DWORD);
}

// A missing key or value, another type, or text that doesn't fit in 256 bytes all give an empty
// string, so callers need just one test.
QString readString(const char* keyPath, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return QString();
    // One byte more than the size offered to the query: the last one stays zero, so strlen finds
    // an end even when the value was stored without its terminator.
    char buffer[257] = {};
    DWORD type = 0, size = 256;
    QString text;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) == ERROR_SUCCESS && type == REG_SZ)
        text = QString::fromStdString(cp1251::toUtf8(std::string_view(buffer, std::strlen(buffer))));
    RegCloseKey(key);
    return text;
}

} // namespace

// --- about box ------------------------------------------------------------------------------

QUrl AboutLinks::siteOf(const QString& host)
{
    const QString h = host.trimmed();
    if (h.isEmpty() || h.contains(QLatin1Char('/')) || h.contains(QLatin1Char('@')) || h.contains(QLatin1Char(' ')) ||
        h.contains(QLatin1Char('\\')) || h.contains(QLatin1Char('?')) || h.contains(QLatin1Char('#')))
        return QUrl();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // Strict mode rejects a malformed host instead of repairing it; the check below turns that
    // into an empty QUrl.
    url.setHost(h, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    return url;
}

AboutLinks AboutLinks::read()
{
    AboutLinks links;
    QString host = readString("SOFTWARE\\Ulvo", "ServerHost");
    // The default is consulted only when the first value is empty. A value that is present but
    // refused by siteOf leaves the site link empty.
    if (host.isEmpty())
        host = readString("SOFTWARE\\Ulvo", "DefaultServerHost");
    links.site = siteOf(host);
    const QString mail = readString("SOFTWARE\\Ulvo", "ServiceMailbox");
    // An address needs exactly one @ and no spaces. Otherwise `mail` stays empty, ShowAbout leaves
    // its paragraph out and openMail answers false.
    if (!mail.isEmpty() && !mail.contains(QLatin1Char(' ')) && mail.count(QLatin1Char('@')) == 1)
        links.mail = QStringLiteral("mailto:") + mail;
    return links;
}

bool AboutLinks::openSite() const
{
    return !site.isEmpty() && win::shellOpen(site.toString(QUrl::FullyEncoded).toStdString());
}

bool AboutLinks::openMail() const
{
    return !mail.isEmpty() && win::shellOpen(mail.toStdString());
}

void CMainFrame::ShowAbout()
{
    const AboutLinks links = AboutLinks::read();
    QString text = QStringLiteral("Карта нештатных ситуаций v3.51");
    if (!links.site.isEmpty())
        text += QStringLiteral("\nВеб-сайт службы: ") + links.site.toString();
    // The shown address is the link without its first 7 characters, the length of "mailto:" that
    // AboutLinks::read put in front.
    if (!links.mail.isEmpty())
        text += QStringLiteral("\nЗамечания по поводу обнаруженных в программе ошибок, своё мнение и советы просим "
                               "складывать в почтовый ящик: ") +
                links.mail.mid(7);
    text += QStringLiteral("\nМы будем благодарны любым Вашим замечаниям!");
    win::messageBox(GetSafeHwnd(), text, QStringLiteral("о Системе \"Карта нештатных ситуаций\"...."), MB_OK);
}

// --- the frame ------------------------------------------------------------------------------

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() = default;

HWND CMainFrame::CreateEx() { return CDeviceFrameWindowImpl::CreateEx(local("Карта нештатных ситуаций")); }

// Looked up through the thread's host on each call and not kept. The host is cleared when the
// device's thread instance exits, and other threads may have none, so callers must be ready for
// null.
phm::Space* CMainFrame::Space() const
{
    IMapHost* host = CurrentHost();
    return host ? host->Space() : nullptr;
}

void CMainFrame::OnUpdate(ISubject*, IMessage* message)
{
    auto* cmd = static_cast<mvc::MvcCommand*>(message);
    if (!cmd)
        return;
    switch (cmd->GetTypeID()) {
    // The caption is rebuilt from the space at this moment. The command carries no text, so
    // whoever changes something the caption depends on only has to send the command through the
    // space.
    case phm::CmdSpaceChangeCaption::m_nID:
        if (phm::Space* space = Space()) {
            CString caption;
            space->BuildCaption(caption);
            SetWindowText(caption);
        }
        break;
    case phm::CmdModelCreate::m_nID:
    case phm::CmdModelDestroy::m_nID:
        updateBand();
        break;
    default:
        break;
    }
}

void CMainFrame::updateBand()
{
    phm::Space* space = Space();
    // One map set needs no tab strip: with 1 child the band is hidden, with 2 it is shown.
    m_spaceViewShown = space && space->Children().size() > 1;
}

// Runs on every MessageActivateFrame, but does its work once: the flag turns later activations
// into no-ops until OnFinalMessage clears it. The space must be created before the views below are
// attached to it.
void CMainFrame::OnInitMapSpace()
{
    phm::Space* space = Space();
    IMapHost* host = CurrentHost();
    if (!space || m_spaceInitialised)
        return;
    phm::SpaceCreateContext context;
    context.topLevelWindow = GetSafeHwnd();
    CDescribeOfIUDevice* record = nullptr;
    if (IIUDeviceImp* device = ThreadDevice())
        device->GetDescribe(&record);
    context.device = record;
    context.trace = host ? host->TracePage() : ulvo::TracePagePtr();
    space->Create(context);
    // This flag also opens publishing: requestPublish sends nothing before it is set.
    m_spaceInitialised = true;
    // Attached only after Create, the frame hears none of the notifications sent during it. That
    // is why the caption command is sent explicitly next.
    space->Attach(static_cast<IObserver*>(this));
    {
        SmartPtr<phm::Cmd> caption(new phm::CmdSpaceChangeCaption);
        space->Notify(nullptr, caption.get());
    }
    // An active object that is already set is kept. Otherwise the first child becomes active,
    // provided it is a root model.
    if (!space->GetActiveObject() && !space->Children().empty())
        if (auto* root = dynamic_cast<phm::RootModel*>(space->Children().front().get()))
            space->SetActiveObject(root);
    m_present = std::make_unique<CPresentSpaceFrame>();
    m_present->Create(GetSafeHwnd(), space);
    m_pane.Create(space, local("Наборы карт"));
    // The tab strip of the map sets: its widget lives on the GUI thread, so only where there is
    // one (without it the frame keeps the band's state alone).
    if (deviceaids::detail::hasWidgetApplication())
        m_spaceView.Create(nullptr, space);
    updateBand();
    // Posted rather than called, so the layout is restored after the current activation message
    // has been handled completely.
    PostMessage(UM_RESTORE_LAYOUT);
}

// Restores the stored state in the space's registry key. Whatever is missing or unreadable leaves
// m_layoutState empty, and the frame still becomes initialised.
void CMainFrame::OnRestoreLayout()
{
    m_layoutState.clear();
    if (phm::Space* space = Space()) {
        CString path;
        space->GetRegEntry(path);
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path.GetString(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            HKEY general = nullptr, window = nullptr;
            // MainWindow is opened only if General opened, so either handle may still be null
            // afterwards. Each is therefore tested before it is closed.
            if (RegOpenKeyExA(key, "General", 0, KEY_READ, &general) == ERROR_SUCCESS &&
                RegOpenKeyExA(key, "MainWindow", 0, KEY_READ, &window) == ERROR_SUCCESS) {
                DWORD cx = kScreenWidth, cy = kScreenHeight;
                readDword(general, "SM_CXSCREEN", &cx);
                readDword(general, "SM_CYSCREEN", &cy);
                DWORD type = 0, size = 0;
                // The first query has no buffer and only asks for the size. Sizes from 1 to
                // 1048575 bytes are accepted, which bounds the allocation made from a registry
                // value.
                if (RegQueryValueExA(window, "State", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0 &&
                    size < (1u << 20)) {
                    // Read into a local array first, so a failing second query leaves the member
                    // empty and not filled with zeros.
                    QByteArray state(static_cast<int>(size), '\0');
                    if (RegQueryValueExA(window, "State", nullptr, &type, reinterpret_cast<LPBYTE>(state.data()), &size) ==
                        ERROR_SUCCESS)
                        m_layoutState = state;
                }
            }
            if (general)
                RegCloseKey(general);
            if (window)
                RegCloseKey(window);
            RegCloseKey(key);
        }
    }
    // Set even when nothing was stored: otherwise the first run would never be allowed to write a
    // layout.
    m_layoutRestored = true;
    updateBand();
    SetInitialized(true);
}

// Needs the space for its registry path, so it has to run before OnFinalMessage destroys the
// space. A key that can't be created ends the saving silently.
void CMainFrame::OnSaveLayout()
{
    // A frame that never restored its layout never overwrites the stored one.
    phm::Space* space = Space();
    if (!m_layoutRestored || !space)
        return;
    CString path;
    space->GetRegEntry(path);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.GetString(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    HKEY general = nullptr, window = nullptr;
    if (RegCreateKeyExA(key, "General", 0, nullptr, 0, KEY_WRITE, nullptr, &general, nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(general, "SM_CXSCREEN", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kScreenWidth), sizeof(DWORD));
        RegSetValueExA(general, "SM_CYSCREEN", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kScreenHeight), sizeof(DWORD));
        RegCloseKey(general);
    }
    if (RegCreateKeyExA(key, "MainWindow", 0, nullptr, 0, KEY_WRITE, nullptr, &window, nullptr) == ERROR_SUCCESS) {
        // An empty state is written with length zero, which OnRestoreLayout skips through its
        // `size > 0` test.
        RegSetValueExA(window, "State", 0, REG_BINARY, reinterpret_cast<const BYTE*>(m_layoutState.constData()),
                       static_cast<DWORD>(m_layoutState.size()));
        RegCloseKey(window);
    }
    RegCloseKey(key);
}

// Takes ownership of the record. Posted with 5, it comes round as 4, 3, 2 and 1 and is applied at
// 1. Each pass puts it behind the messages already waiting, so those are handled first.
void CMainFrame::OnContextJump(ContextJump* jump, LPARAM count)
{
    if (!jump)
        return;
    if (count > 1) {
        // After a successful post the record belongs to the queued message and must not be touched
        // or deleted here.
        if (PostMessage(UM_CONTEXT_JUMP, reinterpret_cast<WPARAM>(jump), count - 1))
            return;
        // The queue refused the record: it is delivered now rather than lost.
    }
    phm::Space* space = Space();
    // The jump applies only while this frame's view is the one the space presents. Otherwise the
    // record is deleted unapplied and m_deliveredJumps doesn't change.
    if (m_present && space && space->GetPresentSpace() == m_present.get()) {
        m_present->Jump(*jump);
        ++m_deliveredJumps;
    }
    delete jump;
}

// Builds the states in layers, a later entry replacing an earlier one with the same id: first the
// present-space frame, then the frame's own commands, last the space. The order therefore decides
// who wins.
std::map<UINT, CMainFrame::CommandState> CMainFrame::UpdateCommands() const
{
    std::map<UINT, CommandState> s;
    if (m_present)
        for (const auto& [id, state] : m_present->UpdateCommands())
            s[id] = CommandState{state.enabled, state.checked};
    s[IdMapSetPane] = CommandState{m_pane.IsCreated(), m_pane.IsCreated() && m_pane.IsVisible()};
    s[IdCheckUpdates] = CommandState{false, false};
    phm::Space* space = Space();
    s[IdExportXml] = CommandState{space && space->IsLevelAdministrator(), false};
    // The space reports no check mark, so an id it names ends up unchecked even if the
    // present-space frame had checked it.
    if (space)
        space->UpdateUI([&s](UINT id, bool enabled) { s[id] = CommandState{enabled, false}; }, false);
    return s;
}

namespace {

// The level a command of the frame needs: the space's table, the export and the source
// properties of the map; -1 when no level gates it.
int levelNeeded(UINT id)
{
    if (id == IdExportXml)
        return 4;
    if (id == 32831)
        return 1;
    return phm::Space::LevelNeeded(id);
}

} // namespace

// Gives a text only when the level is what stands in the way. The export needs 4: with level 3
// held the reason is returned, with 4 the string is empty. It is also empty without a space or for
// a command no level gates.
QString CMainFrame::LevelReason(UINT id) const
{
    phm::Space* space = Space();
    const int needed = levelNeeded(id);
    if (!space || needed < 0 || int(ERTLevelAccess(space->GetLevelAccess())) >= needed)
        return QString();
    return ::LevelAccess::neededText(::LevelAccess(ERTLevelAccess(needed)), space->GetLevelAccess());
}

// Computes all states to answer for one id, so callers that need several should take
// UpdateCommands once, as Snapshot does. An unknown id gets a default CommandState.
CMainFrame::CommandState CMainFrame::StateOf(UINT id) const
{
    const auto all = UpdateCommands();
    auto it = all.find(id);
    return it == all.end() ? CommandState{} : it->second;
}

// True means the id was dealt with here, even if nothing was done. False lets handleMessage pass
// the WM_COMMAND on to the base class.
bool CMainFrame::OnCommand(UINT id)
{
    switch (id) {
    case IdAbout:
        ShowAbout();
        return true;
    case IdClose:
        PostMessage(WM_CLOSE);
        return true;
    case IdMapSetPane:
        m_pane.SetVisible(!m_pane.IsVisible());
        return true;
    case IdExportXml:
        // The level is tested again here, because a WM_COMMAND can arrive whatever the menu
        // showed, for instance after the level has dropped. A refused export still counts as
        // handled.
        if (phm::Space* space = Space(); space && space->IsLevelAdministrator())
            space->saveToXML();
        return true;
    case IdCheckUpdates:
        return true;
    default:
        // Ids in the "send to" range go to that menu's handler, which maps them to the devices of
        // the popup last filled in OnTrackPopup.
        if (id >= MenuSendToDeviceBase::IdFirst && id <= MenuSendToDeviceBase::IdLast && m_present && m_present->SendTo())
            return m_present->SendTo()->OnCommand(id);
        // With a tab strip controller, 500..509 and 518..522 go to it, while 510..517 go to the
        // present-space frame: 509 is the strip's, 510 is not. Without a controller the whole
        // range goes to the present-space frame.
        if (phm::Space* space = Space(); space && m_spaceView.Controller() && id >= 500 && id <= 522 &&
                                         !(id >= 510 && id <= 517))
            return m_spaceView.Controller()->OnCommand(id);
        return m_present && m_present->OnCommand(id);
    }
}

bool CMainFrame::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // Handled apart and returned early: if it reached requestPublish below, every publication
    // would ask for the next one without end.
    if (message == UM_PUBLISH) {
        // Cleared before publishing, so a change made while the snapshot is being taken can queue
        // a fresh one.
        m_publishPending = false;
        publish();
        result = 0;
        return true;
    }
    // Set before the message is handled, so that nothing done during the teardown queues another
    // snapshot.
    if (message == WM_DESTROY)
        m_closing = true;
    const bool handled = handleMessage(message, wParam, lParam, result);
    // Whatever the frame did may have changed what its window shows.
    requestPublish();
    return handled;
}

bool CMainFrame::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // Taken before the message is processed, to catch the moment loading ends. With 3 started, the
    // step from 2 to 3 finished is traced once; later progress messages find loadedBefore already
    // true and add no line.
    const bool loadedBefore = m_statusBar.Started() > 0 && m_statusBar.Finished() >= m_statusBar.Started();
    if (ProcessProgressMessage(message, wParam, lParam, result)) {
        // The end of a load on the device's page, as the status bar shows it.
        const bool loaded = m_statusBar.Started() > 0 && m_statusBar.Finished() >= m_statusBar.Started();
        if (loaded && !loadedBefore)
            traceLoaded();
        return true;
    }
    switch (message) {
    case WM_CREATE:
        // Hands the window to the device, whose jump can post requests only from here on.
        if (auto* sink = dynamic_cast<IFrameWindowSink*>(ThreadDevice()))
            sink->OnFrameWindow(GetSafeHwnd());
        m_statusBar.Create();
        m_statusBar.SetupPanes();
        m_statusBar.SetSimpleText(local("Ожидание"));
        m_statusBar.StartClock();
        SetStatusBar(&m_statusBar);
        // Drives the once-a-second refresh of the shown window, see WM_TIMER.
        SetTimer(GetSafeHwnd(), kPublishTimer, 1000, nullptr);
        break;
    case WM_TIMER:
        // The tick does nothing itself. Passing through ProcessWindowMessage is enough, since that
        // asks for a publication after each handled message, and so the shown panes keep up
        // without any other event.
        if (wParam == kPublishTimer) {
            result = 0;
            return true;
        }
        break;
    case UM_TRACK_POPUP:
        // lParam is a plain pointer that is read during this call and not freed, so the sender
        // must keep the request alive until the message has been handled.
        if (auto* request = reinterpret_cast<const TrackPopupRequest*>(lParam))
            OnTrackPopup(*request);
        result = 0;
        return true;
    case MessageActivateFrame:
        // Breaks instead of returning, so the base class gets the activation too. The same holds
        // for MessageDestroyFrame, WM_CREATE and WM_DESTROY.
        OnInitMapSpace();
        break;
    case UM_RESTORE_LAYOUT:
        OnRestoreLayout();
        result = 0;
        return true;
    case UM_CONTEXT_JUMP:
        OnContextJump(reinterpret_cast<ContextJump*>(wParam), lParam);
        result = 0;
        return true;
    case MessageDestroyFrame:
        OnSaveLayout();
        break;
    case WM_DESTROY:
        // The device forgets the window first, so that later jumps are dropped instead of posted
        // to a dying window. The views are then closed while the space they show still exists.
        if (auto* sink = dynamic_cast<IFrameWindowSink*>(ThreadDevice()))
            sink->OnFrameWindow(nullptr);
        KillTimer(GetSafeHwnd(), kPublishTimer);
        m_spaceView.Destroy();
        if (m_present)
            m_present->Close();
        m_pane.Destroy();
        break;
    case WM_COMMAND:
        if (OnCommand(LOWORD(wParam))) {
            result = 0;
            return true;
        }
        break;
    default:
        break;
    }
    return CUIDeviceFrameWindowImpl::ProcessWindowMessage(message, wParam, lParam, result);
}

// The last step of the teardown. The present-space frame goes before the space it was created
// with, and the status bar is destroyed before the base class is told it has none.
void CMainFrame::OnFinalMessage()
{
    m_present.reset();
    m_statusBar.Destroy();
    SetStatusBar(nullptr);
    if (phm::Space* space = Space()) {
        // Detached before Destroy, so the frame isn't called back for models being destroyed.
        space->Detach(static_cast<IObserver*>(this));
        // Destroy is paired with the Create in OnInitMapSpace: a frame that was never activated
        // has nothing to undo.
        if (m_spaceInitialised)
            space->Destroy();
    }
    m_spaceInitialised = false;
}

// --- the window's snapshot and the context menus ----------------------------------------------

namespace {

QString text(const CString& s) { return cp1251::toQString(std::string_view(s.GetString(), std::strlen(s.GetString()))); }

} // namespace

// Writes one line to the device's trace page: the progress text, finished of started, and the
// received size. Without a host or a page nothing is written.
void CMainFrame::traceLoaded()
{
    IMapHost* host = CurrentHost();
    const ulvo::TracePagePtr page = host ? host->TracePage() : ulvo::TracePagePtr();
    if (!page)
        return;
    page->trace(QStringLiteral("%1: %2 of %3, %4")
                    .arg(text(m_statusBar.ProgressBar().text))
                    .arg(m_statusBar.Finished())
                    .arg(m_statusBar.Started())
                    .arg(text(CDateTimeStatusBarEx::ReceivedText(m_statusBar.BytesReceived()))),
                ulvo::TraceColor{});
}

namespace {

// COLORREF keeps red in the lowest byte: 0x00336699 becomes red 153, green 102, blue 51.
QColor colour(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

MenuNode nodeOf(const deviceaids::MenuItem& item)
{
    MenuNode node;
    node.id = item.id;
    node.text = text(item.text);
    node.enabled = item.enabled;
    node.separator = item.separator;
    return node;
}

} // namespace

// Gathers on the device thread what the GUI window shows, as copied texts and values, so that the
// window needn't ask the frame. The widgets are the exception: they travel as guarded pointers.
FrameSnapshot CMainFrame::Snapshot() const
{
    FrameSnapshot shot;
    shot.title = text(GetWindowText());
    // Computed once and shared by the menus and the tool bar, so both show the same states.
    const auto states = UpdateCommands();
    // The lowest level that would offer a command greyed for the level held.
    int lowestNeeded = -1;
    // Besides answering the state, it records the lowest level that would free a greyed command:
    // with commands needing 4 and 1 both grey for level 0, lowestNeeded ends at 1. Commands grey
    // for another reason have an empty `why` and don't count.
    auto stateOf = [this, &states, &lowestNeeded](UINT id) {
        auto it = states.find(id);
        if (it == states.end())
            return MenuState{};
        MenuState s{true, it->second.enabled, it->second.checked, QString()};
        if (!s.enabled) {
            s.why = LevelReason(id);
            if (!s.why.isEmpty() && (lowestNeeded < 0 || levelNeeded(id) < lowestNeeded))
                lowestNeeded = levelNeeded(id);
        }
        return s;
    };
    shot.menus = MainMenu();
    // The station's devices in place of the placeholder 34000 (the frame template's list).
    if (MenuNode* tools = FindPopupStartingWith(shot.menus, IdFirstDevice)) {
        tools->children.clear();
        // The cast is there because GetDeviceMenu is called from a const method.
        if (const deviceaids::MenuPopup* devices = const_cast<CMainFrame*>(this)->GetDeviceMenu())
            for (const deviceaids::MenuItem& item : devices->items)
                tools->children.push_back(nodeOf(item));
        // With no devices the popup gets one grey line instead of being empty.
        if (tools->children.empty()) {
            MenuNode none;
            none.id = IdFirstDevice;
            none.text = QStringLiteral("Нет доступных инструментов");
            none.enabled = false;
            tools->children.push_back(none);
        }
    }
    ApplyStates(shot.menus, stateOf);
    for (UINT id : ToolBarCommands()) {
        MenuNode button;
        button.id = id;
        // Id 0 in the command list stands for a separator, which has neither text nor state.
        button.separator = id == 0;
        if (id) {
            // Commands without a menu caption fall back to their tool tip text.
            button.text = CaptionOf(id).isEmpty() ? ToolTipOf(id) : CaptionOf(id);
            const MenuState s = stateOf(id);
            // A button whose command nobody reported a state for is shown grey.
            button.enabled = s.known ? s.enabled : false;
            button.checkable = IsCheckable(id);
            button.checked = button.checkable && s.checked;
            button.why = button.enabled ? QString() : s.why;
        }
        shot.toolBar.push_back(button);
    }
    // Must come after both the menus and the tool bar, since lowestNeeded is collected by stateOf
    // while they are being filled.
    if (phm::Space* space = Space(); space && lowestNeeded >= 0)
        shot.levelNote = ::LevelAccess::neededText(::LevelAccess(ERTLevelAccess(lowestNeeded)), space->GetLevelAccess());
    shot.idleText = text(m_statusBar.SimpleText());
    for (const CDateTimeStatusBarImpl::Pane& pane : m_statusBar.Panes())
        shot.panes.push_back({pane.id, text(pane.text), pane.width});
    const CCustomProgressBar& bar = m_statusBar.ProgressBar();
    shot.progressVisible = bar.visible;
    shot.progressPercent = bar.FilledPercent();
    shot.progressText = text(bar.text);
    shot.progressBar = colour(bar.barColour);
    shot.progressBack = colour(bar.backColour);
    shot.receivedIcon = m_statusBar.ReceivedIcon();
    shot.strip = m_spaceView.Widget();
    shot.stripShown = m_spaceViewShown;
    // Without a view `tree` stays null, which the receiver has to allow for.
    if (phm::RootModelView* view = m_pane.View())
        shot.tree = view->Widget();
    shot.paneCaption = text(m_pane.Caption());
    shot.paneVisible = m_pane.IsVisible();
    return shot;
}

// Merges requests: however many messages are handled before UM_PUBLISH comes up, one snapshot is
// sent for them all.
void CMainFrame::requestPublish()
{
    if (m_publishPending || m_closing || !m_spaceInitialised || !GetSafeHwnd())
        return;
    // A refused post leaves the flag false, so the next handled message tries again instead of
    // waiting for a publication that will never come.
    m_publishPending = PostMessage(UM_PUBLISH);
}

void CMainFrame::publish()
{
    // Tested again, because a UM_PUBLISH may already be in the queue when WM_DESTROY is handled.
    if (m_closing || !GetSafeHwnd())
        return;
    ++m_published;
    ShowSnapshot(Snapshot());
}

void CMainFrame::OnTrackPopup(const TrackPopupRequest& request)
{
    // The size field serves as a format check: only the two known sizes are accepted and any other
    // request is ignored.
    if (request.size != sizeof(TrackPopupRequest) && request.size != 24)
        return;
    // Any submenu number other than 1 selects the first menu, so 7 is treated as 0.
    MenuTree menu = ContextMenu(request.submenu == 1 ? 1 : 0);
    const auto states = UpdateCommands();
    // Runs before the device entries are put in: those aren't commands of the frame and keep the
    // enabled state their own menu items carry. No level reason is filled in here, unlike in
    // Snapshot.
    ApplyStates(menu, [&states](UINT id) {
        auto it = states.find(id);
        return it == states.end() ? MenuState{} : MenuState{true, it->second.enabled, it->second.checked};
    });
    // "Отправить в...": the running devices that take a context jump, by name, from 4000 on.
    if (MenuNode* sendTo = FindPopupStartingWith(menu, MenuSendToDeviceBase::IdFirst))
        if (m_present && m_present->SendTo()) {
            // A temporary popup with the placeholder is handed to the "send to" handler, which
            // fills it with devices. If it answers false, the menu keeps its template entries.
            deviceaids::MenuPopup popup;
            popup.text = CString(cp1251::fromUtf8("Отправить в...").c_str());
            popup.items.push_back(MenuSendToDeviceBase::Placeholder());
            if (m_present->SendTo()->OnInitMenuPopup(popup)) {
                sendTo->children.clear();
                for (const deviceaids::MenuItem& item : popup.items)
                    sendTo->children.push_back(nodeOf(item));
                // The ids stay known after the close: a choice that comes later still finds its device.
                m_present->SendTo()->OnUninitMenuPopup(popup);
            }
        }
    m_lastPopup = menu;
    ShowContextMenu(request.source, request.client, menu);
}

// Only bit 0 of `changes` on the own device matters: 1 or 3 renews the caption, 2 doesn't. It goes
// through the space's notification, so OnUpdate sets the title in the same way as at the start.
void CMainFrame::ModifyDeviceItem(CPDevice* item, const unsigned& changes)
{
    CUIDeviceFrameWindowImpl::ModifyDeviceItem(item, changes);
    if (IsOwnDevice(item) && (changes & 1))
        if (phm::Space* space = Space()) {
            SmartPtr<phm::Cmd> caption(new phm::CmdSpaceChangeCaption);
            space->Notify(nullptr, caption.get());
        }
}

// The level is passed on to the space because UpdateCommands, LevelReason and the export's check
// read it there. Without this step they would go on judging by the former level.
void CMainFrame::OnModifyLevelAccess(ERTLevelAccess level)
{
    CUIDeviceFrameWindowImpl::OnModifyLevelAccess(level);
    if (phm::Space* space = Space())
        space->SetLevelAccess(::LevelAccess(level));
}

} // namespace cmap
