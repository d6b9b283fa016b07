/*
 * Receives batches of list events through a message-only window and re-emits them as Qt signals.
 * The window procedure finds its object through the window's user data, and notifyList() detaches
 * the batch, walks it in order and releases it at the end. Receivers run synchronously inside that
 * walk: they may report removed items through itemReleased(), which shifts later indexes, may
 * start a nested batch, or may destroy the notifier.
 */
#include "core/lists/notifierdescribelist.h"

#include "core/types/corelog.h"
#include "dataserver/store/eventqueue.h"
#include "dataserver/store/notifications.h"
#include "platform/winmsg/winmsg.h"
#include "tracing/tracer.h"

#include <QPointer>
#include <QString>

#include <mutex>
#include <utility>
#include <vector>

namespace {
constexpr const char* kClassName = "WTL_NotifyWindow";
constexpr unsigned int kBaseMessage = 1024;
std::once_flag gClassOnce;
} // namespace

class NotifierDescribeListPrivate {
public:
    explicit NotifierDescribeListPrivate(NotifierDescribeList* owner) : owner_(owner)
    {
        // The window class is registered once per process, even when several threads make their
        // first notifiers at the same time.
        std::call_once(gClassOnce, [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &NotifierDescribeListPrivate::procedure;
            wc.lpszClassName = kClassName;
            RegisterClassExA(&wc);
        });
        // The last argument comes back as lpCreateParams in WM_NCCREATE, which is how the static
        // procedure learns its object.
        m_hWnd = CreateWindowExA(0, kClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, this);
        if (!m_hWnd)
            ulvoCritical("NotifierDescribeListPrivate") << "Can't create notify window";
    }
    ~NotifierDescribeListPrivate()
    {
        if (m_hWnd) {
            // Clearing the pointer first sends the messages raised by DestroyWindow to
            // DefWindowProcA rather than to an object being destroyed.
            SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
            DestroyWindow(m_hWnd);
        }
    }
    NotifierDescribeListPrivate(const NotifierDescribeListPrivate&) = delete;
    NotifierDescribeListPrivate& operator=(const NotifierDescribeListPrivate&) = delete;

    HWND m_hWnd = nullptr;
    // The items released while the batch being handled is walked: (list word, index) in order.
    std::vector<std::pair<UINT_PTR, UINT>> m_released;

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        }
        // Null before WM_NCCREATE has stored the pointer and after the destructor has cleared it;
        // such messages get default handling.
        auto* self = reinterpret_cast<NotifierDescribeListPrivate*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self && message == kBaseMessage + NotifyBatch)
            return self->notifyList(lParam);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }

    LRESULT notifyList(LPARAM lParam)
    {
        auto* queue = reinterpret_cast<deque_univerevent*>(lParam);
        if (!queue)
            return 0;
        // A batch that can't be detached is left alone: the guard that releases it is constructed
        // only after this test.
        if (!queue->Detach()) {
            ulvoCritical("NotifierDescribeListPrivate::notifyList") << "NotifierDescribeListPrivate::notifyList, !dequeEvent->Detach()";
            return 0;
        }
        // The batch is ours from here on: freed however the receivers behave.
        struct Free {
            deque_univerevent* q;
            ~Free() { deque_univerevent::Release(q); }
        } free{queue};
        int unworked = 0;
        // A direct signal can delete the notifier and this private object with it, so members may
        // be touched only while this pointer is set.
        const QPointer<NotifierDescribeList> alive(owner_);
        // A batch handed over inside the handling of another (a receiver's message loop) starts
        // from the releases of its own.
        std::vector<std::pair<UINT_PTR, UINT>> outer;
        outer.swap(m_released);
        struct Restore {
            NotifierDescribeListPrivate* self;
            std::vector<std::pair<UINT_PTR, UINT>>& outer;
            const QPointer<NotifierDescribeList>& alive;
            // Puts the outer batch's releases back when a nested walk ends. The test matters
            // because m_released is gone once the notifier is destroyed.
            ~Restore()
            {
                if (alive)
                    self->m_released.swap(outer);
            }
        } restore{this, outer, alive};
        for (const deque_univerevent::Item& item : *queue) {
            if (!alive)
                return 0; // a receiver destroyed the notifier: the rest has nobody to go to
            auto* list = reinterpret_cast<DescribeList*>(item.word);
            UINT index = static_cast<UINT>(item.payload);
            // Releases apply in the order they were reported, each to the index already shifted.
            // With releases 2 and then 3, a queued index 5 becomes 4 and then 3. An index equal to
            // the released one is not moved, and other lists' releases are ignored.
            for (const auto& [word, released] : m_released)
                if (word == item.word && index > released)
                    --index;
            switch (item.kind) {
            case 13:
            case 17:
                emit owner_->listRecordAppend(list, index);
                break;
            case 14:
                emit owner_->listRecordChanged(list, index);
                break;
            case 15:
            case 16:
                emit owner_->listRecordDeleted(list, index);
                break;
            case 18:
                emit owner_->listOpened(list, index);
                break;
            case 19:
                emit owner_->listClosed(list, index);
                break;
            default:
                ++unworked;
                break;
            }
        }
        // Uses only the batch and locals, so it still works if the last receiver destroyed the
        // notifier.
        if (unworked)
            ulvo::TracerCommonPage::error(QStringLiteral("NotifierDescribeListPrivate::notifyList(count=%1), unworked=%2")
                                              .arg(queue->size())
                                              .arg(unworked));
        return 0;
    }

    NotifierDescribeList* owner_;
};

NotifierDescribeList::NotifierDescribeList(QObject* parent)
    : QObject(parent), m_d(std::make_unique<NotifierDescribeListPrivate>(this))
{
}

NotifierDescribeList::~NotifierDescribeList() = default;

unsigned int NotifierDescribeList::codeMsg() { return kBaseMessage; }

HWND NotifierDescribeList::hWnd() const { return m_d->m_hWnd; }

void NotifierDescribeList::itemReleased(const DescribeList* list, UINT index)
{
    // The address serves only as a key compared with the event's list word; it is not
    // dereferenced.
    m_d->m_released.emplace_back(reinterpret_cast<UINT_PTR>(list), index);
}
