#pragma once
// The right side of the viewer (GUI thread): the active page's table above its message list.
// A page without a table shows the message list alone; when the page gains a table the two
// share the height half and half, and when the table goes the list is alone again. Without an
// active page the frame is hidden.
#include "tracing/viewerfeed.h"

#include "platform/win/wintypes.h"

#include <QSplitter>

#include <functional>

namespace traceulvo {

class ReportView;
class TableView;
class ViewerStore;

class PagePresentFrame final : public QSplitter {
    Q_OBJECT
public:
    enum class Panes { None, Report, ReportAndTable };

    // `command` runs the message list's commands; the table's column widths live under
    // `keyPath`.
    PagePresentFrame(const ViewerStore& store, const QString& keyPath, std::function<void(UINT)> command,
                     QWidget* parent = nullptr);

    // Shows the page (0: none).
    void setPage(PageId id);
    PageId page() const { return m_page; }
    Panes panes() const;

    // After a batch: the page's messages or table changed.
    void messagesChanged();
    void tableChanged();

    void setShowTimeStamp(bool on);
    void setAutoScroll(bool on);

    ReportView* report() const { return m_report; }
    TableView* table() const { return m_table; }

private:
    void makeTable();
    void dropTable();

    const ViewerStore& m_store;
    QString m_keyPath;
    PageId m_page = 0;
    bool m_showTimeStamp = true;
    ReportView* m_report;
    TableView* m_table = nullptr;
};

} // namespace traceulvo
