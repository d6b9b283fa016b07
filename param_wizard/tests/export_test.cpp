// The spreadsheet export read back with Python's openpyxl: the header, the text format "@" and
// identifiers such as 12.30 kept as text, a stopped export with one row, an existing workbook
// replaced without stale rows after the user agreed and left untouched when not, the facade's
// absence reported; and the wizard's command writing the rows its list shows.
#include "param_wizard/parameterlist.h"
#include "param_wizard/tableexport.h"
#include "param_wizard/tests/wizardtesting.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/types/stringconvert.h"
#include "platform/ui/messagebox.h"
#include "tests/support/pump.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProgressDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::pumpUntil;

// Builds sample rows, writes them to a workbook in a temporary folder and compares what a separate
// Python process reads back from it. The export cases call the export function directly and check
// its result code, while the last case posts the menu command to a running wizard and waits for
// the file. Message boxes are answered by a process-wide sink and remembered in a process-wide
// record, so the fixtures set the sink before a test and clear it afterwards. The environment
// variable and the current directory are shared in the same way and have to be put back.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// The first sheet's cells as rows of texts, with the number formats of row 2, through openpyxl (Debian's python3).
struct Sheet {
    // Row 0 is the header, so the first exported record is rows[1].
    std::vector<QStringList> rows;
    QStringList formats;
    // Stays false until the reply has been read; tests assert it before they index the rows.
    bool ok = false;
};

Sheet readBack(const QString& file)
{
    // A cell that is not text comes back as "#" and its repr: a number 12.3 reads "#12.3" and
    // cannot pass for the text "12.30". Empty cells become "", and formats stays empty when the
    // sheet has no second row.
    const char* script = R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = [["" if c is None else (c if isinstance(c, str) else "#" + repr(c)) for c in r] for r in ws.iter_rows(values_only=True)]
formats = [ws.cell(row=2, column=c).number_format for c in range(1, 7)] if ws.max_row >= 2 else []
print(json.dumps({"rows": rows, "formats": formats}))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), file});
    Sheet sheet;
    // A failed start, a timeout of two minutes and a Python error all end here. ADD_FAILURE is
    // used because a fatal gtest assertion needs a function returning void.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return sheet;
    }
    const QJsonObject root = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (const QJsonValue& row : root.value(QStringLiteral("rows")).toArray()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        sheet.rows.push_back(cells);
    }
    for (const QJsonValue& format : root.value(QStringLiteral("formats")).toArray())
        sheet.formats << format.toString();
    sheet.ok = true;
    return sheet;
}

std::vector<tableexport::Row> rowsOf(int n)
{
    std::vector<tableexport::Row> rows;
    // Identifiers run from 12.30 upwards, so the first one would lose its zero if stored as a
    // number. Only the row with i = 1 has an empty short name.
    for (int i = 0; i < n; ++i)
        rows.push_back({u("Аналоговый"), QStringLiteral("12.%1").arg(30 + i), u("Котельная\\Насосы"),
                        QStringLiteral("Насос %1").arg(i), i == 1 ? QString() : QStringLiteral("Н%1").arg(i),
                        QStringLiteral("0001")});
    return rows;
}

class Export : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The record outlives a test, and the tests below look at its last entry.
        win::clearMessageBoxRecord();
        // A real display would wait for a person: every box is answered here.
        answerBoxes(IDOK);
        m_file = m_dir.filePath(QStringLiteral("TableParameter.xlsx"));
    }
    void TearDown() override
    {
        win::setMessageBoxSink({});
        // Left set, the variable would make the exports of later tests report the facade as
        // absent.
        qunsetenv("ULVO_EXCEL_ABSENT");
    }
    static void answerBoxes(int answer)
    {
        // Each call replaces the former answer, so a test can change its reply between two
        // exports.
        win::setMessageBoxSink([answer](const win::MessageBoxRequest&) { return answer; });
    }
    QTemporaryDir m_dir;
    QString m_file;
};

TEST_F(Export, HeaderAndTextCellsAreReadBack)
{
    ASSERT_EQ(tableexport::exportRows(m_file, rowsOf(3)), tableexport::Result::Written);
    const Sheet sheet = readBack(m_file);
    ASSERT_TRUE(sheet.ok);
    ASSERT_EQ(sheet.rows.size(), 4u);
    EXPECT_EQ(sheet.rows[0], QStringList({u("Тип"), u("GID"), u("Папка"), u("Имя"), u("Корот.имя"), u("HW адрес")}));
    EXPECT_EQ(sheet.rows[1], QStringList({u("Аналоговый"), u("12.30"), u("Котельная\\Насосы"), u("Насос 0"), u("Н0"),
                                          u("0001")}));
    // rows[2] is the record with i = 1, the one rowsOf gives no short name.
    EXPECT_EQ(sheet.rows[2][4], QString()) << "an empty short name leaves cell E empty";
    // Column A keeps the General format; B to F carry the text format.
    EXPECT_EQ(sheet.formats, QStringList({u("General"), u("@"), u("@"), u("@"), u("@"), u("@")}));
}

TEST_F(Export, StoppingAfterOneRowKeepsTheHeaderAndThatRow)
{
    // The callback gets the progress dialog and the number of rows written so far. Cancelling at 1
    // leaves the header and one of the five rows, hence the two rows expected below.
    const auto result = tableexport::exportRows(m_file, rowsOf(5), [](QProgressDialog* progress, int written) {
        if (progress && written == 1)
            progress->cancel();
    });
    EXPECT_EQ(result, tableexport::Result::Stopped);
    const Sheet sheet = readBack(m_file);
    ASSERT_TRUE(sheet.ok);
    ASSERT_EQ(sheet.rows.size(), 2u);
    EXPECT_EQ(sheet.rows[1][3], u("Насос 0"));
}

TEST_F(Export, AnExistingWorkbookIsReplacedWholeOnlyWhenTheUserAgrees)
{
    ASSERT_EQ(tableexport::exportRows(m_file, rowsOf(5)), tableexport::Result::Written);
    QFile before(m_file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // The whole file is kept as bytes, so even a rewrite with equal cells but different bytes
    // would be noticed.
    const QByteArray old = before.readAll();
    before.close();
    answerBoxes(IDNO);
    EXPECT_EQ(tableexport::exportRows(m_file, rowsOf(2)), tableexport::Result::Declined);
    QFile same(m_file);
    ASSERT_TRUE(same.open(QIODevice::ReadOnly));
    EXPECT_EQ(same.readAll(), old) << "No leaves the file as it was";
    same.close();
    answerBoxes(IDYES);
    EXPECT_EQ(tableexport::exportRows(m_file, rowsOf(2)), tableexport::Result::Written);
    const Sheet sheet = readBack(m_file);
    ASSERT_TRUE(sheet.ok);
    // The first export left 1 + 5 rows; the second must leave 1 + 2.
    EXPECT_EQ(sheet.rows.size(), 3u) << "no stale row of the longer table stays";
    ASSERT_FALSE(win::messageBoxRecord().empty());
    // The last box recorded is the question about the existing file, so a successful replacement
    // shows no further box after it.
    EXPECT_TRUE(win::messageBoxRecord().back().request.text.contains(u("уже существует")));
}

TEST_F(Export, TheFacadesAbsenceIsReported)
{
    qputenv("ULVO_EXCEL_ABSENT", "1");
    EXPECT_EQ(tableexport::exportRows(m_file, rowsOf(1)), tableexport::Result::NotStarted);
    // The refusal comes before anything is created on disk.
    EXPECT_FALSE(QFile::exists(m_file));
    ASSERT_FALSE(win::messageBoxRecord().empty());
    EXPECT_TRUE(win::messageBoxRecord().back().request.text.contains(u("не установлен")))
        << win::messageBoxRecord().back().request.text.toStdString();
}

class WizardExport : public wizardtest::WizardT<kindstest::KindsTest> {
protected:
    void SetUp() override
    {
        WizardT::SetUp();
        win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });
    }
    void TearDown() override
    {
        // The wizard closes while the sink is still in place, so a box shown during closing is
        // answered too.
        WizardT::TearDown();
        win::setMessageBoxSink({});
    }
};

TEST_F(WizardExport, TheCommandWritesTheShownRowsInTheirOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString previous = QDir::currentPath();
    // The command takes no path here: its workbook appears in the current directory, which is
    // therefore moved to a temporary one.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // The records are added as 10, 2, 1, so neither the order of adding nor plain text order (1,
    // 10, 2) gives the order expected below.
    for (std::uint16_t i : {10, 2, 1})
        add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter, [&](CDescribeOfParameter& r) {
            r.gid = CGID_Par(12, i);
            r.type = CDescribeOfParameter::TypeAnalog;
            r.SetName(TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("Насос %1").arg(i)).constData());
        });
    open();
    // The list fills while messages are pumped; a command sent earlier could export fewer than
    // three rows.
    ASSERT_TRUE(pumpUntil([&] {
        bool ready = false;
        onFrame([&](CMainFrame& frame) { ready = frame.List() && frame.List()->count() == 3; });
        return ready;
    }));
    // Posting only queues the command. It is handled during the pumping below.
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdExportExcel, 0);
    const QString file = dir.filePath(QStringLiteral("TableParameter.xlsx"));
    // The export runs in one call on this (the GUI) thread: the file is there once it is done.
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(file); }));
    const Sheet sheet = readBack(file);
    // Restored before the temporary directory is removed at the end of the test.
    QDir::setCurrent(previous);
    ASSERT_TRUE(sheet.ok);
    ASSERT_EQ(sheet.rows.size(), 4u);
    EXPECT_EQ(sheet.rows[1][3], u("Насос 1"));
    EXPECT_EQ(sheet.rows[2][3], u("Насос 2"));
    EXPECT_EQ(sheet.rows[3][3], u("Насос 10"));
    EXPECT_EQ(sheet.rows[3][1], u("12.10"));
}

} // namespace
