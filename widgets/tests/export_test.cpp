// The table export: the dialog driven offscreen, the files read back by Python (csv, openpyxl),
// the settings, the refusals that keep the old file, and a child killed while it writes.
#include "widgets/export/excelapp.h"
#include "widgets/export/tabledocuments.h"
#include "widgets/export/tableexportfiledialog.h"
#include "widgets/tests/widgettesting.h"

#include "platform/mfc/codepage.h"
#include "platform/ui/messagebox.h"
#include "xlsx_bridge/xlsxbridge.h"
#include "tests/support/testenv.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <malloc.h>
#include <sys/resource.h>

using namespace widgettest;

namespace {

// 27 columns: headers "H1".."H27" (the first Cyrillic), cells with every awkward text.
std::unique_ptr<QStandardItemModel> awkwardModel(int rows = 4)
{
    auto model = std::make_unique<QStandardItemModel>(rows, 27);
    QStringList headers;
    for (int c = 0; c < 27; ++c)
        headers << (c == 0 ? QStringLiteral("Имя; \"первое\"") : QStringLiteral("H%1").arg(c + 1));
    model->setHorizontalHeaderLabels(headers);
    const QStringList samples = {QStringLiteral("Насос №1"), QStringLiteral("a;b"), QStringLiteral("say \"hi\""),
                                 QStringLiteral("tab\there"), QStringLiteral("two\nlines"), QStringLiteral("007"),
                                 QStringLiteral("1.50"), QStringLiteral("cr\r\nlf")};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 27; ++c)
            model->setItem(r, c, new QStandardItem(samples[(r + c) % samples.size()]));
    return model;
}

QString expectedCell(const QStandardItemModel& model, int r, int c) { return model.item(r, c)->text(); }

QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Runs a Python snippet with the path as argv[1]; answers its JSON output.
QJsonDocument python(const QString& code, const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), code, path});
    if (!p.waitForFinished(60000))
        return {};
    if (p.exitCode() != 0)
        ADD_FAILURE() << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

// What openpyxl reads of a workbook's first sheet, as JSON: its cells with their formatting and
// its column records. openpyxl undoes the escape of an underscore ("_x005F_") in shared strings
// only: the texts are compared after that undoing.
const char* const kWorkbookDump =
    "import openpyxl,sys,json\n"
    "wb=openpyxl.load_workbook(sys.argv[1])\n"
    "ws=wb.worksheets[0]\n"
    "def side(s): return [s.style, s.color.rgb if s.color is not None else None]\n"
    "cells=[[c.coordinate, c.value.replace('x005F_','') if isinstance(c.value,str) else c.value, c.data_type,\n"
    "        c.number_format, c.alignment.horizontal, c.alignment.vertical, c.alignment.wrap_text,\n"
    "        side(c.border.left), side(c.border.right), side(c.border.top), side(c.border.bottom)]\n"
    "       for r in ws.iter_rows() for c in r if c.value is not None or c.has_style]\n"
    "cols=sorted([k,d.min,d.max,d.width,d.customWidth,d.bestFit,d.number_format] for k,d in ws.column_dimensions.items())\n"
    "print(json.dumps({'sheets':wb.sheetnames,'dims':ws.dimensions,'cells':cells,'cols':cols},sort_keys=True))";

class ExportTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        m_folder = QString::fromStdString(testenv::root()) + QStringLiteral("/export");
        QDir().mkpath(m_folder);
        // The desktop's opener is a stub that records what it was asked to open.
        const QString bin = QString::fromStdString(testenv::root()) + QStringLiteral("/bin");
        QDir().mkpath(bin);
        m_opened = QString::fromStdString(testenv::root()) + QStringLiteral("/opened.txt");
        QFile stub(bin + QStringLiteral("/xdg-open"));
        stub.open(QIODevice::WriteOnly);
        stub.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> %1\n").arg(m_opened).toUtf8());
        stub.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        stub.close();
        qputenv("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));
        m_model = awkwardModel();
        m_view = std::make_unique<QTableView>();
        m_view->setModel(m_model.get());
    }
    void TearDown() override
    {
        m_view.reset();
        WidgetTest::TearDown();
    }

    // Runs the dialog with a path and an action; answers the dialog's result.
    int exportTo(const QString& path, int action = 0, const std::function<void(TableExportFileDialog&)>& more = {})
    {
        TableExportFileDialog dialog(QStringLiteral("Table_1"), m_view.get());
        dialog.form().editFile->setText(path);
        dialog.form().comboBoxActionAfterExport->setCurrentIndex(action);
        if (more)
            more(dialog);
        dialog.show();
        QPushButton* ok = dialog.form().buttonBox->button(QDialogButtonBox::Ok);
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
        return dialog.result();
    }

    QStringList opened() const
    {
        QFile f(m_opened);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QString m_folder;
    QString m_opened;
    std::unique_ptr<QStandardItemModel> m_model;
    std::unique_ptr<QTableView> m_view;
};

} // namespace

TEST(CellAddressTest, ColumnsAreLettersWithoutAZeroDigit)
{
    const std::pair<int, const char*> cases[] = {{0, "A"}, {1, "B"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& [column, letters] : cases)
        EXPECT_EQ(CellAddress::makeColumnName(column), QByteArray(letters)) << column;
    EXPECT_EQ(CellAddress(27, 0).address(), QStringLiteral("AB1"));
    EXPECT_EQ(CellAddress(1, 2).address(), QStringLiteral("B3"));
    EXPECT_EQ(CellAddress(1, 0).columnRange(), QStringLiteral("B:B"));
}

TEST(TextCleaningTest, CsvQuotesOnlyWhatNeedsItAndTxtBlanksBreaks)
{
    const std::tuple<QString, QString, QString> cases[] = {
        {"plain", "plain", "plain"},
        {"007", "007", "007"},
        {"a;b", "\"a;b\"", "a;b"},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\""},
        {"two\nlines", "\"two\nlines\"", "two lines"},
        {"tab\there", "tab\there", "tab here"},
        {"cr\r\nlf", "\"cr\r\nlf\"", "cr  lf"},
        {"", "", ""},
    };
    for (const auto& [value, csv, txt] : cases) {
        EXPECT_EQ(CsvDocument::cleanValue(value), csv) << value.toStdString();
        EXPECT_EQ(TxtDocument::cleanValue(value), txt) << value.toStdString();
    }
}

TEST_F(ExportTest, CsvAndTxtReadBackByPythonsCsv)
{
    const QString csv = m_folder + "/table.csv";
    EXPECT_EQ(exportTo(csv), QDialog::Accepted);
    const QJsonDocument rows = python(
        "import csv,sys,json\n"
        "raw=open(sys.argv[1],'rb').read()\n"
        "assert not raw.startswith(b'\\xef\\xbb\\xbf')\n"
        "assert raw.endswith(b'\\r\\n\\r\\n')\n"
        "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),delimiter=';'))\n"
        "print(json.dumps(rows))",
        csv);
    ASSERT_TRUE(rows.isArray());
    const QJsonArray all = rows.array();
    ASSERT_EQ(all.size(), 1 + 4 + 1); // header, rows, the final empty line
    EXPECT_EQ(all[0].toArray()[0].toString(), QStringLiteral("Имя; \"первое\""));
    EXPECT_EQ(all[0].toArray().size(), 27);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 27; ++c)
            EXPECT_EQ(all[1 + r].toArray()[c].toString(), expectedCell(*m_model, r, c)) << r << ',' << c;
    EXPECT_TRUE(all[5].toArray().isEmpty());

    const QString txt = m_folder + "/TABLE.TXT"; // the suffix in capitals
    EXPECT_EQ(exportTo(txt), QDialog::Accepted);
    const QJsonDocument lines = python(
        "import csv,sys,json\n"
        "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),delimiter='\\t',quoting=csv.QUOTE_NONE))\n"
        "print(json.dumps(rows))",
        txt);
    const QJsonArray t = lines.array();
    ASSERT_EQ(t.size(), 6);
    for (int r = 0; r < 4; ++r) {
        ASSERT_EQ(t[1 + r].toArray().size(), 27) << r;
        for (int c = 0; c < 27; ++c)
            EXPECT_EQ(t[1 + r].toArray()[c].toString(), TxtDocument::cleanValue(expectedCell(*m_model, r, c)));
    }
}

TEST_F(ExportTest, XlsxReadBackByOpenpyxl)
{
    const QString path = m_folder + "/book"; // no suffix: ".xlsx" is added
    EXPECT_EQ(exportTo(path), QDialog::Accepted);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is gone again";
    const QJsonDocument book = python(
        "import openpyxl,sys,json\n"
        "wb=openpyxl.load_workbook(sys.argv[1])\n"
        "ws=wb.worksheets[0]\n"
        "out={'sheets':wb.sheetnames,'a1':ws['A1'].value,'b1':ws['B1'].value,'ab1':ws['AB1'].value,\n"
        " 'ac1':ws['AC1'].value,'rows':[[c.value for c in r] for r in ws.iter_rows(min_row=2)],\n"
        " 'fmtA':ws['A3'].number_format,'fmtAB':ws['AB5'].number_format,\n"
        " 'h':ws['C1'].alignment.horizontal,'v':ws['C1'].alignment.vertical,'wrap':ws['C1'].alignment.wrap_text,\n"
        " 'border':[ws['AB1'].border.left.style,ws['AB1'].border.right.style,ws['A1'].border.top.style,ws['A1'].border.bottom.style],\n"
        " 'types':sorted(set(c.data_type for r in ws.iter_rows(min_row=2, max_col=28) for c in r)),\n"
        " 'other':[c.coordinate for r in ws.iter_rows(min_row=2, max_col=28) for c in r if c.data_type!='s']}\n"
        "print(json.dumps(out))",
        path + ".xlsx");
    const QJsonObject o = book.object();
    EXPECT_EQ(o["sheets"].toArray(), QJsonArray({QStringLiteral("Закладка 1")}));
    EXPECT_EQ(o["a1"].toString(), QStringLiteral("№"));
    EXPECT_EQ(o["b1"].toString(), QStringLiteral("Имя; \"первое\""));
    EXPECT_EQ(o["ab1"].toString(), QStringLiteral("H27"));
    EXPECT_TRUE(o["ac1"].isNull());
    const QJsonArray rows = o["rows"].toArray();
    ASSERT_EQ(rows.size(), 4);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(rows[r].toArray()[0].toString(), QString::number(r + 1));
        for (int c = 0; c < 27; ++c)
            // openpyxl leaves the workbook's escape of a carriage return ("_x000D_") as it is.
            EXPECT_EQ(rows[r].toArray()[c + 1].toString().replace("_x000D_", "\r"), expectedCell(*m_model, r, c))
                << r << ',' << c;
    }
    EXPECT_EQ(o["fmtA"].toString(), "@");
    EXPECT_EQ(o["fmtAB"].toString(), "@");
    EXPECT_EQ(o["h"].toString(), "center");
    EXPECT_EQ(o["v"].toString(), "center");
    EXPECT_TRUE(o["wrap"].toBool());
    EXPECT_EQ(o["border"].toArray(), QJsonArray({"thin", "thin", "thin", "thin"}));
    // Texts only, "007" and "1.50" included.
    EXPECT_EQ(QJsonDocument(o["types"].toArray()).toJson(QJsonDocument::Compact), QByteArray("[\"s\"]"))
        << QJsonDocument(o["other"].toArray()).toJson().toStdString();
}

// The rows go to the file as they come; read back, the workbook is the one the wrapper builds in
// memory from the same calls (header, every cell, the columns fitted, one save), cell by cell
// with its value, type, format, alignment and borders, the column widths and the dimensions.
TEST_F(ExportTest, StreamedWorkbookReadsBackAsTheOneBuiltInMemory)
{
    const int rows = 2500;
    auto model = awkwardModel(rows);
    QList<int> columns;
    for (int c = 0; c < 27; ++c)
        columns << (c * 5) % 27; // every column, in another order
    const QString streamed = m_folder + "/streamed.xlsx";
    ASSERT_TRUE(XlsxDocument(nullptr, model.get(), columns).save(streamed));

    const QString inMemory = m_folder + "/memory.xlsx";
    {
        auto text8 = [](const QString& text) {
            return cp1251::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())));
        };
        ExcelPackageWrapper package(QFile::encodeName(m_folder + "/missing.xlsx").toStdString());
        auto sheet = package.Workbook()->Worksheets()->Add(text8(QStringLiteral("Закладка 1")).c_str());
        sheet->cells("A1")->setValue(std::string("\xB9"));
        sheet->cells("A:A")->setNumberFormat("@");
        for (int k = 0; k < columns.size(); ++k) {
            const CellAddress cell(k + 1, 0);
            sheet->cells(cell.address().toStdString())
                ->setValue(text8(model->headerData(columns[k], Qt::Horizontal).toString()));
            sheet->cells(cell.columnRange().toStdString())->setNumberFormat("@");
        }
        auto header = sheet->cells("A1:" + CellAddress(columns.size(), 0).address().toStdString());
        header->setHorizontalAlignment(ExcelRangeWrapper::HorizontalCenter);
        header->setVerticalAlignment(ExcelRangeWrapper::VerticalCenter);
        header->setWrapText(true);
        header->setBorderStyle(15, ExcelRangeWrapper::BorderThin);
        for (int r = 0; r < rows; ++r) {
            sheet->cells(r + 2, 1)->setValue(std::to_string(r + 1));
            for (int k = 0; k < columns.size(); ++k)
                sheet->cells(r + 2, k + 2)->setValue(text8(expectedCell(*model, r, columns[k])));
        }
        sheet->cells()->autoFitColumns();
        package.SaveAs(QFile::encodeName(inMemory).toStdString());
    }
    const QString dump = QString::fromUtf8(kWorkbookDump);
    const QJsonDocument before = python(dump, inMemory);
    const QJsonDocument after = python(dump, streamed);
    ASSERT_TRUE(before.isObject());
    EXPECT_EQ(before.object()["dims"].toString(), QStringLiteral("A1:AB%1").arg(rows + 1));
    EXPECT_EQ(before.object()["cells"].toArray().size(), (rows + 1) * 28);
    EXPECT_TRUE(after == before) << "the streamed workbook reads back otherwise";
}

TEST_F(ExportTest, SettingsAreStoredAndReadBack)
{
    const QString path = m_folder + "/sub/set.csv";
    exportTo(path, 1, [](TableExportFileDialog& dialog) {
        // Column H2 left out, H3 dragged... by order: uncheck the second item.
        dialog.form().listColumns->item(1)->setCheckState(Qt::Unchecked);
    });
    EXPECT_TRUE(QFile::exists(path)); // the folder was made
    EXPECT_TRUE(waitFor([&] { return opened() == QStringList{m_folder + "/sub"}; })) << opened().join('|').toStdString();
    QSettings settings;
    EXPECT_EQ(settings.value("Settings/TableExportFileDialog/PathExportFile").toString(), m_folder + "/sub");
    EXPECT_EQ(settings.value("Settings/TableExportFileDialog/UncheckedColumns_Table").toStringList(),
              QStringList{"H2"});
    EXPECT_EQ(settings.value("Settings/TableExportFileDialog/ActionAfterExport").toInt(), 1);

    TableExportFileDialog again(QStringLiteral("Table_2"), m_view.get());
    EXPECT_EQ(again.form().listColumns->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(again.form().comboBoxActionAfterExport->currentIndex(), 1);
    EXPECT_EQ(again.exportedFilePath(), m_folder + "/sub/Table_2.xlsx");
    EXPECT_EQ(again.exportedColumns().size(), 26);
}

TEST_F(ExportTest, OkNeedsAColumnAndAFileName)
{
    TableExportFileDialog dialog(QStringLiteral("T"), m_view.get());
    QPushButton* ok = dialog.form().buttonBox->button(QDialogButtonBox::Ok);
    EXPECT_TRUE(ok->isEnabled());
    dialog.form().editFile->setText(m_folder + "/");
    EXPECT_FALSE(ok->isEnabled());
    dialog.form().editFile->setText(m_folder + "/x.csv");
    for (int i = 0; i < dialog.form().listColumns->count(); ++i)
        dialog.form().listColumns->item(i)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(ok->isEnabled());
}

TEST_F(ExportTest, WithoutAStoredFolderTheExportStartsInTheDocuments)
{
    TableExportFileDialog dialog(QStringLiteral("Report"), m_view.get());
    EXPECT_EQ(dialog.exportedFilePath(), TableExportFileDialog::defaultFolder() + "/Report.xlsx");
}

TEST_F(ExportTest, RefusalsShowTheirBoxAndKeepTheOldFile)
{
    struct Case {
        const char* name;
        std::function<QString()> prepare; // answers the path to export to
        const char* box;                  // a part of the box's text
        bool keepsOld;
    };
    const QByteArray old = "old content\n";
    auto withOld = [&](const QString& path) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(old);
        return path;
    };
    const Case cases[] = {
        {"xls", [&] { return withOld(m_folder + "/old.xls"); }, ".xlsx", true},
        {"xls absent", [&] { qputenv("ULVO_EXCEL_ABSENT", "1"); return withOld(m_folder + "/old2.xls"); },
         "Application Excel is not instaled", true},
        {"lock file",
         [&] {
             QFile(m_folder + "/.~lock.locked.xlsx#").open(QIODevice::WriteOnly);
             return withOld(m_folder + "/locked.xlsx");
         },
         "is opened", true},
        {"unwritable folder", [&] { withOld(m_folder + "/afile"); return m_folder + "/afile/x.csv"; }, "for write", false},
        {"unsupported", [&] { return m_folder + "/x.docx"; }, "not supported", false},
    };
    for (const Case& c : cases) {
        const QString path = c.prepare();
        const int before = boxes().size();
        EXPECT_EQ(exportTo(path), QDialog::Accepted) << c.name;
        qunsetenv("ULVO_EXCEL_ABSENT");
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.name;
        const QStringList seen = boxes().mid(before);
        ASSERT_FALSE(seen.isEmpty()) << c.name;
        EXPECT_TRUE(seen.join('|').contains(QString::fromUtf8(c.box))) << c.name << ": " << seen.join('|').toStdString();
        // The writer's refusals stand over the table view, the export's window.
        const auto records = win::messageBoxRecord();
        ASSERT_FALSE(records.empty()) << c.name;
        if (std::string(c.box) == "for write" || std::string(c.box) == "is opened")
            EXPECT_EQ(static_cast<QWidget*>(records.back().request.parent), static_cast<QWidget*>(m_view.get())) << c.name;
        if (c.keepsOld) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(f.readAll(), old) << c.name;
        } else {
            EXPECT_FALSE(QFile::exists(path)) << c.name;
        }
    }
    // No temporary file was left behind.
    EXPECT_TRUE(QDir(m_folder).entryList({".export-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// The child of the next test: exports 100,000 rows to the path in ULVO_EXPORT_CHILD.
TEST_F(ExportTest, ChildExportsALargeTable)
{
    const QByteArray path = qgetenv("ULVO_EXPORT_CHILD");
    if (path.isEmpty())
        GTEST_SKIP() << "the child of KilledWriterLeavesTheOldFileOrTheWholeNewOne";
    QStandardItemModel model(100000, 3);
    for (int r = 0; r < 100000; ++r)
        for (int c = 0; c < 3; ++c)
            model.setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    const bool csv = path.endsWith(".csv");
    const bool ok = csv ? CsvDocument(nullptr, &model, {0, 1, 2}).save(QString::fromUtf8(path))
                        : XlsxDocument(nullptr, &model, {0, 1, 2}).save(QString::fromUtf8(path));
    EXPECT_TRUE(ok);
}

// The child of the next test: a CSV and an XLSX export under a file size limit of 64 KiB.
TEST_F(ExportTest, ChildExportsUnderAFileSizeLimit)
{
    const QByteArray folder = qgetenv("ULVO_EXPORT_LIMITED");
    if (folder.isEmpty())
        GTEST_SKIP() << "the child of AWriteErrorAnswersFalseWithTheBoxAndKeepsTheOldFile";
    QStandardItemModel model(20000, 3);
    for (int r = 0; r < 20000; ++r)
        for (int c = 0; c < 3; ++c)
            model.setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    for (const char* name : {"/limited.csv", "/limited.txt", "/limited.xlsx"}) {
        const QString path = QString::fromUtf8(folder) + QLatin1String(name);
        const int before = boxes().size();
        const bool ok = path.endsWith("xlsx") ? XlsxDocument(nullptr, &model, {0, 1, 2}).save(path)
                        : path.endsWith("csv") ? CsvDocument(nullptr, &model, {0, 1, 2}).save(path)
                                               : TxtDocument(nullptr, &model, {0, 1, 2}).save(path);
        EXPECT_FALSE(ok) << name;
        EXPECT_EQ(boxes().size(), before + 1) << name;
        EXPECT_TRUE(boxes().last().contains("for write")) << name;
    }
}

TEST_F(ExportTest, AWriteErrorAnswersFalseWithTheBoxAndKeepsTheOldFile)
{
    for (const char* name : {"/limited.csv", "/limited.txt", "/limited.xlsx"}) {
        QFile f(m_folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the old file");
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ULVO_EXPORT_LIMITED", m_folder);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ExportTest.ChildExportsUnderAFileSizeLimit"});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    for (const char* name : {"/limited.csv", "/limited.txt", "/limited.xlsx"})
        EXPECT_EQ(readFile(m_folder + name), QByteArray("the old file")) << name;
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary file is left";
}

// An export over an existing file replaces it once, in place: the file keeps its mode, a
// symbolic link to it stays a link to the new contents, and no other file is left.
TEST_F(ExportTest, AnExportOverAFileKeepsItsModeAndALinkToIt)
{
    QStandardItemModel model(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            model.setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    for (const char* suffix : {"csv", "xlsx"}) {
        SCOPED_TRACE(suffix);
        const QString folder = m_folder + "/inplace-" + suffix;
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString real = folder + "/real." + suffix;
        const QString link = folder + "/link." + suffix;
        {
            QFile f(real);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("the old file");
        }
        const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        ASSERT_TRUE(QFile::setPermissions(real, mode));
        ASSERT_TRUE(QFile::link(real, link));
        const bool csv = QLatin1String(suffix) == QLatin1String("csv");
        ASSERT_TRUE(csv ? CsvDocument(nullptr, &model, {0, 1, 2}).save(link)
                        : XlsxDocument(nullptr, &model, {0, 1, 2}).save(link));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), real);
        EXPECT_NE(readFile(real), QByteArray("the old file"));
        EXPECT_EQ(QFile::permissions(real) & 0x7077, mode & 0x7077); // owner, group, others
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2)
            << "no other file is left";
    }
    const QJsonDocument cells = python(
        "import openpyxl,sys,json\n"
        "ws=openpyxl.load_workbook(sys.argv[1],read_only=True).worksheets[0]\n"
        "print(json.dumps([ws.max_row, ws.cell(row=4, column=4).value]))",
        m_folder + "/inplace-xlsx/real.xlsx");
    EXPECT_EQ(cells.array()[0].toInt(), 4);
    EXPECT_EQ(cells.array()[1].toString(), QStringLiteral("r2c2"));
}

TEST_F(ExportTest, KilledWriterLeavesTheOldFileOrTheWholeNewOne)
{
    for (const char* suffix : {"csv", "xlsx"}) {
        const QString path = m_folder + "/killed." + suffix;
        const QByteArray old = "the old file";
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        for (int round = 0; round < 4; ++round) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("ULVO_EXPORT_CHILD", path);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {"--gtest_filter=ExportTest.ChildExportsALargeTable"});
            ASSERT_TRUE(child.waitForStarted());
            // Killed after a random time, or left to finish in the last round.
            if (round < 3) {
                child.waitForFinished(200 + QRandomGenerator::global()->bounded(1500));
                const qint64 pid = child.processId();
                if (child.state() == QProcess::Running && pid > 0)
                    ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
            // A whole export of the large table takes minutes under the sanitizers: the wait is
            // for the child's end, with the test's own time limit above it.
            if (child.state() != QProcess::NotRunning)
                ASSERT_TRUE(child.waitForFinished(450000));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray now = f.readAll();
            if (now == old)
                continue;
            if (QLatin1String(suffix) == QLatin1String("csv")) {
                EXPECT_TRUE(now.endsWith("r99999c0;r99999c1;r99999c2\r\n\r\n")) << round;
            } else {
                const QJsonDocument last = python(
                    "import openpyxl,sys,json\n"
                    "ws=openpyxl.load_workbook(sys.argv[1],read_only=True).worksheets[0]\n"
                    "print(json.dumps([ws.max_row]))",
                    path);
                EXPECT_EQ(last.array()[0].toInt(), 100001) << round;
            }
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_NE(f.readAll(), old) << "the finished round replaced the file";
    }
}

// The export through the automation writes its rows as they come: the workbook reads back as the
// same export built cell by cell through the automation's ranges and saved whole.
TEST_F(ExportTest, AutomationExportReadsBackAsTheOneWrittenCellByCell)
{
    const int rows = 1500;
    auto model = awkwardModel(rows);
    QList<int> columns;
    for (int c = 0; c < 27; ++c)
        columns << (c * 5) % 27;
    const QString streamed = m_folder + "/automation.xlsx";
    ASSERT_TRUE(XlsDocument(nullptr, model.get(), columns).save(streamed));
    EXPECT_FALSE(ExcelApp::isOpened(streamed));

    // The reference: the same export of no rows (its header), then the rows written cell by cell
    // through the automation's ranges and the whole workbook saved.
    const QString cellByCell = m_folder + "/cellbycell.xlsx";
    auto header = awkwardModel(0);
    ASSERT_TRUE(XlsDocument(nullptr, header.get(), columns).save(cellByCell));
    {
        ExcelApp app;
        ASSERT_TRUE(app.saveAs(cellByCell, false));
        std::optional<excelauto::Worksheet> sheet = app.worksheet(0);
        ASSERT_TRUE(sheet.has_value());
        for (int r = 0; r < rows; ++r) {
            sheet->range(CellAddress(0, r + 1).address()).setValue(QString::number(r + 1));
            for (int k = 0; k < columns.size(); ++k)
                sheet->range(CellAddress(k + 1, r + 1).address()).setValue(expectedCell(*model, r, columns[k]));
        }
        sheet->autoFitColumns();
        ASSERT_TRUE(app.save());
        app.close();
    }
    const QString dump = QString::fromUtf8(kWorkbookDump);
    const QJsonDocument before = python(dump, cellByCell);
    const QJsonDocument after = python(dump, streamed);
    ASSERT_TRUE(before.isObject());
    EXPECT_EQ(before.object()["dims"].toString(), QStringLiteral("A1:AB%1").arg(rows + 1));
    EXPECT_TRUE(after == before) << "the streamed workbook reads back otherwise";
}

// While the automation export runs, the heap holds no more than a few rows: sampled as the cells
// are read, it grows by far less than the table's cells would take if the sheet held them (some
// 140 MB for these 30,000 rows of 21 cells).
TEST_F(ExportTest, AutomationExportHoldsNoRowsWhileItWrites)
{
    struct Sampled : QAbstractTableModel {
        int rowCount(const QModelIndex& = {}) const override { return 30000; }
        int columnCount(const QModelIndex& = {}) const override { return 20; }
        QVariant data(const QModelIndex& index, int role) const override
        {
            if (role != Qt::DisplayRole)
                return {};
            if (++calls % 997 == 0)
                peak = std::max(peak, heapInUse());
            return QStringLiteral("Насос %1 r%2c%3").arg(index.row() * 7).arg(index.row()).arg(index.column());
        }
        static std::size_t heapInUse()
        {
            const struct mallinfo2 info = ::mallinfo2();
            return info.uordblks + info.hblkhd;
        }
        mutable std::size_t calls = 0;
        mutable std::size_t peak = 0;
    } table;
    QList<int> columns;
    for (int c = 0; c < 20; ++c)
        columns << c;
    const QString path = m_folder + "/held.xlsx";
    const std::size_t start = Sampled::heapInUse();
    ASSERT_TRUE(XlsDocument(nullptr, &table, columns).save(path));
    ASSERT_GE(table.calls, 600000u);
    const double grownMb = (double(std::max(table.peak, start)) - double(start)) / (1 << 20);
    EXPECT_LT(grownMb, 24.0) << "the heap grew by " << grownMb << " MB while the rows were written";
    const QJsonDocument last = python("import openpyxl,sys,json\n"
                                      "ws=openpyxl.load_workbook(sys.argv[1],read_only=True).worksheets[0]\n"
                                      "rows=list(ws.iter_rows(min_row=30001,values_only=True))\n"
                                      "print(json.dumps([ws.max_row, list(rows[0])[:3]]))",
                                      path);
    EXPECT_EQ(last.array()[0].toInt(), 30001);
    EXPECT_EQ(last.array()[1].toArray(), (QJsonArray{"30000", "Насос 209993 r29999c0", "Насос 209993 r29999c1"}));
}

TEST_F(ExportTest, ExcelAppHoldsWorkbooksThatCountAsOpen)
{
    const QString path = m_folder + "/Book.xlsx";
    {
        ExcelApp app;
        EXPECT_TRUE(app.release()); // nothing held: nothing to do
        ASSERT_TRUE(app.saveAs(path, false));
        EXPECT_TRUE(QFile::exists(path)); // created at once, before anything is written
        // The same file written another way is open while the application holds it.
        QString other = path.toUpper();
        other.replace(m_folder.toUpper(), m_folder);
        EXPECT_TRUE(ExcelApp::isOpened(other));
        EXPECT_TRUE(ExcelApp::isOpened(QString(path).replace('/', '\\')));
        ExcelApp attached;
        EXPECT_TRUE(attached.attach(path));
        app.ensureWorksheetCount(3);
        auto sheet = app.worksheet(2);
        ASSERT_TRUE(sheet.has_value());
        sheet->range("B2").setValue("x");
        EXPECT_TRUE(app.save());
        app.close();
        EXPECT_FALSE(ExcelApp::isOpened(path));
    }
    const QJsonDocument sheets = python("import openpyxl,sys,json\n"
                                        "wb=openpyxl.load_workbook(sys.argv[1])\n"
                                        "print(json.dumps([len(wb.sheetnames), wb.worksheets[2]['B2'].value]))",
                                        path);
    EXPECT_EQ(sheets.array()[0].toInt(), 3);
    EXPECT_EQ(sheets.array()[1].toString(), "x");

    // Declining to reuse an existing file leaves it untouched.
    const QByteArray before = readFile(path);
    win::setMessageBoxSink([](const win::MessageBoxRequest& request) {
        return request.text.contains("Переписать") ? IDNO : win::defaultMessageBoxAnswer(request.type);
    });
    ExcelApp asking;
    EXPECT_FALSE(asking.saveAs(path, true));
    EXPECT_EQ(readFile(path), before);
}

TEST_F(ExportTest, WithoutTheApplicationItIsReportedOnce)
{
    qputenv("ULVO_EXCEL_ABSENT", "1");
    ExcelApp app;
    const int before = boxes().size();
    EXPECT_FALSE(app.createApplication());
    qunsetenv("ULVO_EXCEL_ABSENT");
    ASSERT_EQ(boxes().size(), before + 1);
    EXPECT_TRUE(boxes().last().contains(QStringLiteral("MS Excel не установлен!")));
}

TEST_F(ExportTest, TheViewGoingDuringTheExportEndsItSafely)
{
    // A large table, so that the writer serves events; the view (and the dialog, its child) is
    // deleted from one of them.
    struct Slow : QStandardItemModel {
        Slow() : QStandardItemModel(3000, 3) {}
        QVariant data(const QModelIndex& index, int role) const override
        {
            if (role == Qt::DisplayRole && index.column() == 0 && index.row() % 100 == 0)
                QThread::msleep(10);
            return role == Qt::DisplayRole ? QVariant(QStringLiteral("r%1c%2").arg(index.row()).arg(index.column()))
                                           : QVariant();
        }
    } big;
    auto* view = new QTableView;
    view->setModel(&big);
    auto* dialog = new TableExportFileDialog(QStringLiteral("Big"), view);
    const QString path = m_folder + "/big.csv";
    dialog->form().editFile->setText(path);
    QPointer<TableExportFileDialog> guard(dialog);
    QTimer::singleShot(0, view, [view] { view->deleteLater(); });
    dialog->accept();
    EXPECT_TRUE(waitFor([&] { return guard.isNull(); }));
    // The file is whole (the model stayed), or there is none.
    if (QFile::exists(path))
        EXPECT_TRUE(readFile(path).endsWith("r2999c0;r2999c1;r2999c2\r\n\r\n"));
    EXPECT_TRUE(QDir(m_folder).entryList({"big.csv.*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ExportTest, ASaveCalledAgainFromItsOwnLoopAnswersFalse)
{
    // A slow table, so that the writer serves events while it writes.
    struct Slow : QStandardItemModel {
        Slow() : QStandardItemModel(3000, 2) {}
        QVariant data(const QModelIndex& index, int role) const override
        {
            if (role == Qt::DisplayRole && index.column() == 0 && index.row() % 100 == 0)
                QThread::msleep(10);
            return role == Qt::DisplayRole ? QVariant(QStringLiteral("x")) : QVariant();
        }
    } big;
    CsvDocument document(nullptr, &big, {0, 1});
    int inner = -1;
    QTimer::singleShot(0, [&] { inner = document.save(m_folder + "/inner.csv") ? 1 : 0; });
    EXPECT_TRUE(document.save(m_folder + "/outer.csv"));
    serveFor(50);
    EXPECT_EQ(inner, 0);
    EXPECT_FALSE(QFile::exists(m_folder + "/inner.csv"));
}
