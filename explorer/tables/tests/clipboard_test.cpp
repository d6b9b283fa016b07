// Copy in one process, paste in another: the archive table's records copied to the clipboard of
// an X server of the test's own (Xvfb, xcb) and pasted by a second process on the same display,
// this program run again in its paste role with a data server of its own, or the tables' station
// test program, pasting into the data server it runs as a station does; the first process serves
// the clipboard while the second reads it. Hostile names travel unchanged.
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/shell/explorerconstants.h"
#include "explorer/tables/describeviews.h"

#include "core/model/describearchive.h"
#include "platform/clipboard/clipboard.h"
#include "platform/win/envnames.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTableView>

#include <cstdio>
#include <cstdlib>

using tablestest::TablesTest;

namespace {

constexpr const char* kPasteRole = "ULVO_TABLES_PASTE_ROLE";
constexpr const char* kPasted = "PASTED\t";

const char* const kNames[] = {"Суточный <b>&amp;</b>", "Часовой \"кавычки\" & 'апостроф'"};

class ClipboardTest : public TablesTest {
protected:
    // The two archives copied from their table; the view stays open (the clipboard is served).
    AbstractDescribeView* copyArchives()
    {
        addArchive(5, kNames[0]);
        addArchive(6, kNames[1]);
        AbstractDescribeView* view = openTable({explorer::kGroupArchives});
        if (!view || !testsupport::pumpUntil([&] { return view->tableView()->model()->rowCount() == 2; }))
            return nullptr;
        view->tableView()->selectAll();
        QMetaObject::invokeMethod(view, "updateUI");
        if (!view->frameAction("Copy")->isEnabled())
            return nullptr;
        view->frameAction("Copy")->trigger();
        return Clipboard::countAvailableDescribe() == 2 ? view : nullptr;
    }
    // Runs the program in its paste role on this display while this process serves its
    // clipboard; the names it says it pasted, sorted (its output in `output`).
    static QStringList paste(const QString& program, const QString& filter, QString& output, const QStringList& dropped = {},
                             const QStringList& added = {})
    {
        QProcess paster;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kPasteRole), QStringLiteral("1"));
        environment.remove(QStringLiteral("ULVO_TEST_XVFB"));
        for (const QString& name : dropped)
            environment.remove(name);
        for (const QString& entry : added)
            environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        paster.setProcessEnvironment(environment);
        paster.setProcessChannelMode(QProcess::MergedChannels);
        paster.start(program, {QStringLiteral("--gtest_filter=") + filter});
        if (!paster.waitForStarted(30000))
            return {};
        testsupport::pumpUntil([&] { return paster.state() == QProcess::NotRunning; }, std::chrono::seconds(180));
        output = QString::fromUtf8(paster.readAll());
        if (paster.state() != QProcess::NotRunning || paster.exitCode() != 0)
            return {QStringLiteral("exit code %1").arg(paster.exitCode())};
        QStringList pasted;
        for (const QString& line : output.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String(kPasted)))
                pasted << line.mid(int(std::strlen(kPasted)));
        pasted.sort();
        return pasted;
    }
    static QStringList expected()
    {
        QStringList names{QString::fromUtf8(kNames[0]), QString::fromUtf8(kNames[1])};
        names.sort();
        return names;
    }
};

TEST_F(ClipboardTest, RecordsCopiedHereArePastedByASecondProcess)
{
    if (std::getenv(kPasteRole))
        GTEST_SKIP() << "the copying side runs in the first process only";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the test needs its Xvfb";
    ASSERT_NE(copyArchives(), nullptr);
    QString output;
    EXPECT_EQ(paste(QCoreApplication::applicationFilePath(), QStringLiteral("ClipboardTest.PasteRoleOfTheSecondProcess"), output),
              expected())
        << output.toStdString();
}

// The second process is a station with its data server running: the records reach its server.
TEST_F(ClipboardTest, RecordsCopiedHereArePastedIntoTheRunningDataServerOfASecondProcess)
{
    if (std::getenv(kPasteRole))
        GTEST_SKIP() << "the copying side runs in the first process only";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the test needs its Xvfb";
    ASSERT_NE(copyArchives(), nullptr);
    QString output;
    // The station keeps its registry, runtime and data folders of its own; its links' timers run fast.
    const QStringList dropped{QString::fromLatin1(win::env::kRegistry), QString::fromLatin1(win::env::kRuntimeDir),
                              QString::fromLatin1(win::env::kAppData),  QString::fromLatin1(win::env::kUserData),
                              QString::fromLatin1(win::env::kTemp),     QString::fromLatin1(win::env::kLogDir)};
    const QStringList pasted = paste(QCoreApplication::applicationDirPath() + QStringLiteral("/treestudio_tables_station_tests"),
                                     QStringLiteral("StationOnlineTest.PasteRoleOnTheRunningServer"), output, dropped,
                                     {QString::fromLatin1(win::env::kTimeScale) + QStringLiteral("=20")});
    QStringList found;
    for (const QString& name : expected())
        if (pasted.contains(name))
            found << name;
    EXPECT_EQ(found, expected()) << "the server's own archives may come with them; " << output.toStdString();
}

TEST_F(ClipboardTest, PasteRoleOfTheSecondProcess)
{
    if (!std::getenv(kPasteRole))
        GTEST_SKIP() << "the pasting side runs in the process the test above starts";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    AbstractDescribeView* view = openTable({explorer::kGroupArchives});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([] { return Clipboard::countAvailableDescribe() == 2; }, std::chrono::seconds(60)));
    QMetaObject::invokeMethod(view, "updateUI");
    ASSERT_TRUE(view->frameAction("Paste")->isEnabled());
    answer = 6; // IDYES
    view->frameAction("Paste")->trigger();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->tableView()->model()->rowCount() == 2; }, std::chrono::seconds(60)));
    for (CDescribe* record : inmemory::store().records(CGID_List::GID_ListOfArchive))
        std::printf("%s%s\n", kPasted, DescribeArchive(record).name().toUtf8().constData());
    std::fflush(stdout);
}

} // namespace
