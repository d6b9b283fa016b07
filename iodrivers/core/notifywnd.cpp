/*
 * Receives batches of parameter notifications through a message-only window and hands them to the
 * registered receivers. add gives each receiver a word; a posted batch reaches procedure, and
 * dispatch looks up the word of each item, calls the receiver and frees the payload whether or not
 * somebody took it. The destructor drains the batches still waiting, so that their payloads are
 * freed too. Apart from that, getIoDriverConfig reads configuration files and caches their text.
 */
#include "iodrivers/core/notifywnd.h"

#include "iodrivers/core/iodriverentry.h"

#include "core/types/corelog.h"
#include "dataserver/store/eventqueue.h"
#include "dataserver/store/notifications.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/events/valueevent.h"
#include "runtime/events/vector.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <exception>

namespace {

constexpr const char kFunc[] = "NotifyWnd";

// The window class of this driver: registered with the first window, unregistered when the
// library (and with it this object) goes.
class WindowClass {
public:
    bool ensure()
    {
        // m_procedure has to be set before the first call. A class that already exists counts as
        // registered, and after a failure the next window tries again.
        QMutexLocker lock(&m_mutex);
        if (m_registered)
            return true;
        m_name = NotifyWnd::className();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = m_procedure;
        wc.lpszClassName = m_name.constData();
        m_registered = RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        return m_registered;
    }
    ~WindowClass()
    {
        if (m_registered)
            UnregisterClassA(m_name.constData(), nullptr);
    }
    WNDPROC m_procedure = nullptr;

private:
    QMutex m_mutex;
    QByteArray m_name;
    bool m_registered = false;
};

WindowClass& windowClass()
{
    static WindowClass c;
    return c;
}

void freeEventBlock(void* block)
{
    // The block count goes down only when the heap really freed the block, which keeps the two in
    // step.
    if (block && HeapFree(CValueEvent::sm_Heap, 0, block))
        CValueEvent::sm_CountBlock.fetch_sub(1, std::memory_order_relaxed);
}

// Frees what a notification of this kind carries (notifications.h says who frees what).
void freePayload(DWORD kind, LPARAM payload)
{
    switch (kind) {
    case ParamValue:
    case ParamState:
    case ParamBlink:
        freeEventBlock(reinterpret_cast<void*>(payload));
        break;
    case ParamHistory:
    case ParamVector: {
        auto* vector = reinterpret_cast<CVectorEvent*>(payload);
        if (vector)
            CVectorEvent::Release(&vector, "NotifyWnd");
        break;
    }
    case ParamLastEvent:
    case ParamIoInfo: {
        auto* reply = reinterpret_cast<CQueryReply*>(payload);
        if (reply) {
            // The answer goes first, because its address is read from the reply.
            freeEventBlock(reply->answer);
            freeEventBlock(reply);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

QByteArray NotifyWnd::className() { return QByteArray("ReceiverNotifyWnd:") + iodrivers::driverName(); }

NotifyWnd::NotifyWnd()
{
    windowClass().m_procedure = &NotifyWnd::procedure;
    if (!windowClass().ensure()) {
        ulvoCritical(kFunc) << "cannot register the window class" << className();
        return;
    }
    // Win32 ties a window to the thread that creates it, and only that thread can read its
    // messages or destroy it, so this object has to be created and destroyed on one thread.
    m_hwnd = CreateWindowExA(0, className().constData(), "ReceiverNotifyWnd", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             nullptr, nullptr);
    if (!m_hwnd) {
        ulvoCritical(kFunc) << "cannot create the notification window";
        return;
    }
    SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

NotifyWnd::~NotifyWnd()
{
    *m_alive = false;
    m_receivers.clear();
    m_removed = 0;
    if (m_hwnd) {
        // Batches posted but not yet delivered are consumed here: their payloads go nowhere
        // but are freed, as the queue protocol asks of the window that received them.
        MSG msg;
        while (PeekMessageA(&msg, m_hwnd, kBatchMessage, kBatchMessage, PM_REMOVE))
            dispatch(reinterpret_cast<deque_univerevent*>(msg.lParam));
        SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
}

UINT_PTR NotifyWnd::add(Receiver* receiver)
{
    // Words are given in rising order and new places go at the end, so m_receivers stays sorted,
    // as the binary search in placeOf needs. A null receiver counts as removed at once and goes
    // with the next compaction.
    const UINT_PTR word = m_nextWord++;
    m_receivers.emplace_back(word, receiver);
    if (!receiver)
        ++m_removed;
    return word;
}

namespace {

template <class Places>
auto placeOf(Places& places, UINT_PTR word)
{
    const auto it = std::lower_bound(places.begin(), places.end(), word,
                                     [](const auto& place, UINT_PTR w) { return place.first < w; });
    return it != places.end() && it->first == word ? it : places.end();
}

} // namespace

void NotifyWnd::remove(UINT_PTR word)
{
    const auto it = placeOf(m_receivers, word);
    if (it == m_receivers.end() || !it->second)
        return;
    // The place is only emptied, and the list is compacted once more than half of it is empty: of
    // 10 places, the sixth removal erases six and keeps four. remove_if keeps the order, so the
    // list stays sorted.
    it->second = nullptr;
    ++m_removed;
    if (m_removed > m_receivers.size() / 2) {
        m_receivers.erase(std::remove_if(m_receivers.begin(), m_receivers.end(),
                                         [](const auto& place) { return place.second == nullptr; }),
                          m_receivers.end());
        m_removed = 0;
        if (m_receivers.capacity() > 2 * m_receivers.size() + 16)
            m_receivers.shrink_to_fit();
    }
}

void NotifyWnd::reserve(int more)
{
    if (more > 0)
        m_receivers.reserve(m_receivers.size() + static_cast<std::size_t>(more));
}

Receiver* NotifyWnd::find(UINT_PTR word) const
{
    // A word removed while its notification was still queued gives null here, and dispatch then
    // only frees the payload.
    const auto it = placeOf(m_receivers, word);
    return it != m_receivers.end() ? it->second : nullptr;
}

LRESULT NotifyWnd::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kBatchMessage) {
        auto* self = reinterpret_cast<NotifyWnd*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        auto* queue = reinterpret_cast<deque_univerevent*>(lParam);
        if (self) {
            self->dispatch(queue);
        } else if (queue && queue->Detach()) {
            // The window is going: nobody receives, but the queue and its payloads are freed.
            for (const auto& item : *queue)
                freePayload(item.kind, item.payload);
            deque_univerevent::Release(queue);
        }
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void NotifyWnd::dispatch(deque_univerevent* queue)
{
    if (!queue || !queue->Detach())
        return;
    // A receiver may destroy this object while it is being called. The copy keeps the flag
    // readable after that; once it is false no member is touched and the remaining items are only
    // freed.
    const std::shared_ptr<bool> alive = m_alive;
    for (const auto& item : *queue) {
        Receiver* receiver = *alive ? find(item.word) : nullptr;
        if (receiver) {
            // An exception must not leave through the window procedure, and the items after this
            // one still have to be delivered and freed.
            try {
                switch (item.kind) {
                case ParamProperty:
                    receiver->onDescribeChanged();
                    break;
                case ParamConnect:
                    receiver->onDisconnectNotify();
                    break;
                case ParamDisconnect:
                    receiver->onDisconnectNotify2();
                    break;
                case ParamValue:
                    // The event is freed right after this call, so a receiver must not keep the
                    // pointer.
                    receiver->onValueEvent(reinterpret_cast<CValueEvent*>(item.payload));
                    break;
                default:
                    break;
                }
            } catch (const std::exception& e) {
                ulvoCritical(kFunc) << "a receiver threw:" << e.what();
            } catch (...) {
                ulvoCritical(kFunc) << "a receiver threw";
            }
        }
        freePayload(item.kind, item.payload);
    }
    deque_univerevent::Release(queue);
}

// ---- the configuration text of the library entry

const char* iodrivers::getIoDriverConfig(const QString& path)
{
    static QMutex mutex;
    static QHash<QString, QByteArray> texts;
    QMutexLocker lock(&mutex);
    auto it = texts.constFind(path);
    if (it != texts.constEnd())
        return it->constData();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ulvoCritical("getIoDriverConfig") << "No resource file" << path;
        return nullptr;
    }
    // Entries are never replaced or removed, so the returned pointer stays valid as long as the
    // table: growing it moves the QByteArray objects but not their text. A file that failed to
    // open is not stored, and the next call tries again.
    return texts.insert(path, file.readAll()).value().constData();
}
