#pragma once
// Writers of a table (the top-level rows of an item model, chosen columns in file order) into a
// file: tab-separated text (TxtDocument), semicolon-separated text (CsvDocument), and workbooks
// (XlsxDocument through the workbook wrapper; XlsDocument through the spreadsheet application's
// automation, ExcelApp). Each is built on the stack for one export; save() writes the whole file
// and answers whether it was written.
//
// Files: every writer writes the whole file under a temporary name beside the target and renames
// it over the target at the end, so the old file stays whole until the new one is complete; any
// failure (the file cannot be created, a write, the rename, the model going away meanwhile)
// removes the temporary file, shows its message box and answers false.
//
// Texts: UTF-8 without byte-order mark, lines ended by CR LF, and one empty line at the end. CSV
// values holding ";", a quote, CR or LF are quoted with the quotes doubled; TXT values have their
// TABs and line breaks turned into blanks. Other values are written as they stand.
//
// A progress window (no cancel) follows the rows; pending events are served at most every
// 100 ms. A writer whose save() is called again from those events answers false at once.
// GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractItemModel;
class QElapsedTimer;
class QWidget;
class ExcelApp;

// Spreadsheet addresses of 0-based columns and rows: 0 "A", 25 "Z", 26 "AA", 701 "ZZ", 702 "AAA".
class ULVOWIDGETS_API CellAddress {
public:
    CellAddress(int column, int row);
    static QByteArray makeColumnName(int column);
    QString columnName() const { return QString::fromLatin1(m_columnName); }
    QString address() const { return QString::fromLatin1(m_address); }
    // "B:B" of this address's column.
    QString columnRange() const { return columnName() + QLatin1Char(':') + columnName(); }

private:
    QByteArray m_columnName;
    QByteArray m_address;
};

// The common part of the four writers.
class ULVOWIDGETS_API TableDocument {
public:
    TableDocument(QWidget* parent, QAbstractItemModel* model, const QList<int>& columns);
    virtual ~TableDocument();
    TableDocument(const TableDocument&) = delete;
    TableDocument& operator=(const TableDocument&) = delete;

    virtual bool save(const QString& fileName) = 0;

protected:
    // The error box "Can't open file <b>%1</b> for write." (parent the widget).
    void cantWrite(const QString& fileName) const;
    QString headerText(int column) const;
    QString cellText(int row, int column) const;
    // The next row of a whole-table export that writes its rows as they come (`row` counts them):
    // its number and the chosen columns' texts, each through `convert`; false after the last of
    // `rows`. Every 100 ms of `timer` the progress follows (`progress` with the rows done) and
    // pending events are served; a model that went or changed its number of rows meanwhile ends
    // the export with `changed`, which throws.
    bool nextStreamedRow(int& row, int rows, QElapsedTimer& timer, const std::function<void(int)>& progress,
                         const std::function<std::string(const QString&)>& convert,
                         const std::function<void()>& changed, std::vector<std::string>& texts) const;

    QPointer<QWidget> m_parent;
    QPointer<QAbstractItemModel> m_model;
    QList<int> m_columns;
    bool m_saving = false;
};

// Text tables (TXT and CSV): one body, two separators.
class ULVOWIDGETS_API TextTableDocument : public TableDocument {
public:
    using TableDocument::TableDocument;
    bool save(const QString& fileName) override;
    // CsvDocument's second name.
    bool write(const QString& fileName) { return save(fileName); }

protected:
    virtual QChar separator() const = 0;
    virtual QString progressTitle() const = 0;
    virtual QString clean(const QString& value) const = 0;
};

class ULVOWIDGETS_API TxtDocument : public TextTableDocument {
public:
    using TextTableDocument::TextTableDocument;
    // A TAB, CR or LF becomes a blank.
    static QString cleanValue(const QString& value);

protected:
    QChar separator() const override { return QLatin1Char('\t'); }
    QString progressTitle() const override;
    QString clean(const QString& value) const override { return cleanValue(value); }
};

class ULVOWIDGETS_API CsvDocument : public TextTableDocument {
public:
    using TextTableDocument::TextTableDocument;
    // Quoted, quotes doubled, when it holds ";", '"', CR or LF.
    static QString cleanValue(const QString& value);

protected:
    QChar separator() const override { return QLatin1Char(';'); }
    QString progressTitle() const override;
    QString clean(const QString& value) const override { return cleanValue(value); }
};

// ".xlsx" through the workbook wrapper: one sheet "Закладка 1", A1 "№", the headers from B1, the
// row numbers in column A, every value a text with the format "@", the header row centred,
// wrapped and framed with thin borders, the columns fitted. The rows go to the file as they are
// read from the model, so the memory an export takes does not grow with the table.
class ULVOWIDGETS_API XlsxDocument : public TableDocument {
public:
    using TableDocument::TableDocument;
    bool save(const QString& fileName) override;
};

// ".xls" through the spreadsheet application's automation (ExcelApp). The application of this
// system writes no ".xls" file: the export answers false after the automation's error.
class ULVOWIDGETS_API XlsDocument : public TableDocument {
public:
    XlsDocument(QWidget* parent, QAbstractItemModel* model, const QList<int>& columns);
    ~XlsDocument() override;
    bool save(const QString& fileName) override;

private:
    std::unique_ptr<ExcelApp> m_app;
};
