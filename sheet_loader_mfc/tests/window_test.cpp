// The loader's window on the GUI thread, fed by its device thread's main frame: the menu with the
// Tools sub-menu, the form page, what the engineer does handed back to the device thread, and
// the wait cursor. Offscreen, or under an X server of the test's own (ULVO_TEST_XVFB), where the
// main frame is saved for review (ULVO_SCREENSHOT_DIR).
#include "sheet_loader_mfc/tests/loaderowner.h"

#include "platform/ui/messagebox.h"
#include "sheet_loader_mfc/frame/excelapp.h"
#include "sheet_loader_mfc/frame/formpage.h"
#include "sheet_loader_mfc/frame/formwidget.h"
#include "sheet_loader_mfc/frame/mainwindow.h"
#include "sheet_loader_mfc/model/waitcursor.h"
#include "tests/support/testapplication.h"

#include <QAction>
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
bool serveUntil(const std::function<bool()>& done, int limitMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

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
        LoaderFrameTest::SetUp();
    }
    void TearDown() override
    {
        LoaderFrameTest::TearDown();
        // The window goes with the device's space.
        EXPECT_TRUE(serveUntil([] { return mainWindow() == nullptr; }));
    }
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
