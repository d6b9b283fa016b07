// The loader's window on the GUI thread, fed by its device thread's main frame: the menu with the
// Tools sub-menu, the form page, what the engineer does handed back to the device thread, and
// the wait cursor. Offscreen, or under an X server of the test's own (ULVO_TEST_XVFB), where the
// main frame is saved for review (ULVO_SCREENSHOT_DIR).
#include "sheet_loader_mfc/tests/loaderowner.h"

#include "core/plugin/applicationconfig.h"
#include "widgets/imagestorage.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "sheet_loader_mfc/frame/devicequeue.h"
#include "sheet_loader_mfc/model/presentframe.h"
#include "platform/ui/messagebox.h"
#include "sheet_loader_mfc/frame/excelapp.h"
#include "sheet_loader_mfc/frame/formpage.h"
#include "sheet_loader_mfc/frame/formwidget.h"
#include "sheet_loader_mfc/frame/mainwindow.h"
#include "sheet_loader_mfc/model/waitcursor.h"
#include "tests/support/serveevents.h"
#include "tests/support/testapplication.h"

#include <QAction>
#include <QDockWidget>
#include <QToolBar>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <thread>

using namespace loadertest;

namespace {

QApplication* app() { return testsupport::application("sheetloader_window_tests"); }

// Serves the GUI thread's events until `done` holds (generous limit: a loaded machine is slow).
bool serveUntil(const std::function<bool()>& done, int limitMs = 60000) { return testsupport::serveEventsUntil(done, limitMs); }

sheetloader::MainWindow* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("sheetLoaderMainFrame"))
            return static_cast<sheetloader::MainWindow*>(w);
    return nullptr;
}

QAction* command(unsigned id)
{
    sheetloader::MainWindow* window = mainWindow();
    return window ? window->findChild<QAction*>(QStringLiteral("command%1").arg(id)) : nullptr;
}

void screenshot(QWidget& widget, const char* name)
{
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    QCoreApplication::processEvents();
    const QImage image = widget.grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromLocal8Bit(dir) + QStringLiteral("/sheetloader_") + QLatin1String(name) +
                           QStringLiteral(".png")));
}

class LoaderWindow : public LoaderFrameTest {
protected:
    void SetUp() override
    {
        app();
        // The host's settings, which the tab strip's command states read.
        setApplicationConfig(&m_settings);
        LoaderFrameTest::SetUp();
    }
    void TearDown() override
    {
        LoaderFrameTest::TearDown();
        // The window goes with the device's space.
        EXPECT_TRUE(serveUntil([] { return mainWindow() == nullptr; }));
        setApplicationConfig(nullptr);
    }

    ApplicationConfig m_settings;
};

} // namespace

TEST_F(LoaderWindow, TheWindowShowsTheFrameAndHandsTheEngineersActionsBack)
{
    addDevice(1, "Осциллограф");
    start();
    // The window appears with the frame's own activation, with menu 128 and the device's item.
    ASSERT_TRUE(serveUntil([] {
        QAction* tool = command(34000);
        return mainWindow() && mainWindow()->isVisible() && tool && tool->isEnabled() &&
               tool->text() == QString::fromUtf8("Осциллограф");
    }));
    sheetloader::MainWindow* window = mainWindow();
    const QList<QAction*> bar = window->menuBar()->actions();
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(bar[0]->text(), QString::fromUtf8("&Файл"));
    EXPECT_EQ(bar[1]->text(), QString::fromUtf8("&Инструменты"));
    EXPECT_TRUE(bar[1]->isEnabled());
    EXPECT_EQ(bar[2]->text(), QString::fromUtf8("&Помощь"));
    EXPECT_EQ(command(500)->text(), QString::fromUtf8("Создать корневую модель…"));
    // The status bar's idle text.
    ASSERT_TRUE(serveUntil([&] { return window->statusPane(0) && window->statusPane(0)->text() == QString::fromUtf8("Ожидание"); }));
    // The form page of the active model is shown once the model is read.
    sheetloader::FormWidget* form = window->form();
    ASSERT_NE(form, nullptr);

    // Choosing the device's item starts it (state 16).
    command(34000)->trigger();
    CValueEvent last;
    ASSERT_TRUE(serveUntil([&] {
        return store().lastEvent(ObjectKind::IUDevice, deviceGid(1).AsValue(), &last) && last.m_Value == 16;
    }));

    // A highlighted item shows its prompt in the status bar; the menu closed, the panes return.
    command(34000)->hover();
    ASSERT_TRUE(serveUntil([&] {
        return window->statusPane(0)->text() == QString::fromUtf8("Запустить устройство <Осциллограф>");
    }));
    command(57665)->hover();
    ASSERT_TRUE(serveUntil([&] { return window->statusPane(0)->text() == QString::fromUtf8("Закрыть и выйти из приложения"); }));
    PostMessageA(m_owner.window(), WM_MENUSELECT, WPARAM(0xFFFF) << 16, 0);
    ASSERT_TRUE(serveUntil([&] { return window->statusPane(0)->text() == QString::fromUtf8("Ожидание"); }));

    // A path typed into the form goes to the device thread's model and comes back from it.
    QTest::keyClicks(form->pathEdit(), QStringLiteral("/tmp/sheet.xlsx"));
    ASSERT_TRUE(serveUntil([&] { return m_owner.frame() && form->pathEdit()->text() == QStringLiteral("/tmp/sheet.xlsx"); }));

    screenshot(*window, "mainframe");

    // The close box only asks the owner, and so does "Закрыть"; the window stays.
    window->close();
    ASSERT_TRUE(serveUntil([&] { return m_owner.wantClose.load() == 1; }));
    command(57665)->trigger();
    ASSERT_TRUE(serveUntil([&] { return m_owner.wantClose.load() == 2; }));
    EXPECT_TRUE(mainWindow() != nullptr);

    // Hidden by the engineer: the owner hears hiding.
    const int hidingBefore = m_owner.hiding.load();
    window->hide();
    ASSERT_TRUE(serveUntil([&] { return m_owner.hiding.load() > hidingBefore; }));
    EXPECT_FALSE(m_owner.view().visible);

    // The device's item gone: the Tools entry grays with its placeholder.
    ASSERT_TRUE(store().remove(CGID_List::GID_ListOfIUDevice, recordOf(1)));
    ASSERT_TRUE(serveUntil([] {
        QAction* placeholder = command(34000);
        return placeholder && !placeholder->isEnabled() && placeholder->text() == QString::fromUtf8("Нет доступных инструментов");
    }));
}

namespace {

// The loader opened by itself, as the host's /debug= run opens it: its device is no device of the
// station's list, so the activation it sends itself reaches nothing and no other tool asks.
class LoaderOpenedByItself : public LoaderWindow {
protected:
    void expectShownAsActivated(const char* shot)
    {
        start();
        // The window appears as the activation would show it, and the owner hears it executing.
        ASSERT_TRUE(serveUntil([] { return mainWindow() && mainWindow()->isVisible(); }));
        sheetloader::MainWindow* window = mainWindow();
        EXPECT_FALSE(window->isMinimized());
        EXPECT_TRUE(m_owner.view().visible);
        ASSERT_TRUE(serveUntil([&] { return m_owner.executing.load() > 0; }));
        EXPECT_EQ(m_owner.hiding.load(), 0);
        // Its own activation sent no command anywhere.
        CValueEvent last;
        EXPECT_FALSE(store().lastEvent(ObjectKind::IUDevice, deviceGid(kOwnDevice).AsValue(), &last) && last.m_Value == 16);
        ASSERT_TRUE(serveUntil([&] { return window->form() != nullptr; }));
        screenshot(*window, shot);
    }
};

} // namespace

TEST_F(LoaderOpenedByItself, WithoutItsDeviceInTheStationsListTheFrameShowsItself)
{
    ASSERT_TRUE(store().remove(CGID_List::GID_ListOfIUDevice, recordOf(kOwnDevice)));
    expectShownAsActivated("opened_by_itself");
}

TEST_F(LoaderOpenedByItself, WithoutADeviceIdTheFrameShowsItself)
{
    m_owner.Describe().gid = CGID_IUDevice();
    expectShownAsActivated("opened_without_id");
}

TEST_F(LoaderWindow, TheWaitCursorCoversAStepOfAnyThreadAndTheCursorBeforeComesBack)
{
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    auto shape = [] { return QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape()) : -1; };
    std::unique_ptr<sheetloader::WaitCursor> outer;
    std::thread([&] { outer = std::make_unique<sheetloader::WaitCursor>(); }).join();
    ASSERT_TRUE(serveUntil([&] { return shape() == Qt::WaitCursor; }));
    {
        // Nested steps: the cursor stays until the outer one ends.
        std::thread([] { sheetloader::WaitCursor inner; }).join();
        QCoreApplication::processEvents();
        EXPECT_EQ(shape(), int(Qt::WaitCursor));
    }
    std::thread([&] { outer.reset(); }).join();
    ASSERT_TRUE(serveUntil([] { return QApplication::overrideCursor() == nullptr; }));
}

TEST_F(LoaderWindow, TheMainFrameShowsTheRunsLogAndProgress)
{
    // The window as the device thread feeds it in the middle of a load.
    sheetloader::MainWindow window(nullptr);
    sheetloader::DeviceFramePart::View view;
    view.menu = sheetloader::DeviceFramePart::menu128();
    view.visible = true;
    view.title = "SheetLoader";
    window.apply(view, {QString::fromUtf8("Ожидание"), QStringLiteral(" 20.12.2026"), QStringLiteral(" 13:00:00")});
    sheetloader::FormState state;
    state.fileName = "/srv/plant/inputs.xlsx";
    state.categoryText = "1.2";
    state.categoryName = cp("Насосная").c_str();
    state.moduleText = "1.1.3";
    state.moduleName = cp("Модуль входов 3").c_str();
    state.log = cp("Проверка корректности заголовка таблицы...\r\nЗагрузка строк таблицы...\r\n").c_str();
    state.progressVisible = true;
    state.progressLow = 0;
    state.progressHigh = 500;
    state.progressPosition = 200;
    window.applyForm(state);
    ASSERT_TRUE(serveUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(window.form()->progress()->isVisible());
    EXPECT_EQ(window.form()->progress()->value(), 200);
    EXPECT_TRUE(window.form()->log()->toPlainText().contains(QString::fromUtf8("Проверка корректности заголовка таблицы...")));
    EXPECT_EQ(window.form()->moduleNameEdit()->text(), QString::fromUtf8("Модуль входов 3"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("SheetLoader"));
    screenshot(window, "mainframe_run");

    // The run over: the progress bar goes.
    state.progressVisible = false;
    window.applyForm(state);
    EXPECT_FALSE(window.form()->progress()->isVisible());
}

TEST_F(LoaderWindow, AnExistingWorkbookIsReusedOnlyAfterTheOverwriteQuestion)
{
    const std::string path = testenv::root() + "/inputs.xlsx";
    std::ofstream(path) << "old";
    const QString expected = QString::fromUtf8("Файл %1 уже существует.\nПереписать ?").arg(QString::fromStdString(path));
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    QString asked;
    // Offscreen nobody could answer: the test answers in the user's place; on a display the box
    // is shown and answered by a click.
    if (offscreen)
        win::setMessageBoxSink([&](const win::MessageBoxRequest& request) {
            asked = request.text;
            return IDNO;
        });
    std::atomic<int> saved{-1};
    std::thread device([&] {
        sheetloader::ExcelApp app;
        saved = app.saveAs(CString(path.c_str())) ? 1 : 0;
    });
    // The box runs its own modal loop on the GUI thread: it is driven from a timer there, which
    // looks again every 5 ms until the box is up (for a minute at most).
    QElapsedTimer waited;
    waited.start();
    bool clicked = false;
    std::function<void()> poll = [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = box->text();
            screenshot(*box, "overwrite");
            if (auto* no = qobject_cast<QPushButton*>(box->button(QMessageBox::No))) {
                QTest::mouseClick(no, Qt::LeftButton);
                clicked = true;
            }
            return;
        }
        if (waited.elapsed() < 60000)
            QTimer::singleShot(5, poll);
    };
    if (!offscreen)
        QTimer::singleShot(0, poll);
    ASSERT_TRUE(serveUntil([&] { return saved.load() >= 0; }));
    device.join();
    win::setMessageBoxSink({});
    EXPECT_EQ(asked, expected);
    EXPECT_TRUE(offscreen || clicked) << "the box's No was clicked";
    EXPECT_EQ(saved.load(), 0) << "No keeps the file";
    std::ifstream in(path);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "old");
}

namespace {

// Runs `work` on the device thread through the frame's queue, serving the GUI thread meanwhile
// (the space's views make their widgets there).
bool onDevice(LoaderOwner& owner, const std::function<void(sheetloader::CMainFrame&)>& work)
{
    auto queue = owner.frame() ? owner.frame()->queue() : nullptr;
    if (!queue)
        return false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    sheetloader::CMainFrame* frame = owner.frame();
    if (!queue->post([frame, work, done] {
            work(*frame);
            *done = true;
        }))
        return false;
    return serveUntil([&] { return done->load(); });
}

} // namespace

TEST_F(LoaderWindow, TheSetsWindowTheTabStripAltAAndTheLayoutComeBackAtTheNextStart)
{
    addDevice(1, "Осциллограф");
    start();
    ASSERT_TRUE(serveUntil([] {
        QAction* tool = command(34000);
        return mainWindow() && mainWindow()->isVisible() && tool && tool->isEnabled();
    }));
    sheetloader::MainWindow* window = mainWindow();
    // A device item's tool tip.
    EXPECT_EQ(command(34000)->toolTip(), QString::fromUtf8("Запустить устройство <Осциллограф>"));
    // And its picture: the device library's.
    ASSERT_TRUE(serveUntil([] { return !command(34000)->icon().isNull(); }));
    const QImage icon = command(34000)->icon().pixmap(16, 16).toImage();
    EXPECT_EQ(ImageStorage::instance().get(QStringLiteral("lib:TestTool")).toImage(), icon);

    // The docking window "Наборы графиков", shown at the first start, and its switch.
    QDockWidget* sets = window->setsWindow();
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(sets->windowTitle(), QString::fromUtf8("Наборы графиков"));
    ASSERT_TRUE(serveUntil([&] { return command(1403)->isEnabled() && command(1403)->isChecked() && sets->isVisible(); }));
    command(1403)->trigger();
    ASSERT_TRUE(serveUntil([&] { return !command(1403)->isChecked() && sets->isHidden(); }));
    command(1403)->trigger();
    ASSERT_TRUE(serveUntil([&] { return command(1403)->isChecked() && sets->isVisible(); }));
    // Its close box asks the frame's switch too.
    sets->close();
    ASSERT_TRUE(serveUntil([&] { return !command(1403)->isChecked(); }));
    bool shown = true;
    ASSERT_TRUE(onDevice(m_owner, [&](sheetloader::CMainFrame& frame) { shown = frame.setsVisible(); }));
    EXPECT_FALSE(shown);
    command(1403)->trigger();
    ASSERT_TRUE(serveUntil([&] { return command(1403)->isChecked() && sets->isVisible(); }));

    // The tab strip's band: shown with a second root model, hidden with one; the docking window
    // shows the tree of the active one.
    SmartPtr<phm::Model> a, b;
    ASSERT_TRUE(onDevice(m_owner, [&](sheetloader::CMainFrame&) {
        phm::Space& space = sheetloader::CDevice::current()->space;
        while (space.Children().size() > 1) {
            SmartPtr<phm::Model> root = space.Children().back();
            SmartPtr<phm::CmdModelDestroy>(new phm::CmdModelDestroy(&space, root.get()))->Execute();
        }
        if (space.Children().empty()) {
            a = new phm::RootModel(CString("A"));
            SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, nullptr, a.get()))->Execute();
        } else {
            a = space.Children().front();
        }
    }));
    EXPECT_FALSE(window->stripBand()->isVisible());
    ASSERT_TRUE(onDevice(m_owner, [&](sheetloader::CMainFrame&) {
        phm::Space& space = sheetloader::CDevice::current()->space;
        b = new phm::RootModel(CString("B"));
        SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, nullptr, b.get()))->Execute();
        space.SetActiveObject(static_cast<phm::RootModel*>(b.get()));
    }));
    ASSERT_TRUE(serveUntil([&] { return window->stripBand()->isVisible() && sets->widget() != nullptr; }));
    screenshot(*window, "mainframe_sets");
    ASSERT_TRUE(onDevice(m_owner, [&](sheetloader::CMainFrame&) {
        phm::Space& space = sheetloader::CDevice::current()->space;
        SmartPtr<phm::CmdModelDestroy>(new phm::CmdModelDestroy(&space, b.get()))->Execute();
        b.reset();
        a.reset();
    }));
    ASSERT_TRUE(serveUntil([&] { return !window->stripBand()->isVisible(); }));

    // Alt+A reaches the present-space frame as 32877 (its slide show).
    QAction* altA = window->findChild<QAction*>(QStringLiteral("acceleratorAltA"));
    ASSERT_NE(altA, nullptr);
    EXPECT_EQ(altA->shortcut(), QKeySequence(QStringLiteral("Alt+A")));
    altA->trigger();
    ASSERT_TRUE(serveUntil([&] {
        bool on = false;
        onDevice(m_owner, [&](sheetloader::CMainFrame& frame) { on = frame.presentFrame() && frame.presentFrame()->IsSlideShow(); });
        return on;
    }));

    // The window's placement goes back to the frame and is stored on close; the next start puts
    // it back, with the docking window hidden as it was left.
    window->showNormal();
    window->resize(733, 377);
    command(1403)->trigger();
    ASSERT_TRUE(serveUntil([&] { return !command(1403)->isChecked(); }));
    const QByteArray geometry = window->saveGeometry();
    ASSERT_TRUE(serveUntil([&] {
        QByteArray stored;
        onDevice(m_owner, [&](sheetloader::CMainFrame& frame) { stored = frame.layout().placement; });
        return stored == window->saveGeometry();
    }));
    m_owner.CloseInner();
    ASSERT_TRUE(serveUntil([&] { return m_owner.GetInner()->DeviceIsOpen() == 0 && mainWindow() == nullptr; }));
    m_owner.ReleaseInnerDevice();

    start();
    ASSERT_TRUE(serveUntil([] { return mainWindow() && mainWindow()->isVisible(); }));
    window = mainWindow();
    ASSERT_TRUE(serveUntil([&] { return window->size() == QSize(733, 377) && window->setsWindow()->isHidden(); }))
        << window->width() << "x" << window->height();
    EXPECT_FALSE(command(1403)->isChecked());
}

TEST_F(LoaderWindow, TheStatusBarsClockGoesOnInTheWindow)
{
    start();
    ASSERT_TRUE(serveUntil([] {
        return mainWindow() && mainWindow()->statusPane(2) && !mainWindow()->statusPane(2)->text().isEmpty() &&
               mainWindow()->statusPane(2)->text() != QStringLiteral(" 00:00:00");
    }));
    // The time pane shows the server's time as the device thread's clock ticks, not only when
    // something else of the frame changes.
    const QString first = mainWindow()->statusPane(2)->text();
    ASSERT_TRUE(serveUntil([&] { return mainWindow()->statusPane(2)->text() != first; }, 120000)) << first.toStdString();
}

TEST_F(LoaderWindow, LoadAndExportWaitForAFilledFormAndTheMenuFollowsTheSpacesCommandStates)
{
    start();
    ASSERT_TRUE(serveUntil([] { return mainWindow() && mainWindow()->isVisible() && command(32781) && command(32782); }));
    sheetloader::MainWindow* window = mainWindow();
    // Nothing shown yet (a fresh project's space is empty): neither load nor export.
    ASSERT_TRUE(serveUntil([] { return !command(32781)->isEnabled() && !command(32782)->isEnabled(); }));
    // A set with one sheet model, shown: its fresh loader model names no file, category or
    // module, so they stay disabled.
    SmartPtr<phm::Model> root, sheet;
    ASSERT_TRUE(onDevice(m_owner, [&](sheetloader::CMainFrame&) {
        phm::Space& space = sheetloader::CDevice::current()->space;
        root = new phm::RootModel(CString("Sets"));
        SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, nullptr, root.get()))->Execute();
        sheet = new phm::Model(CString("Sheet"));
        SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, root.get(), sheet.get()))->Execute();
        space.SetActiveObject(static_cast<phm::RootModel*>(root.get()));
        space.Activate(sheet.get(), true);
    }));
    ASSERT_TRUE(serveUntil([&] {
        bool shown = false;
        onDevice(m_owner, [&](sheetloader::CMainFrame& frame) {
            shown = frame.presentFrame() && frame.presentFrame()->page() != nullptr;
        });
        return shown;
    }));
    ASSERT_TRUE(serveUntil([] { return !command(32781)->isEnabled() && !command(32782)->isEnabled(); }));
    sheetloader::FormWidget* form = window->form();
    QTest::keyClicks(form->pathEdit(), QStringLiteral("/tmp/ready.xlsx"));
    QTest::keyClicks(form->categoryEdit(), QStringLiteral("1.2"));
    // The edits reach the device thread through the same queue, before this call.
    std::map<unsigned, bool> partly;
    ASSERT_TRUE(onDevice(m_owner, [&](sheetloader::CMainFrame& frame) { partly = frame.commandStates(); }));
    EXPECT_FALSE(partly.at(32781)) << "the module is still missing";
    EXPECT_FALSE(partly.at(32782));
    QTest::keyClicks(form->moduleEdit(), QStringLiteral("1.1.3"));
    ASSERT_TRUE(serveUntil([] { return command(32781)->isEnabled() && command(32782)->isEnabled(); }));

    // The menu's model-space items as the space enables them.
    std::map<unsigned, bool> states;
    ASSERT_TRUE(onDevice(m_owner, [&](sheetloader::CMainFrame& frame) { states = frame.commandStates(); }));
    for (unsigned id : {500u, 506u, 520u, 521u}) {
        ASSERT_EQ(states.count(id), 1u) << id;
        ASSERT_TRUE(serveUntil([&] { return command(id)->isEnabled() == states[id]; })) << id;
    }
    EXPECT_TRUE(states.at(1403));
    EXPECT_EQ(states.count(32775), 0u) << "the loader's back command is 32817";
    EXPECT_EQ(states.count(32817), 1u);
    EXPECT_EQ(states.count(32814), 1u);
    ASSERT_TRUE(onDevice(m_owner, [&](sheetloader::CMainFrame&) {
        sheet.reset();
        root.reset();
    }));
}
