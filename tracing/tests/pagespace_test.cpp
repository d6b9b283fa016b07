// The page space on its own (the trace thread's part, run here on the test thread): settings in
// the registry, the requests on pages and tables with their log lines, the delivery of queued
// records, the active page and the store file.
#include "tracing/notifications.h"
#include "tracing/pagespace.h"
#include "tracing/tablemodel.h"
#include "tracing/tests/fakes.h"
#include "tracing/tracetext.h"

#include "platform/mfc/qcodepage.h"
#include "platform/ui/icons.h"
#include "platform/ui/imagelist.h"
#include "platform/winreg/winreg.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

#include <gtest/gtest.h>

namespace traceulvo {
namespace {

using test::FakeClock;
using test::Recorder;
using test::Seen;

const QString kKey = QStringLiteral("SOFTWARE\\Norvane\\Tracer\\hostApplication_spacetest");

struct RegValue {
    DWORD type = REG_NONE;
    QByteArray data;
};

RegValue readValue(const char* name)
{
    HKEY key = nullptr;
    RegValue v;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, cp1251::fromQString(kKey).c_str(), 0, KEY_READ, &key))
        return v;
    BYTE data[64];
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name, nullptr, &v.type, data, &size) == 0)
        v.data = QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
    RegCloseKey(key);
    return v;
}

void writeValue(const char* name, DWORD type, const QByteArray& data)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, cp1251::fromQString(kKey).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.constData()),
                   static_cast<DWORD>(data.size()));
    RegCloseKey(key);
}

QByteArray dword(DWORD v) { return QByteArray(reinterpret_cast<const char*>(&v), sizeof v); }

class PageSpaceTest : public ::testing::Test {
protected:
    PageSpaceTest()
        : space(kKey, std::make_unique<Logger>(dir.path(), QStringLiteral("host")), 8)
    {
    }

    // The SYSTEM and message lines of the log file, without their time and ids.
    QStringList logLines()
    {
        space.logger().flush();
        QStringList lines;
        QFile file(space.logger().currentFile());
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const int at = line.indexOf("]; \"", line.indexOf("tid="));
            if (at > 0)
                lines << QString::fromUtf8(line.mid(at + 3));
        }
        return lines;
    }

    void queue(PageModel* page, const QString& text)
    {
        auto report = std::make_unique<PendingReport>(text, level::kInfo);
        report->setPage(page, page->serial());
        space.messageQueue().push(std::move(report));
    }

    void queueUpdate(TableModel* table, int kind, int item, const QString& text)
    {
        auto update = std::make_unique<TransportMsgTable>();
        update->table = table;
        update->tableSerial = table->serial();
        update->kind = kind;
        update->item = item;
        update->text = text;
        space.tableQueue().push(std::move(update));
    }

    QStringList textsOf(const PageModel* page)
    {
        QStringList texts;
        for (const auto& m : page->messages())
            texts << m->text();
        return texts;
    }

    FakeClock clock;
    QTemporaryDir dir;
    PageSpace space; // the settings key as a new program finds it: each test has its own registry
};

TEST_F(PageSpaceTest, FirstStartWithoutAKeyTracesAndWritesTheDefaults)
{
    space.prepareSpace();
    EXPECT_TRUE(space.settings().logging);
    EXPECT_FALSE(space.settings().loggingToFile);
    EXPECT_TRUE(space.settings().showTimeStamp);
    EXPECT_FALSE(space.settings().hideAsMinimize);
    EXPECT_TRUE(space.settings().autoScroll);
    const std::pair<const char*, DWORD> stored[] = {{"Logging", 1}, {"LoggingToFile", 0},
                                                    {"ShowTimeStamp", 1}, {"HideAsMinimize", 0},
                                                    {"AutoScroll", 1}};
    for (const auto& [name, value] : stored) {
        const RegValue v = readValue(name);
        EXPECT_EQ(v.type, REG_DWORD) << name;
        EXPECT_EQ(v.data, dword(value)) << name;
    }
    // The common page is there and active.
    ASSERT_NE(space.commonPage(), nullptr);
    EXPECT_EQ(space.commonPage()->name(), kCommonPageName);
    EXPECT_EQ(space.commonPage()->capacity(), 15000);
    EXPECT_EQ(space.activePage(), space.commonPage());
}

TEST_F(PageSpaceTest, StoredValuesAreReadAndOnlyANonZeroDwordIsOn)
{
    writeValue("Logging", REG_SZ, QByteArray("1", 2));
    writeValue("LoggingToFile", REG_DWORD, dword(7));
    writeValue("ShowTimeStamp", REG_DWORD, dword(0));
    writeValue("HideAsMinimize", REG_BINARY, dword(1));
    space.prepareSpace();
    EXPECT_FALSE(space.settings().logging);
    EXPECT_TRUE(space.settings().loggingToFile);
    EXPECT_FALSE(space.settings().showTimeStamp);
    EXPECT_FALSE(space.settings().hideAsMinimize);
    EXPECT_TRUE(space.settings().autoScroll); // missing: the default, and written
    EXPECT_EQ(readValue("AutoScroll").data, dword(1));
}

// When the key was last written, as the registry keeps it.
std::int64_t lastWritten()
{
    HKEY key = nullptr;
    FILETIME written{};
    if (RegOpenKeyExA(HKEY_CURRENT_USER, cp1251::fromQString(kKey).c_str(), 0, KEY_READ, &key))
        return -1;
    const LSTATUS status = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, &written);
    RegCloseKey(key);
    return status ? -1
                  : static_cast<std::int64_t>((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
                                              written.dwLowDateTime);
}

TEST_F(PageSpaceTest, SettingsTheKeyAlreadyHoldsAreAppliedWithoutWritingThemBack)
{
    // Another process of the program has left its settings; this one starts with other values.
    writeValue("Logging", REG_DWORD, dword(1));
    writeValue("LoggingToFile", REG_DWORD, dword(1));
    writeValue("ShowTimeStamp", REG_DWORD, dword(0));
    writeValue("HideAsMinimize", REG_DWORD, dword(1));
    writeValue("AutoScroll", REG_DWORD, dword(0));
    const std::int64_t before = lastWritten();
    ASSERT_GT(before, 0);
    std::vector<Seen> journal;
    Recorder view("view", journal);
    space.Attach(&view);
    space.prepareSpace();
    space.loadSettings();
    EXPECT_TRUE(space.settings().loggingToFile);
    EXPECT_FALSE(space.settings().showTimeStamp);
    EXPECT_TRUE(space.settings().hideAsMinimize);
    EXPECT_FALSE(space.settings().autoScroll);
    // Every change is still announced, in the order of the reading.
    EXPECT_EQ(journal, (std::vector<Seen>{{"view", NotifySpaceChangeProperty::TypeId, 2},
                                          {"view", NotifySpaceChangeProperty::TypeId, 4},
                                          {"view", NotifySpaceChangeProperty::TypeId, 16},
                                          {"view", NotifySpaceChangeProperty::TypeId, 8}}));
    EXPECT_EQ(lastWritten(), before) << "values read from the key were written back into it";
    // A value in another form that changes a setting is still rewritten as the setting in force.
    writeValue("HideAsMinimize", REG_SZ, QByteArray("1", 2));
    space.loadSettings();
    EXPECT_FALSE(space.settings().hideAsMinimize);
    EXPECT_EQ(readValue("HideAsMinimize").type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(readValue("HideAsMinimize").data, dword(0));
    space.Detach(&view);
}

TEST_F(PageSpaceTest, ChangesAreAnnouncedSavedAndReloaded)
{
    space.prepareSpace();
    std::vector<Seen> journal;
    Recorder view("view", journal);
    space.Attach(&view);
    space.setShowTimeStamp(false);
    space.setShowTimeStamp(false);
    space.setVisible(true);
    EXPECT_EQ(readValue("ShowTimeStamp").data, dword(0));
    // Another process of the same program switches tracing off.
    writeValue("Logging", REG_DWORD, dword(0));
    space.loadSettings();
    EXPECT_FALSE(space.logging());
    EXPECT_EQ(journal, (std::vector<Seen>{{"view", NotifySpaceChangeProperty::TypeId, 4},
                                          {"view", NotifySpaceChangeProperty::TypeId, 32},
                                          {"view", NotifySpaceChangeProperty::TypeId, 1}}));
    space.Detach(&view);
}

TEST_F(PageSpaceTest, LogFileSwitchesAreWrittenOnlyWhileTracing)
{
    space.prepareSpace();
    space.setLoggingToFile(true);
    space.setLoggingToFile(false);
    space.setLogging(false);
    space.setLoggingToFile(true);
    space.setLoggingToFile(false);
    EXPECT_EQ(logLines(), (QStringList{QStringLiteral("\"SYSTEM\"; Enable logging to file.;"),
                                       QStringLiteral("\"SYSTEM\"; Disable logging to file.;")}));
}

TEST_F(PageSpaceTest, RequestsWriteTheirSystemLinesWithNamesKeptAsTheyAre)
{
    space.prepareSpace();
    space.setLoggingToFile(true);
    PageModel* page = space.createPage({100, nullptr, QStringLiteral("50%2 done"), nullptr, 77});
    ASSERT_NE(page, nullptr);
    PageModel* child = space.createPage({10, page, QStringLiteral("child"), nullptr, 77});
    TableModel* table = space.createTable({0, child, QString(), nullptr, 77});
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(space.createTable({0, child, QString(), nullptr, 77}), nullptr);
    space.renamePage(child, QStringLiteral("kid"));
    space.destroyTable(table);
    space.destroyPage(page);
    EXPECT_FALSE(space.isLivePage(child));

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\"SYSTEM\"; Create page \"50%2 done\" at 0x")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("\"SYSTEM\"; Create page \"50%2 done\\child\" at 0x")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("\"SYSTEM\"; Create table \"50%2 done\\child\" at 0x")));
    EXPECT_EQ(lines[4], QStringLiteral("\"SYSTEM\"; Rename page \"50%2 done\\child\" --> \"50%2 done\\kid\";"));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("\"SYSTEM\"; Destroy table \"50%2 done\\kid\" at 0x")));
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("\"SYSTEM\"; Destroy page \"50%2 done\" at 0x")));
}

TEST_F(PageSpaceTest, WithoutLogFileNoSystemLineIsWritten)
{
    space.prepareSpace();
    PageModel* page = space.createPage({100, nullptr, QStringLiteral("p"), nullptr, 1});
    space.destroyPage(page);
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(PageSpaceTest, DeliversQueuedRecordsOnlyToPagesAndTablesThatStillExist)
{
    space.prepareSpace();
    PageModel* kept = space.createPage({100, nullptr, QStringLiteral("kept"), nullptr, 1});
    PageModel* gone = space.createPage({100, nullptr, QStringLiteral("gone"), nullptr, 2});
    TableModel* table = space.createTable({0, kept, QString(), nullptr, 1});
    queue(kept, QStringLiteral("one"));
    queue(gone, QStringLiteral("lost"));
    queue(kept, QStringLiteral("two"));
    queueUpdate(table, TransportMsgTable::ItemName, 3, QStringLiteral("name"));
    queueUpdate(table, TransportMsgTable::ItemValue, 3, QStringLiteral("42"));
    queueUpdate(table, TransportMsgTable::ItemValueSuffix, 1, QStringLiteral("V"));
    space.destroyPage(gone);
    space.deliverPending();
    EXPECT_EQ(textsOf(kept), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(table->items(), (QList<int>{1, 3}));
    EXPECT_EQ(table->item(3).text(), QStringLiteral("name"));
    EXPECT_EQ(table->item(3).value(), QStringLiteral("42"));
    EXPECT_EQ(table->item(1).valueSuffix(), QStringLiteral("V"));

    queueUpdate(table, TransportMsgTable::RemoveAll, 0, QString());
    queueUpdate(table, TransportMsgTable::ItemName, 9, QStringLiteral("after"));
    space.deliverPending();
    EXPECT_EQ(table->items(), (QList<int>{9}));
}

TEST_F(PageSpaceTest, ARecordDroppedByAFullQueueIsCountedInTheCommonPage)
{
    space.prepareSpace();
    PageModel* page = space.createPage({100, nullptr, QStringLiteral("p"), nullptr, 1});
    TableModel* table = space.createTable({0, page, QString(), nullptr, 1});
    for (int i = 0; i < 11; ++i)
        queue(page, QString::number(i));
    for (int i = 0; i < 9; ++i)
        queueUpdate(table, TransportMsgTable::ItemName, i, QStringLiteral("n"));
    space.deliverPending();
    EXPECT_EQ(page->messages().size(), 8u);
    EXPECT_EQ(textsOf(space.commonPage()),
              QStringList{QStringLiteral("3 trace messages were dropped: the trace queue was full. "
                                         "1 table updates were dropped: the table queue was full.")});
    space.deliverPending();
    EXPECT_EQ(space.commonPage()->messages().size(), 1u);
}

TEST_F(PageSpaceTest, ActivationTellsTheOldPageFirstAndADestroyedActivePageLetsGo)
{
    space.prepareSpace();
    std::vector<Seen> journal;
    Recorder view("view", journal);
    space.Attach(&view);
    PageModel* page = space.createPage({100, nullptr, QStringLiteral("p"), nullptr, 1});
    PageModel* child = space.createPage({100, page, QStringLiteral("c"), nullptr, 1});
    journal.clear();
    space.activatePage(child);
    space.activatePage(child);
    EXPECT_EQ(space.activePage(), child);
    space.destroyPage(page);
    EXPECT_EQ(space.activePage(), nullptr);
    EXPECT_FALSE(space.isLivePage(child));
    EXPECT_EQ(journal, (std::vector<Seen>{{"view", NotifyPageDeactivate::TypeId, 0},
                                          {"view", NotifyPageActivate::TypeId, 0},
                                          {"view", NotifyPageDeactivate::TypeId, 0},
                                          {"view", CmdPageDestroy::TypeId, 0}}));
    space.Detach(&view);
}

TEST_F(PageSpaceTest, PageIconsGoIntoTheImageList)
{
    space.prepareSpace();
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    HICON icon = win::createIcon(red);
    PageModel* page = space.createPage({100, nullptr, QStringLiteral("p"), icon, 1});
    EXPECT_EQ(page->iconIndex(), 1);
    PageModel* plain = space.createPage({100, nullptr, QStringLiteral("q"), nullptr, 1});
    EXPECT_EQ(plain->iconIndex(), 0);
    space.setPageIcon(plain, CopyIcon(icon));
    EXPECT_EQ(plain->iconIndex(), 2);
    space.setPageIcon(page, CopyIcon(icon));
    EXPECT_EQ(page->iconIndex(), 1);
    EXPECT_EQ(ImageList_GetImageCount(space.imageList()), 3);
    space.setPageIcon(page, nullptr);
    EXPECT_EQ(page->iconIndex(), 0);
    DestroyIcon(icon);
}

TEST_F(PageSpaceTest, StoreWritesEveryPageInPageOrder)
{
    space.prepareSpace();
    PageModel* p10 = space.createPage({100, nullptr, QStringLiteral("page10"), nullptr, 1});
    space.createPage({100, nullptr, QStringLiteral("page9"), nullptr, 1});
    space.createPage({100, p10, QStringLiteral("b"), nullptr, 1});
    PageModel* common = space.createPage({100, p10, kCommonPageName, nullptr, 1});
    queue(common, QStringLiteral("hello"));
    space.deliverPending();
    const QString path = QDir(dir.path()).filePath(QStringLiteral("store.log"));
    ASSERT_TRUE(space.storeToFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const QString stamp = stampText(clock.now());
    const QStringList expected{
        QString::fromUtf8("0000.00.00 00:00:00.000; \"Общая\"; <no messages>"),
        QString(),
        QStringLiteral("0000.00.00 00:00:00.000; \"page9\"; <no messages>"),
        QString(),
        QStringLiteral("0000.00.00 00:00:00.000; \"page10\"; <no messages>"),
        QString(),
        stamp + QString::fromUtf8("; \"page10\\Общая\"; hello"),
        QString(),
        QStringLiteral("0000.00.00 00:00:00.000; \"page10\\b\"; <no messages>"),
        QString(),
        QString(),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(space.storeToFile(QDir(dir.path()).filePath(QStringLiteral("no/such/dir/x.log"))));
}

} // namespace
} // namespace traceulvo
