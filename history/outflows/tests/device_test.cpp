// The Outflows component loaded by name and opened by owners on the in-memory data server: one
// running device per process; a second one says so and stays idle; closing the running one lets
// the next device start.
#include "core/plugin/tests/devicetesting.h"
#include "platform/win/cmdline.h"
#include "tracing/tracer.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

using namespace devicetesting;

// ---- What the component writes to the common trace page (the program stands in for this call
// of the tracing library).
namespace {
QMutex g_lock;
QStringList g_common;

QStringList commonLines()
{
    QMutexLocker lock(&g_lock);
    return g_common;
}
int countCommon(const QString& line) { return commonLines().count(line); }
} // namespace

void ulvo::Tracer::traceCommonPage(const QString& text, const QString& text2, TraceColor)
{
    QMutexLocker lock(&g_lock);
    g_common.append(text2.isEmpty() ? text : text + QStringLiteral(", ") + text2);
}

namespace {

constexpr const char* kName = "Outflows";

// The project folder, named before the component is first loaded (it fixes its file's path then).
const QString& projectFolder()
{
    static QTemporaryDir root;
    static const QString folder = [] {
        const QString f = root.path() + QStringLiteral("/project");
        win::setCommandLine(("program /pathinstance=" + f.toStdString()).c_str());
        return f;
    }();
    return folder;
}

struct OutflowsDeviceTest : ::testing::Test {
    void SetUp() override
    {
        application();
        if (inmemory::store().liveComponents() == 0)
            inmemory::store().reset();
        useDataServerDouble();
        QDir(projectFolder()).removeRecursively();
        UlvoRegister(kName);
        QMutexLocker lock(&g_lock);
        g_common.clear();
        pagerecorder::clear();
    }

    static void open(CountingOwner& owner)
    {
        ASSERT_EQ(owner.OpenInner(kName), 1);
        ASSERT_TRUE(pumpUntil([&] { return owner.initialized > 0; }));
    }
    // Lets the device go (its release closes it) and waits until it has said so.
    static void close(CountingOwner& owner)
    {
        const int before = countCommon(QStringLiteral("Close Device:, Outflows"));
        owner.ReleaseInnerDevice();
        EXPECT_TRUE(pumpUntil([&] { return countCommon(QStringLiteral("Close Device:, Outflows")) == before + 1; }));
    }
};

TEST_F(OutflowsDeviceTest, OneDeviceRunsPerProcess)
{
    const QString started = QStringLiteral("Started Device:, Outflows");
    const QString refused = QStringLiteral("Allow on instance of Device!, Outflows");
    CountingOwner first, second, third;
    open(first);
    ASSERT_TRUE(pumpUntil([&] { return countCommon(started) == 1; }));
    // The running device read its file: missing, so an empty one was made.
    ASSERT_TRUE(pumpUntil([&] { return pagerecorder::anyLineContains(QStringLiteral("empty file created")); }));
    EXPECT_TRUE(QFile::exists(projectFolder() + QStringLiteral("/web/www/hmi/content/parameters.json")));

    open(second);
    ASSERT_TRUE(pumpUntil([&] { return countCommon(refused) == 1; }));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Allow on instance of Device!")));
    EXPECT_EQ(countCommon(started), 1);

    // Closing the idle device leaves the count alone: another still cannot start.
    close(second);
    open(third);
    ASSERT_TRUE(pumpUntil([&] { return countCommon(refused) == 2; }));
    close(third);

    // Closing the running one lets the next start.
    close(first);
    CountingOwner fourth;
    open(fourth);
    ASSERT_TRUE(pumpUntil([&] { return countCommon(started) == 2; }));
    EXPECT_EQ(countCommon(QStringLiteral("Close Device:, Outflows")), 3);
    close(fourth);
    ASSERT_TRUE(pumpUntil([&] { return inmemory::store().liveComponents() == 0; }));
}

} // namespace
