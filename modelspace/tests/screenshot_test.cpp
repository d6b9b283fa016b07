// Pictures under an X server of the test's own, into ULVO_SCREENSHOT_DIR: the space's tree, the
// property, create and choice dialogs, the find pop-up and the overlay of a long operation. Each
// picture is checked for what the user sees: it is not blank.
#include "modelspace/choosephmodeldialog.h"
#include "modelspace/createphmodeldialog.h"
#include "modelspace/phmodelfindwidget.h"
#include "modelspace/phspacemodel.h"
#include "modelspace/phspacewatcher.h"
#include "modelspace/propertyphmodeldialog.h"
#include "testspace.h"
#include "tests/support/xvfb.h"
#include "widgets/small/glasswidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWindow>

using namespace phm;

namespace {

// Shows real widgets on an X display, grabs them and fails when a grab holds a single colour. The
// application is made once, or is null, and then a test skips before it creates a widget. Windows
// are first brought on screen and then grabbed, stored if a folder is named, and sampled. One test
// walks through the views of a small space; the other damages a profile and lets a timer catch the
// box that loading opens.
QApplication* application()
{
    // The initialiser runs once per process, so both tests share one application, and a failed
    // start stays null for the second.
    static QApplication* app = [] {
        if (!testsupport::startXvfbWhenAsked())
            return static_cast<QApplication*>(nullptr);
        // QApplication keeps references to argc and argv for its whole life, so they must not be
        // locals that end with the lambda.
        static int argc = 1;
        static char name[] = "schemespace_screenshot_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

void exposed(QWidget* w)
{
    w->show();
    QElapsedTimer clock;
    clock.start();
    // windowHandle() is null until the native window exists. After 30 seconds the function returns
    // without failing, and the caller's picture check decides.
    while (!(w->windowHandle() && w->windowHandle()->isExposed()) && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

// The picture, saved when a folder is named; true when it holds more than one colour.
bool picture(QWidget* w, const char* name)
{
    const QImage image = w->grab().toImage();
    const QString folder = qEnvironmentVariable("ULVO_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(folder + QStringLiteral("/schemespace_") + QLatin1String(name) + QStringLiteral(".png"));
    }
    // The widget must have a size, since this pixel is the reference for the others. Only every
    // third pixel each way is compared: a 300 by 200 image takes at most 100 times 67, or 6700,
    // samples. The scan stops at the first difference.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

} // namespace

TEST(SchemeSpaceScreenshots, TreeDialogsFindPopupAndOverlay)
{
    if (!application())
        GTEST_SKIP() << "no X server";
    QTemporaryDir dir;
    testspace::TestSpace space(dir.path());
    space.load();
    RootModelPtr plant(new RootModel(QString::fromUtf8("Котельная"), UniqueId(1)));
    space._slotCreateModel(plant, nullptr);
    ModelPtr pump(new Model(QString::fromUtf8("Насос 1"), UniqueId(2)));
    space._slotCreateModel(pump, plant);
    ModelPtr pump2(new Model(QString::fromUtf8("Насос 2"), UniqueId(3)));
    space._slotCreateModel(pump2, plant);

    SpaceModel model(&space, nullptr);
    QTreeView tree;
    tree.setModel(&model);
    tree.expandAll();
    tree.resize(300, 200);
    exposed(&tree);
    EXPECT_TRUE(picture(&tree, "tree"));

    PropertyPhModelDialog property(pump.get(), nullptr);
    exposed(&property);
    EXPECT_TRUE(picture(&property, "property_dialog"));

    // The suggested name already belongs to a child of the plant, so the dialog is pictured with a
    // name that is taken.
    CreatePhModelDialog create(&plant->children(), QString::fromUtf8("Насос 1"), QStringLiteral("New scheme"), nullptr);
    exposed(&create);
    EXPECT_TRUE(picture(&create, "create_dialog"));

    CDlgChoosePhModel choose(QString::fromUtf8("Выбор"), &space, pump2.get(), nullptr);
    exposed(&choose);
    EXPECT_TRUE(picture(&choose, "choice_dialog"));
    choose.reject();

    PhModelFindWidget find(&space, nullptr);
    find.patternEdit()->setText(QString::fromUtf8("нас"));
    find.resize(260, 200);
    exposed(&find);
    EXPECT_TRUE(picture(&find, "find_popup"));
    find.hide();

    QWidget window;
    window.resize(480, 320);
    exposed(&window);
    GlassWidget overlay(&window);
    {
        // The test emits the space's progress signals itself, so no long operation has to run; the
        // watcher carries them to the overlay. The block ends the watcher before the overlay and
        // the space.
        PhSpaceWatcher watcher(&space, &overlay);
        emit space.progressCaptionChanged(templateGlassCaption(QStringLiteral("Plant")));
        emit space.progressOperationChanged(templateGlassMessage(QString::fromUtf8("Выполняется упаковка")));
        emit space.progressSubOperationChanged(QStringLiteral("content/graph.txt"));
        QCoreApplication::processEvents();
        // The window is grabbed, not the overlay. It has no other content, so a second colour
        // comes from the overlay.
        EXPECT_TRUE(picture(&window, "overlay"));
    }
}

// The box about a damaged profile as the message-box service shows it: plain text naming the file.
TEST(SchemeSpaceScreenshots, TheBoxAboutADamagedProfile)
{
    if (!application())
        GTEST_SKIP() << "no X server";
    QTemporaryDir dir;
    // The folder name holds &, < and >, which would come out changed if the path were escaped as
    // markup on its way into the text.
    testspace::TestSpace space(dir.path() + QString::fromUtf8("/Схемы & <цех 1>"));
    QDir().mkpath(QFileInfo(space.profilePath()).path());
    {
        QFile f(space.profilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a profile at all");
    }
    // The box runs its own loop: a timer of the test's pictures and closes it there.
    QString shown;
    bool drawn = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // A box not yet on screen is left for the next tick, 50 ms later.
            if (!box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed())
                continue;
            watch.stop();
            shown = box->text();
            drawn = picture(box, "damaged_profile_box");
            box->close();
            return;
        }
    });
    watch.start();
    // Returns only after the timer has closed the box. If no box appears, shown stays empty and
    // drawn false, and both checks fail.
    space.load();
    EXPECT_EQ(shown, QStringLiteral("File %1 is damaged and was not loaded.").arg(space.profilePath()));
    EXPECT_TRUE(drawn);
}
