#pragma once
// Receiver and NotifyWnd: how the data server's notifications for driver objects reach them.
//
// Every driver object (complex, module, input) subscribes to its record in queued mode with the
// window of its complex and a word; the data server collects the notifications of all of them in
// one queue per window (deque_univerevent, dataserver/store/eventqueue.h) and posts it once as
// message 1037 (base 1024 + 13). NotifyWnd, a message-only window on the device thread, takes the
// queue (Detach), hands each item to its Receiver, frees every payload and gives the queue back
// (Release).
//
// The word of a subscription is a serial number that the window hands out when a receiver is
// added (add), never an address: a notification that was queued for an object destroyed since
// finds no receiver under its number and goes nowhere (its payload is still freed), and a new
// object made at the old one's address never receives it.
//
// A receiver that throws is logged (critical) and the queue's other items are still delivered.
//
// Threads: a window, its receivers and dispatch belong to the thread that made the window (the
// device thread); nothing is locked. The window class is named after the driver
// (iodrivers::driverName()), registered with the first window and unregistered when the driver's
// library is unloaded: two drivers in one process never share a window procedure.
#include "platform/win/wintypes.h"

#include <QByteArray>

#include <memory>
#include <utility>
#include <vector>

class CValueEvent;
class deque_univerevent;

class Receiver {
public:
    // Kind 1 and 2: the two disconnect notifications (never asked for by the framework).
    virtual void onDisconnectNotify() = 0;
    virtual void onDisconnectNotify2() = 0;
    // Kind 0: the record changed.
    virtual void onDescribeChanged() = 0;
    // Kind 3: a value event addressed to the record (a value written to an output). The event is
    // freed by the window after the call.
    virtual void onValueEvent(CValueEvent* event) = 0;

protected:
    ~Receiver() = default;
};

class NotifyWnd {
public:
    static constexpr UINT kBaseMessage = 1024;
    static constexpr UINT kBatchMessage = kBaseMessage + 13;

    // Makes the window on the calling thread (a null handle, logged, when it cannot).
    NotifyWnd();
    // Destroys the window and forgets the receivers.
    ~NotifyWnd();
    NotifyWnd(const NotifyWnd&) = delete;
    NotifyWnd& operator=(const NotifyWnd&) = delete;

    HWND handle() const { return m_hwnd; }
    // Adds a receiver; answers the word to subscribe with (never 0, never given out twice).
    UINT_PTR add(Receiver* receiver);
    // Forgets the receiver of that word (an unknown word does nothing).
    void remove(UINT_PTR word);
    // Room for `more` receivers, made at once when that many are about to be added.
    void reserve(int more);
    int receiverCount() const { return static_cast<int>(m_receivers.size() - m_removed); }

    // Consumes one queue as the protocol of eventqueue.h says: a queue that Detach does not give
    // to this window is left untouched; otherwise every item is delivered in order (unknown words
    // to nobody), every payload freed, and the queue released.
    void dispatch(deque_univerevent* queue);

    // The class name of this driver's windows.
    static QByteArray className();

private:
    static LRESULT procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The receiver of a word, or null.
    Receiver* find(UINT_PTR word) const;

    HWND m_hwnd = nullptr;
    // Words and their receivers in the order added, so sorted by word (a window holds one per
    // driver object: thousands, where a hash would cost a node each). A removed receiver leaves
    // a null place until those outnumber the others.
    std::vector<std::pair<UINT_PTR, Receiver*>> m_receivers;
    std::size_t m_removed = 0;
    UINT_PTR m_nextWord = 1;
    // Cleared when the window goes, so that a dispatch in progress stops delivering.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
