#pragma once
// One loop per thread for Qt events and mailbox messages (internal).
//
// Every thread has one queue (queue.h). How its loop serves both worlds depends on who made the
// thread's Qt event dispatcher, decided once when the thread's queue is created:
//
// - Threads that have no Qt dispatcher yet (std::thread and other plain threads) get ours, a
//   MailboxDispatcher, whose blocking wait IS the queue's wait. Its wakeUp() marks Qt work on
//   the queue and wakes the thread wherever it waits for messages. So a Qt loop run on such a
//   thread (QEventLoop::exec) serves sent and posted messages and timers, and the message loop
//   (GetMessageA, PeekMessageA, MsgWaitForMultipleObjects, WaitMessage) delivers the Qt events
//   posted to the thread's objects and fires its Qt timers, with no second wait anywhere.
// - Threads whose dispatcher is Qt's own (QThread, the GUI thread of a QCoreApplication) get a
//   pump: a QObject of the thread to which the queue posts one event whenever it gets input (and
//   whose Qt timer follows the next mailbox timer). The Qt loop delivers the event and the pump
//   serves the queue, in batches, between the other Qt events.
//
// Both paths serve the queue through serveFromQtLoop(). A WM_QUIT that reaches a running Qt loop
// ends the thread's Qt loops with its exit code (QThread::exit), as it would end a message loop.
// Thread messages (no window) have nobody to go to in a Qt loop and are dropped there.
//
// The process's main thread never gets our dispatcher, because a Q(Gui)Application made later
// must bring its own; its queue gets the pump when the application is created. Qt's main thread
// is tied to the process's main thread when the platform library loads, so a mailbox thread can
// never become Qt's main thread by touching Qt first.
//
// Our dispatcher polls socket notifiers every few milliseconds while any is registered, since
// the queue's wait cannot watch file descriptors.
#include "platform/winmsg/queue.h"

namespace win::msg {

// At the queue's creation, on its thread: installs our dispatcher or creates the pump.
void attachQt(ThreadQueue& q);
// At the thread's end, on it: deletes the pump, forgets our dispatcher (Qt deletes it).
void detachQt(ThreadQueue& q);
// Posts the pump event (any thread; with the queue's lock held, which keeps the pump alive).
void postPump(QObject* pump);
// Serves the queue from a running Qt loop: sent messages, then a batch of posted messages and
// timers. Answers whether input is left for another round; `served` tells whether any was handled.
bool serveFromQtLoop(ThreadQueue& q, bool& served);
// Threads with our dispatcher: delivers posted Qt events and fires due Qt timers and sockets.
bool serveQtEvents(ThreadQueue& q);
// Threads with our dispatcher: when its next Qt timer (or socket poll) is due; max otherwise.
Clock::time_point nextQtTimerDue(const ThreadQueue& q);

} // namespace win::msg
