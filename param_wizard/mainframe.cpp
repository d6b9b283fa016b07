// The wizard's main frame: menus, status bar counters, settings, command states and the link.
#include "param_wizard/mainframe.h"

#include "param_wizard/autocompletename.h"
#include "param_wizard/clipboardformats.h"
#include "param_wizard/customsettings.h"
#include "param_wizard/explorertree.h"
#include "param_wizard/parameterlist.h"
#include "param_wizard/formatclipboarddlg.h"
#include "core/plugin/qpropertyparameterinterface.h"
#include "core/types/corelog.h"
#include "widgets/card/parameterinfo.h"
#include "param_wizard/replacedialog.h"
#include "param_wizard/tableexport.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "param_wizard/filters.h"
#include "param_wizard/paramfinderlink.h"
#include "core/lists/filterdescribelist.h"
#include "core/types/stringconvert.h"
#include "platform/clipboard/clipboard.h"
#include "platform/mfc/codepage.h"
#include "platform/mfc/qcodepage.h"
#include "runtime/aids/guicall_p.h"
#include "platform/winreg/winreg.h"
#include "runtime/components/iudevice.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"

#include <QMimeData>

namespace {

using runtime::detail::cp1251;
// Holds the wizard's state and turns window messages into changes of it, with ProcessWindowMessage
// as the way in. A tree hands its filter to OnTreeFilter, which builds the chain; ApplyChain puts
// the find text before it and gives the result to the list. The list reports back through
// OnListRebuilt, which renews the counters and calls UpdateUI. UpdateUI works out the command
// states and publishes a snapshot by value, which is what the GUI thread draws. WM_CREATE finds
// the link, MessageActivateFrame reads the settings and makes the panes, and WM_DESTROY takes them
// down.
constexpr auto kNoLink = cp1251(u8"Нет соединения с вызвавшим устройством!");
constexpr auto kError = cp1251(u8"Ошибка");
// The %s takes the word ending from ParameterEnding: 1, 2 and 5 read "параметр", "параметра" and
// "параметров".
constexpr auto kTotal = cp1251(u8"Всего %d параметр%s");
constexpr auto kSelected = cp1251(u8"Выбрано %d из %d");
constexpr auto kRows = cp1251(u8"%d параметр%s");
constexpr auto kEndingMany = cp1251(u8"ов");
constexpr auto kEndingFew = cp1251(u8"а");
constexpr auto kSendTo = cp1251(u8"Отправить в...");
constexpr auto kNoDictionary = cp1251(u8"Не удалось записать словарь в файл");
constexpr auto kNoClipboard = cp1251(u8"Буфер обмена занят: параметры не скопированы");

// The menu model holds Windows-1251 text while the literals here are UTF-8, so the text is
// converted before it is stored. Snapshot and ContextMenu turn it into a QString again for the
// view.
deviceaids::MenuItem item(unsigned id, const char* utf8)
{
    deviceaids::MenuItem entry;
    entry.id = id;
    entry.text = cp1251::fromUtf8(utf8).c_str();
    return entry;
}

deviceaids::MenuItem separator()
{
    deviceaids::MenuItem entry;
    entry.separator = true;
    return entry;
}

deviceaids::MenuPopup popup(const char* utf8, std::vector<deviceaids::MenuItem> items)
{
    deviceaids::MenuPopup entry;
    entry.text = cp1251::fromUtf8(utf8).c_str();
    entry.items = std::move(items);
    return entry;
}

// Main menu 128 without its "Сортировать" sub-menu (the model has one level; the sort commands
// follow as items of "Вид").
deviceaids::MenuBar mainMenu()
{
    deviceaids::MenuBar bar;
    bar.popups.push_back(popup("&Файл", {item(IdAdd, "Добавить"), separator(), item(IdClose, "Закрыть")}));
    bar.popups.push_back(popup("Вид", {item(IdTopmost, "Поверх  остальных окон"), separator(),
                                       item(IdViewList, "Список"), item(IdViewReport, "Таблица"), separator(),
                                       item(IdSortGid, "по GID"), item(IdSortType, "по типу"),
                                       item(IdSortHw, "по HW адресу"), item(IdSortName, "по имени"),
                                       item(IdSortShortName, "по короткому имени"), item(IdSortFolder, "по папке"),
                                       item(IdSortRegistrator, "по регистратору")}));
    bar.popups.push_back(popup("Сервис", {item(IdReplace, "Заменить…"), item(IdExportExcel, "Экспорт в Excel"),
                                          item(IdExportDictionary, "Экспорт словаря в файл..."),
                                          item(IdClipboardFormat, "Формат буфера обмена...")}));
    bar.popups.push_back(popup("Помощь", {item(IdAbout, "О программе ParamFinder")}));
    return bar;
}

using customsettings::readDword;
using customsettings::writeDword;

} // namespace

void CMainFrame::CDateTimeStatusBarEx::SetupPanes()
{
    SetPanes({{IdPaneDefault, "", 0},
              {IdPaneSelected, cp1251::fromUtf8("Выбрано 000000 из 000000").c_str(), 0},
              {IdPaneTotal, cp1251::fromUtf8("Всего 0000000 параметров").c_str(), 0},
              {IdPaneDate, " 00.00.0000", 0},
              {IdPaneTime, " 00:00:00", 0}});
}

CMainFrame::CMainFrame()
{
    SetMenu(mainMenu());
    // A popup holds no sub-menu, so the send-to items live in m_SendToPopup, and ContextMenu hangs
    // them into the menu it builds.
    m_ParametersMenu = popup("_POPUP_PARAMETERS_", {item(IdAdd, "Добавить")});
    deviceaids::MenuPopup sendTo;
    sendTo.text = kSendTo.data();
    sendTo.items.push_back(MenuSendToDeviceBase::Placeholder());
    m_ParametersMenu.items.push_back(separator());
    m_ParametersMenu.items.push_back(item(IdCopy, "Копировать"));
    m_ParametersMenu.items.push_back(item(IdCopyText, "Копировать как текст"));
    m_ParametersMenu.items.push_back(item(IdCopyFormatted, "Копировать форматированный текст"));
    m_SendToPopup = sendTo;
}

CMainFrame::~CMainFrame()
{
    // After WM_DESTROY the panes are already gone and this call does nothing; it matters for a
    // frame destroyed without that message.
    DestroyPanes();
    DropChain();
    // The link belongs to the device, not to the frame, so it may live on and must not keep the
    // handle of a window that is gone.
    if (m_pLink)
        m_pLink->SetWindow(nullptr);
}

HWND CMainFrame::CreateEx() { return CDeviceFrameWindowImpl::CreateEx("ParamFinder"); }

const char* CMainFrame::ParameterEnding(long long n)
{
    // The last two digits decide. 112 leaves 12, which is in the teens and takes "ов"; 122 leaves
    // 22, whose last digit 2 takes "а". A negative number goes by its magnitude.
    const long long lastTwo = (n < 0 ? -n : n) % 100;
    if (lastTwo >= 10 && lastTwo <= 19)
        return kEndingMany.data();
    switch (lastTwo % 10) {
    case 1: return "";
    case 2:
    case 3:
    case 4: return kEndingFew.data();
    default: return kEndingMany.data();
    }
}

// The path is relative to HKEY_CURRENT_USER. It is empty when the thread has no device or the
// device gives no key, so test IsEmpty before opening the registry with it: an empty path would
// mean the root itself.
CString CMainFrame::CustomKey() const
{
    IIUDeviceImp* device = ThreadDevice();
    CString key;
    if (!device || !device->GetRegEntry(key))
        return CString();
    key += "\\Custom";
    return key;
}

void CMainFrame::SelectTab(int tab)
{
    // A stored or posted number outside the tabs becomes 0. The tab must be set before Reannounce,
    // because OnTreeFilter drops a filter that comes from a tree not on show. Before CreatePanes
    // there is no tree, and only the number is kept.
    m_Tab = tab >= 0 && tab < TabCount ? tab : 0;
    if (CExplorerTree* tree = Tree(m_Tab))
        tree->Reannounce();
}

CExplorerTree* CMainFrame::Tree(int tab) const
{
    if (tab == 0)
        return m_pFolderTree.get();
    if (tab == 1)
        return m_pRegistratorTree.get();
    // Null also comes back for tabs 0 and 1 while the panes don't exist, so callers have to test
    // the result.
    return nullptr;
}

void CMainFrame::CreatePanes()
{
    // A repeated activation finds the list and leaves the panes, with their selection and filter,
    // as they are.
    if (m_pList)
        return;
    const CString key = CustomKey();
    m_FindBar = ParameterFindDlg(key);
    m_FindBar.Load();
    m_pList = std::make_unique<CParameterList>(key, [this] { OnListRebuilt(); });
    m_pList->setBuildingReaction([this] { PublishView(); });
    // The callbacks hold this, so the panes must not outlive the frame. m_Tab is read when a
    // callback runs, not when it is made, so switching tabs changes which tree counts.
    m_pFolderTree = std::make_unique<CExplorerTreeFolder>(key, [this](FilterParameter* filter) {
        OnTreeFilter(filter, m_Tab == 0);
    });
    m_pRegistratorTree = std::make_unique<CExplorerTreeRegistrator>(key, [this](FilterParameter* filter) {
        OnTreeFilter(filter, m_Tab == 1);
    });
    // The list comes first: a tree that announces its filter while it is created ends up in
    // ApplyChain, which does nothing unless the list is live.
    m_pList->Create();
    m_pFolderTree->Create();
    m_pRegistratorTree->Create();
}

void CMainFrame::DestroyPanes()
{
    // The list marks panes that were made. Without it no find text was loaded, so there is none to
    // save, and a repeated call of this method passes over the step.
    if (m_pList)
        m_FindBar.Save();
    // The trees save their selections, the list its settings.
    m_pFolderTree.reset();
    // Both trees go before the list, since their callbacks lead to it through OnTreeFilter and
    // ApplyChain.
    m_pRegistratorTree.reset();
    m_pList.reset();
}

// Runs as the list's callback and again after a sort command that the list reports as done. It
// leaves early while the list is still being made, when its counts could not be shown.
void CMainFrame::OnListRebuilt()
{
    if (!m_pList || !m_pList->IsLive())
        return;
    if (!m_CompletionsMade) {
        // The completion's words come from the project's names once, at binding.
        m_CompletionsMade = true;
        // The words are counted by reference: AddRef takes a hold for the time of use and Release
        // gives it up. Sorted must be called before Release, and m_Completions keeps its result.
        auto* words = new AutoCompleteName;
        words->AddRef();
        words->AddAll(m_pList->allRecords());
        m_Completions = words->Sorted();
        words->Release();
    }
    SetRows(m_pList->totalCount(), m_pList->count());
    UpdateUI();
}

namespace {

// Copies the tree, item by item and children within children, so that the GUI thread never reads
// live items. The selected item is found by address; with a null selection no node is marked.
WizardSnapshot::Node nodeOf(const CExplorerTree::CTreeItem& item, const CExplorerTree::CTreeItem* selected)
{
    WizardSnapshot::Node node;
    node.text = item.text;
    node.image = item.image;
    node.selected = &item == selected;
    node.expanded = item.expanded;
    for (const auto& child : item.children)
        node.children.push_back(nodeOf(*child, selected));
    return node;
}

// The path of child indexes from the root; empty for the root or a path that leads nowhere.
CExplorerTree::CTreeItem* itemAt(CExplorerTree* tree, const std::vector<int>& path)
{
    CExplorerTree::CTreeItem* item = tree ? tree->Root() : nullptr;
    for (int index : path) {
        // The path {2, 0} means the first child of the root's third child. Each index is checked
        // because the path was made from a snapshot, and the tree may have changed before the
        // message arrived.
        if (!item || index < 0 || index >= static_cast<int>(item->children.size()))
            return nullptr;
        item = item->children[static_cast<std::size_t>(index)].get();
    }
    return item;
}

} // namespace

// Gathers what the view shows into one value, so the GUI thread needs no access to the frame.
// Panes that don't exist leave their part at its defaults.
WizardSnapshot CMainFrame::Snapshot() const
{
    WizardSnapshot shot;
    shot.title = cp1251::toQString(GetWindowText().view());
    for (const deviceaids::MenuPopup& popup : GetMenu().popups) {
        WizardSnapshot::Menu menu;
        menu.title = cp1251::toQString(popup.text.view());
        for (const deviceaids::MenuItem& entry : popup.items) {
            WizardSnapshot::MenuEntry item;
            item.id = entry.id;
            item.separator = entry.separator;
            item.text = cp1251::toQString(entry.text.view());
            item.enabled = entry.enabled;
            item.checked = StateOf(entry.id).checked;
            menu.items.push_back(item);
        }
        shot.menus.push_back(menu);
    }
    for (int tab = 0; tab < TabCount; ++tab)
        if (CExplorerTree* tree = Tree(tab); tree && tree->Root())
            shot.trees[tab] = nodeOf(*tree->Root(), tree->Selected());
    shot.tab = m_Tab;
    if (m_pList) {
        shot.view = m_pList->view();
        for (int column = 0; column < CParameterList::ColumnCount; ++column)
            shot.headers << m_pList->header(column);
        const int view = m_pList->view();
        shot.rowCount = m_pList->count();
        // Revision, view and name mode together decide what the row texts are, so a change in one
        // of them is enough to copy the rows again. A new selection or a changed find text alone
        // leaves them out.
        const std::tuple<unsigned, int, bool> rows{m_pList->revision(), view, CParameterList::fullNames()};
        // The rows are copied only when they changed since the view was last given them.
        shot.rowsKept = m_RowsPublished && rows == m_PublishedRows;
        if (!shot.rowsKept)
            for (int row = 0; row < m_pList->count(); ++row) {
                QStringList cells;
                // The list view shows one column, so 100 rows give 100 cells there and 100 times
                // ColumnCount in the table.
                for (int column = 0; column < (view == CParameterList::ViewTable ? CParameterList::ColumnCount : 1);
                     ++column)
                    cells << m_pList->itemText(row, column);
                shot.rows.push_back(cells);
            }
        // From here on these rows count as given to the view. A snapshot must therefore be
        // published: if it were dropped, the next one would leave out rows the view never got.
        m_PublishedRows = rows;
        shot.emptyText = m_pList->emptyText(&shot.emptyRed);
    }
    shot.selectedRows = m_SelectedRows;
    shot.findText = m_FindBar.EditText();
    shot.completions = m_Completions;
    const CString custom = CustomKey();
    // The view gets the whole path with the root's name before it, because CustomKey leaves the
    // root out.
    if (!custom.IsEmpty())
        shot.settingsPath = QStringLiteral("HKEY_CURRENT_USER\\") + cp1251::toQString(custom.view());
    shot.findCaption = m_FindBar.Caption();
    shot.searchEnabled = m_FindBar.SearchEnabled();
    shot.fullNamesBox = m_FindBar.FullNamesBox();
    shot.panes = PaneTexts();
    for (const CDateTimeStatusBarImpl::Pane& pane : m_StatusBar.Panes())
        shot.paneWidths.push_back(pane.width);
    return shot;
}

QStringList CMainFrame::PaneTexts() const
{
    QStringList texts;
    for (const CDateTimeStatusBarImpl::Pane& pane : m_StatusBar.Panes())
        texts << cp1251::toQString(pane.text.view());
    return texts;
}

void CMainFrame::PublishView()
{
    // With no widget application or no window there is nothing to publish to, and m_ViewShown
    // stays as it was.
    if (!deviceaids::detail::hasWidgetApplication() || !GetSafeHwnd())
        return;
    m_ViewShown = true;
    WizardView::publish(GetSafeHwnd(), Snapshot());
    // Set only after the first publish, so that the first snapshot carries its rows in full
    // whatever m_PublishedRows holds.
    m_RowsPublished = true;
}

void CMainFrame::SetSelectedRows(const std::vector<int>& rows)
{
    m_SelectedRows = rows;
    QList<DescribeParameter> selection;
    if (m_pList)
        m_pList->selection(rows, selection);
    // m_SelectedRows keeps the rows as the view sent them, while the selection is cut down to its
    // first record: five rows marked in single-selection mode give one record to the link and the
    // commands.
    if (m_SingleSelection && selection.size() > 1)
        selection = selection.mid(0, 1);
    SetSelection(selection);
}

void CMainFrame::SetRows(int records, int rows)
{
    m_Records = records;
    m_Rows = rows;
    UpdateCounters();
}

// The selection changes only through this method, which keeps the link, the counters and the
// command states in step. m_Selection has to be set first, because all three are worked out from
// it.
void CMainFrame::SetSelection(const QList<DescribeParameter>& selection)
{
    m_Selection = selection;
    if (m_pLink)
        m_pLink->ReportSelection(m_Selection);
    UpdateCounters();
    UpdateUI();
}

void CMainFrame::UpdateCounters()
{
    CString total;
    total.Format(kTotal.data(), m_Records, ParameterEnding(m_Records));
    m_StatusBar.SetPaneText(IdPaneTotal, total);
    // With 3 of 120 rows selected this reads "Выбрано 3 из 120", and with none selected "120
    // параметров".
    CString shown;
    if (!m_Selection.isEmpty())
        shown.Format(kSelected.data(), static_cast<int>(m_Selection.size()), m_Rows);
    else
        shown.Format(kRows.data(), m_Rows, ParameterEnding(m_Rows));
    m_StatusBar.SetPaneText(IdPaneSelected, shown);
}

// Looks the id up without adding it, as operator[] would, so asking about an unknown command
// leaves m_States unchanged. Such an id gets a default CommandState.
CMainFrame::CommandState CMainFrame::StateOf(unsigned id) const
{
    const auto found = m_States.find(id);
    return found == m_States.end() ? CommandState{} : found->second;
}

// Works out the states anew from the selection, link, access level, trees and list, so call it
// after a change to one of them. It also publishes the view, so a change shows only once this has
// run.
void CMainFrame::UpdateUI()
{
    const bool selected = !m_Selection.isEmpty();
    const bool linked = m_pLink && m_pLink->IsOpen();
    const int level = static_cast<int>(LevelAccess());
    m_States[IdTopmost] = {true, m_Topmost};
    // Adding needs both something selected and an open link to send it to; the copy commands need
    // only the selection.
    m_States[IdAdd] = {selected && linked, false};
    for (unsigned id : {unsigned(IdCopy), unsigned(IdSaveToFile), unsigned(IdCopyText)})
        m_States[id] = {selected, false};
    // The property and information windows show one record, so two selected rows disable them just
    // as none does.
    const bool single = m_Selection.size() == 1;
    m_States[IdProperties] = {level >= 1 && single, false};
    m_States[IdInformation] = {level >= 1 && single, false};
    m_States[IdReplace] = {level > 3, false};
    m_States[IdExportDictionary] = {level > 3, false};
    m_States[IdFolderProperties] = {m_pFolderTree && m_pFolderTree->hasSelectedRecord(), false};
    m_States[IdRegistratorProperties] = {m_pRegistratorTree && m_pRegistratorTree->hasSelectedRecord(), false};
    const int view = m_pList ? m_pList->view() : CParameterList::ViewList;
    m_States[IdViewList] = {true, view == CParameterList::ViewList};
    m_States[IdViewReport] = {true, view == CParameterList::ViewTable};
    for (unsigned id : {unsigned(IdExportExcel), unsigned(IdClipboardFormat), unsigned(IdCopyFormatted)})
        m_States[id] = {true, false};
    // Sort keys 4 and 5 mark no item.
    const int key = m_pList ? m_pList->sortKey() : m_RowModel.Key();
    // The numbers are those of the key map under WM_COMMAND: after "по типу" the key is 6, and
    // this item alone is ticked. Change both places together.
    m_States[IdSortType] = {true, key == 6};
    m_States[IdSortName] = {true, key == 0};
    m_States[IdSortShortName] = {true, key == 2};
    m_States[IdSortGid] = {true, key == 3};
    m_States[IdSortFolder] = {true, key == 1};
    // The menu models show the states.
    auto apply = [this](deviceaids::MenuPopup& menu) {
        // Items without an entry in m_States, such as IdClose and IdAbout, keep the value they
        // were made with.
        for (deviceaids::MenuItem& entry : menu.items)
            if (!entry.separator && m_States.count(entry.id))
                entry.enabled = m_States[entry.id].enabled;
    };
    for (deviceaids::MenuPopup& menu : GetMenu().popups)
        apply(menu);
    apply(m_ParametersMenu);
    // Last, because the snapshot copies the enabled flags that were just written into the menus.
    PublishView();
}

void CMainFrame::ModifyDeviceItem(CPDevice* item, const unsigned& changes)
{
    // The base class handles the change first. changes is a bit mask, so a rename that comes along
    // with other changes still renews the title; changes to other devices leave it alone.
    CUIDeviceFrameWindowImpl::ModifyDeviceItem(item, changes);
    if (item && IsOwnDevice(item) && (changes & DeviceItemNameChanged))
        SetWindowText(item->m_Name);
}

void CMainFrame::OnInitialize()
{
    const CString key = CustomKey();
    HKEY custom = nullptr;
    // RegCreateKeyExA opens the key or creates it when absent, so a first run gets an empty key.
    // Values not found there leave m_Tab and m_Topmost at what they were.
    if (!key.IsEmpty() && RegCreateKeyExA(HKEY_CURRENT_USER, key.GetString(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                          &custom, nullptr) != ERROR_SUCCESS)
        custom = nullptr;
    DWORD tab = 0;
    DWORD topmost = 0;
    if (custom) {
        if (readDword(custom, "TabSelect", tab))
            SelectTab(static_cast<int>(tab));
        // Only a stored 1 means on; another number counts as off.
        if (readDword(custom, "AlwayTopmost", topmost))
            m_Topmost = topmost == 1;
        RegCloseKey(custom);
    }
    // With a solution "A", a project "B" and a device record named "C" the title reads "A. B. C".
    // The record is optional, and its pointer is tested as well as the answer of GetDescribe.
    CString title = solution::GetTitleName();
    title += ". ";
    title += project::GetName();
    title += ". ";
    if (IIUDeviceImp* device = ThreadDevice()) {
        CDescribeOfIUDevice* record = nullptr;
        if (device->GetDescribe(&record) && record)
            title += record->name;
    }
    SetWindowText(title);
    // The stored tab is set by now, so a filter that a tree announces while it is created is
    // judged against the right tab.
    CreatePanes();
    UpdateCounters();
    UpdateUI();
    SetInitialized(true);
    // The send-to menu exists only from here until WM_DESTROY, which is why its other users test
    // the pointer.
    m_pSendTo = std::make_unique<MenuSendToDeviceT<CMainFrame>>(ThreadOwner(), this);
}

void CMainFrame::OnCloseWindow()
{
    const CString key = CustomKey();
    HKEY custom = nullptr;
    if (!key.IsEmpty() && RegCreateKeyExA(HKEY_CURRENT_USER, key.GetString(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                          &custom, nullptr) == ERROR_SUCCESS) {
        // The same two values that OnInitialize reads back; the find text and the panes' own
        // settings are saved in DestroyPanes instead.
        writeDword(custom, "AlwayTopmost", m_Topmost ? 1 : 0);
        writeDword(custom, "TabSelect", static_cast<DWORD>(m_Tab));
        RegCloseKey(custom);
    }
    if (m_pLink && m_pLink->HandleWindowClose()) {
        // The external filter went: no chain may still hold it, and the list is emptied.
        DropChain();
        if (m_pList)
            m_pList->clear();
        SetRows(0, 0);
        // Comes after SetRows, so the view that SetSelection publishes already shows the zero
        // counts. The link is told of the empty selection here too.
        SetSelection({});
    }
}

// m_AllRecords keeps the records unfiltered, so that RebuildRows can run them through each new
// chain without fetching them again.
void CMainFrame::SetRecords(const QList<DescribeParameter>& records)
{
    m_AllRecords = records;
    RebuildRows();
}

// The row model applies the chain alone, without the find text. It serves the Excel export while
// no list is live. Its counts stand in the status bar until the list is rebuilt and OnListRebuilt
// puts in its own.
void CMainFrame::RebuildRows()
{
    m_RowModel.Rebuild(m_AllRecords, m_pChain);
    SetRows(static_cast<int>(m_AllRecords.size()), m_RowModel.Count());
}

void CMainFrame::OnReplace()
{
    if (!m_pList || !m_pList->IsLive())
        return;
    // An empty answer means there is no request, and the method ends before it has touched a
    // record.
    const std::optional<replacing::Request> request = ReplaceDlg::ask();
    if (!request)
        return;
    // Every row the list shows, in display order; the selection plays no part.
    std::vector<DescribeParameter> records;
    for (const ParameterRows::Row& row : m_pList->rows().Rows())
        records.push_back(row.parameter);
    // The records were copied out of the list first, so a rebuild of the list during the
    // replacement cannot pull them away. The access level goes along because records can be
    // refused for it.
    const replacing::Summary summary = replacing::replaceIn(records, *request, static_cast<int>(LevelAccess()));
    // One refusal, overlong text or failure is enough for the warning icon, even if other records
    // were replaced.
    win::messageBox(nullptr, replacing::summaryText(summary), QString::fromUtf8("Заменить"),
                    summary.accessRefused || summary.tooLong || summary.failed ? MB_OK | MB_ICONWARNING
                                                                               : MB_OK | MB_ICONINFORMATION);
}

// function is only the name under which the log line is written; each caller passes its own.
void CMainFrame::ShowProperty(const Describe& record, const char* function)
{
    // The explorer's plug-in shows the dialog on the GUI thread; without it only the log says so
    // (the loader wrote its own line first).
    if (PropertyParameterInterface* explorer = PropertyParameterPlugin::load())
        explorer->showProperty(record, nullptr);
    else
        ulvoCritical(function) << "Can't create property parameter dialog";
}

void CMainFrame::OnBeginDrag()
{
    if (m_Selection.isEmpty() || !deviceaids::detail::hasWidgetApplication())
        return;
    // The drag carries what "Копировать" puts on the clipboard, and the clipboard gets it too,
    // for the receivers that read only the clipboard.
    CopyList();
    // Has to follow CopyList, which empties the clipboard; true keeps the list that was just put
    // there beside the text.
    CopyFormatted(true);
    const std::unique_ptr<DescribeParameterContainer> selection(ParamFinderLink::MakeContainer(m_Selection, 0));
    // The bytes and the text are made before the hand-over and captured by value, so the GUI
    // thread never reads m_Selection, which may change while this thread serves messages.
    const QByteArray list = Clipboard::parameterListData(*selection);
    const CString key = CustomKey();
    const QString text = clipboardformats::expand(
        clipboardformats::readTemplate(key.IsEmpty() ? nullptr : key.GetString(), clipboardformats::copyTemplate()),
        *selection);
    const HWND frame = GetSafeHwnd();
    deviceaids::detail::runOnGuiModal(
        [frame, list, text] {
            // Made inside the call because QMimeData is a QObject, which belongs to the thread
            // that creates it, here the GUI thread.
            auto* data = new QMimeData;
            data->setData(Clipboard::describeParameterMimeType(), list);
            data->setText(text);
            WizardView::drag(frame, data);
        },
        {});
}

void CMainFrame::SaveToFile()
{
    if (m_Selection.isEmpty())
        return;
    // MakeContainer gives the container to its caller. The GUI call below uses it by reference, so
    // it must live until runOnGuiModal has returned.
    const std::unique_ptr<DescribeParameterContainer> selection(ParamFinderLink::MakeContainer(m_Selection, 0));
    // The file dialog is the GUI thread's; without one the dialog service answers by default.
    if (!deviceaids::detail::hasWidgetApplication() ||
        !deviceaids::detail::runOnGuiModal([&] { Clipboard::storeToFile(*selection); }, {}))
        Clipboard::storeToFile(*selection);
}

void CMainFrame::OnExportExcel()
{
    std::vector<DescribeParameter> records;
    // A live list gives the rows as shown, with find text and sorting; otherwise the row model's
    // rows are taken.
    if (m_pList && m_pList->IsLive())
        for (const ParameterRows::Row& row : m_pList->rows().Rows())
            records.push_back(row.parameter);
    else
        for (const ParameterRows::Row& row : m_RowModel.Rows())
            records.push_back(row.parameter);
    // The texts are copied here, on this thread: the list may rebuild while the GUI thread writes.
    const std::vector<tableexport::Row> rows = tableexport::copyRows(records);
    const QString file = tableexport::defaultFileName();
    // One piece of work for both ways: it runs on the GUI thread if that can be had, and on this
    // thread when there is no application or the call is refused.
    auto work = [&] { tableexport::exportRows(file, rows); };
    if (!deviceaids::detail::hasWidgetApplication() || !deviceaids::detail::runOnGuiModal(work, {}))
        work();
}

void CMainFrame::ExportDictionary()
{
    auto* words = new AutoCompleteName;
    words->AddRef();
    // Takes the records unfiltered, unlike the Excel export, so the dictionary doesn't depend on
    // the tree or the find text.
    words->AddAll(m_AllRecords);
    if (!words->WriteVocabulary())
        ReportUlvoError(kNoDictionary.data(), kError.data(), 1);
    words->Release();
}

void CMainFrame::DropChain()
{
    // The member is cleared before Release, so nothing that runs while the chain is being
    // destroyed can reach it through m_pChain. Without a chain the call does nothing.
    if (FilterParameter* chain = m_pChain) {
        m_pChain = nullptr;
        chain->Release();
    }
}

void CMainFrame::OnTreeFilter(FilterParameter* filter, bool fromCurrentTab)
{
    if (!filter)
        return;
    // Held before the tab is looked at: if nobody else holds the filter, the Release for a hidden
    // tab frees it instead of leaving it behind.
    filter->AddRef();
    if (!fromCurrentTab) {
        filter->Release();
        return;
    }
    const int flags = m_pLink ? m_pLink->Flags() : 15;
    // The chain is built from its end: the external filter hangs behind the tree's, and the tree's
    // behind the type filter. With no link null is set, which also cuts off an external filter
    // left there from an earlier call.
    filter->setNext(m_pLink ? m_pLink->ExternalFilter() : nullptr);
    auto* types = new FilterParameterByType(flags & ParamFinderTypeMask, filter);
    types->AddRef();
    filter->Release(); // the type filter holds it now
    // The old chain goes only after the new one holds its filter, so a filter that the tree hands
    // over a second time survives the change.
    DropChain();
    m_pChain = types;
    m_SingleSelection = (flags & ParamFinderSingleSelection) != 0;
    // Needs the new m_pChain and the new selection mode. It fills the row model, and ApplyChain
    // then gives the same chain to the list.
    RebuildRows();
    ApplyChain();
}

void CMainFrame::ApplyChain()
{
    if (!m_pList || !m_pList->IsLive())
        return;
    CString description;
    const QByteArray find = TextCodecWindows1251::instance()->fromUnicode(m_FindBar.FindText());
    // The search filter goes in front of the chain. It takes the find text in Windows-1251 and
    // answers its description in the same encoding, so both are converted around this call.
    FilterParameter* search = paramfilters::buildSearchFilter(
        CString(find.constData()), m_pList->view() == CParameterList::ViewTable, m_pChain, description);
    m_FindBar.SetCaption(TextCodecWindows1251::instance()->toUnicode(description.GetString(), description.GetLength()));
    // Without a search filter the list gets the plain chain. With one, this hold keeps it alive
    // until setFilter has returned.
    if (search)
        search->AddRef();
    m_pList->setFilter(search ? search : m_pChain);
    if (search)
        search->Release(); // the list holds its own
    // The rows were made anew: a selection of the old ones goes.
    m_SelectedRows.clear();
    // The test spares the link an empty report when nothing was selected. UpdateUI below covers
    // that case, in which SetSelection doesn't publish the view.
    if (!m_Selection.isEmpty())
        SetSelection({});
    UpdateUI();
}

// Typing changes only the find bar; the list is filtered in OnFindSearch. The returned text isn't
// needed here, because a rewritten number reaches the edit through the snapshot's findText.
void CMainFrame::OnFindTextChanged(const QString& edit)
{
    m_FindBar.OnTextChanged(edit);
    UpdateUI();
}

void CMainFrame::OnFindSearch()
{
    // Before ApplyChain, so that the view it publishes already shows the search button disabled.
    m_FindBar.OnSearch();
    ApplyChain();
}

void CMainFrame::OnFullNamesBox(bool ticked)
{
    m_FindBar.SetFullNamesBox(ticked);
    // A static setting, shared by all lists of the class. No rebuild is needed: the name mode is
    // part of what Snapshot compares, so the rows are sent again with their new texts.
    CParameterList::setFullNames(ticked);
    UpdateUI();
}

bool CMainFrame::CopyFormatted(bool keepOthers)
{
    // Deleted by hand further down, so no return may be put in between.
    const DescribeParameterContainer* selection = ParamFinderLink::MakeContainer(m_Selection, 0);
    const CString key = CustomKey();
    // Read anew at each copy, so a template changed in the dialog counts from the next copy on.
    const QString pattern =
        clipboardformats::readTemplate(key.IsEmpty() ? nullptr : key.GetString(), clipboardformats::copyTemplate());
    const bool put = clipboardformats::putText(clipboardformats::expand(pattern, *selection), keepOthers);
    delete selection;
    // A clipboard held by another program is said, not passed over in silence.
    if (!put)
        ReportUlvoError(kNoClipboard.data(), kError.data(), 1);
    return put;
}

void CMainFrame::CopyList()
{
    const std::unique_ptr<DescribeParameterContainer> selection(ParamFinderLink::MakeContainer(m_Selection, 0));
    // The Clipboard library works on the GUI thread; this thread serves its messages meanwhile.
    // Without an application there is no GUI thread: the in-process clipboard is used here.
    if (!deviceaids::detail::hasWidgetApplication() ||
        !deviceaids::detail::runOnGuiModal([&] { Clipboard::copyToClipboard(*selection); }, {}))
        Clipboard::copyToClipboard(*selection);
}

// Remembers the clicked cell for IdCopyText, since the command message carries only an id.
void CMainFrame::SetContextCell(int row, int column)
{
    m_ContextRow = row;
    m_ContextColumn = column;
}

bool CMainFrame::CopyCellText()
{
    // The row dates from the last right click, and the list may have shrunk since: row 7 of a list
    // that now has 5 rows is refused.
    if (!m_pList || m_ContextRow < 0 || m_ContextRow >= m_pList->count())
        return false;
    const bool table = m_pList->view() == CParameterList::ViewTable;
    // The list view has only column 0, and a click beside the table's columns gives a number out
    // of range; both take column 0.
    const int column =
        table && m_ContextColumn >= 0 && m_ContextColumn < CParameterList::ColumnCount ? m_ContextColumn : 0;
    const QString text = m_pList->itemText(m_ContextRow, column);
    // An empty cell leaves what is on the clipboard alone.
    if (text.isEmpty())
        return false;
    if (!clipboardformats::putText(text)) {
        ReportUlvoError(kNoClipboard.data(), kError.data(), 1);
        return false;
    }
    return true;
}

WizardSnapshot::Menu CMainFrame::ContextMenu() const
{
    const auto entry = [this](const deviceaids::MenuItem& from) {
        WizardSnapshot::MenuEntry to;
        to.id = from.id;
        to.separator = from.separator;
        to.text = cp1251::toQString(from.text.view());
        // An entry is enabled when its model item is and its state doesn't forbid it. The count
        // test matters for ids without a state, such as IdSortHw: they go by the item alone, not
        // by a default CommandState.
        to.enabled = from.enabled && (from.separator || !m_States.count(from.id) || StateOf(from.id).enabled);
        to.checked = !from.separator && StateOf(from.id).checked;
        return to;
    };
    const auto sub = [&](const char* utf8, std::vector<deviceaids::MenuItem> items) {
        WizardSnapshot::MenuEntry to;
        to.text = QString::fromUtf8(utf8);
        for (const deviceaids::MenuItem& from : items)
            to.children.push_back(entry(from));
        return to;
    };
    WizardSnapshot::Menu menu;
    menu.title = cp1251::toQString(m_ParametersMenu.text.view());
    menu.items.push_back(entry(item(IdAdd, "Добавить")));
    menu.items.push_back(sub("Отправить в...", m_SendToPopup.items));
    for (const deviceaids::MenuItem& from :
         {separator(), item(IdCopy, "Копировать"), item(IdCopyText, "Копировать как текст"),
          item(IdCopyFormatted, "Копировать форматированный текст"), separator(),
          item(IdSaveToFile, "Сохранить в файл..."), separator()})
        menu.items.push_back(entry(from));
    menu.items.push_back(sub("Сортировать", {item(IdSortGid, "по GID"), item(IdSortType, "по типу"),
                                             item(IdSortHw, "по HW адресу"), item(IdSortName, "по имени"),
                                             item(IdSortShortName, "по короткому имени"),
                                             item(IdSortFolder, "по папке"), item(IdSortRegistrator, "по регистратору")}));
    menu.items.push_back(sub("Вид", {item(IdViewList, "Список"), item(IdViewReport, "Таблица")}));
    for (const deviceaids::MenuItem& from :
         {separator(), item(IdInformation, "Информация о параметре"), item(IdProperties, "Свойства")})
        menu.items.push_back(entry(from));
    return menu;
}

void CMainFrame::OnContextMenu(int row, int column)
{
    SetContextCell(row, column);
    // Renews the states that ContextMenu copies. OnInitMenuPopup must come before ContextMenu as
    // well, because the send-to items are copied there too.
    UpdateUI();
    if (m_pSendTo)
        m_pSendTo->OnInitMenuPopup(m_SendToPopup);
    const WizardSnapshot::Menu menu = ContextMenu();
    // Stays 0 when the menu is closed without a choice or there is no GUI thread to show it.
    // SendMessageA returns only after the command has run, so OnUninitMenuPopup comes after it.
    unsigned chosen = 0;
    // Modal on the GUI thread, as the dialogs are; this thread serves its messages meanwhile.
    if (deviceaids::detail::hasWidgetApplication()) {
        const HWND frame = GetSafeHwnd();
        deviceaids::detail::runOnGuiModal([&chosen, frame, menu] { chosen = WizardView::popupMenu(frame, menu); }, {});
    }
    // The command runs while the send-to menu still knows its devices.
    if (chosen)
        SendMessageA(GetSafeHwnd(), WM_COMMAND, chosen, 0);
    if (m_pSendTo)
        m_pSendTo->OnUninitMenuPopup(m_SendToPopup);
}

void CMainFrame::OnAdd()
{
    // A missing link and a report that the link doesn't take end in the same message.
    if (!m_pLink || !m_pLink->ReportChosen(m_Selection))
        ReportUlvoError(kNoLink.data(), kError.data(), 7);
    // The flags outlive the link: "close after add" holds without one too.
    if (m_pLink && (m_pLink->Flags() & ParamFinderCloseAfterAdd))
        PostMessage(WM_CLOSE);
}

// Returning true ends the message with result as its answer. A break passes it on to the base
// class, which the window's own messages such as WM_CREATE and WM_CLOSE need.
bool CMainFrame::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_CREATE:
        // A device that is no ParamFinderHost, or no device at all, gives null here; the frame
        // then works without a link.
        if (auto* host = dynamic_cast<ParamFinderHost*>(ThreadDevice())) {
            m_pLink = &host->Link();
            m_pLink->SetWindow(GetSafeHwnd());
        }
        m_StatusBar.Create();
        m_StatusBar.SetupPanes();
        // The clock ticks without any other change: only the panes go to a view that is shown.
        m_StatusBar.clockShown = [this] {
            if (m_ViewShown && deviceaids::detail::hasWidgetApplication())
                WizardView::publishPanes(GetSafeHwnd(), PaneTexts());
        };
        SetStatusBar(&m_StatusBar);
        break;
    case WM_DESTROY:
        // The panes go before the view is closed, because the list's callbacks can still publish
        // while it exists.
        DestroyPanes();
        if (m_ViewShown)
            WizardView::close(GetSafeHwnd());
        if (m_pLink)
            m_pLink->SetWindow(nullptr);
        m_pSendTo.reset();
        m_StatusBar.Destroy();
        SetStatusBar(nullptr);
        break;
    case WM_CLOSE: OnCloseWindow(); break;
    // Tells Windows that the background is done, so it isn't painted before the view draws.
    case WM_ERASEBKGND: result = 1; return true;
    case MessageActivateFrame:
        OnInitialize();
        m_StatusBar.StartClock();
        break;
    case ParamFinderLink::MessageSetup:
        if (m_pLink)
            m_pLink->HandleSetup(reinterpret_cast<ParamFinderLink::SetupBlock*>(wParam));
        else if (auto* block = reinterpret_cast<ParamFinderLink::SetupBlock*>(wParam)) {
            // With no link to take the block over, this branch owns it and the reference to its
            // filter, and gives up both.
            if (block->filter)
                block->filter->Release();
            delete block;
        }
        // The list follows the new types and filter at once: the shown tab's tree hands its
        // filter over again and the chain is built anew (not only at the user's next click there).
        if (CExplorerTree* tree = Tree(m_Tab))
            tree->Reannounce();
        if (IIUDeviceImp* device = ThreadDevice()) {
            int answer = 0;
            device->NtfOwner_WantActivate(static_cast<IIUDevice*>(device), &answer);
        }
        UpdateUI();
        result = 0;
        return true;
    case WM_INITMENUPOPUP: UpdateUI(); break;
    case WizardView::MessageTab:
        SelectTab(static_cast<int>(wParam));
        UpdateUI();
        result = 0;
        return true;
    case WizardView::MessageTreeSelect:
    case WizardView::MessageTreeExpand: {
        // The sender gives the path away. Taking it into a unique_ptr at once frees it on each way
        // out; the find text and the row list below are handled alike.
        const std::unique_ptr<std::vector<int>> path(reinterpret_cast<std::vector<int>*>(lParam));
        // The low byte is the tab, and bit 0x100 tells expanding from collapsing: 0x101 opens an
        // item of the registrator tree and 0x001 closes it.
        CExplorerTree* tree = Tree(static_cast<int>(wParam & 0xFF));
        if (CExplorerTree::CTreeItem* item = path ? itemAt(tree, *path) : nullptr) {
            if (message == WizardView::MessageTreeSelect)
                tree->Select(item);
            else if (wParam & 0x100)
                tree->Expand(item);
            else
                tree->Collapse(item);
        }
        UpdateUI();
        result = 0;
        return true;
    }
    case WizardView::MessageFindText: {
        const std::unique_ptr<QString> text(reinterpret_cast<QString*>(lParam));
        OnFindTextChanged(text ? *text : QString());
        result = 0;
        return true;
    }
    case WizardView::MessageBeginDrag:
        OnBeginDrag();
        result = 0;
        return true;
    case WizardView::MessageFindSearch:
        OnFindSearch();
        result = 0;
        return true;
    case WizardView::MessageFullNames:
        OnFullNamesBox(wParam != 0);
        result = 0;
        return true;
    case WizardView::MessageContextMenu:
        // The row comes in lParam and the column in wParam. wParam is unsigned, so the cast
        // through LONG_PTR brings a column of -1 back as -1.
        OnContextMenu(static_cast<int>(lParam), static_cast<int>(static_cast<LONG_PTR>(wParam)));
        result = 0;
        return true;
    case WizardView::MessageRows: {
        const std::unique_ptr<std::vector<int>> rows(reinterpret_cast<std::vector<int>*>(lParam));
        SetSelectedRows(rows ? *rows : std::vector<int>{});
        result = 0;
        return true;
    }
    case WM_COMMAND: {
        // The high word tells a menu from an accelerator or control; dropping it lets one case
        // serve them all.
        const unsigned id = static_cast<unsigned>(wParam & 0xFFFF);
        switch (id) {
        // Posted, not sent, so this command has returned before the window starts to close.
        case IdClose: PostMessage(WM_CLOSE); result = 0; return true;
        case IdAdd: OnAdd(); result = 0; return true;
        case IdCopy:
            // The library empties the clipboard: the list goes first, the text beside it.
            CopyList();
            CopyFormatted(true);
            result = 0;
            return true;
        case IdCopyFormatted: CopyFormatted(); result = 0; return true;
        case IdCopyText:
            CopyCellText();
            result = 0;
            return true;
        case IdSaveToFile: SaveToFile(); result = 0; return true;
        case IdProperties:
            // Tested again here, because a command message can arrive without the menu that would
            // have shown it disabled.
            if (m_Selection.size() == 1 && StateOf(IdProperties).enabled)
                ShowProperty(m_Selection.first(), "CParameterList::OnEditProperty");
            result = 0;
            return true;
        case IdFolderProperties:
        case IdRegistratorProperties: {
            // The casts give both branches one type, as the conditional needs. The pointer is null
            // while the panes don't exist.
            CExplorerTree* tree = id == IdFolderProperties ? static_cast<CExplorerTree*>(m_pFolderTree.get())
                                                           : static_cast<CExplorerTree*>(m_pRegistratorTree.get());
            if (tree && tree->hasSelectedRecord())
                ShowProperty(tree->Selected()->record, "CExplorerTree::OnProperties");
            result = 0;
            return true;
        }
        case IdInformation:
            if (m_Selection.size() == 1 && StateOf(IdInformation).enabled)
                CParameterInfo::showParameterInfo(m_Selection.first().gid(), QString());
            result = 0;
            return true;
        case IdClipboardFormat: {
            // Modal on the GUI thread; this thread serves its messages meanwhile.
            const CString key = CustomKey();
            if (deviceaids::detail::hasWidgetApplication())
                deviceaids::detail::runOnGuiModal(
                    [key] {
                        // Made inside the call, because widgets may be created only on the GUI
                        // thread. The result isn't needed: the dialog stores the template itself.
                        FormatClipboardDlg dialog(key);
                        win::execDialog(&dialog);
                    },
                    {});
            result = 0;
            return true;
        }
        case IdSortName:
        case IdSortFolder:
        case IdSortShortName:
        case IdSortGid:
        case IdSortHw:
        case IdSortRegistrator:
        case IdSortType: {
            // The ids are the same seven as in the cases above, so at() always finds its key. A
            // new sort command needs a case, an entry here and a line in UpdateUI.
            static const std::map<unsigned, int> keys{{IdSortName, 0}, {IdSortFolder, 1}, {IdSortShortName, 2},
                                                      {IdSortGid, 3},  {IdSortHw, 4},     {IdSortRegistrator, 5},
                                                      {IdSortType, 6}};
            // The row model is sorted along with the list, so an export without a live list keeps
            // the chosen order.
            m_RowModel.SortBy(keys.at(id));
            if (m_pList && m_pList->sortBy(keys.at(id)))
                OnListRebuilt();
            UpdateUI();
            result = 0;
            return true;
        }
        case IdExportExcel:
            OnExportExcel();
            result = 0;
            return true;
        case IdReplace:
            OnReplace();
            result = 0;
            return true;
        case IdExportDictionary:
            if (StateOf(IdExportDictionary).enabled)
                ExportDictionary();
            result = 0;
            return true;
        case IdViewList:
        case IdViewReport:
            if (m_pList)
                m_pList->setView(id == IdViewList ? CParameterList::ViewList : CParameterList::ViewTable);
            UpdateUI();
            result = 0;
            return true;
        case IdTopmost:
            // The view learns of the flag as the tick of this item in the next snapshot, and
            // OnCloseWindow stores it.
            m_Topmost = !m_Topmost;
            UpdateUI();
            result = 0;
            return true;
        default:
            // An id not handled above may belong to a device in the send-to menu; if that menu
            // doesn't take it either, the base class gets it.
            if (m_pSendTo && m_pSendTo->OnCommand(id)) {
                result = 0;
                return true;
            }
            break;
        }
        break;
    }
    default: break;
    }
    return CUIDeviceFrameWindowImpl::ProcessWindowMessage(message, wParam, lParam, result);
}
