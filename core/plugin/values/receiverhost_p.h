#pragma once
// Inside the receiver hosts: the host window, its receivers and the cleaner, and the per-thread
// hosts of the value sources.
#include "core/plugin/values/ireceiver.h"
#include "core/ulvocore_api.h"
#include "platform/win/wintypes.h"
#include "tracing/itracepage.h"

#include <QHash>
#include <mutex>
#include <QString>

class deque_univerevent;

class ULVOCORE_API ReceiverHostPrivate {
public:
    // The one message the host window handles: base + 13, lParam a batch.
    static constexpr UINT kMsgBatch = 1124 + 13;

    explicit ReceiverHostPrivate(const QString& name);
    virtual ~ReceiverHostPrivate();
    ReceiverHostPrivate(const ReceiverHostPrivate&) = delete;
    ReceiverHostPrivate& operator=(const ReceiverHostPrivate&) = delete;

    void regReceiver(IReceiver* receiver);
    void unregReceiver(IReceiver* receiver);
    // Only forgets the receiver (from any thread: a source destroyed in a wrong thread); its
    // queued notifications then go to the cleaner. The window stays until the host's own thread
    // releases it.
    void unregReceiverFromAnyThread(IReceiver* receiver);
    bool hasReceiver(IReceiver* receiver) const;
    UINT_PTR wordOf(IReceiver* receiver) const;
    // The window; null (with a critical line) while there is none.
    HWND window() const;
    const QString& name() const { return name_; }
    int receiverCount() const;

    // Delivers one batch (the message base + 13); answers the message result. `handled` is
    // cleared when the host did not take the message.
    LRESULT notifyFromEventSource(WPARAM wParam, LPARAM lParam, BOOL& handled);

    // The message map of the window: true when the message was handled.
    virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // Frees the payloads of items whose receiver has gone.
    class Cleaner final : public IReceiver {
    public:
        void OnConnect(const CDescribe*) override {}
        void OnDisconnect(const CDescribe*) override {}
        void OnChgProperty(const CDescribe*) override {}
        void OnChgVector(CVectorEvent* vector) override;
        void OnChgValue(CValueEvent* event) override;
        void OnChgState(CValueEvent* event) override;
        void OnResetBlink(CValueEvent* event) override;
        void OnReplyHistory(CVectorEvent* vector) override;
        void OnEndHistory(UINT) override {}
        void OnReplyLastEvent(CValueEvent** holder) override;
        EventSource* eventSource() override { return nullptr; }
    };

private:
    static LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void createWindow();
    void releaseWindow();
    // Delivers (to the cleaner, the receivers being gone) the batches still queued for the
    // window, so that their payloads are freed before the window goes.
    void drainBatches();
    IReceiver* receiverOf(UINT_PTR word) const;
    // The host's trace page ("ReceiverHost <name>" or "ReceiverHost #n"), made on first use.
    ulvo::ITracePage* tracePage();

    HWND window_ = nullptr;
    QString name_;
    // Guarded by mutex_: a source destroyed in a wrong thread still takes its receiver away.
    mutable std::mutex mutex_;
    QHash<IReceiver*, UINT_PTR> receivers_;
    QHash<UINT_PTR, IReceiver*> byWord_;
    Cleaner cleaner_;
    ulvo::TracePagePtr page_;
    QString pageName_; // set while the window exists
    int delivering_ = 0;
    bool releaseWhenDone_ = false;
};

// The host of one thread; the type of the per-thread hosts.
class ReceiverHostThread final : public ReceiverHostPrivate {
public:
    using ReceiverHostPrivate::ReceiverHostPrivate;
};

namespace ulvo::values {
// The calling thread's host, created on its first use ("Thread 0x" and the thread id in eight
// hexadecimal digits); deleted when the thread ends.
ULVOCORE_API ReceiverHostPrivate* threadReceiverHost();
// The calling thread's host when it has one, else null (never creates one).
ULVOCORE_API ReceiverHostPrivate* existingThreadReceiverHost();
// Creates the process-wide per-thread storage of the hosts; the library's start-up calls it
// first of all (later calls do nothing).
ULVOCORE_API void createReceiverHostStorage();
// The number of host windows alive in the process.
ULVOCORE_API int liveReceiverHostWindows();
// Takes the receiver away from `host` from any thread, when that host still exists (the host of a
// thread that has ended is gone with it). Answers whether the host was alive.
ULVOCORE_API bool forgetReceiver(ReceiverHostPrivate* host, IReceiver* receiver);
} // namespace ulvo::values
