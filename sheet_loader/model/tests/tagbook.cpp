/*
 * Turns JSON descriptions into tag workbooks and workbooks back into JSON by running a Python
 * script, so the model's files are judged by a reader other than its own. A test builds rows from
 * a standard row with a few cells changed, and OpenModel writes them to a file and opens it with a
 * Recorder already connected. After the checks, saveAndRead returns the JSON in which the lookup
 * functions at the end find texts, fills and comments. The workbooks lie in one folder shared by
 * the whole process, so a test that reuses a file name has to replace the old file first.
 */
#include "sheet_loader/model/tests/tagbook.h"

#include "xlsx_bridge/xlsxbridge.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sheettest {

QString testFolder()
{
    // Made on the first call and kept until the process ends, when QTemporaryDir removes it with
    // its contents. Later calls return the same path; the X's become random characters, so
    // parallel test processes do not meet.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/sheetloader-XXXXXX"));
    return dir.path();
}

namespace {

// Returns what the script prints. A timeout gives empty bytes and a test failure; a non-zero exit
// code is a failure too, but the output is still returned.
QByteArray runTagbook(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QString::fromUtf8(SHEETLOADER_TAGBOOK_PY)} + args);
    if (!p.waitForFinished(120000)) {
        // kill() only requests the end; the second wait lets the process finish before QProcess is
        // destroyed.
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "tagbook.py did not finish";
        return QByteArray();
    }
    // Read before the exit code is judged, so that a Python traceback becomes the text of the
    // failure.
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << err.constData();
    return p.readAllStandardOutput();
}

} // namespace

void makeWorkbook(const QString& path, const QJsonObject& spec)
{
    // The description lies beside the workbook, as a.xlsx.spec.json for a.xlsx, and the next
    // workbook of that name overwrites it.
    const QString specPath = path + QStringLiteral(".spec.json");
    QFile f(specPath);
    // ASSERT returns from this function alone, which is why it must be void; the calling test goes
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(spec).toJson());
    // Closing flushes the buffered JSON to disk; the script could otherwise read a file cut short.
    f.close();
    runTagbook({QStringLiteral("make"), path, specPath});
}

QJsonObject readWorkbook(const QString& path)
{
    // Output that is not JSON gives an empty object, so after a failed run later lookups return
    // empty texts and do not crash.
    return QJsonDocument::fromJson(runTagbook({QStringLiteral("read"), path})).object();
}

QJsonObject row(std::initializer_list<std::pair<const char*, QString>> cells)
{
    QJsonObject o;
    // A name given twice keeps its last text, because insert replaces an existing key.
    for (const auto& [name, text] : cells)
        o.insert(QLatin1String(name), text);
    return o;
}

// The order of the list decides the sheet rows: the tests find the first object in row 4, the
// second in row 5.
QJsonArray rows(std::initializer_list<QJsonObject> list)
{
    QJsonArray a;
    for (const QJsonObject& o : list)
        a.append(o);
    return a;
}

Recorder::Recorder(DownloadModel* model)
{
    // The lambdas hold this Recorder's address, so it must stay where it was built and live as
    // long as the model emits; a copy would receive nothing. Both finding signals go into one
    // list, which keeps their order across errors and warnings.
    QObject::connect(model, &DownloadModel::messageError, model,
                     [this](int count, int code, const QString& msg, const QString& file, int row, int col) {
                         findings.append({true, count, code, msg, file, row, col});
                     }, Qt::DirectConnection);
    QObject::connect(model, &DownloadModel::messageWarning, model,
                     [this](int count, int code, const QString& msg, const QString& file, int row, int col) {
                         findings.append({false, count, code, msg, file, row, col});
                     }, Qt::DirectConnection);
    QObject::connect(model, &DownloadModel::logConsole, model,
                     [this](const QString& msg, const QColor& colour) { log.append({msg, colour}); },
                     Qt::DirectConnection);
    QObject::connect(model, &DownloadModel::processStarted, model, [this] { ++started; }, Qt::DirectConnection);
    QObject::connect(model, &DownloadModel::processFinished, model, [this] { ++finished; }, Qt::DirectConnection);
}

QVector<Finding> Recorder::errors() const
{
    QVector<Finding> out;
    for (const Finding& f : findings)
        if (f.error)
            out.append(f);
    return out;
}

QVector<Finding> Recorder::warnings() const
{
    QVector<Finding> out;
    for (const Finding& f : findings)
        if (!f.error)
            out.append(f);
    return out;
}

bool Recorder::logged(const QString& text) const
{
    // The whole line has to be equal; a part of a longer line does not count.
    for (const LogLine& l : log)
        if (l.text == text)
            return true;
    return false;
}

QVector<Finding> Recorder::withText(const QString& msg) const
{
    QVector<Finding> out;
    for (const Finding& f : findings)
        if (f.msg == msg)
            out.append(f);
    return out;
}

QVector<Finding> Recorder::withCode(int code) const
{
    QVector<Finding> out;
    for (const Finding& f : findings)
        if (f.code == code)
            out.append(f);
    return out;
}

QString Recorder::dump() const
{
    QString text;
    // The message is filled in last: arg() replaces the lowest marker present, so a percent marker
    // inside an earlier text could swallow a later value.
    for (const Finding& f : findings)
        text += QStringLiteral("%1 #%2 code %3 row %4 col %5: %6\n")
                    .arg(f.error ? QStringLiteral("E") : QStringLiteral("W"))
                    .arg(f.count)
                    .arg(f.code)
                    .arg(f.row)
                    .arg(f.col)
                    .arg(f.msg);
    for (const LogLine& l : log)
        text += QStringLiteral("log: %1\n").arg(l.text);
    return text;
}

OpenModel::OpenModel(const QString& fileName, const QJsonObject& spec, bool header)
    : model(std::make_unique<DownloadModel>()), recorder(std::make_unique<Recorder>(model.get()))
{
    model->setWorkbookFolder(testFolder());
    model->setFileName(fileName);
    path = model->filePath();
    // With an empty description nothing is written, which lets a test open again the workbook that
    // an earlier model saved.
    if (!spec.isEmpty()) {
        QFile::remove(path);
        makeWorkbook(path, spec);
    }
    model->openWorkbook();
    // The result is kept and only expected, because ASSERT cannot be used in a constructor. The
    // header check is skipped without sheets, so one cause does not give two failures.
    const bool sheets = model->takeSheets();
    EXPECT_TRUE(sheets);
    if (header && sheets)
        EXPECT_TRUE(model->checkHeader()) << recorder->dump().toStdString();
}

// Runs while both members are alive, so anything reported during the close still reaches the
// recorder, which is destroyed before the model.
OpenModel::~OpenModel() { model->closeWorkbook(); }

// The model has to close the file before Python reads it. The destructor then closes a second
// time, so closeWorkbook must accept a workbook that is already closed.
QJsonObject OpenModel::saveAndRead()
{
    model->saveWorkbook();
    model->closeWorkbook();
    return readWorkbook(path);
}

namespace {
// Works on its own copy of the row. A change replaces the cell of that name or adds a new one; an
// empty text leaves the key in place with an empty value.
QJsonObject withChanges(QJsonObject o, std::initializer_list<std::pair<const char*, QString>> changes)
{
    for (const auto& [name, text] : changes)
        o.insert(QLatin1String(name), text);
    return o;
}
} // namespace

QJsonObject analogRow(std::initializer_list<std::pair<const char*, QString>> changes)
{
    return withChanges(row({{"PlcDB", QStringLiteral("DB12")},
                            {"PlcAddressDB", QStringLiteral("DBW10")},
                            {"PlcType", QStringLiteral("INT")},
                            {"ShortName", QStringLiteral("TT101")},
                            {"Name1", QStringLiteral("ЦЕХ-1")},
                            {"Name2", QStringLiteral("АГРЕГАТ-2")},
                            {"Name3", QStringLiteral("Температура")},
                            {"ValueMin", QStringLiteral("0")},
                            {"ValueMax", QStringLiteral("100")},
                            {"ValueUnits", QStringLiteral("°C")},
                            {"ValuePresition", QStringLiteral("1")},
                            {"Options", QStringLiteral("/scale=0.1")}}),
                       changes);
}

// Has a bit address and BOOL where the analog row has a word and INT, and texts and states for 0
// and 1 in place of limits, units and options.
QJsonObject discreteRow(std::initializer_list<std::pair<const char*, QString>> changes)
{
    return withChanges(row({{"PlcDB", QStringLiteral("DB12")},
                            {"PlcAddressDB", QStringLiteral("DBX1.0")},
                            {"PlcType", QStringLiteral("BOOL")},
                            {"ShortName", QStringLiteral("XS1")},
                            {"Name1", QStringLiteral("ЦЕХ-1")},
                            {"Name2", QStringLiteral("АГРЕГАТ-2")},
                            {"Name3", QStringLiteral("Насос")},
                            {"Value0", QStringLiteral("Выкл")},
                            {"Status0", QStringLiteral("Н")},
                            {"Value1", QStringLiteral("Вкл")},
                            {"Status1", QStringLiteral("А")}}),
                       changes);
}

QString cell(const QJsonObject& book, const char* sheet, const QString& address)
{
    // A missing sheet or address falls through as an empty object and ends as an empty text, so a
    // missing cell and an empty one look the same.
    return book.value(QLatin1String(sheet)).toObject().value(QStringLiteral("cells")).toObject().value(address).toString();
}

QString fill(const QJsonObject& book, const char* sheet, const QString& address)
{
    return book.value(QLatin1String(sheet)).toObject().value(QStringLiteral("fills")).toObject().value(address).toString();
}

QString comment(const QJsonObject& book, const char* sheet, const QString& address)
{
    // A comment is stored as a pair, author first and text second; an address without one gives an
    // empty array and so an empty text.
    const QJsonArray c =
        book.value(QLatin1String(sheet)).toObject().value(QStringLiteral("comments")).toObject().value(address).toArray();
    return c.isEmpty() ? QString() : c.at(1).toString();
}

QString commentAuthor(const QJsonObject& book, const char* sheet, const QString& address)
{
    const QJsonArray c =
        book.value(QLatin1String(sheet)).toObject().value(QStringLiteral("comments")).toObject().value(address).toArray();
    return c.isEmpty() ? QString() : c.at(0).toString();
}

} // namespace sheettest
