/*
 * Checks window creation and destruction, classes, window longs, lookup and thread ownership
 * through the public Win32 calls. Several handlers record the messages they get, and the tests
 * compare the record with an exact sequence, so an added, missing or reordered message fails them.
 * Searches by kClass look at the windows of the whole process, so a test must not leave a window
 * of that class behind.
 */
#include "platform/winmsg/tests/testwindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using namespace testwin;

namespace {

LRESULT CALLBACK plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A class outlives the test that registers it unless the test unregisters it, so two tests should
// not share a name.
ATOM registerPlain(const char* name, int extra = 0)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = plainProc;
    wc.lpszClassName = name;
    wc.cbWndExtra = extra;
    return RegisterClassExA(&wc);
}

} // namespace

TEST(Windows, CreationAndDestructionCallTheProcedureInOrder)
{
    std::vector<UINT> seen;
    void* params = nullptr;
    Handler h = [&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        seen.push_back(m);
        // The creation parameter is the handler's address, because makeWindow passes it as the
        // last argument of CreateWindowExA.
        if (m == WM_CREATE)
            params = reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams;
        return DefWindowProcA(hwnd, m, w, l);
    };
    HWND hwnd = makeWindow(&h);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(params, &h);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    EXPECT_TRUE(IsWindow(hwnd));
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, GetCurrentProcessId());

    seen.clear();
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(seen, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(hwnd));
    // The handle is stale by now, so the second destroy fails at the lookup and sends no message.
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), 0u);
}

TEST(Windows, AFailingCreateDestroysTheWindowAndAnswersNull)
{
    std::vector<UINT> seen;
    Handler h = [&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        seen.push_back(m);
        // Only -1 refuses the window at WM_CREATE; 0 would accept it. The two destruction messages
        // still reach this handler, since its pointer was stored at WM_NCCREATE.
        return m == WM_CREATE ? -1 : DefWindowProcA(hwnd, m, w, l);
    };
    EXPECT_EQ(makeWindow(&h), nullptr);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    // Finds nothing only if no other message-only window of this class is alive in the process.
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, nullptr, kClass, nullptr), nullptr);
}

TEST(Windows, DestroyingAParentDestroysItsChildren)
{
    std::vector<std::string> seen;
    Handler parentHandler = [&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_DESTROY || m == WM_NCDESTROY)
            seen.push_back(m == WM_DESTROY ? "parent destroy" : "parent ncdestroy");
        return DefWindowProcA(hwnd, m, w, l);
    };
    Handler childHandler = [&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_DESTROY || m == WM_NCDESTROY)
            seen.push_back(m == WM_DESTROY ? "child destroy" : "child ncdestroy");
        return DefWindowProcA(hwnd, m, w, l);
    };
    // The explicit nullptr makes a top-level window; the default argument would make a
    // message-only one.
    HWND parent = makeWindow(&parentHandler, nullptr);
    HWND child = makeWindow(&childHandler, parent);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(FindWindowExA(parent, nullptr, kClass, nullptr), child);
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    // The child's two messages sit between the parent's two: the parent gets WM_DESTROY, the child
    // is taken down completely, and only then does the parent get WM_NCDESTROY.
    EXPECT_EQ(seen, (std::vector<std::string>{"parent destroy", "child destroy", "child ncdestroy", "parent ncdestroy"}));
}

TEST(Windows, ClassesAreUniqueByNameWithoutRegardToCase)
{
    const ATOM atom = registerPlain("Ulvo.Sample");
    // Atoms of strings start at 0xC000, and 0 means failure, so this also checks that the
    // registration worked.
    ASSERT_GE(atom, 0xC000);
    EXPECT_EQ(registerPlain("ULVO.SAMPLE"), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    EXPECT_EQ(CreateWindowExA(0, "No.Such.Class", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

    HWND byAtom = CreateWindowExA(0, MAKEINTATOM(atom), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(byAtom, nullptr);
    // The window created by atom counts against the class just as one created by name would, and
    // blocks the call until it is destroyed.
    EXPECT_FALSE(UnregisterClassA("ulvo.sample", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    DestroyWindow(byAtom);
    EXPECT_TRUE(UnregisterClassA("ulvo.sample", nullptr));
    EXPECT_FALSE(UnregisterClassA("Ulvo.Sample", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    // The name keeps its atom when registered again.
    EXPECT_EQ(registerPlain("Ulvo.Sample"), atom);

    // cbSize stays 0, which is the one thing wrong with this class.
    WNDCLASSEXA noSize{};
    noSize.lpfnWndProc = plainProc;
    noSize.lpszClassName = "Ulvo.NoSize";
    EXPECT_EQ(RegisterClassExA(&noSize), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Windows, WindowLongsHoldUserDataProcedureAndExtraBytes)
{
    registerPlain("Ulvo.Extra", 16);
    HWND hwnd = CreateWindowExA(0, "Ulvo.Extra", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);

    EXPECT_EQ(GetWindowLongPtrA(hwnd, 0), 0);
    EXPECT_EQ(SetWindowLongPtrA(hwnd, 0, 0x1234), 0);
    EXPECT_EQ(SetWindowLongPtrA(hwnd, 8, -5), 0);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, 0), 0x1234);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, 8), -5);
    // A value takes 8 of the 16 extra bytes, so 8 is the last valid index: 9 + 8 = 17 runs past
    // the end, 16 does too, and -100 is neither an offset nor a known GWLP_ index.
    for (int bad : {9, 16, -100}) {
        // 0 is also what an untouched slot holds, so the error is cleared first to tell a failure
        // from a stored 0.
        SetLastError(0);
        EXPECT_EQ(GetWindowLongPtrA(hwnd, bad), 0) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX) << bad;
    }
    EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, 77), 0);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 77);

    // Subclassing: the new procedure sees the message first and passes it on.
    static std::vector<UINT> seen;
    static WNDPROC previous;
    // Both variables are static because a lambda that captures cannot become a plain WNDPROC. They
    // keep their contents if the test is repeated in one process, hence the clear.
    seen.clear();
    WNDPROC sub = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        seen.push_back(m);
        return CallWindowProcA(previous, h, m, w, l) + 1;
    };
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub)));
    EXPECT_EQ(previous, &plainProc);
    // TRUE comes from DefWindowProcA by way of plainProc and the subclass adds 1, so a result of 2
    // shows that both procedures ran.
    EXPECT_EQ(SendMessageA(hwnd, WM_QUERYENDSESSION, 0, 0), TRUE + 1);
    EXPECT_EQ(seen, std::vector<UINT>{WM_QUERYENDSESSION});
    DestroyWindow(hwnd);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(Windows, OnlyTheOwnerThreadDestroysAWindowButACloseRequestWorksFromAnywhere)
{
    Handler h;
    MailboxThread owner(h);
    EXPECT_FALSE(DestroyWindow(owner.hwnd()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(owner.hwnd()));
    // The message is handled on the owner's thread, where the empty handler leads to
    // DefWindowProcA, and the DestroyWindow in there passes the thread check that failed above.
    EXPECT_EQ(SendMessageA(owner.hwnd(), WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(owner.hwnd()));
}

TEST(Windows, FindWindowExSearchesMessageOnlyOrTopLevelWindowsByClassAndName)
{
    Handler h;
    HWND alpha = makeWindow(&h, HWND_MESSAGE, "alpha");
    HWND topAlpha = makeWindow(&h, nullptr, "alpha");
    MailboxThread other(h); // a window of another thread, without a name
    HWND beta = makeWindow(&h, HWND_MESSAGE, "beta");

    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, nullptr, "ulvotestwindow", "ALPHA"), alpha);
    // The search goes in creation order: alpha, topAlpha, the other thread's window, beta.
    // topAlpha is passed over because it is not message-only. MailboxThread's constructor returns
    // only once its window exists, which fixes its place before beta.
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, alpha, kClass, nullptr), other.hwnd());
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, other.hwnd(), kClass, nullptr), beta);
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, beta, kClass, nullptr), nullptr);
    EXPECT_EQ(FindWindowA(kClass, "alpha"), topAlpha);
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, nullptr, "Other.Class", nullptr), nullptr);

    // The default procedure keeps the window text.
    EXPECT_EQ(SendMessageA(beta, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("gamma")), TRUE);
    // A null class name matches every class, so the new text alone picks the window, again without
    // regard to case.
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, nullptr, nullptr, "Gamma"), beta);
    char text[4];
    // Four bytes hold three characters and the terminator, so "gamma" is cut to "gam"; the
    // returned 3 leaves the terminator out.
    EXPECT_EQ(SendMessageA(beta, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)), 3);
    EXPECT_STREQ(text, "gam");
    EXPECT_EQ(SendMessageA(beta, WM_GETTEXTLENGTH, 0, 0), 5);

    DestroyWindow(alpha);
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, nullptr, kClass, "alpha"), nullptr);
    DestroyWindow(topAlpha);
    DestroyWindow(beta);
}

TEST(Windows, TheWindowsOfAThreadThatEndsAreGone)
{
    HWND hwnd = nullptr;
    std::atomic<int> calls{0};
    Handler h = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        ++calls;
        return DefWindowProcA(w, m, wp, lp);
    };
    // Joining ends the thread before the checks and also makes the plain `hwnd` variable readable
    // here.
    std::thread([&] { hwnd = makeWindow(&h); }).join();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(calls, 2); // WM_NCCREATE, WM_CREATE; nothing runs once the thread has ended
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessageA(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}
