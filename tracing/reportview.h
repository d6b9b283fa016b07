#pragma once
// The message list of the active page (GUI thread): one row per message, the time stamp and the
// text, each row in its message's display colour. The model reads the page's messages from the
// store and announces only what moved (rows dropped at the top, rows added at the bottom), so a
// page of many thousand messages costs no per-row work when one more arrives.
#include "tracing/viewerfeed.h"

#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QTreeView>

#include <functional>

namespace traceulvo {

class ViewerStore;

// The width the time column starts with: 145 pixels, or more when the font needs more for a
// whole time stamp.
int timeColumnWidth(const QFontMetrics& metrics);

class ReportModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ReportModel(const ViewerStore& store, QObject* parent = nullptr);

    // Shows the page's messages (0: none).
    void setPage(PageId id);
    PageId page() const { return m_page; }
    // Catches up with the store after a batch changed the page's messages.
    void sync();

    // The text of a row as it is copied: its time, a tab and its text; empty beyond the messages.
    QString rowText(int row) const;
    // The message of a row; null beyond the messages.
    const ViewerMessage* message(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void restart();

    const ViewerStore& m_store;
    PageId m_page = 0;
    // The rows announced so far: `m_count` rows, the first being the message that was the
    // page's number `m_base` counted from its last reset.
    quint64 m_generation = 0;
    quint64 m_base = 0;
    int m_count = 0;
};

class ReportView final : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kTimeColumnWidth = 145;

    // `command` runs the commands of the context menu (the frame's command handling).
    ReportView(const ViewerStore& store, std::function<void(UINT)> command, QWidget* parent = nullptr);

    ReportModel& reportModel() { return m_model; }

    void setPage(PageId id);
    // After a batch: the new rows, then the last row selected and shown when scrolling follows.
    void sync();
    void setShowTimeStamp(bool on);
    void setAutoScroll(bool on) { m_autoScroll = on; }

    bool hasSelection() const;
    void selectAllRows();
    // The selected rows in ascending order, each "time<TAB>text", joined with "\r\n".
    QString selectedText() const;
    // Puts selectedText() on the clipboard as Unicode text; nothing when no row is selected.
    void copySelection();
    // Selects the last row alone and scrolls it into view.
    void showLastRow();

    // The text drawn on an empty list.
    static QString emptyText();

signals:
    // A line became selected, or the last selected line lost its selection.
    void selectionPresenceChanged(bool hasSelection);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ReportModel m_model;
    std::function<void(UINT)> m_command;
    bool m_autoScroll = true;
    bool m_showTimeStamp = true;
    bool m_widthSet = false;
};

} // namespace traceulvo
