#pragma once
// ReceiverHost: brings the data server's notifications into one thread. It owns a hidden
// message-only window of the thread that registers its first receiver; the data server posts
// batches of notifications (base message + 13, lParam a deque_univerevent) to that window and
// the host hands each item to the receiver it is addressed to, in that thread. Items for a
// receiver that has gone are freed by the host's cleaner, so nothing leaks.
//
// A receiver is addressed by its word (wordOf): a process-wide serial number given at
// registration, never its address, so that notifications still queued for a receiver that has
// gone can never reach another receiver that happens to be created at the same address.
//
// Every thread that uses value sources has its own host (threadReceiverHost); code that drives
// event sources may create named hosts of its own. A host is used only in the thread that
// created its window.
#include "core/ulvocore_api.h"
#include "platform/win/wintypes.h"

class EventSource;
class IReceiver;
class ReceiverHostPrivate;

class ULVOCORE_API ReceiverHost {
public:
    explicit ReceiverHost(const char* name = nullptr);
    ~ReceiverHost();
    ReceiverHost(const ReceiverHost&) = delete;
    ReceiverHost& operator=(const ReceiverHost&) = delete;

    void regReceiver(IReceiver* receiver);
    void unregReceiver(IReceiver* receiver);
    bool hasReceiver(IReceiver* receiver) const;
    // The word the data server gives back with each notification for the receiver; 0 when it is
    // not registered.
    UINT_PTR wordOf(IReceiver* receiver) const;

    // Registers the receiver and opens the source towards this host's window.
    bool openSource(EventSource& source, UINT posts, IReceiver* receiver);
    // Closes an open source and unregisters the receiver; a closed source is only logged.
    void closeSource(EventSource& source, IReceiver* receiver);

    // The host window (exists while a receiver is registered).
    HWND window() const;
    // The base message of the notifications: 1124.
    static UINT msgNotify() { return 1124; }

private:
    ReceiverHostPrivate* d;
};
