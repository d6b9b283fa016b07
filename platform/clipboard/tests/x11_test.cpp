// The record clipboard between two programs on one X server (Xvfb of the test's own, the xcb
// platform): a record copied by another program is seen and inserted here as a new record.
#include "platform/clipboard/clipboard.h"

#include "core/lists/describearchivelist.h"
#include "core/model/describeparameter.h"
#include "core/model/describeparametercontainer.h"
#include "core/lists/tests/kindsfixture.h"
#include "platform/ui/clipboard.h"
#include "tests/support/pump.h"
#include "tests/support/xvfb.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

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

// A tool that copies parameters puts the list on the clipboard and its texts beside it from a
// thread of its own, as the parameter wizard does. Whoever follows the clipboard's changes (an
// oscilloscope set's paste action) is told of the texts on the GUI thread while that thread still
// holds the clipboard open: the list is still there for it.
TEST_F(ClipboardBetweenPrograms, AListStaysAvailableWhileAnotherThreadPublishesTextsBesideIt)
{
    DescribeParameterContainer chosen;
    chosen.append(DescribeParameter(addParameter(0, 12, "Давление")));
    Clipboard::copyToClipboard(chosen);
    ASSERT_TRUE(testsupport::pumpUntil([] { return Clipboard::isDescribeParameterAvailable(); }));

    QList<bool> seen;
    const QMetaObject::Connection listening = QObject::connect(
        QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] { seen.append(Clipboard::isDescribeParameterAvailable()); });
    std::atomic<bool> finished{false};
    bool written = false;
    std::thread tool([&] {
        const std::string text = "GID:0.12 Name:Davlenie";
        if (OpenClipboard(nullptr)) {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
            std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
            GlobalUnlock(block);
            if (!SetClipboardData(CF_TEXT, block))
                GlobalFree(block);
            written = CloseClipboard() != FALSE;
        }
        finished = true;
    });
    const bool done = testsupport::pumpUntil([&] { return finished.load(); });
    tool.join();
    QObject::disconnect(listening);
    ASSERT_TRUE(done);
    ASSERT_TRUE(written);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("GID:0.12 Name:Davlenie"));
    ASSERT_FALSE(seen.isEmpty()) << "the texts' change is told on the GUI thread";
    EXPECT_TRUE(seen.last()) << "the list beside the texts";
    DescribeParameterContainer read;
    EXPECT_EQ(Clipboard::putListParameterFromClipboard(read), 1);
}

} // namespace
