#pragma once
// Helpers for the tests of the viewer's widgets: a QApplication, a mailbox on the test thread
// that records what the viewer posts to "the frame", and builders of the trace thread's batches.
#include "tracing/framemessages.h"
#include "tracing/viewerfeed.h"
#include "tracing/viewerframe.h"

#include "platform/ui/messagebox.h"
#include "platform/winmsg/winmsg.h"
#include "tests/support/serveevents.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace traceulvo::test {

// A test that runs with a QApplication of its own: made before the test's members and gone after
// them (widgets must go before the application). Each test starts as a new process would: no
// scripted message box or file dialog, and a registry of its own (testenv) without the values
// that the viewer keeps (column widths, placements, the service host).
class AppTest : public ::testing::Test {
protected:
    AppTest() : m_app((resetViewerState(), makeApp())) {}
    ~AppTest() override { resetViewerState(); }

    static void resetViewerState()
    {
        win::setMessageBoxSink({});
        setSaveFileAsker({});
    }

private:
    static std::unique_ptr<QApplication> makeApp()
    {
        static int argc = 1;
        static char name[] = "viewer_tests";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }

    std::unique_ptr<QApplication> m_app;
};

// Serves the application's events (and this thread's mailboxes) until `done` holds.
inline bool pump(const std::function<bool()>& done, int ms = 10000) { return testsupport::serveEventsUntil(done, ms); }

inline void pumpFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Posted {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    QString text; // the path of WM_TRACE_STORE_TO_FILE
};

// A mailbox on the test thread standing in for the trace thread's frame: it keeps what comes.
class FakeFrame {
public:
    FakeFrame()
    {
        static bool registered = [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &FakeFrame::proc;
            wc.lpszClassName = "ViewerTestFrame";
            return RegisterClassExA(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        m_hwnd = CreateWindowExA(0, "ViewerTestFrame", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, this);
    }
    ~FakeFrame() { DestroyWindow(m_hwnd); }
    FakeFrame(const FakeFrame&) = delete;
    FakeFrame& operator=(const FakeFrame&) = delete;

    HWND hwnd() const { return m_hwnd; }

    // Serves the queue, then answers what came so far and forgets it.
    std::vector<Posted> take()
    {
        pumpFor(30);
        return std::exchange(m_posted, {});
    }
    // The commands among what came (WM_COMMAND ids), forgetting everything.
    std::vector<UINT> commands()
    {
        std::vector<UINT> ids;
        for (const Posted& p : take())
            if (p.message == WM_COMMAND)
                ids.push_back(static_cast<UINT>(p.wParam));
        return ids;
    }

private:
    static LRESULT proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE)
            SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<FakeFrame*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (!self || (message < WM_USER && message != WM_COMMAND && message != WM_CLOSE && message != WM_SIZE))
            return DefWindowProcA(hwnd, message, wParam, lParam);
        Posted p{message, wParam, lParam, {}};
        if (message == WM_TRACE_STORE_TO_FILE) {
            std::unique_ptr<QString> path(reinterpret_cast<QString*>(wParam));
            p.text = path ? *path : QString();
        }
        self->m_posted.push_back(p);
        return 0;
    }

    HWND m_hwnd = nullptr;
    std::vector<Posted> m_posted;
};

inline ViewerPage pageInfo(PageId id, const QString& name, PageId parent = 0, int capacity = 100)
{
    ViewerPage p;
    p.id = id;
    p.parent = parent;
    p.name = name;
    p.capacity = capacity;
    p.threadId = 77;
    return p;
}

inline ViewerMessage message(const QString& text, std::uint32_t color = 0, LocalTicks time = 0)
{
    return ViewerMessage{time, text, ulvo::TraceColor(color)};
}

inline ViewerState state(PageId active = 0)
{
    ViewerState s;
    s.caption = QString::fromUtf8("Трассировщик");
    s.title = s.caption;
    s.activePage = active;
    return s;
}

inline QString u8(const char* text) { return QString::fromUtf8(text); }

} // namespace traceulvo::test
