#pragma once
// Test support of the loader's model: tag workbooks made and read back by openpyxl (tagbook.py),
// and a recorder of everything a DownloadModel reports.
#include "sheet_loader/model/downloadmodel.h"
// Readable QString failures.
#include "core/types/tests/qtprint.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <memory>

// The check programs run once per locale; their suites carry the locale's name so that the test
// names stay apart.
#define SL_CAT2(a, b) a##_##b
#define SL_CAT(a, b) SL_CAT2(a, b)
#define SL(name) SL_CAT(name, SHEETLOADER_LOCALE)

namespace sheettest {

// A private folder of the test process.
QString testFolder();
// Writes the workbook described by `spec` (see tagbook.py) to folder/fileName.
void makeWorkbook(const QString& path, const QJsonObject& spec);
// The workbook as openpyxl reads it.
QJsonObject readWorkbook(const QString& path);

// A user row from pairs of column name and text.
QJsonObject row(std::initializer_list<std::pair<const char*, QString>> cells);
QJsonArray rows(std::initializer_list<QJsonObject> list);

struct Finding {
    bool error = false;
    int count = 0;
    int code = 0;
    QString msg;
    QString fileName;
    int row = 0;
    int col = 0;
};

struct LogLine {
    QString text;
    QColor colour;
};

// Connected directly: the model's signals are recorded on the thread that emits them.
class Recorder {
public:
    explicit Recorder(DownloadModel* model);
    QVector<Finding> findings;
    QVector<LogLine> log;
    int started = 0;
    int finished = 0;
    QVector<Finding> errors() const;
    QVector<Finding> warnings() const;
    bool logged(const QString& text) const;
    // Findings whose text is `msg`.
    QVector<Finding> withText(const QString& msg) const;
    QVector<Finding> withCode(int code) const;
    QString dump() const;
};

// A model over a workbook in the test folder, opened and with its sheets and column maps taken
// (checkHeader), for the tests of single checks.
struct OpenModel {
    // Makes the workbook from `spec` (an empty spec keeps the file as it is), opens it and, with
    // `header`, runs the header check.
    OpenModel(const QString& fileName, const QJsonObject& spec, bool header = true);
    ~OpenModel();
    // Saves and closes the workbook, then reads it with openpyxl.
    QJsonObject saveAndRead();
    std::unique_ptr<DownloadModel> model;
    std::unique_ptr<Recorder> recorder;
    QString path;
};

// The standard user row of an S7 analog tag, with `changes` applied.
QJsonObject analogRow(std::initializer_list<std::pair<const char*, QString>> changes = {});
QJsonObject discreteRow(std::initializer_list<std::pair<const char*, QString>> changes = {});

// A cell of a dump: sheet "user"/"system", address.
QString cell(const QJsonObject& book, const char* sheet, const QString& address);
QString fill(const QJsonObject& book, const char* sheet, const QString& address);
QString comment(const QJsonObject& book, const char* sheet, const QString& address);
QString commentAuthor(const QJsonObject& book, const char* sheet, const QString& address);

} // namespace sheettest
