#pragma once
// CParameterList: the wizard's parameter list on the device thread, the model behind the list
// pane's view. It holds a list of the data server through the current filter chain and one of
// all parameters, one row per record that passes (ParameterRows), the sort key, the view mode,
// the column widths and the full-name flag, and follows the data server's notices:
//
//   filtered list  added: a row at the end; changed: the row's texts at once; deleted: the row
//                  out (every row whose record has gone, whatever index the notice named);
//                  reset: rebuilt at once
//   total list     added, deleted, reset: the counts change
//
// Order and counts follow at the rebuild, 1 s after the first change of a burst (real time: a
// debounce, not a wait of the system); then the owner is told (the list's -200 notice).
//
// Settings under the "\Custom" key: "View" (1 table, 3 list), "Sorting" (0..6), "ColumnsWidth"
// (six numbers joined by ","; fewer parts are ignored, a part that is not a number keeps its
// column and is logged), "FullNameParameter" (0 or 1); read at Create, written at Destroy.
//
// One thread: the one that made the list (it must serve its mailbox). The full-name flag is one
// value for the whole process.
#include "param_wizard/parameterrows.h"

#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "platform/winmsg/winmsg.h"

#include "core/model/describeparameter.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class AbstractFilterDescibeList;
class DescribeParameterList;
class DescribeFolderList;
class DescribeList;
class NotifierDescribeList;
class PaneWindow;

class CParameterList {
public:
    static constexpr UINT_PTR IdRebuildTimer = 1234;
    static constexpr UINT RebuildDelay = 1000; // ms
    static constexpr UINT MessagePostCreate = WM_USER + 140;
    static constexpr int ColumnCount = 6;
    enum View { ViewTable = 1, ViewList = 3 };
    enum State { Waiting, Building, Built };

    // `rebuilt`: the owner's notice after every rebuild.
    CParameterList(const CString& customKey, std::function<void()> rebuilt);
    ~CParameterList();
    CParameterList(const CParameterList&) = delete;
    CParameterList& operator=(const CParameterList&) = delete;

    // Makes the mailbox and posts the reading of the settings and the making of the total list.
    void Create();
    // Writes the settings and frees both lists and every row.
    void Destroy();
    bool IsCreated() const { return m_window != nullptr; }
    // The settings were read and the total list made.
    bool IsReady() const { return m_total != nullptr; }
    // The data server answered: the total list exists (without one the owner's own feed stands).
    bool IsLive() const;

    // A new chain (counted; the list holds its own reference): the rows are built anew. The
    // building reaction runs first, with the list empty and the state Building, so that the
    // owner shows the waiting text while the build runs.
    void setFilter(AbstractFilterDescibeList* chain);
    void setBuildingReaction(std::function<void()> building) { m_building = std::move(building); }
    // No list, no rows: the waiting text shows again.
    void clear();
    // Sorts by the key when it differs from the current one (no reverse order).
    bool sortBy(int key);
    int sortKey() const { return m_rows.Key(); }
    static void setFullNames(bool full);
    static bool fullNames();
    void setView(int view);
    int view() const { return m_view; }
    const std::array<int, ColumnCount>& columnWidths() const { return m_widths; }
    void setColumnWidth(int column, int width);
    bool hasSavedWidths() const { return m_savedWidths; }

    // What the view shows.
    int count() const { return m_rows.Count(); }
    int totalCount() const;
    // Every parameter of the project (the total list's records).
    QList<DescribeParameter> allRecords() const;
    State state() const;
    // The text of a cell (sub-item 0 in the list view or for -1; empty for a row out of range).
    QString itemText(int row, int subItem) const;
    int imageOf(int row) const;
    QString tooltip(int row) const;
    // The text over an empty list, and whether it is red; empty while there are rows.
    QString emptyText(bool* red = nullptr) const;
    QString header(int column) const;
    const ParameterRows& rows() const { return m_rows; }
    // Counts every change of the rows or their texts (a view copies them again only then).
    unsigned revision() const { return m_revision; }

    // The records of `rowIndexes` (rows in display order) appended to `out`; an identifier already
    // there is skipped.
    void selection(const std::vector<int>& rowIndexes, QList<DescribeParameter>& out) const;
    // Rows that the notices asked to redraw since the last call.
    std::vector<int> takeRedraws();

    static int ImageOfType(const DescribeParameter& parameter);

private:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnPostCreate();
    void ScheduleRebuild();
    void Rebuild();
    void OnAppend(DescribeList* list, UINT index);
    void OnChanged(DescribeList* list, UINT index);
    void OnDeleted(DescribeList* list);
    void OnReset(DescribeList* list);

    CString m_customKey;
    std::function<void()> m_rebuilt;
    std::function<void()> m_building;
    std::unique_ptr<PaneWindow> m_window;
    std::unique_ptr<NotifierDescribeList> m_notifier;
    std::unique_ptr<DescribeParameterList> m_filtered;
    std::unique_ptr<DescribeParameterList> m_total;
    // The project's folders, kept live for the folder filter's reading at each build.
    std::unique_ptr<DescribeFolderList> m_folders;
    // The record of every index of the filtered list that has a row.
    std::vector<CDescribe*> m_byIndex;
    ParameterRows m_rows;
    std::vector<int> m_redraws;
    std::array<int, ColumnCount> m_widths{{300, 100, 100, 100, 100, 100}};
    bool m_savedWidths = false;
    int m_view = ViewList;
    bool m_requested = false;
    bool m_built = false;
    bool m_pending = false;
    unsigned m_revision = 0;
};
