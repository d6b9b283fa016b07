// The receiver hosts: registration, the host window, delivery of batches and the cleaner.
#include "core/plugin/values/receiverhost.h"
#include "core/plugin/values/receiverhost_p.h"

#include "core/plugin/values/eventsource.h"
#include "core/types/corelog.h"
#include "core/types/coremodule.h"
#include "core/types/librarystartup_p.h"
#include "dataserver/store/eventqueue.h"
#include "dataserver/store/notifications.h"
#include "platform/win/heap.h"
#include "platform/win/threads.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/events/valueevent.h"
#include "runtime/events/vector.h"
#include "tracing/tracer.h"

#include <QSet>
#include <QThreadStorage>

#include <atomic>
#include <exception>

namespace {

constexpr const char* kClassName = "WTL_ReceiverHostPrivate";
constexpr const char* kWindowName = "ReceiverHostWnd";
constexpr int kTracePageCapacity = 10000;
constexpr ulvo::TraceColor kUnworkColor{0x8080FF};

std::atomic<UINT_PTR> gNextWord{1};
std::atomic<int> gUnnamedHosts{0};
std::atomic<int> gLiveWindows{0};

// Every host alive, so that a receiver can be taken away from another thread without touching a
// host that has gone.
std::mutex gHostsMutex;
QSet<ReceiverHostPrivate*> gHosts;

// The per-thread hosts. Made by the library's start-up before anything else (so destroyed last
// at unload, when it stops Qt from calling into the unloaded library at a thread's end); each
// thread's host is deleted when that thread ends.
QThreadStorage<ReceiverHostThread*>& storage()
{
    static QThreadStorage<ReceiverHostThread*> hosts;
    return hosts;
}

bool registerWindowClass()
{
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            return DefWindowProcA(window, message, wParam, lParam);
        };
        wc.lpszClassName = kClassName;
        wc.hInstance = ulvo::coreModule().instance();
        if (RegisterClassExA(&wc))
            return true;
        return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

} // namespace

namespace ulvo::values {

void freeEventBlock(CValueEvent* event)
{
    if (event && HeapFree(CValueEvent::sm_Heap, 0, event))
        CValueEvent::sm_CountBlock.fetch_sub(1, std::memory_order_relaxed);
}

void freeReplyBlock(CValueEvent** holder)
{
    if (!holder)
        return;
    freeEventBlock(*holder);
    freeEventBlock(reinterpret_cast<CValueEvent*>(holder));
}

void createReceiverHostStorage() { storage(); }

ReceiverHostPrivate* threadReceiverHost()
{
    auto& slot = storage();
    if (!slot.hasLocalData()) {
        const QString id = QString::number(GetCurrentThreadId(), 16).rightJustified(8, QLatin1Char('0'));
        slot.setLocalData(new ReceiverHostThread(QStringLiteral("Thread 0x%1").arg(id)));
    }
    return slot.localData();
}

ReceiverHostPrivate* existingThreadReceiverHost()
{
    auto& slot = storage();
    return slot.hasLocalData() ? slot.localData() : nullptr;
}

int liveReceiverHostWindows() { return gLiveWindows.load(); }

bool forgetReceiver(ReceiverHostPrivate* host, IReceiver* receiver)
{
    std::lock_guard lock(gHostsMutex);
    if (!host || !gHosts.contains(host))
        return false;
    host->unregReceiverFromAnyThread(receiver);
    return true;
}

} // namespace ulvo::values

// The library's start-up makes the storage first of all (core/types/librarystartup.cpp).
namespace ulvo::startup {
void createReceiverHostStorage() { ulvo::values::createReceiverHostStorage(); }
} // namespace ulvo::startup

// ---- the private part

ReceiverHostPrivate::ReceiverHostPrivate(const QString& name) : name_(name)
{
    std::lock_guard lock(gHostsMutex);
    gHosts.insert(this);
}

ReceiverHostPrivate::~ReceiverHostPrivate()
{
    {
        std::lock_guard lock(gHostsMutex);
        gHosts.remove(this);
    }
    releaseWindow();
}

void ReceiverHostPrivate::regReceiver(IReceiver* receiver)
{
    if (!receiver)
        return;
    if (!window_)
        createWindow();
    std::lock_guard lock(mutex_);
    if (receivers_.contains(receiver))
        return;
    const UINT_PTR word = gNextWord.fetch_add(1, std::memory_order_relaxed);
    receivers_.insert(receiver, word);
    byWord_.insert(word, receiver);
}

void ReceiverHostPrivate::unregReceiver(IReceiver* receiver)
{
    bool empty;
    {
        std::lock_guard lock(mutex_);
        const auto it = receivers_.find(receiver);
        if (it == receivers_.end()) {
            ulvoCritical("ReceiverHostPrivate::unregReceiver")
                << "Receiver for remove is not found !!!. Is duplicate unreg receiver?";
        } else {
            byWord_.remove(it.value());
            receivers_.erase(it);
        }
        empty = receivers_.isEmpty();
    }
    if (!empty)
        return;
    // The last receiver went: the window goes too, after the batch being delivered (if any).
    if (delivering_ > 0)
        releaseWhenDone_ = true;
    else
        releaseWindow();
}

void ReceiverHostPrivate::unregReceiverFromAnyThread(IReceiver* receiver)
{
    std::lock_guard lock(mutex_);
    const auto it = receivers_.find(receiver);
    if (it == receivers_.end())
        return;
    byWord_.remove(it.value());
    receivers_.erase(it);
}

bool ReceiverHostPrivate::hasReceiver(IReceiver* receiver) const
{
    std::lock_guard lock(mutex_);
    return receivers_.contains(receiver);
}

UINT_PTR ReceiverHostPrivate::wordOf(IReceiver* receiver) const
{
    std::lock_guard lock(mutex_);
    return receivers_.value(receiver, 0);
}

int ReceiverHostPrivate::receiverCount() const
{
    std::lock_guard lock(mutex_);
    return receivers_.size();
}

IReceiver* ReceiverHostPrivate::receiverOf(UINT_PTR word) const
{
    std::lock_guard lock(mutex_);
    return byWord_.value(word, nullptr);
}

HWND ReceiverHostPrivate::window() const
{
    if (!window_ || !IsWindow(window_)) {
        ulvoCritical("ReceiverHostPrivate::window") << "IsWindow()";
        return nullptr;
    }
    return window_;
}

void ReceiverHostPrivate::createWindow()
{
    if (window_ || !registerWindowClass())
        return;
    window_ = CreateWindowExA(0, kClassName, kWindowName, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              ulvo::coreModule().instance(), nullptr);
    if (!window_) {
        ulvoCritical("ReceiverHostPrivate::createWindow") << "The receiver host window cannot be created, error"
                                                           << GetLastError();
        return;
    }
    SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ReceiverHostPrivate::windowProc));
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    gLiveWindows.fetch_add(1, std::memory_order_relaxed);

    pageName_ = name_.isEmpty() ? QStringLiteral("ReceiverHost #%1").arg(gUnnamedHosts.fetch_add(1))
                                : QStringLiteral("ReceiverHost <%1>").arg(name_);
}

ulvo::ITracePage* ReceiverHostPrivate::tracePage()
{
    // Made on the first line to write: a host that has nothing to report starts no tracing.
    if (!page_ && !pageName_.isEmpty()) {
        ulvo::TracePagePtr common(ulvo::Tracer::getCommonPage());
        if (common)
            page_ = ulvo::TracePagePtr(common->createPage(kTracePageCapacity, pageName_, nullptr));
    }
    return page_.get();
}

void ReceiverHostPrivate::drainBatches()
{
    MSG msg;
    while (window_ && PeekMessageA(&msg, window_, kMsgBatch, kMsgBatch, PM_REMOVE)) {
        BOOL handled = TRUE;
        notifyFromEventSource(msg.wParam, msg.lParam, handled);
    }
}

void ReceiverHostPrivate::releaseWindow()
{
    if (!window_)
        return;
    int left;
    {
        std::lock_guard lock(mutex_);
        left = receivers_.size();
        receivers_.clear();
        byWord_.clear();
    }
    if (left > 0)
        ulvoCritical("ReceiverHostPrivate::releaseWindow")
            << ("Receiver host \"" + name_ + "\" detected leak").toUtf8().constData() << left << "receivers";
    drainBatches();
    const HWND window = window_;
    window_ = nullptr;
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    gLiveWindows.fetch_sub(1, std::memory_order_relaxed);
    page_.reset();
    pageName_.clear();
}

LRESULT ReceiverHostPrivate::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* host = reinterpret_cast<ReceiverHostPrivate*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (host) {
        LRESULT result = 0;
        try {
            if (host->ProcessWindowMessage(window, message, wParam, lParam, result))
                return result;
        } catch (const std::exception& e) {
            ulvoCritical("ReceiverHostPrivate::windowProc") << "Exception in a receiver:" << e.what();
            return 0;
        } catch (...) {
            ulvoCritical("ReceiverHostPrivate::windowProc") << "Unknown exception in a receiver";
            return 0;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

BOOL ReceiverHostPrivate::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message != kMsgBatch)
        return FALSE;
    BOOL handled = TRUE;
    result = notifyFromEventSource(wParam, lParam, handled);
    return handled;
}

LRESULT ReceiverHostPrivate::notifyFromEventSource(WPARAM, LPARAM lParam, BOOL&)
{
    auto* queue = reinterpret_cast<deque_univerevent*>(lParam);
    if (!queue || !queue->Detach())
        return 0;
    ++delivering_;
    int unwork = 0;
    for (const deque_univerevent::Item& item : *queue) {
        IReceiver* receiver = receiverOf(item.word);
        if (!receiver)
            receiver = &cleaner_;
        const LPARAM payload = item.payload;
        try {
            switch (item.kind) {
            case ParamProperty:
                receiver->OnChgProperty(reinterpret_cast<const CDescribe*>(payload));
                break;
            case ParamConnect:
                if (EventSource* source = receiver->eventSource())
                    source->onConnect();
                receiver->OnConnect(reinterpret_cast<const CDescribe*>(payload));
                break;
            case ParamDisconnect:
                if (EventSource* source = receiver->eventSource())
                    source->onDisconnect();
                receiver->OnDisconnect(reinterpret_cast<const CDescribe*>(payload));
                break;
            case ParamValue:
                receiver->OnChgValue(reinterpret_cast<CValueEvent*>(payload));
                break;
            case ParamHistory:
                receiver->OnReplyHistory(reinterpret_cast<CVectorEvent*>(payload));
                break;
            case ParamHistoryEnd:
                receiver->OnEndHistory(static_cast<UINT>(payload));
                break;
            case ParamState:
                receiver->OnChgState(reinterpret_cast<CValueEvent*>(payload));
                break;
            case ParamVector:
                receiver->OnChgVector(reinterpret_cast<CVectorEvent*>(payload));
                break;
            case ParamBlink:
                receiver->OnResetBlink(reinterpret_cast<CValueEvent*>(payload));
                break;
            case ParamLastEvent:
                receiver->OnReplyLastEvent(reinterpret_cast<CValueEvent**>(payload));
                break;
            case ParamIoInfo:
                // Nobody here asks for it; its reply block is freed all the same.
                ulvo::values::freeReplyBlock(reinterpret_cast<CValueEvent**>(payload));
                ++unwork;
                break;
            default:
                ++unwork;
                break;
            }
        } catch (const std::exception& e) {
            ulvoCritical("ReceiverHostPrivate::notifyFromEventSource") << "Exception in a receiver:" << e.what();
        } catch (...) {
            ulvoCritical("ReceiverHostPrivate::notifyFromEventSource") << "Unknown exception in a receiver";
        }
    }
    if (unwork > 0) {
        if (ulvo::ITracePage* page = tracePage())
            page->trace(QStringLiteral("ReceiverHostPrivate::notifyFromEventSource(count=%1), unwork=%2")
                            .arg(queue->size())
                            .arg(unwork),
                        kUnworkColor);
    }
    deque_univerevent::Release(queue);
    if (--delivering_ == 0 && releaseWhenDone_) {
        releaseWhenDone_ = false;
        if (receiverCount() == 0)
            releaseWindow();
    }
    return 0;
}

// ---- the cleaner

void ReceiverHostPrivate::Cleaner::OnChgVector(CVectorEvent* vector)
{
    CVectorEvent::Release(&vector, "ReceiverHostPrivate::Cleaner::OnChgVector");
}

void ReceiverHostPrivate::Cleaner::OnReplyHistory(CVectorEvent* vector)
{
    CVectorEvent::Release(&vector, "ReceiverHostPrivate::Cleaner::OnReplyHistory");
}

void ReceiverHostPrivate::Cleaner::OnChgValue(CValueEvent* event) { ulvo::values::freeEventBlock(event); }
void ReceiverHostPrivate::Cleaner::OnChgState(CValueEvent* event) { ulvo::values::freeEventBlock(event); }
void ReceiverHostPrivate::Cleaner::OnResetBlink(CValueEvent* event) { ulvo::values::freeEventBlock(event); }
void ReceiverHostPrivate::Cleaner::OnReplyLastEvent(CValueEvent** holder) { ulvo::values::freeReplyBlock(holder); }

// ---- the exported host

ReceiverHost::ReceiverHost(const char* name) : d(new ReceiverHostPrivate(QString::fromUtf8(name ? name : ""))) {}
ReceiverHost::~ReceiverHost() { delete d; }
void ReceiverHost::regReceiver(IReceiver* receiver) { d->regReceiver(receiver); }
void ReceiverHost::unregReceiver(IReceiver* receiver) { d->unregReceiver(receiver); }
bool ReceiverHost::hasReceiver(IReceiver* receiver) const { return d->hasReceiver(receiver); }
UINT_PTR ReceiverHost::wordOf(IReceiver* receiver) const { return d->wordOf(receiver); }
HWND ReceiverHost::window() const { return d->window(); }

bool ReceiverHost::openSource(EventSource& source, UINT posts, IReceiver* receiver)
{
    d->regReceiver(receiver);
    const bool opened = source.open(posts, d->window(), msgNotify(), d->wordOf(receiver));
    if (!opened)
        d->unregReceiver(receiver);
    return opened;
}

void ReceiverHost::closeSource(EventSource& source, IReceiver* receiver)
{
    if (!source.getInterface()) {
        ulvoCritical("ReceiverHost::closeSource") << "Close the closed source";
        return;
    }
    source.close();
    d->unregReceiver(receiver);
}
