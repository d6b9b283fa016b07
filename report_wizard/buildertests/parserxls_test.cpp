// The workbook report builders over the in-memory data server's history, read back by
// python3-openpyxl: header texts, bold, fill colour 34, the font colour of each state, the sort,
// the frozen first row, comments, number formats and column AA for 25 parameters; no application,
// an abort, and a name taken meanwhile.
#include "report_wizard/buildertests/buildertesting.h"

#include "report_wizard/builders/parserxls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace buildertesting;

class WorkbookReportTest : public ReportFileTest {
protected:
    // What openpyxl reads of the workbook.
    static QJsonObject dump(const QString& path)
    {
        QString said;
        const int code = python(QStringLiteral("dump_workbook.py"), {path}, &said);
        EXPECT_EQ(code, 0) << said.toStdString() << boxes();
        return QJsonDocument::fromJson(said.toUtf8()).object();
    }
    static QJsonObject cell(const QJsonObject& book, const char* address)
    {
        return book.value(QStringLiteral("cells")).toObject().value(QLatin1String(address)).toObject();
    }
    QString file() const { return folder_ + QStringLiteral("/Отчет.xlsx"); }
    // The boxes shown, for the failure message of a workbook that was not made.
    static std::string boxes()
    {
        std::string all;
        for (const auto& b : win::messageBoxRecord())
            all += b.request.text.toStdString() + "\n";
        return all;
    }
};

constexpr qint64 t0 = kMarch2024;

TEST(WorkbookColumns, NamesOfColumns)
{
    EXPECT_EQ(ParserXls::columnName(0), QStringLiteral("A"));
    EXPECT_EQ(ParserXls::columnName(2), QStringLiteral("C"));
    EXPECT_EQ(ParserXls::columnName(25), QStringLiteral("Z"));
    EXPECT_EQ(ParserXls::columnName(26), QStringLiteral("AA"));
    EXPECT_EQ(ParserXls::columnName(27), QStringLiteral("AB"));
    EXPECT_EQ(ParserXls::columnName(701), QStringLiteral("ZZ"));
    const int colours[] = {16, 10, 5, 15, 12, 3, 42, 7, 1, 1, 1};
    for (int code = 0; code < 11; ++code)
        EXPECT_EQ(ParserXls::stateColour(code), colours[code]) << code;
    EXPECT_EQ(ParserXls::stateColour(31), 1);
}

TEST_F(WorkbookReportTest, EquipmentWorkIsSortedFrozenAndColouredByState)
{
    auto made = make<XlsReportStatistic>({gid(2), gid(1)}, t0, t0 + 10 * kSecond, kSecond, QStringLiteral("Отчет"),
                                         QStringLiteral("xlsx"));
    ASSERT_TRUE(run(*made, {
                               {1, {analog(t0 + 2 * kSecond, 2.5f, 1), analog(t0 + 4 * kSecond, 3.125f, 2),
                                    analog(t0 + 6 * kSecond, 0.0f, 0)}},
                               {2, {CValueEvent(t0 + kSecond, 1, 1), CValueEvent(t0 + 5 * kSecond, 0, 9)}},
                           }));
    ASSERT_TRUE(QFileInfo::exists(file())) << "no workbook";
    const QJsonObject book = dump(file());
    const char* heads[] = {"Время", "Состояние", "Параметр", "Значение", "СИ"};
    const char* headCells[] = {"A1", "B1", "C1", "D1", "E1"};
    for (int i = 0; i < 5; ++i) {
        const QJsonObject c = cell(book, headCells[i]);
        EXPECT_EQ(c.value("value").toString(), QString::fromUtf8(heads[i]));
        EXPECT_TRUE(c.value("bold").toBool()) << headCells[i];
        EXPECT_EQ(c.value("fill").toInt(), 34) << headCells[i];
    }
    // Five rows in time order (the pump's rows were written first, then sorted in).
    const char* times[] = {"2024/03/01 00:00:01.000", "2024/03/01 00:00:02.000", "2024/03/01 00:00:04.000",
                           "2024/03/01 00:00:05.000", "2024/03/01 00:00:06.000"};
    const int states[] = {1, 1, 2, 9, 0};
    for (int r = 0; r < 5; ++r) {
        const QByteArray a = "A" + QByteArray::number(r + 2);
        EXPECT_EQ(cell(book, a.constData()).value("value").toString(), QLatin1String(times[r])) << a.constData();
        EXPECT_EQ(cell(book, a.constData()).value("font").toInt(), ParserXls::stateColour(states[r])) << a.constData();
    }
    EXPECT_EQ(cell(book, "C2").value("value").toString(), QStringLiteral("Насос (N1)"));
    EXPECT_EQ(cell(book, "C3").value("value").toString(), QStringLiteral("Давление (P1)"));
    // Analog values are numbers with the precision's format; the unit beside them.
    EXPECT_EQ(cell(book, "D3").value("type").toString(), QStringLiteral("float"));
    EXPECT_DOUBLE_EQ(cell(book, "D4").value("value").toDouble(), 3.125);
    EXPECT_EQ(cell(book, "D3").value("format").toString(), QStringLiteral("#0.00"));
    EXPECT_EQ(cell(book, "E3").value("value").toString(), QStringLiteral("МПа"));
    EXPECT_EQ(cell(book, "A2").value("format").toString(), QStringLiteral("yyyy/mm/d hh:mm:ss.000"));
    EXPECT_EQ(book.value("frozen").toString(), QStringLiteral("A2"));
    // The table's outer edges.
    EXPECT_EQ(cell(book, "A4").value("left").toString(), QStringLiteral("thin"));
    EXPECT_EQ(cell(book, "E6").value("bottom").toString(), QStringLiteral("thin"));
    EXPECT_EQ(book.value("max_row").toInt(), 6);
    ASSERT_TRUE(testsupport::eventually([&] { return !openedFiles().isEmpty(); }));
    EXPECT_EQ(openedFiles(), QStringList{file()});
}

TEST_F(WorkbookReportTest, OneRowIsNeitherSortedNorFrozen)
{
    auto made = make<XlsReportStatistic>({gid(1)}, t0, t0 + 10 * kSecond, kSecond, QStringLiteral("Отчет"),
                                         QStringLiteral("xlsx"));
    ASSERT_TRUE(run(*made, {{1, {analog(t0 + 2 * kSecond, 2.5f, 1)}}}));
    const QJsonObject book = dump(file());
    EXPECT_EQ(book.value("max_row").toInt(), 2);
    EXPECT_TRUE(book.value("frozen").isNull()) << book.value("frozen").toString().toStdString();
}

TEST_F(WorkbookReportTest, TableOfValuesHasAColumnPerFoundParameterUpToAA)
{
    // 25 parameters that are found, and one that is not between them.
    QList<GID_Par> list;
    for (std::uint16_t i = 10; i < 35; ++i) {
        addParameter(i, CDescribeOfParameter::TypeAnalog, ("Параметр " + std::to_string(i)).c_str(),
                     ("S" + std::to_string(i)).c_str(), 1, "кПа");
        list << gid(i);
        if (i == 11)
            list << gid(99);
    }
    auto made = make<XlsReportTableValue>(list, t0, t0 + 3 * kSecond, kSecond, QStringLiteral("Отчет"), QStringLiteral("xlsx"));
    std::map<int, std::vector<CValueEvent>> history;
    for (int i = 10; i < 35; ++i)
        history[i] = {analog(t0 - kSecond, float(i)), analog(t0 + 15 * kSecond / 10, float(i) + 0.5f)};
    // The first parameter has no data before the start: its first ticks show the initial 0.
    history[10] = {analog(t0 + 15 * kSecond / 10, 7.0f)};
    // The last parameter's stored events all lie after the stop: an empty column.
    history[34] = {analog(t0 + 60 * kSecond, 1.0f)};
    ASSERT_TRUE(run(*made, history));
    const QJsonObject book = dump(file());
    EXPECT_EQ(cell(book, "A1").value("value").toString(), QStringLiteral("№"));
    EXPECT_EQ(cell(book, "B1").value("value").toString(), QStringLiteral("Время"));
    EXPECT_EQ(cell(book, "C1").value("value").toString(), QStringLiteral("S10 (кПа)"));
    EXPECT_EQ(cell(book, "D1").value("value").toString(), QStringLiteral("S11 (кПа)"));
    EXPECT_EQ(cell(book, "E1").value("value").toString(), QStringLiteral("S12 (кПа)")) << "the missing one takes no column";
    EXPECT_EQ(cell(book, "AA1").value("value").toString(), QStringLiteral("S34 (кПа)"));
    EXPECT_EQ(book.value("comments").toObject().value("C1").toString(), QStringLiteral("Параметр 10"));
    EXPECT_TRUE(cell(book, "AA1").value("bold").toBool());
    EXPECT_EQ(cell(book, "AA1").value("fill").toInt(), 34);
    // Rows: number, time text, values as numbers in the precision's format.
    EXPECT_EQ(cell(book, "A2").value("value").toInt(), 1);
    EXPECT_EQ(cell(book, "A5").value("value").toInt(), 4);
    EXPECT_EQ(cell(book, "B2").value("value").toString(), QStringLiteral("2024/03/01 00:00:00"));
    EXPECT_EQ(cell(book, "B2").value("format").toString(), QStringLiteral("yyyy/mm/d hh:mm:ss"));
    EXPECT_DOUBLE_EQ(cell(book, "C2").value("value").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(cell(book, "C4").value("value").toDouble(), 7.0);
    EXPECT_DOUBLE_EQ(cell(book, "D2").value("value").toDouble(), 11.0);
    EXPECT_DOUBLE_EQ(cell(book, "D5").value("value").toDouble(), 11.5);
    EXPECT_EQ(cell(book, "D2").value("format").toString(), QStringLiteral("#0.0"));
    for (const char* empty : {"AA2", "AA3", "AA4", "AA5"}) {
        const QJsonValue v = cell(book, empty).value("value");
        EXPECT_TRUE(v.isNull() || v.isUndefined()) << empty;
    }
    EXPECT_EQ(book.value("frozen").toString(), QStringLiteral("A2"));
    // The table's last row is the one after the last tick.
    EXPECT_EQ(cell(book, "A6").value("bottom").toString(), QStringLiteral("thin"));
}

TEST_F(WorkbookReportTest, TenMillisecondsShowMilliseconds)
{
    auto made = make<XlsReportTableValue>({gid(1)}, t0, t0 + 30 * kMs, 10 * kMs, QStringLiteral("Отчет"), QStringLiteral("xlsx"));
    ASSERT_TRUE(run(*made, {{1, {analog(t0 - 1, 1.0f)}}}));
    const QJsonObject book = dump(file());
    EXPECT_EQ(cell(book, "B3").value("value").toString(), QStringLiteral("2024/03/01 00:00:00.010"));
    EXPECT_EQ(cell(book, "B3").value("format").toString(), QStringLiteral("yyyy/mm/d hh:mm:ss.000"));
    EXPECT_EQ(book.value("max_row").toInt(), 6);
}

TEST_F(WorkbookReportTest, AMinuteShowsMinutes)
{
    auto made = make<XlsReportTableValue>({gid(1)}, t0, t0 + 120 * kSecond, 60 * kSecond, QStringLiteral("Отчет"),
                                          QStringLiteral("xlsx"));
    ASSERT_TRUE(run(*made, {{1, {analog(t0 - 1, 1.0f)}}}));
    const QJsonObject book = dump(file());
    EXPECT_EQ(cell(book, "B4").value("value").toString(), QStringLiteral("2024/03/01 00:02"));
    EXPECT_EQ(cell(book, "B4").value("format").toString(), QStringLiteral("yyyy/mm/d hh:mm"));
}

TEST_F(WorkbookReportTest, WithoutTheApplicationNothingIsMade)
{
    setenv("ULVO_EXCEL_ABSENT", "1", 1);
    auto made = make<XlsReportStatistic>({gid(1)}, t0, t0 + 10 * kSecond, kSecond, QStringLiteral("Отчет"), QStringLiteral("xlsx"));
    const bool done = run(*made, {{1, {analog(t0, 1.0f)}}});
    unsetenv("ULVO_EXCEL_ABSENT");
    ASSERT_TRUE(done);
    const auto boxes = win::messageBoxRecord();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, QStringLiteral("MS Excel не установлен !"));
    EXPECT_TRUE(QDir(folder_).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(inmemory::store().pendingHistory().empty()) << "no history was asked";
}

// The stop comes while the application starts (the builder says so just before it asks for it):
// no history is asked, no workbook is saved or opened, and no message is shown.
TEST_F(WorkbookReportTest, AnAbortWhileTheApplicationStartsLeavesNoWorkbook)
{
    for (bool table : {false, true}) {
        std::unique_ptr<Parser> builder;
        if (table)
            builder = make<XlsReportTableValue>({gid(1)}, t0, t0 + 10 * kSecond, kSecond, QStringLiteral("Отчет"),
                                                QStringLiteral("xlsx"));
        else
            builder = make<XlsReportStatistic>({gid(1)}, t0, t0 + 10 * kSecond, kSecond, QStringLiteral("Отчет"),
                                               QStringLiteral("xlsx"));
        bool starting = false;
        Parser* raw = builder.get();
        QObject::connect(raw, &Parser::setStatus, raw,
                         [&starting, raw](const QString& status) {
                             if (status == QStringLiteral("Запускаю MS Excel...")) {
                                 starting = true;
                                 raw->abort();
                             }
                         },
                         Qt::DirectConnection);
        int asked = 0;
        ASSERT_TRUE(runOnPool(*builder, [&] {
            asked += answerAll([](DWORD, const CTimeUlvoRange&) { return std::vector<CValueEvent>{analog(t0, 1.0f)}; });
        }));
        EXPECT_TRUE(starting) << table;
        EXPECT_EQ(asked, 0) << table;
        EXPECT_TRUE(QDir(folder_).entryList(QDir::Files | QDir::Hidden).isEmpty()) << table;
        EXPECT_TRUE(win::messageBoxRecord().empty()) << table;
    }
    EXPECT_TRUE(openedFiles().isEmpty());
}

TEST_F(WorkbookReportTest, AnAbortDuringTheCollectionLeavesNoWorkbook)
{
    for (bool table : {false, true}) {
        std::unique_ptr<Parser> builder;
        if (table)
            builder = make<XlsReportTableValue>({gid(1), gid(2)}, t0, t0 + 10 * kSecond, kSecond, QStringLiteral("Отчет"),
                                                QStringLiteral("xlsx"));
        else
            builder = make<XlsReportStatistic>({gid(1), gid(2)}, t0, t0 + 10 * kSecond, kSecond, QStringLiteral("Отчет"),
                                               QStringLiteral("xlsx"));
        bool aborted = false;
        ASSERT_TRUE(runOnPool(*builder, [&] {
            if (!aborted && !inmemory::store().pendingHistory().empty()) {
                builder->abort();
                aborted = true;
            }
        }));
        EXPECT_TRUE(aborted);
        EXPECT_TRUE(QDir(folder_).entryList(QDir::Files | QDir::Hidden).isEmpty()) << table;
        EXPECT_TRUE(win::messageBoxRecord().empty()) << table;
    }
    EXPECT_TRUE(openedFiles().isEmpty());
}

TEST_F(WorkbookReportTest, ANameTakenMeanwhileIsNeverReplaced)
{
    auto made = make<XlsReportStatistic>({gid(1)}, t0, t0 + 10 * kSecond, kSecond, QStringLiteral("Отчет"), QStringLiteral("xlsx"));
    bool written = false;
    ASSERT_TRUE(runOnPool(*made, [&] {
        if (!written && !inmemory::store().pendingHistory().empty()) {
            QFile other(file());
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("someone else's");
            other.close();
            written = true;
        }
        answerAll([&](DWORD, const CTimeUlvoRange&) { return std::vector<CValueEvent>{analog(t0, 1.0f)}; });
    }));
    EXPECT_EQ(readAll(file()), QByteArray("someone else's"));
    ASSERT_EQ(win::messageBoxRecord().size(), 1u);
    EXPECT_TRUE(win::messageBoxRecord()[0].request.text.contains(QStringLiteral("уже существует")));
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_TRUE(openedFiles().isEmpty());
}

TEST_F(WorkbookReportTest, AnUnwritableFolderEndsWithAnErrorAndNoFile)
{
    // A folder that does not exist stands for one that cannot be written (root writes anywhere).
    folder_ += QStringLiteral("/нет такой папки");
    auto made = make<XlsReportTableValue>({gid(1)}, t0, t0 + 3 * kSecond, kSecond, QStringLiteral("Отчет"), QStringLiteral("xlsx"));
    ASSERT_TRUE(run(*made, {{1, {analog(t0, 1.0f)}}}));
    const auto shown = win::messageBoxRecord();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].request.text.startsWith(QStringLiteral("Не удалось записать книгу "))) << shown[0].request.text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder_));
    EXPECT_TRUE(openedFiles().isEmpty());
}

TEST_F(WorkbookReportTest, AStopBeforeTheRunMakesNothing)
{
    auto made = make<XlsReportStatistic>({gid(1)}, t0, t0 + 3 * kSecond, kSecond, QStringLiteral("Отчет"), QStringLiteral("xlsx"));
    made->abort();
    ASSERT_TRUE(run(*made, {{1, {analog(t0, 1.0f)}}}));
    EXPECT_TRUE(QDir(folder_).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(inmemory::store().pendingHistory().empty());
    EXPECT_TRUE(win::messageBoxRecord().empty());
}

} // namespace
