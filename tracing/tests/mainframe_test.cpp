// The frame's mailbox on the trace thread: the requests of the API (posted setters, sent page
// and table requests), the viewer's commands, the timer that delivers messages, and the window,
// tray and caption state it keeps for the viewer.
#include "tracing/tests/tracetest.h"
#include "tracing/tracer.h"

#include "platform/mfc/qcodepage.h"
#include "platform/ui/icons.h"
#include "platform/winreg/winreg.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <latch>
#include <thread>

namespace traceulvo::test {
namespace {

using ulvo::ITracePage;
using ulvo::Tracer;
using ulvo::TracerCommonPage;

// Fixture for tests that drive the frame from the test thread. Messages go to the window handle,
// while frame and page space objects are touched inside closures run on the trace thread, so a
// check does not read state that the frame is changing at that moment.
class FrameRequests : public TraceThreadTest {
protected:
    void SetUp() override
    {
        page = Tracer::createRootPage(100, "frame", nullptr);
        ASSERT_NE(page, nullptr);
        tt().callOnTraceThread([&](PageSpace&, MainFrame& f) { frame = f.window(); });
        ASSERT_NE(frame, nullptr);
    }
    // googletest runs TearDown even when an assertion in SetUp failed, so the page may still be
    // null here. The page is given back before the base class tears down.
    void TearDown() override
    {
        if (page)
            page->release();
        TraceThreadTest::TearDown();
    }

    // The closure writes into a local by reference, which works because callOnTraceThread returns
    // after the closure has run. T must be default constructible and assignable, and callers name
    // it explicitly because it cannot be deduced from a lambda.
    template <class T>
    T read(const std::function<T(PageSpace&, MainFrame&)>& f)
    {
        T value{};
        tt().callOnTraceThread([&](PageSpace& s, MainFrame& m) { value = f(s, m); });
        return value;
    }
    FrameState state()
    {
        return read<FrameState>([](PageSpace&, MainFrame& f) { return f.state(); });
    }
    ViewerSettings settings()
    {
        return read<ViewerSettings>([](PageSpace& s, MainFrame&) { return s.settings(); });
    }
    QString title()
    {
        return read<QString>([](PageSpace&, MainFrame& f) { return f.title(); });
    }
    // SendMessageA returns after the window procedure has handled the command, so a test may check
    // the outcome on the next line. Calls through Tracer are posted instead and need eventually().
    void command(UINT id) { SendMessageA(frame, WM_COMMAND, id, 0); }

    ITracePage* page = nullptr;
    HWND frame = nullptr;
};

TEST_F(FrameRequests, CaptionEndsWithTheViewerNameAfterOneDash)
{
    const QString viewer = QString::fromUtf8("Трассировщик");
    // The title is the caption, a backslash, the page name and the thread id in decimal and hex;
    // the page shown at the start has thread id 0.
    EXPECT_EQ(title(), viewer + QString::fromUtf8("\\Общая [ tid=0/0x0 ]"));
    Tracer::setCaption("Station");
    ASSERT_TRUE(eventually([&] { return title().startsWith(QStringLiteral("Station")); }));
    EXPECT_EQ(read<QString>([](PageSpace& s, MainFrame&) { return s.caption(); }),
              QStringLiteral("Station - ") + viewer);
    // This caption already ends in a dash, so the viewer name follows it directly: "Host - " gives
    // "Host - " plus the name, without a second dash.
    Tracer::setCaption(L"Host - ");
    ASSERT_TRUE(eventually([&] { return title().startsWith(QStringLiteral("Host")); }));
    EXPECT_EQ(read<QString>([](PageSpace& s, MainFrame&) { return s.caption(); }),
              QStringLiteral("Host - ") + viewer);
    // The tray tip is the caption, at most 127 characters.
    Tracer::setVisible(true);
    Tracer::setCaption(QString(200, QChar(u'c')));
    ASSERT_TRUE(eventually([&] { return state().trayTip.startsWith(QStringLiteral("ccc")); }));
    EXPECT_EQ(state().trayTip, QString(127, QChar(u'c')));
}

TEST_F(FrameRequests, VisibilityTurnsTheTrayOnAndOffAndTheWindowFollows)
{
    EXPECT_FALSE(Tracer::isVisible());
    EXPECT_EQ(state().window, WindowShow::Hidden);
    Tracer::visible(true);
    ASSERT_TRUE(eventually([] { return Tracer::isVisible(); }));
    EXPECT_TRUE(state().trayShown);
    EXPECT_EQ(state().window, WindowShow::Hidden); // the tray icon alone, no window
    Tracer::setVisibleWindow(true);
    ASSERT_TRUE(eventually([&] { return state().window == WindowShow::Shown; }));
    // Showing the window once raised it once; the tray icon turned on earlier did not count as a
    // raise.
    EXPECT_EQ(state().raiseCount, 1u);
    // Two toggles before the frame handled the first ask for the same value (the trace thread is
    // held meanwhile).
    std::latch held(1);
    // The first latch tells that the trace thread is inside the closure, the second lets it go on.
    // Without waiting for the first, the toggles could be handled one by one and end at visible
    // again. A separate thread makes the call because it blocks until the closure ends.
    std::latch resume(1);
    std::thread holder([&] {
        tt().callOnTraceThread([&](PageSpace&, MainFrame&) {
            held.count_down();
            resume.wait();
        });
    });
    held.wait();
    Tracer::toggleVisible();
    Tracer::toggleVisible();
    resume.count_down();
    holder.join();
    ASSERT_TRUE(eventually([] { return !Tracer::isVisible(); }));
    // The first toggle alone satisfies the wait above. This gives the trace thread another pass
    // before the checks, so that a second toggle that turned visibility back on would show.
    tt().deliverNow();
    EXPECT_FALSE(Tracer::isVisible());
    EXPECT_FALSE(state().trayShown);
    EXPECT_EQ(state().window, WindowShow::Hidden);
}

TEST_F(FrameRequests, CloseOnlyHidesAndMinimisingHidesWhenAsked)
{
    SendMessageA(frame, WM_TRACE_SHOW_WINDOW, 1, 0);
    EXPECT_EQ(state().window, WindowShow::Shown);
    SendMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(state().window, WindowShow::Hidden);
    EXPECT_TRUE(IsWindow(frame));
    command(cmd::kShow);
    SendMessageA(frame, WM_SIZE, SIZE_MINIMIZED, 0);
    // Hide-as-minimize is still off here, so minimising leaves the window in the minimised state.
    EXPECT_EQ(state().window, WindowShow::Minimized);
    // Turning hide-as-minimize on while minimised hides at once.
    command(cmd::kSwitchHideAsMinimize);
    EXPECT_TRUE(settings().hideAsMinimize);
    EXPECT_EQ(state().window, WindowShow::Hidden);
    command(cmd::kShow);
    SendMessageA(frame, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_EQ(state().window, WindowShow::Hidden);
    command(cmd::kClose);
    EXPECT_EQ(state().window, WindowShow::Hidden);
}

// Commands invert the current value of their setting, and the ids with On or Off in their names do
// the same rather than force one value.
TEST_F(FrameRequests, CommandsSwitchTheSettings)
{
    struct Case {
        UINT id;
        bool ViewerSettings::*field;
    };
    // Four settings appear in two rows, so the second row turns back what the first changed.
    // Hide-as-minimize has one row and stays inverted after the loop.
    const Case cases[] = {
        {cmd::kSwitchTracing, &ViewerSettings::logging},
        {cmd::kTracingOnButton, &ViewerSettings::logging},
        {cmd::kSwitchLogFile, &ViewerSettings::loggingToFile},
        {cmd::kLogFileOffButton, &ViewerSettings::loggingToFile},
        {cmd::kSwitchTimeStamp, &ViewerSettings::showTimeStamp},
        {cmd::kTimeStampOffButton, &ViewerSettings::showTimeStamp},
        {cmd::kSwitchAutoScroll, &ViewerSettings::autoScroll},
        {cmd::kAutoScrollOnButton, &ViewerSettings::autoScroll},
        {cmd::kSwitchHideAsMinimize, &ViewerSettings::hideAsMinimize},
    };
    for (const Case& c : cases) {
        const bool before = settings().*c.field;
        command(c.id);
        EXPECT_EQ(settings().*c.field, !before) << c.id;
    }
    // Logging was inverted twice in the loop and is back at its starting value, which is on, so
    // this command turns it off and the next one on again.
    command(cmd::kSwitchTracing);
    EXPECT_FALSE(Tracer::isLogging());
    command(cmd::kSwitchTracing);
    EXPECT_TRUE(Tracer::isLogging());
}

TEST_F(FrameRequests, TheTimerDeliversQueuedMessagesAndClearAllEmptiesThePages)
{
    TracerCommonPage::info("by the timer");
    PageModel* common = nullptr;
    // The pointer is fetched on the trace thread, and the wait below also reads the messages
    // there, because the timer may be adding to them.
    tt().callOnTraceThread([&](PageSpace& s, MainFrame&) { common = s.commonPage(); });
    // No explicit delivery: the 100 ms tick hands the message over.
    ASSERT_TRUE(eventually([&] {
        return read<int>([&](PageSpace&, MainFrame&) { return int(common->messages().size()); }) == 1;
    }));
    EXPECT_TRUE(state().timersRunning);
    command(cmd::kClearAll);
    EXPECT_TRUE(textsIn(common).isEmpty());
}

TEST_F(FrameRequests, TheViewerActivatesPagesAndStoresThemToAFile)
{
    PageModel* model = modelOf(page);
    const quint64 serial = read<quint64>([&](PageSpace&, MainFrame&) { return model->serial(); });
    SendMessageA(frame, WM_TRACE_ACTIVATE_PAGE, serial, 0);
    EXPECT_EQ(title(), QString::fromUtf8("Трассировщик\\frame [ tid=%1/0x%2 ]")
                           .arg(GetCurrentThreadId())
                           .arg(GetCurrentThreadId(), 0, 16));
    // Serial 0 activates no page, and the title loses its page part.
    SendMessageA(frame, WM_TRACE_ACTIVATE_PAGE, 0, 0);
    EXPECT_EQ(title(), QString::fromUtf8("Трассировщик"));

    page->trace("stored", ulvo::TraceColor(0));
    // The message has to be in the page before the store request is served, so it is delivered
    // here without waiting for the timer.
    tt().deliverNow();
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("all.log"));
    // The path travels as a heap string because a posted message is handled after this statement
    // has ended, when a temporary would be gone.
    PostMessageA(frame, WM_TRACE_STORE_TO_FILE, reinterpret_cast<WPARAM>(new QString(path)), 0);
    ASSERT_TRUE(eventually([&] { return QFile::exists(path); }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("; \"frame\"; stored\n"));
}

TEST_F(FrameRequests, TheHostIconIsCopiedBeforeTheCallReturns)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::green);
    HICON icon = win::createIcon(image);
    Tracer::setTrayIcon(icon);
    DestroyIcon(icon); // the caller's icon may go at once
    ASSERT_TRUE(eventually([&] { return state().icon != nullptr; }));
    HICON copy = state().icon;
    EXPECT_NE(copy, icon);
    // The pixel is read after the caller's icon was destroyed, so a frame that had kept the
    // original handle would fail here.
    EXPECT_EQ(win::iconImage(copy).pixelColor(3, 3), QColor(Qt::green));
}

TEST_F(FrameRequests, SettingsWrittenByAnotherProcessTakeEffect)
{
    const std::string key = cp1251::fromQString(
        read<QString>([](PageSpace& s, MainFrame&) { return s.settingsKeyPath(); }));
    EXPECT_TRUE(QString::fromStdString(key).startsWith(QStringLiteral("SOFTWARE\\Norvane\\Tracer\\hostApplication_")));
    HKEY k = nullptr;
    // The key is opened, not created, so this also checks that it already exists. The path was
    // converted to the ANSI code page because the A function takes narrow text.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &k), 0);
    const DWORD on = 1;
    RegSetValueExA(k, "AutoScroll", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    // The same value is written twice, 1 and then 0, and the last one is what the settings must
    // end up with.
    const DWORD off = 0;
    RegSetValueExA(k, "AutoScroll", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
    RegCloseKey(k);
    // Reread once a second.
    EXPECT_TRUE(eventually([&] { return !settings().autoScroll; }));
}

} // namespace
} // namespace traceulvo::test

namespace traceulvo::test {
namespace {

// A frame on a thread of the test's own, so the test decides when its posted messages are served.
class OwnLink final : public FrameLink {
public:
    // The callbacks do nothing, since this test looks at the window state alone.
    void loggingChanged(bool) override {}
    void visibleChanged(bool) override {}
    bool closeAllowed() const override { return true; }
    void beforeDelivery(PageSpace&) override {}
};

TEST(FrameStart, AWindowRequestBeforeTheStateIsRestoredStays)
{
    // The state restore is posted at creation; a request sent before it is served (sent messages
    // go first) is newer and must not be undone by it.
    const QString key = QStringLiteral("SOFTWARE\\Norvane\\Tracer\\hostApplication_framestart");
    WindowShow afterRestore = WindowShow::Hidden;
    WindowShow untouched = WindowShow::Hidden;
    // Windows delivers a window's messages to the thread that created it, so the frame is created,
    // pumped and destroyed on this one thread. A failed assertion leaves just the lambda; the
    // results then keep Hidden and the expectations after the join fail too.
    std::thread([&] {
        PageSpace space(key);
        OwnLink link;
        {
            MainFrame frame(space, link);
            const HWND hwnd = frame.create();
            ASSERT_NE(hwnd, nullptr);
            // Sent from the thread that owns the window, this calls the window procedure directly,
            // ahead of the restore still waiting in the queue.
            SendMessageA(hwnd, WM_TRACE_SHOW_WINDOW, 1, 0);
            MSG m;
            // PeekMessageA does not wait, so the loop serves what is queued for this window and
            // ends when nothing is left.
            while (PeekMessageA(&m, hwnd, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
            afterRestore = frame.state().window;
        }
        {
            // Without a request the restore still sets the state: minimised for a visible space.
            space.setVisible(true);
            MainFrame frame(space, link);
            const HWND hwnd = frame.create();
            ASSERT_NE(hwnd, nullptr);
            MSG m;
            while (PeekMessageA(&m, hwnd, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
            untouched = frame.state().window;
        }
    }).join();
    EXPECT_EQ(afterRestore, WindowShow::Shown);
    EXPECT_EQ(untouched, WindowShow::Minimized);
}

} // namespace
} // namespace traceulvo::test
