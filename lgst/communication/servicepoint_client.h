#pragma once
// servicepoint_client: the long-term storage's client of the service point router (service
// "lgst"). It creates the router device "ServicePoint" through its holder (CUlvoComDevice, the
// runtime's outer object, with the creation parameters "/server=<server host> /http=0 /cmd=0"),
// attaches once, and on its own thread ("servicepoint_client") takes every waiting message,
// turns it into a task and hands it to its receiver (the channel manager). Answers come back
// through send() from any thread.
//
// Who asked: the router reports each message's sender (host and service). The client writes
// them into the task's context as "host" and "service", over whatever the message's context
// claimed, so that answers go to the sender and checks of the asker compare the real one.
//
// Sessions: a new request (no "s_id", no "cb_id") gets a session id ("s_id" in its context). Only
// requests that are answered keep a session ("read", "channels", "session"): the answers find
// the asker through it; an answer with "eof" = 1 closes it. At most 10,000 sessions are kept; the
// oldest goes first.
//
// send() answers false when nothing was sent: not attached, a session without its asker, or no
// host or service to send to ("Uncertain sending. Host and/or service is empty!!!").
//
// Texts: data and context are Windows-1251 at the router and UTF-8 inside tasks; content is
// passed byte for byte.
#include "lgst/processing/channels/lgst_interfaces.h"
#include "platform/servicepoint/servicepoint.h"
#include "runtime/components/ulvocomdevice.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace norvane::lgst::communication::servicepoint {

class servicepoint_client : public QObject, public IServicePointClient, public servicepoint_client_iif {
public:
    // The process's client, made on first use (reports "don't create servicepoint client: %1"
    // and throws on when it cannot be allocated).
    static servicepoint_client* instance(servicepoint_receiver_eif* receiver, const QString& name);
    static servicepoint_client* current();

    servicepoint_client(servicepoint_receiver_eif* receiver, const QString& name);
    ~servicepoint_client() override;

    // The thread body: returns when the client stops.
    void run();
    // Set once run() has made its trace pages (the device waits for it).
    void* started_event() const { return m_started; }
    bool attached() const { return m_router.load() != nullptr; }

    // servicepoint_client_iif
    bool send(std::unique_ptr<lgst_task> task, void* callback_object, void* callback_operation) override;
    void stop() override;

    // IServicePointClient
    void GetServiceName(char* buffer, unsigned size) override;
    void DataReady() override;
    void ReleaseFromRouter() override;

    std::size_t session_count();
    static constexpr std::size_t kMaxSessions = 10000;

private:
    struct router_message {
        CString data;
        CString context;
        CString content;
        ServicePointSender sender;
    };

    void attach_router();
    void detach_router();
    int fetch_messages();
    void handle(std::unique_ptr<router_message> message);
    void deliver(std::unique_ptr<lgst_task> task);
    std::uint32_t next_session_id();

    void* m_events[2] = {nullptr, nullptr}; // data ready, stop
    void* m_finished = nullptr;
    void* m_named = nullptr;
    void* m_started = nullptr;
    std::atomic<bool> m_running{false};
    std::mutex m_queue_lock;
    std::deque<std::unique_ptr<router_message>> m_queue;
    std::uint32_t m_message_number = 0;
    servicepoint_receiver_eif* m_receiver;
    QString m_server_host;
    QString m_name;
    QByteArray m_name_utf8;

    std::mutex m_session_lock;
    std::map<std::uint32_t, QString> m_sessions; // id -> the asker's context (sender written in)
    std::uint32_t m_session_counter = 0;
    std::uint32_t m_idle = 0;

    CUlvoComDevice m_device{CUlvoComDevice::Flavor::Runtime};
    std::atomic<IServicePointRouter*> m_router{nullptr};
    ulvo::ITracePage* m_page = nullptr;
    ulvo::ITracePage* m_receive_page = nullptr;
    ulvo::ITracePage* m_send_page = nullptr;
};

} // namespace norvane::lgst::communication::servicepoint
