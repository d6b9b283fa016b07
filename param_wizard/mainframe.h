#pragma once
// CMainFrame: the parameter wizard's one window, on the device thread. It owns the menus (as
// models), the status bar with its counters, the per-device settings under "\Custom", the
// command states, the send-to menu and the wizard thread's side of the link.
//
// Settings ("\Custom" below the device's registry entry, HKEY_CURRENT_USER): "TabSelect" and
// "AlwayTopmost" are read at initialisation and written when the window closes. A key that cannot
// be opened leaves the defaults (tab 0, not topmost).
//
// The parameter list feeds the frame its rows through SetRows and its selection through
// SetSelection; the frame reports the selection over the link and keeps the counters.
#include "param_wizard/findbar.h"
#include "param_wizard/parameterrows.h"
#include "param_wizard/wizardview.h"
#include "param_wizard/uidevice/datetimestatusbar.h"
#include "param_wizard/uidevice/menusendtodevice.h"
#include "param_wizard/uidevice/uideviceframewindowimpl.h"

#include "core/model/describeparameter.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

class ParamFinderLink;
class FilterParameter;
class CExplorerTree;
class CExplorerTreeFolder;
class CExplorerTreeRegistrator;
class CParameterList;

// Command ids kept from the wizard's resources.
enum : unsigned {
    IdAdd = 32778,
    IdViewReport = 32780,
    IdViewList = 59410,
    IdTopmost = 32803,
    IdReplace = 32793,
    IdExportExcel = 32794,
    IdExportDictionary = 32796,
    IdClipboardFormat = 32809,
    IdProperties = 32788,
    IdInformation = 32804,
    IdFolderProperties = 32812,
    IdRegistratorProperties = 32790,
    IdCopy = 57634,
    IdCopyText = 32800,
    IdCopyFormatted = 32822,
    IdSaveToFile = 32799,
    IdClose = 57665,
    IdAbout = 57664,
    IdSortGid = 32813,
    IdSortHw = 32814,
    IdSortType = 32815,
    IdSortName = 32816,
    IdSortShortName = 32817,
    IdSortFolder = 32818,
    IdSortRegistrator = 32819,
};

class CMainFrame : public CUIDeviceFrameWindowImpl {
public:
    static constexpr int IdPaneSelected = 203;
    static constexpr int IdPaneTotal = 204;
    static constexpr int TabCount = 2;

    class CDateTimeStatusBarEx : public CDateTimeStatusBarImpl {
    public:
        // The panes of the wizard's bar with their first texts.
        void SetupPanes();
        // Called at each tick of the clock.
        std::function<void()> clockShown;

    protected:
        void OnClockShown() override
        {
            if (clockShown)
                clockShown();
        }
    };

    struct CommandState {
        bool enabled = true;
        bool checked = false;
    };

    CMainFrame();
    ~CMainFrame() override;

    HWND CreateEx();

    // ---- what the list pane tells
    void SetRows(int records, int rows);
    // The project's parameters as the list pane holds them: the rows are rebuilt through the
    // kept chain and the counters follow.
    void SetRecords(const QList<DescribeParameter>& records);
    const ParameterRows& Rows() const { return m_RowModel; }
    void SetSelection(const QList<DescribeParameter>& selection);
    QList<DescribeParameter> SelectedParameters() const { return m_Selection; }

    // A tree hands over its filter (count 0, the frame takes it). Only the current tab's tree
    // counts: another's filter is deleted at once. The tree filter gets the link's external
    // filter behind it and a type filter of the setup's low four flags in front; that chain is
    // kept for the list. A null filter changes nothing.
    void OnTreeFilter(FilterParameter* filter, bool fromCurrentTab);
    // The kept chain (type and tree filters), or null.
    FilterParameter* Chain() const { return m_pChain; }
    // The list allows one selected row only (setup flag 0x8000 at the last chaining).
    bool SingleSelection() const { return m_SingleSelection; }

    // ---- state for the views and the tests (device thread)
    CDateTimeStatusBarEx& StatusBar() { return m_StatusBar; }
    const std::map<unsigned, CommandState>& CommandStates() const { return m_States; }
    CommandState StateOf(unsigned id) const;
    bool IsTopmost() const { return m_Topmost; }
    int SelectedTab() const { return m_Tab; }
    // The current tab's tree announces its selection again, so that the list follows it.
    void SelectTab(int tab);
    // The panes, made at initialisation (null before and after the window).
    CExplorerTreeFolder* FolderTree() const { return m_pFolderTree.get(); }
    CExplorerTreeRegistrator* RegistratorTree() const { return m_pRegistratorTree.get(); }
    CExplorerTree* Tree(int tab) const;
    CParameterList* List() const { return m_pList.get(); }
    // The view's selected rows (display order) become the selection.
    void SetSelectedRows(const std::vector<int>& rows);
    // Copies of what the view shows; the view gets them after each state update when the process
    // has a widget application.
    WizardSnapshot Snapshot() const;
    // The status bar's pane texts, as the view shows them.
    QStringList PaneTexts() const;
    // The find bar: the edit's text changed; "Искать"; the full-name box.
    ParameterFindDlg& FindBar() { return m_FindBar; }
    void OnFindTextChanged(const QString& edit);
    void OnFindSearch();
    void OnFullNamesBox(bool ticked);
    void PublishView();
    MenuSendToDeviceBase* SendTo() const { return m_pSendTo.get(); }
    // The parameters' context menu and its sub-menu "Отправить в..." (a pop-up of its own: the
    // menu model has one level).
    deviceaids::MenuPopup& ParametersMenu() { return m_ParametersMenu; }
    deviceaids::MenuPopup& SendToPopup() { return m_SendToPopup; }

    // "параметр" with its ending for a count (by n mod 100: 11-19 take "ов").
    static const char* ParameterEnding(long long n);
    // "Копировать форматированный текст": the selection through the template to the clipboard;
    // false (reported) when the clipboard would not open.
    bool CopyFormatted(bool keepOthers = false);
    // "Копировать": the list in the Clipboard library's format (which empties the clipboard),
    // then the formatted text beside it.
    void CopyList();
    // The right click that opens the context menu was on this row and column of the list (-1:
    // none). "Копировать как текст" copies that cell.
    void SetContextCell(int row, int column);
    // "Копировать как текст": the recorded cell's text (its column in the table, column 0 in the
    // list view or without a column) in both text formats; an empty text writes nothing. False
    // when nothing was written (no cell, an empty text, or a clipboard that would not open,
    // which is reported).
    bool CopyCellText();
    // The context menu as the view shows it, with its three sub-menus: "Отправить в..." (as the
    // send-to menu filled it), "Сортировать" and "Вид"; states as UpdateUI left them.
    WizardSnapshot::Menu ContextMenu() const;
    // A right click on the list (the cell recorded, the send-to menu filled, the menu shown on
    // the GUI thread while this thread serves its messages); the chosen command runs here.
    void OnContextMenu(int row, int column);
    // The "\Custom" key's path below HKEY_CURRENT_USER (empty without a device).
    CString CustomKey() const;
    // Runs the command-state rules (after every batch of messages).
    void UpdateUI();

    void ModifyDeviceItem(CPDevice* item, const unsigned& changes) override;

protected:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void OnInitialize();
    void OnCloseWindow();
    void OnAdd();
    void UpdateCounters();
    void DropChain();
    void RebuildRows();
    void ExportDictionary();
    void OnReplace();
    void OnExportExcel();
    void OnBeginDrag();
    void ShowProperty(const Describe& record, const char* function);
    void SaveToFile();
    // The list anew through the find text's filter over the kept chain.
    void ApplyChain();
    void CreatePanes();
    void DestroyPanes();
    void OnListRebuilt();

    ParamFinderLink* m_pLink = nullptr;
    CDateTimeStatusBarEx m_StatusBar;
    std::unique_ptr<MenuSendToDeviceT<CMainFrame>> m_pSendTo;
    deviceaids::MenuPopup m_ParametersMenu;
    deviceaids::MenuPopup m_SendToPopup;
    QList<DescribeParameter> m_Selection;
    std::map<unsigned, CommandState> m_States;
    FilterParameter* m_pChain = nullptr;
    std::unique_ptr<CExplorerTreeFolder> m_pFolderTree;
    std::unique_ptr<CExplorerTreeRegistrator> m_pRegistratorTree;
    std::unique_ptr<CParameterList> m_pList;
    std::vector<int> m_SelectedRows;
    int m_ContextRow = -1;
    int m_ContextColumn = -1;
    ParameterFindDlg m_FindBar{CString()};
    bool m_ViewShown = false;
    // What the view was last given of the rows: the list's revision, view and full-name flag.
    mutable std::tuple<unsigned, int, bool> m_PublishedRows{~0u, 0, false};
    mutable bool m_RowsPublished = false;
    // The words of the project's names, made once the list first answers.
    QStringList m_Completions;
    bool m_CompletionsMade = false;
    QList<DescribeParameter> m_AllRecords;
    ParameterRows m_RowModel;
    bool m_SingleSelection = false;
    int m_Records = 0;
    int m_Rows = 0;
    int m_Tab = 0;
    bool m_Topmost = false;
};
