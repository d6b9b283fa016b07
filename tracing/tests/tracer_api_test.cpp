// A client that includes only the tracing header: every call compiles without Qt's headers and,
// while no trace thread runs, does nothing, from any thread; once pages exist, messages from
// several threads reach the log file.
#include "tracing/tracer.h"

#ifdef QSTRING_H
#error "the tracing header must not pull in QString"
#endif

#include "platform/winmsg/winmsg.h"
#include "platform/winreg/winreg.h"
#include "tracing/tests/logfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using ulvo::TraceColor;
using ulvo::Tracer;
using ulvo::TracerCommonPage;
using ulvo::TracerThreadPage;

template <class Level>
void everyLevel()
{
    const char* nullText = nullptr;
    const wchar_t* nullWide = nullptr;
    Level::log("log"), Level::log("log", "two"), Level::log(L"log"), Level::log(L"log", L"two");
    Level::info("info"), Level::info("info", ""), Level::info(L"info"), Level::info(L"info", L"");
    Level::info2("i2"), Level::info2("i2", "x"), Level::info2(L"i2"), Level::info2(L"i2", L"x");
    Level::info3("i3"), Level::info3("i3", "x"), Level::info3(L"i3"), Level::info3(L"i3", L"x");
    Level::warn("warn"), Level::warn("w", "x"), Level::warn(L"warn"), Level::warn(L"w", L"x");
    Level::error(nullText), Level::error(nullText, nullText), Level::error(nullWide),
        Level::error(nullWide, nullWide);
    Level::error("\xCE\xF8\xE8\xE1\xEA\xE0\n", "second\r\nline");
}

void everyCall()
{
    everyLevel<TracerCommonPage>();
    everyLevel<TracerThreadPage>();
    Tracer::traceCommonPage("any", TraceColor(0x00123456));
    Tracer::traceCommonPage("any", "two", TraceColor(0xFFFFFFFF));
    Tracer::traceCommonPage(L"any", TraceColor(0));
    Tracer::traceCommonPage(L"any", L"two", TraceColor(0));
    Tracer::traceThreadPage("any", TraceColor(0x00123456));
    Tracer::traceThreadPage("any", "two", TraceColor(0));
    Tracer::traceThreadPage(L"any", TraceColor(0));
    Tracer::traceThreadPage(L"any", L"two", TraceColor(0));
    Tracer::setLogging(true);
    Tracer::setVisible(true);
    Tracer::visible(false);
    Tracer::toggleVisible();
    Tracer::setVisibleWindow(true);
    Tracer::setCaption("caption");
    Tracer::setCaption(L"caption");
    Tracer::setCaption(static_cast<const char*>(nullptr));
    Tracer::setTrayIcon(nullptr);
}

TEST(TracerApi, MessagesAndViewerRequestsAreDroppedWhileNoTraceThreadRuns)
{
    everyCall();
    std::thread other(everyCall);
    other.join();
    EXPECT_FALSE(Tracer::isLogging());
    EXPECT_FALSE(Tracer::isVisible());
}

TEST(TracerApi, LookupsNeverStartTheTraceThread)
{
    EXPECT_EQ(Tracer::findPage("root", '/'), nullptr);
    EXPECT_EQ(Tracer::findPage(L"root", L'/'), nullptr);
    EXPECT_EQ(Tracer::getThreadPage(0), nullptr);
    EXPECT_FALSE(Tracer::isLogging());

    // A null handle is held and dropped like any other.
    ulvo::TracePagePtr page(Tracer::findPage("root", '/'));
    EXPECT_FALSE(page);
    ulvo::TracePagePtr copy = page;
    EXPECT_EQ(copy.get(), nullptr);
}

// The log file of this program, written while "LoggingToFile" is on in its settings key.
class TracerLogFile : public tracelogs::LogFolderTest {
protected:
    void SetUp() override
    {
        LogFolderTest::SetUp();
        setDword("LoggingToFile", 1);
    }
};

TEST_F(TracerLogFile, ThreadsTracingAtOnceKeepTheirOrderInTheLog)
{
    // A root page keeps the trace thread while the threads come and go.
    ulvo::ITracePage* root = Tracer::createRootPage(10, "root", nullptr);
    ASSERT_NE(root, nullptr);
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string name = "worker" + std::to_string(t);
            ulvo::ITracePage* page = Tracer::createThreadPage(1000, name.c_str(), nullptr);
            for (int i = 0; i < kEach; ++i) {
                const std::string text = "w" + std::to_string(t) + " " + std::to_string(i);
                TracerThreadPage::info(text.c_str());
                TracerCommonPage::warn(text.c_str(), "common");
            }
            page->release();
        });
    }
    for (std::thread& t : threads)
        t.join();
    const std::string longText(600, 'L');
    TracerCommonPage::error(longText.c_str());
    TracerCommonPage::error("line\nfeed", "carriage\rreturn");
    root->release();
    EXPECT_FALSE(Tracer::isLogging());

    const std::vector<std::string> inCommon = linesOf(kCommon);
    ASSERT_EQ(inCommon.size(), kThreads * kEach + 2u);
    for (int t = 0; t < kThreads; ++t) {
        const std::vector<std::string> own = linesOf("worker" + std::to_string(t));
        ASSERT_EQ(own.size(), static_cast<std::size_t>(kEach));
        std::vector<std::string> mine;
        const std::string prefix = "w" + std::to_string(t) + " ";
        for (const std::string& text : inCommon)
            if (text.rfind(prefix, 0) == 0)
                mine.push_back(text);
        ASSERT_EQ(mine.size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i) {
            EXPECT_EQ(own[i], prefix + std::to_string(i));
            EXPECT_EQ(mine[i], prefix + std::to_string(i) + ", common");
        }
    }
    EXPECT_EQ(inCommon[inCommon.size() - 2], std::string(512, 'L'));
    EXPECT_EQ(inCommon.back(), "linefeed, carriagereturn");
}

namespace {
constexpr UINT kTraceOnMessage = WM_USER + 1;
std::atomic<int> g_handled{0};

LRESULT CALLBACK tracingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kTraceOnMessage) {
        TracerCommonPage::info("traced by a handler");
        ++g_handled;
        return 1;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Ends the binary with a message when `done` is not ready in time: a deadlock is a clear failure.
void withinOrAbort(std::future<void>& done, const char* what)
{
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "HANG: %s\n", what);
        std::fflush(stderr);
        std::abort();
    }
}
} // namespace

// A thread that asks the trace thread for something (renaming a page) while a message sent to one
// of its windows waits does not serve that message inside the request: the message's handler
// traces, which takes the tracer lock the request holds. It is served after the request.
TEST_F(TracerLogFile, ARequestToTheTraceThreadServesNoMessageSentToTheCallerMeanwhile)
{
    ulvo::ITracePage* root = Tracer::createRootPage(10, "root", nullptr);
    ASSERT_NE(root, nullptr);
    g_handled = 0;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = tracingProc;
    wc.lpszClassName = "TracerRequestCaller";
    RegisterClassExA(&wc);

    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    std::atomic<bool> pendingSeen{false};
    std::atomic<int> handledDuringRequest{-1};
    std::packaged_task<void()> callerTask([&] {
        HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        made.set_value(hwnd);
        // The sender's message waits in this thread's queue before the request is made.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pendingSeen = true;
        root->setName("renamed");
        handledDuringRequest = g_handled.load();
        MSG m;
        while (g_handled.load() == 0 && std::chrono::steady_clock::now() < until) {
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        DestroyWindow(hwnd);
    });
    std::future<void> callerDone = callerTask.get_future();
    std::thread caller(std::move(callerTask));
    const HWND hwnd = window.get();
    std::packaged_task<void()> senderTask([hwnd] { SendMessageA(hwnd, kTraceOnMessage, 0, 0); });
    std::future<void> senderDone = senderTask.get_future();
    std::thread sender(std::move(senderTask));
    withinOrAbort(callerDone, "the caller's request waits for the tracer lock its own thread holds");
    withinOrAbort(senderDone, "the sent message was never served");
    caller.join();
    sender.join();
    UnregisterClassA(wc.lpszClassName, nullptr);

    EXPECT_TRUE(pendingSeen);
    EXPECT_EQ(handledDuringRequest.load(), 0) << "the message was served inside the request";
    EXPECT_EQ(g_handled.load(), 1);
    root->release();
    EXPECT_EQ(linesOf(kCommon), std::vector<std::string>{"traced by a handler"});
}

// A program without a viewer to show (no QApplication: a service, a station without a display)
// keeps its trace in the log file unless its settings switch the file off.
using HeadlessLogFile = tracelogs::LogFolderTest;

TEST_F(HeadlessLogFile, IsOnWithoutBeingAsked)
{
    ulvo::ITracePage* root = Tracer::createRootPage(10, "root", nullptr);
    ASSERT_NE(root, nullptr);
    TracerCommonPage::info("kept without a viewer");
    root->release();
    EXPECT_EQ(linesOf(kCommon), std::vector<std::string>{"kept without a viewer"});
    const std::vector<std::string> system = linesOf("SYSTEM");
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(system.front(), "Enable logging to file.");
    // The default is written, as every other missing setting is.
    EXPECT_EQ(dword("LoggingToFile"), 1);
}

TEST_F(HeadlessLogFile, TheSettingStillTurnsItOff)
{
    setDword("LoggingToFile", 0);
    ulvo::ITracePage* root = Tracer::createRootPage(10, "root", nullptr);
    ASSERT_NE(root, nullptr);
    TracerCommonPage::info("not kept");
    root->release();
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(dword("LoggingToFile"), 0);
}

} // namespace
