// The message pump of an import or export run: what it lets through, what it holds back until
// the run's end, and the quit it posts again.
#include "sheet_loader_mfc/model/pump.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sheetloader;

namespace {

std::vector<std::pair<UINT, WPARAM>>* g_seen = nullptr;

LRESULT CALLBACK recordProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_seen && (message == WM_COMMAND || message == WM_TIMER || message >= WM_USER))
        g_seen->emplace_back(message, wParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND makeWindow()
{
    static const ATOM atom = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = recordProc;
        wc.lpszClassName = "SheetLoaderPumpTest";
        return RegisterClassExA(&wc);
    }();
    (void)atom;
    return CreateWindowExA(0, "SheetLoaderPumpTest", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

constexpr UINT kListNotice = WM_USER + 143;

} // namespace

TEST(Pump, AnEmptyQueueAnswersTrueAtOnce)
{
    EXPECT_TRUE(pumpMessages());
}

TEST(Pump, ARunHoldsBackCommandsCloseAndFrameTimersAndPostsThemAgainWithTheQuit)
{
    std::vector<std::pair<UINT, WPARAM>> seen;
    g_seen = &seen;
    HWND hwnd = makeWindow();
    ASSERT_NE(hwnd, nullptr);
    {
        PumpRun run;
        PostMessageA(hwnd, WM_COMMAND, 32782, 0);  // a second load
        PostMessageA(hwnd, WM_TIMER, 2001, 0);     // the status bar's clock
        PostMessageA(hwnd, WM_TIMER, 1001, 0);     // the deferred activation
        PostMessageA(hwnd, WM_USER + 402, 0, 0);   // close
        PostMessageA(hwnd, WM_SYSKEYDOWN, 'A', 0); // Alt+A
        PostMessageA(hwnd, kListNotice, 7, 0);     // a list notice
        PostQuitMessage(3);
        EXPECT_FALSE(pumpMessages());
        EXPECT_EQ(run.heldCount(), 4u);
        std::vector<std::pair<UINT, WPARAM>> during{{WM_TIMER, 2001}, {kListNotice, 7}};
        EXPECT_EQ(seen, during);
        seen.clear();
    }
    // After the run: what was held comes back in its order, then the quit.
    MSG msg{};
    std::vector<UINT> after;
    while (GetMessageA(&msg, nullptr, 0, 0) == 1) {
        after.push_back(msg.message);
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(after, (std::vector<UINT>{WM_COMMAND, WM_TIMER, WM_USER + 402, WM_SYSKEYDOWN}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (std::pair<UINT, WPARAM>{WM_COMMAND, 32782}));
    g_seen = nullptr;
    DestroyWindow(hwnd);
}

TEST(Pump, OutsideARunEverythingIsDispatched)
{
    std::vector<std::pair<UINT, WPARAM>> seen;
    g_seen = &seen;
    HWND hwnd = makeWindow();
    PostMessageA(hwnd, WM_COMMAND, 32781, 0);
    EXPECT_TRUE(pumpMessages());
    ASSERT_EQ(seen.size(), 1u);
    g_seen = nullptr;
    DestroyWindow(hwnd);
}
