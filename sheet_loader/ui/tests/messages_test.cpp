// The error and warning list: codes, rows and colours of its cells, the importance filter of the
// two buttons, the spreadsheet reference of a message, and the CSV export read back by Python's
// csv module (Windows-1251, ";", values holding ";" or quotes quoted as the shared writer does).
#include "sheet_loader/ui/messageview.h"
#include "sheet_loader/ui/tests/uitesting.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>

using sheetloader::MessageItem;
using sheetloader::MessageModel;
using sheetloader::MessageView;

namespace {

QString cell(const MessageView& view, int row, int column) { return view.model()->index(row, column).data().toString(); }

// The rows of a CSV file as Python's csv module reads them, one line per row, fields joined by |.
QString pythonRows(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv,sys\n"
                                 "with open(sys.argv[1], encoding='cp1251', newline='') as f:\n"
                                 "    raw = open(sys.argv[1], 'rb').read()\n"
                                 "    assert raw.count(b'\\r\\n') == raw.count(b'\\n'), 'lines end with CR LF'\n"
                                 "    for row in csv.reader(f, delimiter=';'):\n"
                                 "        sys.stdout.buffer.write(('|'.join(row) + '\\n').encode('utf-8'))\n"),
                  path});
    python.waitForFinished(60000);
    return QString::fromUtf8(python.readAllStandardOutput()) + QString::fromUtf8(python.readAllStandardError());
}

} // namespace

TEST(SheetLoaderMessages, CodesRowsAndColoursOfTheCells)
{
    loadertest::app();
    MessageView view(nullptr);
    view.addMessage(Qt::darkYellow, 0, QStringLiteral("warning without code"), QStringLiteral("a.xlsx"), 5, 2);
    view.addMessage(Qt::darkRed, 12, QStringLiteral("twelve"), QStringLiteral("a.xlsx"), -1, -1);
    view.addMessage(Qt::darkRed, 1234, QStringLiteral("wide"), QStringLiteral("a.xlsx"), 7, 3);
    view.addMessage(Qt::blue, 5, QStringLiteral("not a message"), QString(), 1, 1);
    ASSERT_EQ(view.model()->rowCount(), 3) << "another colour adds nothing";
    EXPECT_EQ(cell(view, 0, 1), QString());
    EXPECT_EQ(cell(view, 1, 1), QStringLiteral("E012"));
    EXPECT_EQ(cell(view, 2, 1), QStringLiteral("E1234"));
    EXPECT_EQ(cell(view, 0, 3), QStringLiteral("5"));
    EXPECT_EQ(cell(view, 1, 3), QString()) << "no row, no text";
    EXPECT_EQ(view.model()->index(0, 4).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkYellow));
    EXPECT_EQ(view.model()->index(1, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkRed));
    EXPECT_EQ(view.model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Code"));
    EXPECT_EQ(view.model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString());
    EXPECT_FALSE(view.model()->index(0, 4).flags() & Qt::ItemIsEditable);
}

TEST(SheetLoaderMessages, TheButtonsFilterByImportance)
{
    loadertest::app();
    MessageView view(nullptr);
    view.addMessage(Qt::darkRed, 1, QStringLiteral("e"), QString(), 1, 1);
    view.addMessage(Qt::darkYellow, 2, QStringLiteral("w1"), QString(), 2, 1);
    view.addMessage(Qt::darkYellow, 3, QStringLiteral("w2"), QString(), 3, 1);
    struct Case {
        bool errors, warnings;
        int rows;
    } cases[] = {{true, true, 3}, {true, false, 1}, {false, true, 2}, {false, false, 0}, {true, true, 3}};
    for (const Case& c : cases) {
        view.setShowErrors(c.errors);
        view.setShowWarnings(c.warnings);
        EXPECT_EQ(view.model()->rowCount(), c.rows) << c.errors << c.warnings;
    }
    view.clear();
    EXPECT_EQ(view.model()->rowCount(), 0);
}

TEST(SheetLoaderMessages, ReferencesOfACellOrAWholeRow)
{
    struct Case {
        int row, column;
        const char* reference;
    } cases[] = {{12, 0, "12:12"}, {12, -1, "12:12"}, {12, 3, "C12"}, {3, 27, "AA3"}, {1, 1, "A1"}, {9, 703, "AAA9"}};
    for (const Case& c : cases) {
        MessageItem item;
        item.row = c.row;
        item.column = c.column;
        EXPECT_EQ(MessageView::cellReference(item), QLatin1String(c.reference)) << c.row << " " << c.column;
    }
}

TEST(SheetLoaderMessages, TheShownRowsGoToACsvFileThatPythonReadsBack)
{
    loadertest::app();
    MessageView view(nullptr);
    view.addMessage(Qt::darkRed, 101, QStringLiteral("Ошибка; в ячейке \"A1\""), QStringLiteral("Цех 1.xlsx"), 4, 2);
    view.addMessage(Qt::darkYellow, 7, QStringLiteral("plain"), QStringLiteral("b.xlsx"), -1, -1);
    const QString path = QString::fromStdString(testenv::root()) + QStringLiteral("/errors.csv");
    ASSERT_TRUE(view.writeCsv(path));
    EXPECT_EQ(pythonRows(path), QStringLiteral("Importance|File|Row|Description\n"
                                               "Error|Цех 1.xlsx|4|Ошибка; в ячейке \"A1\"\n"
                                               "Warning|b.xlsx||plain\n"));
    // Both kinds hidden: the header alone.
    view.setShowErrors(false);
    view.setShowWarnings(false);
    ASSERT_TRUE(view.writeCsv(path));
    EXPECT_EQ(pythonRows(path), QStringLiteral("Importance|File|Row|Description\n"));
}
