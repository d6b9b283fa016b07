// The record clipboard between two programs on one X server (Xvfb of the test's own, the xcb
// platform): a record copied by another program is seen and inserted here as a new record.
#include "platform/clipboard/clipboard.h"

#include "core/lists/describearchivelist.h"
#include "core/lists/tests/kindsfixture.h"
#include "tests/support/pump.h"
#include "tests/support/xvfb.h"

#include <QApplication>
#include <QProcess>

#include <memory>

namespace {

class XApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::startXvfb()) << "Xvfb of the test's own";
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[32] = "clipboard_x11_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};
::testing::Environment* const g_app = ::testing::AddGlobalTestEnvironment(new XApplication);

using ClipboardBetweenPrograms = kindstest::KindsTest;

TEST_F(ClipboardBetweenPrograms, ARecordCopiedByAnotherProgramIsInsertedHere)
{
    QProcess peer;
    peer.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/clipboard_peer"));
    peer.setArguments({QStringLiteral("Архив соседа")});
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start();
    ASSERT_TRUE(peer.waitForStarted(30000));
    QByteArray said;
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            peer.waitForReadyRead(10);
            said += peer.readAllStandardOutput();
            return said.contains("copied") || peer.state() != QProcess::Running;
        },
        std::chrono::seconds(30)));
    ASSERT_EQ(peer.state(), QProcess::Running);
    ASSERT_TRUE(testsupport::pumpUntil([] { return Clipboard::isDescribeArchiveAvailable(); }));
    EXPECT_FALSE(Clipboard::isDescribeDeviceAvailable());
    ASSERT_TRUE(Clipboard::putFromClipboardInsertToListArchive());
    DescribeArchiveList archives;
    int named = 0;
    for (const DescribeArchive& a : archives.toList())
        named += a.name() == QStringLiteral("Архив соседа");
    EXPECT_EQ(named, 1);
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(30000));
}

} // namespace
