// Models on the system clipboard between two viewer processes under an X server of the test's
// own (one test: a second claim of the clipboard by this process after a test that copied was
// not always seen by the X server): xclip lists the device class's MIME type, the other process pastes what this one copied and
// the other way round, Replace, Append and Cancel of a model already there, and a space of
// another device class sees nothing.
#include "devicespace.h"

#include "tests/support/testenv.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>
#include <QWindow>

#include <cstring>

using namespace phm;

namespace {

QApplication* application()
{
    static QApplication* app = [] {
        if (!testsupport::startXvfb())
            return static_cast<QApplication*>(nullptr);
        static int argc = 1;
        static char name[] = "schemespace_clipboard_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

QString peerProgram()
{
    QString bin = QString::fromStdString(testenv::binDir());
    if (bin.isEmpty())
        bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    return bin + QStringLiteral("/schemespace_test_clipboard");
}

// Runs the event loop (this process owns the selection and must answer) until the process ends,
// two minutes at most: a process that waits for a selection nobody answers is killed, and the
// test fails on what it printed instead of waiting for ever.
QByteArray runServing(QProcess& p, const QString& program, const QStringList& args)
{
    p.start(program, args);
    if (!p.waitForStarted(30000))
        return "not started";
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning) {
        if (clock.elapsed() > 120000) {
            p.kill();
            p.waitForFinished(30000);
            return "still running after two minutes: " + p.readAllStandardOutput();
        }
        if (!p.waitForFinished(20))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return p.readAllStandardOutput();
}

class Clipboard : public testspace::DeviceSpaceTest {
protected:
    void SetUp() override
    {
        if (!application())
            GTEST_SKIP() << "no X server";
        DeviceSpaceTest::SetUp();
    }
};

} // namespace

TEST_F(Clipboard, AModelGoesToAnotherProcessAndBackButNotToAnotherDeviceClass)
{
    auto s = space();
    s->load();
    RootModelPtr boiler(new RootModel(QStringLiteral("Boiler"), UniqueId(1)));
    s->_slotCreateModel(boiler, nullptr);
    ModelPtr burner(new Model(QStringLiteral("Burner"), UniqueId(2)));
    s->_slotCreateModel(burner, boiler);
    ASSERT_TRUE(s->copyModelToClipboard(boiler));
    EXPECT_EQ(s->mimeType(), QStringLiteral("application/ulvo:phModel-OscViewer"));

    QProcess xclip;
    const QByteArray targets =
        runServing(xclip, QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", "TARGETS"});
    EXPECT_TRUE(targets.contains("application/ulvo:phModel-OscViewer"))
        << targets.toStdString() << " owner " << QGuiApplication::clipboard()->ownsClipboard() << " formats "
        << QGuiApplication::clipboard()->mimeData()->formats().join(' ').toStdString();

    QTemporaryDir other;
    QProcess paste;
    EXPECT_EQ(runServing(paste, peerProgram(), {"paste", other.path()}).trimmed(), QByteArray("pasted Boiler 1"))
        << paste.readAllStandardError().toStdString();

    // Now the other process copies, and this one pastes.
    QProcess copy;
    copy.start(peerProgram(), {"copy", other.path()});
    ASSERT_TRUE(copy.waitForStarted(30000));
    ASSERT_TRUE(copy.waitForReadyRead(60000));
    ASSERT_EQ(copy.readLine().trimmed(), QByteArray("copied")) << copy.readAllStandardError().toStdString();
    // This process hears from the X server that it no longer owns the clipboard.
    QElapsedTimer clock;
    clock.start();
    while (QGuiApplication::clipboard()->ownsClipboard() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(QGuiApplication::clipboard()->ownsClipboard());
    ModelPtr pump = s->pasteModelFromClipboard(nullptr);
    ASSERT_TRUE(pump);
    EXPECT_EQ(pump->name(), QStringLiteral("Pump"));
    EXPECT_EQ(pump->children().size(), 1);

    // Pasted again: Cancel, then Append, then Replace.
    const struct {
        int answer;
        int roots;
        const char* last;
    } cases[] = {{IDCANCEL, 2, "Pump"}, {IDNO, 3, "Pump (1)"}, {IDYES, 3, nullptr}};
    for (const auto& c : cases) {
        answer = c.answer;
        const int asked = boxes.size();
        s->pasteModelFromClipboard(nullptr);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(boxes.size(), asked + 1) << "asked about the model there";
        EXPECT_EQ(s->children().size(), c.roots) << c.answer;
        if (c.last)
            EXPECT_EQ(s->children().last()->name(), QString::fromUtf8(c.last)) << c.answer;
    }
    // A space of another device class sees nothing of what the other process offers.
    add<CDescribeOfIUDevice>(CGID_List::GID_ListOfIUDevice, IDI_EDescribeOfIUDevice, [](CDescribeOfIUDevice& r) {
        r.gid = CGID_IUDevice(1, 8);
        r.type = static_cast<ETypeIUDevice>(1);
        std::strcpy(r.name, "Book");
        std::strcpy(r.nameDevice, "BookLoader");
    });
    QTemporaryDir otherFolder;
    testspace::TestSpace otherClass(otherFolder.path(), DescribeDevice::find(GID_Device(CGID_IUDevice(1, 8))));
    otherClass.load();
    EXPECT_EQ(otherClass.mimeType(), QStringLiteral("application/ulvo:phModel-BookLoader"));
    EXPECT_FALSE(otherClass.pasteModelFromClipboard(nullptr));
    EXPECT_TRUE(otherClass.children().isEmpty());
    EXPECT_TRUE(s->pasteModelFromClipboard(nullptr)) << "while this class still sees it";
    copy.closeWriteChannel();
    copy.waitForFinished(30000);
}
