// The text report builders over the in-memory data server's history: both kinds against golden
// files read by Python's csv (Windows-1251, CR LF, tabs), the edge cases of their layouts, and
// what an abort, an unwritable folder or a name taken meanwhile leave behind.
#include "report_wizard/buildertests/buildertesting.h"

#include "report_wizard/builders/parsertxt.h"
#include "platform/ui/messagebox.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <map>
#include <sys/stat.h>

namespace {

using namespace buildertesting;

class TextReportTest : public ReportFileTest {};

constexpr qint64 t0 = kMarch2024;

TEST_F(TextReportTest, EquipmentWorkListsEveryChangeInTimeOrder)
{
    // Parameter 9 does not exist and adds nothing.
    auto made = make<TxtReportStatistic>({gid(1), gid(9), gid(2)}, t0, t0 + 10 * kSecond);
    auto& builder = *made;
    QList<int> common;
    QObject::connect(&builder, &Parser::stepCommonIt, &builder, [&] { common << 1; }, Qt::DirectConnection);
    ASSERT_TRUE(run(builder, {
                                 {1,
                                  {analog(t0 - 10 * kSecond, 1.5f),       // before the start: written with its time
                                   analog(t0 + kSecond, 1.5f),            // normal and unchanged: dropped
                                   analog(t0 + kSecond, 2.0f, 2),         // same time as the pump's event, first
                                   analog(t0 + kSecond + 1, 2.001f, 2),   // the same after rounding: dropped
                                   analog(t0 + 2 * kSecond, 0.0f, 0),     // no data
                                   analog(t0 + 5 * kSecond, 3.25f, 2),    //
                                   analog(t0 + 20 * kSecond, 4.0f),       // the first one after the stop
                                   analog(t0 + 30 * kSecond, 9.0f)}},     // not enumerated
                                 {2, {CValueEvent(t0 + kSecond, 1), CValueEvent(t0 + 3 * kSecond, 0, 2)}},
                             }));
    EXPECT_EQ(common.size(), 3) << "two parameters found, and the end of writing";
    const QString file = folder_ + QStringLiteral("/Отчет.txt");
    ASSERT_TRUE(QFileInfo::exists(file));
    expectGolden(file, "statistic.txt");
    // Handed to the desktop once.
    ASSERT_TRUE(testsupport::eventually([&] { return !openedFiles().isEmpty(); }));
    EXPECT_EQ(openedFiles(), QStringList{file});
    EXPECT_TRUE(win::messageBoxRecord().empty());
}

TEST_F(TextReportTest, TableOfValuesSamplesEveryTick)
{
    // [00:00:00, 00:00:03] at 1 s: four ticks.
    auto made = make<TxtReportTableValue>({gid(1), gid(2), gid(9), gid(3)}, t0, t0 + 3 * kSecond);
    auto& builder = *made;
    ASSERT_TRUE(run(builder, {
                                 // No event before the start: the first tick shows the initial sample 0.
                                 {1, {analog(t0, 5.0f), analog(t0 + 25 * kSecond / 10, 7.125f)}},
                                 // Every stored event after the stop: a column of empty texts.
                                 {2, {CValueEvent(t0 + 10 * kSecond, 1)}},
                                 // No data before the start: shown as 0.
                                 {3, {analog(t0 - kSecond, 8.0f, 0), analog(t0 + 15 * kSecond / 10, 12.6f)}},
                             }));
    const QString file = folder_ + QStringLiteral("/Отчет.txt");
    expectGolden(file, "tablevalue.txt");
}

TEST_F(TextReportTest, AnEmptyListGivesTheHeadersAndTheTicks)
{
    {
        auto made = make<TxtReportStatistic>({}, t0, t0 + 2 * kSecond, kSecond, QStringLiteral("Пусто"));
    auto& builder = *made;
        QList<std::pair<int, int>> ranges;
        QObject::connect(&builder, &Parser::setCommonRange, &builder, [&](int a, int b) { ranges << std::make_pair(a, b); },
                         Qt::DirectConnection);
        ASSERT_TRUE(run(builder, {}));
        EXPECT_EQ(ranges, (QList<std::pair<int, int>>{{0, 1}}));
        expectGolden(folder_ + QStringLiteral("/Пусто.txt"), "statistic_empty.txt");
    }
    QFile::remove(folder_ + QStringLiteral("/Пусто.txt"));
    auto made = make<TxtReportTableValue>({}, t0, t0 + 2 * kSecond, kSecond, QStringLiteral("Пусто"));
    auto& builder = *made;
    ASSERT_TRUE(run(builder, {}));
    expectGolden(folder_ + QStringLiteral("/Пусто.txt"), "tablevalue_empty.txt");
}

TEST_F(TextReportTest, AnAbortWhileTheHistoryIsAwaitedLeavesNoFile)
{
    auto made = make<TxtReportTableValue>({gid(1), gid(2)}, t0, t0 + 3 * kSecond);
    auto& builder = *made;
    bool aborted = false;
    ASSERT_TRUE(runOnPool(builder, [&] {
        if (!aborted && !inmemory::store().pendingHistory().empty()) {
            builder.abort();
            aborted = true;
        }
    }));
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(QDir(folder_).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(openedFiles().isEmpty());
}

TEST_F(TextReportTest, AnAbortWhileWritingLeavesNoFile)
{
    // A week at 1 s: 604,801 lines, far more than one poll of the test may see written; the abort
    // comes as soon as the temporary file is there.
    auto made = make<TxtReportTableValue>({gid(1)}, t0, t0 + 7 * 86400 * kSecond);
    auto& builder = *made;
    bool aborted = false;
    ASSERT_TRUE(runOnPool(builder, [&] {
        answerAll([&](DWORD, const CTimeUlvoRange&) { return std::vector<CValueEvent>{analog(t0 - 1, 1.0f)}; });
        if (!aborted && !QDir(folder_).entryList(QDir::Files | QDir::Hidden).isEmpty()) {
            builder.abort();
            aborted = true;
        }
    }));
    EXPECT_TRUE(aborted) << "the writing was never seen";
    EXPECT_TRUE(QDir(folder_).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "neither the report nor its temporary file";
    EXPECT_TRUE(openedFiles().isEmpty());
}

TEST_F(TextReportTest, AnUnwritableFolderEndsWithAnErrorAndNoFile)
{
    if (::geteuid() == 0) {
        // root writes anywhere: a folder that does not exist stands for one that cannot be written.
        folder_ += QStringLiteral("/нет такой папки");
    } else {
        ::chmod(QFile::encodeName(folder_).constData(), 0555);
    }
    auto made = make<TxtReportStatistic>({gid(1)}, t0, t0 + 10 * kSecond);
    auto& builder = *made;
    ASSERT_TRUE(run(builder, {{1, {analog(t0, 1.0f)}}}));
    ::chmod(QFile::encodeName(folder_).constData(), 0755);
    const auto boxes = win::messageBoxRecord();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].request.text.startsWith(QStringLiteral("Не удалось записать отчет "))) << boxes[0].request.text.toStdString();
    EXPECT_TRUE(QDir(folder_).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(openedFiles().isEmpty());
}

TEST_F(TextReportTest, ANameTakenMeanwhileIsNeverReplaced)
{
    const QString file = folder_ + QStringLiteral("/Отчет.txt");
    auto made = make<TxtReportStatistic>({gid(1)}, t0, t0 + 10 * kSecond);
    auto& builder = *made;
    // Another program writes a file of that name while the report collects.
    bool written = false;
    ASSERT_TRUE(runOnPool(builder, [&] {
        if (!written && !inmemory::store().pendingHistory().empty()) {
            QFile other(file);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("someone else's");
            other.close();
            written = true;
        }
        answerAll([&](DWORD, const CTimeUlvoRange&) { return std::vector<CValueEvent>{analog(t0, 1.0f)}; });
    }));
    EXPECT_EQ(readAll(file), QByteArray("someone else's"));
    EXPECT_EQ(win::messageBoxRecord().size(), 1u);
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

} // namespace
