#pragma once
// One attached client's channel: its queue of waiting messages and the thread that tells it
// (DataReady) that messages wait.
//
// DataReady is called when a message arrives at an empty queue, and again for the next message
// after the client has emptied the queue (a reader that reads while "more" is nonzero misses
// nothing). At most one DataReady of a channel runs at a time.
//
// Who calls DataReady: each client has a notifier thread of its own, so a client that blocks in
// DataReady or never reads stalls nobody else (its queue is bounded; what no longer fits is
// dropped and counted). A message from the broker is announced by the router's network thread
// itself when the channel is idle (push with `byCaller`, then deliver()): one thread less on the
// way, which is most of a round trip's cost. The network thread watches such calls; a client that
// does not return in time loses the privilege (setDirect(false)) and the network thread is
// replaced, so that it stalls nobody either (brokerlink.h).
//
// A router that goes away waits a bounded time for a DataReady still running
// (kNotifierStopWait); then it lets that thread finish on its own, holding the channel.
#include "platform/servicepoint/envelope.h"
#include "platform/servicepoint/servicepoint.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace servicepoint {

class Channel;

// The router side of a channel.
class ChannelOwner {
public:
    // Routes a message sent by the channel's client; answers nonzero when it was accepted.
    virtual int route(Channel& from, std::string_view host, std::string_view service, Message&& message) = 0;
    // The client detached: forget the channel.
    virtual void detached(Channel& channel) = 0;
    virtual void trace(std::string_view text) = 0;

protected:
    ~ChannelOwner() = default;
};

struct ClientStats {
    std::string service;
    std::size_t queued = 0;
    std::uint64_t received = 0; // accepted into the queue
    std::uint64_t read = 0;
    std::uint64_t dropped = 0; // did not fit into the queue
    std::uint64_t sent = 0;
    std::uint64_t refused = 0; // sends that were not accepted
};

class Channel final : public IServicePointRouter, public std::enable_shared_from_this<Channel> {
public:
    struct Limits {
        std::size_t messages;
        std::size_t bytes;
    };
    Channel(ChannelOwner& owner, IServicePointClient* client, std::string service, Limits limits);
    ~Channel() override;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Starts the notifier thread.
    void start();

    int Send(const char* host, const char* service, const char* query, int queryLength, const char* context,
             int contextLength, const char* body, int bodyLength) override;
    BOOL Read(CString& query, CString& context, CString& body, int& more) override;
    void Detach() override;
    BOOL ReadFrom(CString& query, CString& context, CString& body, int& more, ServicePointSender& sender) override;

    // ---- router side
    enum class Push {
        Refused,   // closed, or the queue is full
        Queued,    // queued; DataReady is (or was already) arranged
        Deliver,   // queued; the caller (byCaller) is to call deliver() now
    };
    // Queues a message for the client. With `byCaller` the caller may be asked to call DataReady
    // itself (deliver()); otherwise the notifier thread does.
    Push push(const Message& message, bool byCaller = false);
    Push push(Message&& message, bool byCaller = false);
    // Calls DataReady on this thread, or leaves it to the notifier thread when a call runs.
    void deliver();
    // Whether push(byCaller) may hand DataReady to its caller (on at the start).
    void setDirect(bool on);
    // The router goes away: no further call is accepted, waiting calls end, no callback follows,
    // and a client that had not detached gets ReleaseFromRouter.
    void closeByRouter();
    const std::string& service() const { return m_service; }
    ClientStats stats() const;

    // How long a going router waits for a DataReady that still runs.
    static constexpr std::chrono::milliseconds kNotifierStopWait{2000};

private:
    enum class State { Open, Detached, Closed };
    bool enter();
    // Ends a call; counts a send as accepted (1) or refused (0), anything else counts nothing.
    void leave(int sent);
    template <class M>
    Push pushImpl(M&& message, bool byCaller);
    void notifierLoop();
    // Ends the notifier thread, waiting at most kNotifierStopWait for a DataReady that runs.
    void stopNotifier(bool traceStall = false);
    // Waits, as long as for the notifier, for a DataReady another thread runs directly: the client
    // may be gone once Detach or a close returns.
    void awaitDirectCall();

    ChannelOwner& m_owner;
    IServicePointClient* const m_client;
    const std::string m_service;
    const Limits m_limits;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Message> m_queue;
    std::size_t m_queuedBytes = 0;
    State m_state = State::Open;
    int m_calls = 0;
    bool m_armed = true;   // the next arrival calls DataReady
    bool m_notify = false; // the notifier thread is to call DataReady
    bool m_calling = false; // a DataReady runs
    std::thread::id m_callingThread; // the thread that runs it
    bool m_direct = true;  // push(byCaller) may hand DataReady to its caller
    bool m_stopping = false;
    bool m_notifierDone = false;
    ClientStats m_stats;
    std::chrono::steady_clock::time_point m_lastDropTrace{};

    // The notifier thread holds the channel while it runs, so that a thread left to finish a
    // DataReady on its own never outlives it.
    std::mutex m_threadMutex;
    std::thread m_notifier;
    std::thread::id m_notifierId;
};

} // namespace servicepoint
