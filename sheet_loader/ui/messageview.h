#pragma once
// The list of errors and warnings of the loader's tasks: one row per message (importance, code,
// file, row, description), filtered by importance with the two count buttons, sorted, saved as a
// semicolon-separated file in Windows-1251 (values quoted as the shared CSV writer quotes them:
// a value holding ";", a quote or a line break is quoted with its quotes doubled), and a click
// or double click takes the user to the cell in the workbook open in the spreadsheet
// application. GUI thread only.
#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QMetaType>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>

class QAction;

namespace sheetloader {

struct MessageItem {
    int importance = 0; // 4 error, 2 warning
    int code = 0;
    QString description;
    QString fileName;
    int row = -1;
    int column = -1;
};

class MessageModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit MessageModel(QObject* parent);

    void append(const MessageItem& item);
    void clear();
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // "E012", "W007", "?100"; empty for code 0.
    static QString codeText(const MessageItem& item);

private:
    QList<MessageItem> m_items;
};

class FilterMessageModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FilterMessageModel(QObject* parent);
    int mask() const { return m_mask; }
    void setMask(int mask);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int m_mask = 6;
};

class CustomEditItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class MessageView : public QTableView {
    Q_OBJECT
public:
    explicit MessageView(QWidget* parent);

    void addMessage(const QColor& colour, const int& code, const QString& description, const QString& fileName,
                    int row, int column);
    void clear();
    QAction* saveErrorsAction() const { return m_saveAction; }
    MessageModel* messageModel() const { return m_model; }
    FilterMessageModel* filterModel() const { return m_filter; }

    // The spreadsheet reference of a message: "12:12" without a column, else "C12".
    static QString cellReference(const MessageItem& item);
    // Writes the shown rows to `path`; false when the file cannot be written.
    bool writeCsv(const QString& path) const;

public slots:
    void setShowErrors(bool on);
    void setShowWarnings(bool on);
    void saveErrorsToFile();
    void itemClicked(const QModelIndex& index);
    void itemDoubleClicked(const QModelIndex& index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString workbookPath(const QModelIndex& index) const;

    MessageModel* m_model;
    FilterMessageModel* m_filter;
    QAction* m_saveAction;
};

} // namespace sheetloader

Q_DECLARE_METATYPE(sheetloader::MessageItem)
