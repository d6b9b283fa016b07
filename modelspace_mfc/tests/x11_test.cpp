// On an X server of the test's own (Xvfb, the xcb platform): a model copied here is pasted by
// another process (xclip lists the space's format), and pictures of the strips, the tree and the
// dialogs are written for a person to look at (ULVO_SCREENSHOT_DIR).
#include "modelspace_mfc/tests/viewerspace.h"
#include "core/model/describeparametercontainer.h"
#include "core/plugin/applicationconfig.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/tests/eventblock.h"
#include "modelspace_mfc/dialogs/lockdialog.h"
#include "modelspace_mfc/dialogs/spacedialogs.h"
#include "modelspace_mfc/space/space.h"
#include "modelspace_mfc/views/spaceview.h"
#include "platform/mfc/codepage.h"
#include "platform/storage/tests/olepeer.h"
#include "platform/ui/clipboard.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"
#include "tests/support/pump.h"
#include "tests/support/testapplication.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfb.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

using namespace phm;

namespace {

// The shared application environment, on an X server of the test's own that must exist.
class XApplication : public testsupport::ApplicationEnvironment {
public:
    XApplication() : ApplicationEnvironment("modelspace_mfc_x11_tests") {}
    void SetUp() override
    {
        // The X server has to be up before the application connects to a display. If it does not
        // start, the assertion leaves SetUp and the base's SetUp is not run.
        ASSERT_TRUE(testsupport::startXvfb()) << "Xvfb of the test's own";
        ApplicationEnvironment::SetUp();
    }
};
::testing::Environment* const g_app = ::testing::AddGlobalTestEnvironment(new XApplication);

// The folder named by ULVO_SCREENSHOT_DIR, or "screenshots" under the current directory when the
// variable is not set. mkpath also makes missing parents and accepts a folder that already exists.
QString outputFolder()
{
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    const QString folder = dir ? QString::fromLocal8Bit(dir) : QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Saves the widget's picture; answers the number of distinct colours in it.
int save(QWidget& widget, const char* name)
{
    widget.show();
    // Pumps events until the widget is visible, so callers must expect their timers and queued
    // calls to run inside save.
    testsupport::pumpUntil([&] { return widget.isVisible(); });
    const QImage image = widget.grab().toImage();
    // The name "strip" becomes modelspace_mfc_strip.png. A failed write is reported, but the
    // colours are still counted.
    EXPECT_TRUE(image.save(outputFolder() + QStringLiteral("/modelspace_mfc_") + QLatin1String(name) + QStringLiteral(".png")));
    std::set<QRgb> colours;
    // Looks at every second pixel of every second row, a quarter of the picture, so the answer may
    // be lower than the true number. A picture of 300 by 200 gives 15000 samples.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Unlike the fixture of the view tests it installs no message-box sink, so boxes really appear on
// the X server.
class X11Test : public ViewerSpaceTest {
protected:
    void SetUp() override
    {
        prepareSpace(61);
        setApplicationConfig(&settings);
        space.Create(context);
        space.SetLevelAccess(LevelAccess(ERTLevelAccess(1)));
    }
    void TearDown() override
    {
        // The settings are withdrawn after the space is destroyed, as it may use them until then.
        space.Destroy();
        setApplicationConfig(nullptr);
    }

};

TEST_F(X11Test, AModelCopiedHereIsPastedInAnotherProcess)
{
    RootModel* root = addRoot("Shared");
    addChild(root, "Inside");
    // Under X11 the data stays with the process that copied it and is handed over on request, so
    // this process must keep serving events while the others ask.
    ASSERT_TRUE(space.copyModelToClipboard(root));

    // xclip sees the space's format among the clipboard's targets.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "TARGETS", "-o"});
    QByteArray targets;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        // Waits at most 10 ms at a time, which lets the pump answer xclip between the reads.
        xclip.waitForReadyRead(10);
        targets += xclip.readAllStandardOutput();
        return xclip.state() == QProcess::NotRunning;
    }));
    EXPECT_TRUE(targets.contains(win::clipboardMimeType(space.GetClipboardFormat()).toUtf8())) << targets.constData();

    QProcess peer;
    // SPACE_PASTEPEER is a macro that must name the peer program; the peer gets the same project
    // folder as this test.
    peer.setProgram(SPACE_PASTEPEER);
    peer.setArguments({QString::fromStdString(folder)});
    // The peer's error output goes straight to the test's own, so `said` gathers its standard
    // output alone.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start();
    ASSERT_TRUE(peer.waitForStarted(30000));
    QByteArray said;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        peer.waitForReadyRead(10);
        said += peer.readAllStandardOutput();
        return peer.state() == QProcess::NotRunning;
    }));
    // Picks up whatever arrived between the last read in the loop and the peer's exit.
    said += peer.readAllStandardOutput();
    EXPECT_TRUE(said.contains("root Shared")) << said.constData();
    EXPECT_TRUE(said.contains("pasted")) << said.constData();
}

TEST_F(X11Test, PicturesOfTheViewsAndDialogs)
{
    // The literals are UTF-8 while the model names are passed as cp1251 text, so each Cyrillic
    // name is converted first.
    RootModel* a = addRoot(cp1251::fromUtf8("Котельная").c_str());
    RootModel* b = addRoot(cp1251::fromUtf8("Насосная").c_str());
    Model* pump = addChild(b, cp1251::fromUtf8("Насос №1").c_str());
    addChild(pump, cp1251::fromUtf8("Двигатель").c_str());
    addChild(a, cp1251::fromUtf8("Котёл").c_str());
    pump->RegisterComponent(GID_Par(1, 1));
    pump->RegisterComponent(GID_Par(1, 2));
    // Only the first of the pump's two components gets the alarm.
    pump->Components().front()->OnChgState(spacetest::eventBlock(116444736000000000LL, 0, CStateObject::StateAlarm));
    space.Activate(pump, false);

    SpaceView strip;
    SpaceViewExt stripExt;
    RootModelViewExt tree;
    ASSERT_EQ(strip.Create(nullptr, &space), 1);
    ASSERT_EQ(stripExt.Create(nullptr, &space), 1);
    ASSERT_EQ(tree.Create(b, nullptr), 1);
    auto* bar = qobject_cast<QTabBar*>(strip.Widget());
    auto* rows = qobject_cast<QTreeWidget*>(tree.Widget());
    // The widgets fill through the event loop; a picture taken at once could show them empty.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return bar->count() == 2 && rows->topLevelItemCount() == 1; }));
    // These widgets have no parent or layout to size them, so the pictures get fixed sizes.
    bar->resize(400, 32);
    stripExt.Widget()->resize(400, 32);
    rows->resize(300, 200);
    // A blank picture has a single colour, so more than two show that something was drawn on it.
    EXPECT_GT(save(*bar, "strip"), 2);
    EXPECT_GT(save(*stripExt.Widget(), "strip_ext"), 2);
    EXPECT_GT(save(*rows, "tree_ext"), 2);

    // The dialogs are shown by save and not run with exec, so none of them blocks the test in a
    // loop of its own.
    CreateModelDialog create(ModelProperty(CString(cp1251::fromUtf8("Новый объект 0").c_str()), CString(), 3));
    EXPECT_GT(save(create, "dialog_create"), 2);
    ChooseImageDialog image(3);
    EXPECT_GT(save(image, "dialog_image"), 2);
    ChooseModelDialog choose(&space);
    EXPECT_GT(save(choose, "dialog_choose"), 2);
    choose.reject();
    ModelPropertyDialog property(pump);
    EXPECT_GT(save(property, "dialog_property"), 2);
    CParameterLockerVector lockers;
    for (const ComponentPtr& component : pump->Components())
        lockers.push_back(SmartPtr<CParameterLocker>(new CParameterLocker(component->GetGID(), component->Source().event())));
    CString entry;
    space.GetRegEntry(entry);
    // The lockers, one for each component of the pump, are moved into the dialog, and the vector
    // is not used afterwards.
    CDlgLockParameter lock(std::move(lockers), QString::fromLocal8Bit(entry.GetString()), LockRowName::Name, nullptr);
    EXPECT_GT(save(lock, "dialog_lock"), 2);
    lock.reject();
    // The parameter choice over three parameters of its own, one of each picture.
    CDescribeOfParameter records[3] = {};
    const char* names[3] = {"Pressure", "Valve open", "Operator note"};
    const std::uint32_t types[3] = {CDescribeOfParameter::TypeAnalog, CDescribeOfParameter::TypeDiscrete,
                                    CDescribeOfParameter::TypeString};
    DescribeParameterContainer candidates;
    for (int i = 0; i < 3; ++i) {
        // Comes before the assignments, since it initialises the record and could overwrite them.
        CDescribeOfParameter::InitDescribe(&records[i]);
        // The index is shifted by one, so the three records get the numbers 1, 2 and 3.
        records[i].gid = CGID_Par(1, std::uint16_t(i + 1));
        records[i].type = types[i];
        records[i].SetName(names[i]);
        candidates.append(DescribeParameter(&records[i]));
    }
    CDlgChooseParameter parameters(&space, &candidates);
    // Selects a row so that the picture shows a selection too.
    parameters.list()->item(1)->setSelected(true);
    EXPECT_GT(save(parameters, "dialog_parameters"), 2);
    parameters.reject();

    // The views go before TearDown destroys the space they show.
    tree.Destroy();
    stripExt.Destroy();
    strip.Destroy();
}

// The report about a damaged space file as the message-box service shows it: the file named, the
// damage said, no unfilled system text.
TEST_F(X11Test, TheReportAboutADamagedSpaceFile)
{
    // Another device of the same viewer: the fixture's space holds its own file.
    CDescribeOfIUDevice other = device;
    other.gid = CGID_IUDevice(0, 62);
    SpaceCreateContext otherContext = context;
    otherContext.device = &other;
    // The file name is made from the two numbers of the device's gid and its name: (0, 62) and
    // "TestViewer" give 0.62_TestViewer.storage.
    const std::string spaceFile = folder + "/0.62_TestViewer.storage";
    {
        // A short-lived space leaves a good file behind, which is then damaged. It is destroyed
        // before the file is read, so the bytes are those of a finished save.
        Space first;
        first.Create(otherContext);
        first.Destroy();
    }
    std::string bytes = oletest::readFile(spaceFile);
    // Changes one field in the directory entry of "_PhysicalSpace_"; the assertion makes sure the
    // damage was really done before the file is written back.
    ASSERT_TRUE(oletest::setEntryField(bytes, u"_PhysicalSpace_", 0x78, 100000u));
    oletest::writeFile(spaceFile, bytes);

    // The box runs its own loop: a timer of the test's pictures and closes it there.
    QString shown;
    int colours = 0;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // Skips other windows and a box that is not on the screen yet; the next tick looks
            // again.
            if (!box || !box->isVisible())
                continue;
            // Stopped before the picture is taken: save pumps events, and another tick there would
            // enter this handler a second time.
            watch.stop();
            shown = box->text();
            colours = save(*box, "damaged_space_file_box");
            // Closing ends the box's own loop and lets Create go on, so the text and the picture
            // are taken before it.
            box->close();
            return;
        }
    });
    // Started before Create, which does not return while the box is open.
    watch.start();
    Space damaged;
    damaged.Create(otherContext);
    EXPECT_TRUE(damaged.IsStorageRefused());
    damaged.Destroy();
    EXPECT_EQ(shown, QString::fromUtf8("Файл «%1» не открыт: файл повреждён: его каталог не сходится с содержимым.")
                         .arg(QString::fromStdString(spaceFile)));
    EXPECT_GT(colours, 2);
    // Compared after the refused space is destroyed, so a write on closing would be noticed as
    // well.
    EXPECT_EQ(oletest::readFile(spaceFile), bytes) << "the file is kept";
}

} // namespace
