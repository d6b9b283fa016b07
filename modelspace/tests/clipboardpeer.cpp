// The other viewer process of the clipboard test, on the X server the test gives it (DISPLAY):
//   schemespace_test_clipboard copy <project folder>    copies the model "Pump" (with a child),
//                                                       prints "copied" and serves the clipboard
//                                                       until its standard input closes
//   schemespace_test_clipboard paste <project folder>   pastes as a root model and prints
//                                                       "pasted <name> <children>" or "none"
// Its space belongs to the device "OscViewer" of an object model of its own.
#include "devicespace.h"

#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

struct Peer : testspace::DeviceSpaceTest {
    void TestBody() override {}
    using DeviceSpaceTest::SetUp;
    using DeviceSpaceTest::space;
    using DeviceSpaceTest::TearDown;
    using DeviceSpaceTest::device;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    static int qargc = 1;
    static char name[] = "schemespace_test_clipboard";
    static char* qargv[] = {name, nullptr};
    QApplication app(qargc, qargv);
    // No one answers a dialog here: one that the space shows (a paste it cannot read) is printed
    // and cancelled, so that the test fails on its text instead of waiting for it.
    win::setDialogSink([](const win::DialogRequest& r) {
        const auto* box = qobject_cast<const QMessageBox*>(r.dialog);
        std::printf("dialog: %s %s\n", r.caption.toUtf8().constData(), box ? box->text().toUtf8().constData() : "");
        std::fflush(stdout);
        return win::DialogAnswer{};
    });
    const QByteArray mode = argv[1];
    int status = 0;
    {
        Peer peer;
        peer.SetUp();
        auto space = std::make_unique<testspace::TestSpace>(QString::fromLocal8Bit(argv[2]), peer.device);
        space->load();
        if (mode == "copy") {
            phm::RootModelPtr pump(new phm::RootModel(QStringLiteral("Pump"), phm::UniqueId::generate()));
            space->_slotCreateModel(pump, nullptr);
            phm::ModelPtr child(new phm::Model(QStringLiteral("Valve"), phm::UniqueId::generate()));
            space->_slotCreateModel(child, pump);
            if (!space->copyModelToClipboard(pump)) {
                std::printf("copy failed\n");
                status = 1;
            } else {
                std::printf("copied\n");
                std::fflush(stdout);
                QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
                QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
                    char c;
                    if (::read(STDIN_FILENO, &c, 1) <= 0)
                        app.quit();
                });
                app.exec();
            }
        } else {
            phm::ModelPtr pasted = space->pasteModelFromClipboard(nullptr);
            if (pasted)
                std::printf("pasted %s %d\n", pasted->name().toUtf8().constData(), int(pasted->children().size()));
            else
                std::printf("none\n");
        }
        std::fflush(stdout);
        space.reset();
        peer.TearDown();
    }
    return status;
}
