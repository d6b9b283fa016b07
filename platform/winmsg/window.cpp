/*
 * Keeps the process's window classes and windows, and runs the life of a window from
 * CreateWindowExA to its last message. Creation binds a window to the calling thread's queue and
 * enters it in the handle table, the creation-order list and the queue's own vector before its
 * procedure first runs; finish takes it out of all three after WM_NCDESTROY. The class table and
 * the window list each have a mutex, and a window's text and extra bytes share its dataMutex. None
 * of these is held while a window procedure is called, so a procedure may call back into these
 * functions.
 */
#include "platform/winmsg/window.h"

#include "platform/win/threads.h"
#include "platform/winmsg/atoms.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

namespace win::msg {

namespace {

// A class argument may be an atom packed into the pointer, such as 0xC001, which must not be
// dereferenced. Null also passes as atom 0, so callers test for null first.
bool isAtomName(LPCSTR name) { return reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF; }
ATOM atomOfName(LPCSTR name) { return static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name)); }

struct ClassTable {
    std::mutex mutex;
    std::unordered_map<std::string, ClassPtr> byName; // folded name
};

ClassTable& classTable()
{
    // Allocated once and never deleted, so threads and destructors that still run at process exit
    // find a live table.
    static ClassTable* t = new ClassTable;
    return *t;
}

// The returned shared pointer keeps the class usable after the lock is dropped, even if it is
// unregistered meanwhile. The map is keyed by folded name, so a lookup by atom has to scan it.
ClassPtr findClass(LPCSTR name)
{
    if (!name)
        return nullptr;
    ClassTable& t = classTable();
    std::lock_guard guard(t.mutex);
    if (isAtomName(name)) {
        const ATOM atom = atomOfName(name);
        for (const auto& [key, cls] : t.byName)
            if (cls->atom == atom)
                return cls;
        return nullptr;
    }
    auto it = t.byName.find(foldCase(name));
    return it == t.byName.end() ? nullptr : it->second;
}

bool classMatches(const WindowClass& cls, LPCSTR name)
{
    if (!name)
        return true;
    return isAtomName(name) ? cls.atom == atomOfName(name) : equalsNoCase(cls.name, name);
}

// Every window of the process in creation order, for FindWindowExA.
struct WindowList {
    std::mutex mutex;
    // Weak pointers, so the list keeps no window alive; serials only grow, so map order is
    // creation order.
    std::map<std::uint64_t, std::weak_ptr<Window>> bySerial;
    // Starts at 1, which leaves 0 free to mean "from the beginning" in FindWindowExA.
    std::uint64_t next = 1;
};

WindowList& windowList()
{
    static WindowList* l = new WindowList;
    return *l;
}

// Takes a window out of the table and the lists once it is gone.
void release(Window& w)
{
    {
        WindowList& l = windowList();
        std::lock_guard guard(l.mutex);
        l.bySerial.erase(w.serial);
    }
    // Balances the increment in CreateWindowExA; UnregisterClassA refuses the class while the
    // count is above zero.
    --w.cls->windows;
    HandleTable::remove(handleId(w.hwnd));
}

// Runs on the owner's thread, since the queue's vector is changed without a lock. `w` must not
// refer to an element of that vector: the erase would shift or destroy it before release uses it.
void finish(const WindowPtr& w)
{
    w->owner->purgeWindow(*w);
    auto& owned = w->owner->windows;
    owned.erase(std::remove(owned.begin(), owned.end(), w), owned.end());
    release(*w);
}

// Looks the handle up and sets the error for a bad one. It does not check which thread owns the
// window; DestroyWindow does that itself.
WindowPtr ownWindow(HWND hwnd, bool& ok)
{
    WindowPtr w = windowFromHandle(hwnd);
    ok = w != nullptr;
    if (!w)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// The whole LONG_PTR has to fit: with 16 extra bytes and 8-byte values, index 8 passes (8 + 8 =
// 16) and 9 fails (17). The sign is tested before the cast, which would turn a negative index into
// a huge one. Callers hold dataMutex.
bool extraRange(const Window& w, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w.extra.size();
}

} // namespace

LRESULT Window::call(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Loaded once, so a SetWindowLongPtrA on another thread cannot change the pointer between the
    // test and the call.
    WNDPROC p = proc.load();
    return p ? p(hwnd, message, wParam, lParam) : DefWindowProcA(hwnd, message, wParam, lParam);
}

WindowPtr windowFromHandle(HWND hwnd)
{
    const DWORD id = handleId(hwnd);
    if (!id)
        return nullptr;
    auto w = HandleTable::getAs<Window>(id, ObjectKind::Window);
    // A window in state Destroying is still found, so its procedure can use the handle during
    // WM_DESTROY and WM_NCDESTROY.
    if (!w || w->state.load() == Window::Gone)
        return nullptr;
    return w;
}

void destroyWindow(const WindowPtr& w)
{
    // Only the caller that moves the state from Alive to Destroying goes on. A DestroyWindow made
    // from inside WM_DESTROY stops here instead of sending the messages twice.
    int expected = Window::Alive;
    if (!w->state.compare_exchange_strong(expected, Window::Destroying))
        return; // already on its way
    w->owner->killWindowTimers(w->hwnd);
    w->call(WM_DESTROY, 0, 0);
    // Child windows of this thread go with their parent, after its WM_DESTROY.
    const auto owned = w->owner->windows;
    // Walks a copy, because destroying a child erases it from the owner's vector. A child that the
    // parent's WM_DESTROY handler already destroyed is stopped by the state check, and
    // grandchildren go through the recursion.
    for (const auto& child : owned)
        if (child->parent == w->hwnd)
            destroyWindow(child);
    w->call(WM_NCDESTROY, 0, 0);
    finish(w);
}

// Removes a window without sending it any message. Unlike finish, it leaves the owner's vector
// alone, so that is up to the caller.
void discardWindow(Window& w)
{
    w.owner->purgeWindow(w);
    release(w);
}

void deliverSent(SentMessage& m, DWORD ownerTid)
{
    // Looked up at delivery, as the window may have been destroyed since the message was sent. The
    // sender then gets result 0, marked as not delivered.
    WindowPtr w = windowFromHandle(m.hwnd);
    if (!w || w->ownerTid != ownerTid) {
        ThreadQueue::reply(m, 0, false);
        return;
    }
    // The sender must hear back even when the procedure throws.
    struct ReplyGuard {
        SentMessage& m;
        bool replied = false;
        ~ReplyGuard()
        {
            if (!replied)
                ThreadQueue::reply(m, 0, false);
        }
    } guard{m};
    LRESULT r;
    {
        // The scope covers just the procedure call and ends before the reply goes out.
        InSendScope scope(true);
        r = w->call(m.message, m.wParam, m.lParam);
    }
    // Set before replying, so the guard cannot answer a second time.
    guard.replied = true;
    ThreadQueue::reply(m, r, true);
}

} // namespace win::msg

using namespace win;
using namespace win::msg;

ATOM RegisterClassExA(const WNDCLASSEXA* wc)
{
    // The order matters: the atom test comes before the first character is read, because a small
    // integer in place of a name is not a readable address.
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpfnWndProc || !wc->lpszClassName ||
        isAtomName(wc->lpszClassName) || !*wc->lpszClassName || wc->cbWndExtra < 0 || wc->cbWndExtra > 40000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ClassTable& t = classTable();
    // Held from the duplicate check to the insertion, so two threads registering the same name
    // cannot both succeed.
    std::lock_guard guard(t.mutex);
    std::string key = foldCase(wc->lpszClassName);
    if (t.byName.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    cls->name = wc->lpszClassName;
    cls->atom = addUserAtom(cls->name);
    // Checked before anything is inserted, so a failure leaves no half-registered class.
    if (!cls->atom) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    cls->proc = wc->lpfnWndProc;
    cls->wndExtra = wc->cbWndExtra;
    cls->style = wc->style;
    cls->instance = wc->hInstance;
    t.byName.emplace(std::move(key), cls);
    return cls->atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    ClassPtr cls = findClass(className);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (cls->windows.load() > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    ClassTable& t = classTable();
    std::lock_guard guard(t.mutex);
    // Erased by the class's own name, because className may be an atom.
    t.byName.erase(foldCase(cls->name));
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    ClassPtr cls = findClass(className);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // HWND_MESSAGE is a marker and not a window, so it must not reach the handle lookup. It is
    // remembered as a flag and the stored parent stays null.
    const bool messageOnly = parent == HWND_MESSAGE;
    if (parent && !messageOnly && !windowFromHandle(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    ThreadQueue& q = ThreadQueue::current();
    if (q.isDead()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return nullptr;
    }

    auto w = std::make_shared<Window>();
    w->cls = cls;
    w->owner = q.shared_from_this();
    w->ownerTid = q.threadId();
    w->messageOnly = messageOnly;
    w->parent = messageOnly ? nullptr : parent;
    w->instance = instance;
    w->proc.store(cls->proc);
    w->id.store(reinterpret_cast<LONG_PTR>(menu));
    w->style.store(static_cast<LONG_PTR>(style));
    w->exStyle.store(static_cast<LONG_PTR>(exStyle));
    w->extra.assign(static_cast<std::size_t>(cls->wndExtra), 0);
    if (windowName)
        w->text = windowName;
    const DWORD id = HandleTable::add(w);
    if (!id) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    w->hwnd = reinterpret_cast<HWND>(toHandle(id));
    // Counted only once the handle exists: the failure return above never reaches release, which
    // takes the count down again.
    ++cls->windows;
    {
        WindowList& l = windowList();
        std::lock_guard guard(l.mutex);
        w->serial = l.next++;
        l.bySerial.emplace(w->serial, w);
    }
    q.windows.push_back(w);

    // Lives on this stack frame, so a procedure may use the pointer only during the two creation
    // messages. It carries the caller's own arguments, HWND_MESSAGE included.
    CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
    // A window refused this early gets WM_NCDESTROY but no WM_DESTROY. The state is set by hand,
    // so a DestroyWindow from within that message does nothing.
    if (!w->call(WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        w->state.store(Window::Destroying);
        w->call(WM_NCDESTROY, 0, 0);
        finish(w);
        return nullptr;
    }
    // Here the full destruction runs, with both messages; if the procedure has already destroyed
    // the window, destroyWindow returns at once.
    if (w->call(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        destroyWindow(w);
        return nullptr;
    }
    // A procedure may destroy its window while it is created.
    return w->state.load() == Window::Alive ? w->hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd)
{
    bool ok;
    WindowPtr w = ownWindow(hwnd, ok);
    if (!ok)
        return FALSE;
    // Destruction calls the procedure and changes the queue's vector, both of which belong to the
    // owner's thread. Other threads can send WM_CLOSE instead.
    if (w->ownerTid != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    destroyWindow(w);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return windowFromHandle(hwnd) ? TRUE : FALSE; }

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId)
{
    bool ok;
    WindowPtr w = ownWindow(hwnd, ok);
    if (!ok)
        return 0;
    if (processId)
        *processId = GetCurrentProcessId();
    return w->ownerTid;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index)
{
    bool ok;
    WindowPtr w = ownWindow(hwnd, ok);
    if (!ok)
        return 0;
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc.load());
    case GWLP_USERDATA: return w->userData.load();
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return w->parent ? reinterpret_cast<LONG_PTR>(w->parent) : w->ownerWindow.load();
    case GWLP_ID: return w->id.load();
    case GWL_STYLE: return w->style.load();
    case GWL_EXSTYLE: return w->exStyle.load();
    default: break;
    }
    // The indexes above are answered from single fields; the extra bytes are a buffer that needs
    // the lock, so that a read cannot see half of a write.
    std::lock_guard guard(w->dataMutex);
    if (!extraRange(*w, index)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR value;
    std::memcpy(&value, w->extra.data() + index, sizeof value);
    return value;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    bool ok;
    WindowPtr w = ownWindow(hwnd, ok);
    if (!ok)
        return 0;
    switch (index) {
    case GWLP_WNDPROC:
        // A null procedure is refused, so subclassing cannot leave the window without one.
        if (!value) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // The exchange is atomic, so the caller gets exactly the procedure it replaced and can
        // chain to it with CallWindowProcA.
        return reinterpret_cast<LONG_PTR>(w->proc.exchange(reinterpret_cast<WNDPROC>(value)));
    case GWLP_USERDATA: return w->userData.exchange(value);
    case GWLP_ID: return w->id.exchange(value);
    case GWL_STYLE: return w->style.exchange(value);
    case GWL_EXSTYLE: return w->exStyle.exchange(value);
    case GWLP_HWNDPARENT: return w->ownerWindow.exchange(value);
    default: break;
    }
    std::lock_guard guard(w->dataMutex);
    if (!extraRange(*w, index)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR previous;
    // memcpy, because an index need not be a multiple of 8 and the bytes may be unaligned for a
    // LONG_PTR.
    std::memcpy(&previous, w->extra.data() + index, sizeof previous);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return previous;
}

// TRUE for WM_NCCREATE lets a creation go ahead, and WM_CREATE falls to the default 0, which is
// not the -1 that refuses it. A handler that forwards both therefore gets its window.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_SETTEXT: {
        WindowPtr w = windowFromHandle(hwnd);
        if (!w)
            return FALSE;
        const char* text = reinterpret_cast<const char*>(lParam);
        std::lock_guard guard(w->dataMutex);
        w->text = text ? text : "";
        return TRUE;
    }
    case WM_GETTEXT: {
        WindowPtr w = windowFromHandle(hwnd);
        char* buffer = reinterpret_cast<char*>(lParam);
        if (!w || !buffer || wParam == 0)
            return 0;
        std::lock_guard guard(w->dataMutex);
        // The earlier test for wParam 0 keeps wParam - 1 from wrapping round. With the text
        // "gamma" and a 4-byte buffer, n = min(5, 3) = 3, and the terminator takes the last byte.
        const std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
        std::memcpy(buffer, w->text.data(), n);
        buffer[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        WindowPtr w = windowFromHandle(hwnd);
        if (!w)
            return 0;
        std::lock_guard guard(w->dataMutex);
        return static_cast<LRESULT>(w->text.size());
    }
    default:
        return 0;
    }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null procedure gives 0 here, whereas Window::call falls back to DefWindowProcA.
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

HWND FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName)
{
    const bool messageOnly = parent == HWND_MESSAGE;
    if (parent && !messageOnly && !windowFromHandle(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::uint64_t after = 0;
    if (childAfter) {
        WindowPtr w = windowFromHandle(childAfter);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        after = w->serial;
    }
    // Shared pointers are gathered under the list lock and examined after it is released, so the
    // list lock and a window's dataMutex are never held together here.
    std::vector<WindowPtr> candidates;
    {
        WindowList& l = windowList();
        std::lock_guard guard(l.mutex);
        // upper_bound skips childAfter itself, so passing each result back in steps through all
        // matches. With no childAfter, 0 lies below the first serial and the walk starts at the
        // oldest window.
        for (auto it = l.bySerial.upper_bound(after); it != l.bySerial.end(); ++it)
            if (auto w = it->second.lock())
                candidates.push_back(std::move(w));
    }
    const HWND wantedParent = messageOnly ? nullptr : parent;
    for (const auto& w : candidates) {
        if (w->state.load() == Window::Gone || w->messageOnly != messageOnly || w->parent != wantedParent)
            continue;
        if (!classMatches(*w->cls, className))
            continue;
        if (windowName) {
            std::lock_guard guard(w->dataMutex);
            if (!equalsNoCase(w->text, windowName))
                continue;
        }
        return w->hwnd;
    }
    return nullptr;
}

// A null parent limits the search to top-level windows, so message-only ones are not found this
// way.
HWND FindWindowA(LPCSTR className, LPCSTR windowName) { return FindWindowExA(nullptr, nullptr, className, windowName); }
