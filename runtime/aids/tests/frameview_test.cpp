// The device host frame's visible window, opened once under the offscreen platform: it shows the
// models of the device thread and hands the user's actions back.
#include "runtime/aids/tests/testdevice.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <thread>

using namespace aidstest;
using inmemory::ObjectKind;
using inmemory::store;

namespace {

constexpr std::uint16_t kOwn = 30;

// Runs the GUI thread's loop until `done` holds.
bool guiUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

QMainWindow* frameWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("deviceCtrlFrame"))
            return qobject_cast<QMainWindow*>(w);
    return nullptr;
}

QAction* toolAction(QMainWindow* window, unsigned id)
{
    return window ? window->findChild<QAction*>(QStringLiteral("command%1").arg(id)) : nullptr;
}

class FrameView : public AidsTest {};

} // namespace

TEST_F(FrameView, TheFrameOpensShowsItsToolsAndHandsBackTheUsersActions)
{
    int argc = 1;
    char name[] = "aids_frame_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    addStation(kStation, 2);
    addDevice(*deviceRecord(kOwn, "Хост"));
    addDevice(*deviceRecord(1, "Осциллограф"));
    TestOwner owner(kOwn);
    auto device = std::make_unique<TestDevice>(owner, testMenu());
    ASSERT_TRUE(device->start());
    device->run([&] {
        device->frame()->m_strTitle = cp("Хост").c_str();
        device->frame()->OnUpdateFrameTitle(TRUE);
        device->frame()->ActivateFrame();
    });

    ASSERT_TRUE(guiUntil([] {
        QAction* tool = toolAction(frameWindow(), 34000);
        return frameWindow() && frameWindow()->isVisible() && tool && tool->isEnabled() &&
               tool->text() == QString::fromUtf8("Осциллограф");
    }));
    QMainWindow* window = frameWindow();
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Хост"));
    ASSERT_EQ(window->menuBar()->actions().size(), 2);
    EXPECT_EQ(window->menuBar()->actions()[1]->text(), QString::fromUtf8("Инструменты"));
    auto* clock = window->findChild<QLabel*>(QStringLiteral("clockPane"));
    ASSERT_NE(clock, nullptr);
    EXPECT_FALSE(clock->text().isEmpty());

    // The user chooses the tool: state 16 goes to its device.
    toolAction(window, 34000)->trigger();
    CValueEvent last;
    ASSERT_TRUE(guiUntil([&] {
        return store().lastEvent(ObjectKind::IUDevice, deviceGid(1).AsValue(), &last) && last.m_Value == 16;
    }));

    // Hovering the item shows what it does.
    toolAction(window, 34000)->hover();
    ASSERT_TRUE(guiUntil([&] {
        auto* pane = window->findChild<QLabel*>(QStringLiteral("messagePane"));
        return pane && pane->text() == QString::fromUtf8("Запустить \"Осциллограф\"");
    }));

    // The user minimises the window: the device thread's model follows.
    window->showMinimized();
    ASSERT_TRUE(guiUntil([&] { return device->ask<bool>([&] { return device->frame()->IsIconic() != FALSE; }); }));

    // The close box only asks the owner.
    window->close();
    ASSERT_TRUE(guiUntil([&] { return owner.wantClose.load() == 1; }));
    EXPECT_TRUE(frameWindow() != nullptr);

    // The device thread hides the window.
    device->run([&] { device->frame()->DeactivateDevice(nullptr); });
    ASSERT_TRUE(guiUntil([] { return frameWindow() && !frameWindow()->isVisible(); }));

    // The owner ends the device: the window goes.
    EXPECT_TRUE(device->stop());
    ASSERT_TRUE(guiUntil([] { return frameWindow() == nullptr; }));
    device.reset();
}
