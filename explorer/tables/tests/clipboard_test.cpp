// Copy in one process, paste in another: the archive table's records copied to the clipboard of
// an X server of the test's own (Xvfb, xcb) and pasted by a second process, this program run again
// in its paste role on the same display with a data server of its own; the first process serves
// the clipboard while the second reads it. Hostile names travel unchanged.
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/shell/explorerconstants.h"
#include "explorer/tables/describeviews.h"

#include "core/model/describearchive.h"
#include "platform/clipboard/clipboard.h"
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

class ClipboardTest : public TablesTest {};

TEST_F(ClipboardTest, RecordsCopiedHereArePastedByASecondProcess)
{
    if (std::getenv(kPasteRole))
        GTEST_SKIP() << "the copying side runs in the first process only";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the test needs its Xvfb";
    addArchive(5, kNames[0]);
    addArchive(6, kNames[1]);
    AbstractDescribeView* view = openTable({explorer::kGroupArchives});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->tableView()->model()->rowCount() == 2; }));
    view->tableView()->selectAll();
    QMetaObject::invokeMethod(view, "updateUI");
    ASSERT_TRUE(view->frameAction("Copy")->isEnabled());
    view->frameAction("Copy")->trigger();
    ASSERT_EQ(Clipboard::countAvailableDescribe(), 2);

    // The second process on the same display; this one keeps serving its clipboard meanwhile.
    QProcess paster;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPasteRole), QStringLiteral("1"));
    environment.remove(QStringLiteral("ULVO_TEST_XVFB"));
    paster.setProcessEnvironment(environment);
    paster.setProcessChannelMode(QProcess::MergedChannels);
    paster.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=ClipboardTest.PasteRoleOfTheSecondProcess")});
    ASSERT_TRUE(paster.waitForStarted(30000));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return paster.state() == QProcess::NotRunning; }, std::chrono::seconds(180)));
    const QString output = QString::fromUtf8(paster.readAll());
    EXPECT_EQ(paster.exitCode(), 0) << output.toStdString();
    QStringList pasted;
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String(kPasted)))
            pasted << line.mid(int(std::strlen(kPasted)));
    pasted.sort();
    QStringList expected{QString::fromUtf8(kNames[0]), QString::fromUtf8(kNames[1])};
    expected.sort();
    EXPECT_EQ(pasted, expected) << output.toStdString();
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
