/*
 * Joins a receiver of tasks to a message router: incoming messages become tasks, and the tasks
 * given to send() go back out through the same router. DataReady() just signals an event; run()
 * wakes on it, fetch_messages() moves the waiting messages into m_queue, and handle() numbers each
 * one, settles its session and passes it to deliver(). The session table links the two directions:
 * handle() stores the asker's context under its s_id, and send() takes the address of the answer
 * from there until a packet with eof=1 ends the session. Text is Windows-1251 on the router's side
 * and QString or UTF-8 inside. The destructor ends the loop before it detaches the router and
 * closes the event handles.
 */
#include "lgst/communication/servicepoint_client.h"

#include "core/types/stringconvert.h"
#include "lgst/common/lgst_common.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "runtime/basetypes/elements.h"
#include "runtime/components/components.h"
#include "runtime/environment/projectenv.h"
#include "runtime/registration/routerentry.h"
#include "tracing/tracer.h"

#include <QDebug>

#include <cstring>

namespace norvane::lgst::communication::servicepoint {

namespace {

// Returned by reference so that instance() can fill the slot and the destructor can empty it. The
// slot does not own the client: whoever deletes the client ends it, and the next instance() call
// then makes a new one.
servicepoint_client*& instance_slot()
{
    static servicepoint_client* client = nullptr;
    return client;
}

// A null text is read as an empty one, so the results of the C-style getters can be passed in
// directly.
QString from_1251(const char* text, int length = -1)
{
    return TextCodecWindows1251::instance()->toUnicode(text ? text : "", length);
}
// Takes UTF-8 bytes, the form in which a task holds its data and context, and gives the bytes the
// router is sent. Their count can differ from the UTF-8 size, so sizes must be taken after this
// conversion.
QByteArray to_1251(const QByteArray& utf8) { return TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(utf8)); }

// Requests that get answers, and so keep a session.
bool answered(const QString& command)
{
    return command == QLatin1String("read") || command == QLatin1String("channels")
           || command == QLatin1String("session");
}

} // namespace

servicepoint_client* servicepoint_client::instance(servicepoint_receiver_eif* receiver, const QString& name)
{
    // The arguments count just for the call that creates the client; later calls get the existing
    // one, whatever receiver or name they pass.
    if (!instance_slot()) {
        try {
            instance_slot() = new servicepoint_client(receiver, name);
        } catch (const std::bad_alloc& e) {
            ulvo::TracerCommonPage::error(QStringLiteral("don't create servicepoint client: %1").arg(QString::fromLocal8Bit(e.what())));
            throw;
        }
    }
    return instance_slot();
}

servicepoint_client* servicepoint_client::current() { return instance_slot(); }

servicepoint_client::servicepoint_client(servicepoint_receiver_eif* receiver, const QString& name)
    : m_receiver(receiver), m_name(name), m_name_utf8(name.toUtf8())
{
    // The receiver sends its answers through this pointer, which is why the destructor takes it
    // back before anything else.
    if (m_receiver)
        m_receiver->set_sender(this);
    // Must be set before attach_router(), which writes it into the device's options.
    m_server_host = from_1251(project::GetServerHost());
    m_started = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    attach_router();
}

servicepoint_client::~servicepoint_client()
{
    // Answers still on their way (reads ending) must not reach a client that is gone.
    if (m_receiver)
        m_receiver->set_sender(nullptr);
    m_running = false;
    // A null stop event means attach_router() got no entry and left m_running false, so there is
    // no loop to wait for. Otherwise the wait lets run() finish the message in hand, because it
    // still uses the router, the queue and the sessions that are taken down below.
    if (m_events[1]) {
        SetEvent(m_events[1]);
        WaitForSingleObject(m_finished, 60000);
    }
    detach_router();
    m_device.ReleaseInnerDevice();
    {
        std::lock_guard guard(m_queue_lock);
        m_queue.clear();
    }
    {
        std::lock_guard guard(m_session_lock);
        m_sessions.clear();
    }
    // Closed after the loop has been waited for and the router detached, since run() waits on
    // these handles and DataReady() signals one of them. Handles that were not created are null
    // and skipped.
    for (void* h : {m_events[0], m_events[1], m_finished, m_named, m_started})
        if (h)
            CloseHandle(h);
    if (instance_slot() == this)
        instance_slot() = nullptr;
}

void servicepoint_client::attach_router()
{
    // A call while already attached changes nothing.
    if (m_router.load())
        return;
    // The event's name is the project's name, an underscore and the service name: project "demo"
    // with service "store" gives "demo_store".
    const QByteArray event_name = TextCodecWindows1251::instance()->fromUnicode(
        from_1251(project::GetName()) + QLatin1Char('_') + m_name);
    const QByteArray options =
        TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("/server=%1 /http=0 /cmd=0").arg(m_server_host));
    CharXCopy(m_device.Describe().localOptions, options.constData(), 79);
    m_device.SetHostName("lgst");
    IServicePointEntry* entry = OpenRouterEntry(m_device);
    if (!entry)
        return;
    // All four are auto-reset and start unsignalled: index 0 means data, index 1 means stop. run()
    // relies on this order when it checks the result of its wait.
    m_events[0] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_events[1] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_finished = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_named = CreateEventA(nullptr, FALSE, FALSE, event_name.constData());
    // Set before attaching, because DataReady() ignores signals while this is false and one may
    // come as soon as the router knows the client.
    m_running = true;
    IServicePointRouter* router = nullptr;
    // A failed attachment puts m_running back to false, so run() would leave without entering its
    // loop. The entry is needed just for attaching and is released on both paths.
    if (!entry->AttachClient(this, &router) || !router) {
        m_running = false;
        entry->Release();
        m_device.ReleaseInnerDevice();
        return;
    }
    m_router = router;
    entry->Release();
}

void servicepoint_client::detach_router()
{
    // The exchange makes sure one attachment is detached at most once, and not at all when
    // ReleaseFromRouter() has already cleared the pointer.
    if (IServicePointRouter* router = m_router.exchange(nullptr))
        router->Detach();
}

void servicepoint_client::GetServiceName(char* buffer, unsigned size)
{
    if (!buffer || size == 0)
        return;
    // A name that is too long is cut to leave room for the closing zero: with size 4, "store"
    // becomes "sto". With size 1 the result is an empty text.
    const unsigned n = std::min<unsigned>(size - 1, static_cast<unsigned>(m_name_utf8.size()));
    std::memcpy(buffer, m_name_utf8.constData(), n);
    buffer[n] = 0;
}

void servicepoint_client::DataReady()
{
    // Nothing is read here; the reading is left to the thread in run(). Several signals before
    // that thread wakes merge into one, which is why fetch_messages() reads until the router
    // reports no more.
    if (m_running && m_events[0])
        SetEvent(m_events[0]);
}

// Forgets the router without calling Detach() on it. From then on send() returns false and
// fetch_messages() reads nothing.
void servicepoint_client::ReleaseFromRouter() { m_router = nullptr; }

// Returns without waiting for the loop. The flag goes down before the event is set, so the loop
// sees it whichever of its two events wakes it; messages still queued are not handled.
void servicepoint_client::stop()
{
    m_running = false;
    if (m_events[1])
        SetEvent(m_events[1]);
}

std::size_t servicepoint_client::session_count()
{
    std::lock_guard guard(m_session_lock);
    return m_sessions.size();
}

std::uint32_t servicepoint_client::next_session_id()
{
    // Ids run from 1 to 4000000001: a counter of 4000000000 still gives 4000000001, and the next
    // call starts again at 1. Zero is not given out because it means "no session" in a context.
    // The caller must hold m_session_lock.
    if (m_session_counter > 4000000000u)
        m_session_counter = 0;
    return ++m_session_counter;
}

int servicepoint_client::fetch_messages()
{
    int count = 0;
    int more = 1;
    while (more) {
        IServicePointRouter* router = m_router.load();
        if (!router)
            break;
        auto message = std::make_unique<router_message>();
        // Cleared before the read, so the loop goes on only if the router sets it again. The read
        // itself runs outside m_queue_lock, which is taken just to append.
        more = 0;
        if (!router->ReadFrom(message->data, message->context, message->content, more, message->sender))
            break;
        std::lock_guard guard(m_queue_lock);
        m_queue.push_back(std::move(message));
        ++count;
    }
    return count;
}

void servicepoint_client::run()
{
    m_page = ulvo::Tracer::createThreadPage(1000, "servicepoint_client", nullptr);
    if (m_page) {
        m_receive_page = m_page->createPage(1000, "receive", nullptr);
        m_send_page = m_page->createPage(1000, "send", nullptr);
    }
    trace(m_page, QStringLiteral("servicepoint_client thread %1").arg(GetCurrentThreadId()), color_log);
    SetEvent(m_started);
    qDebug() << "lgst.servicepoint_client start";
    while (m_running) {
        bool empty;
        {
            std::lock_guard guard(m_queue_lock);
            empty = m_queue.empty();
        }
        // Waits only with an empty queue; messages left from an earlier fetch are handled first.
        if (empty) {
            const DWORD got = WaitForMultipleObjects(2, m_events, FALSE, 10000);
            if (got == WAIT_OBJECT_0 + 1 || !m_running)
                break;
            if (got == WAIT_TIMEOUT) {
                // The data event stayed silent for 10 seconds, so the router is polled anyway.
                // What this finds is handled in the next pass, where the queue is no longer empty.
                WaitForSingleObject(m_named, 10);
                if (fetch_messages() == 0)
                    ++m_idle;
                else
                    m_idle = 0;
                // Ten timeouts in a row without a message, about 100 seconds; any message or data
                // signal starts the count again.
                if (m_idle >= 10)
                    qDebug() << "reconnect to servicepoint";
                continue;
            }
            m_idle = 0;
            fetch_messages();
        }
        for (;;) {
            if (!m_running)
                break;
            // The lock covers just the removal, so fetching and handling do not hold each other up
            // and the receiver is called without it.
            std::unique_ptr<router_message> message;
            {
                std::lock_guard guard(m_queue_lock);
                if (m_queue.empty())
                    break;
                message = std::move(m_queue.front());
                m_queue.pop_front();
            }
            handle(std::move(message));
        }
    }
    if (m_receive_page)
        m_receive_page->release();
    if (m_send_page)
        m_send_page->release();
    if (m_page)
        m_page->release();
    m_receive_page = m_send_page = m_page = nullptr;
    // Signalled after the trace pages are released, as the destructor goes on to take the client
    // apart once this is set.
    if (m_finished)
        SetEvent(m_finished);
    qDebug() << "lgst.servicepoint_client exit";
}

void servicepoint_client::handle(std::unique_ptr<router_message> message)
{
    if (message->sender.routerEvent)
        return; // the router's own loop events carry no request
    if (message->data.IsEmpty()) {
        trace(m_page, QStringLiteral("receive empty data with context: %1").arg(from_1251(message->context.GetString())),
              color_error);
        return;
    }
    auto task = std::make_unique<lgst_task>(message->data.GetString(), message->content.GetString(),
                                            static_cast<std::size_t>(message->content.GetLength()),
                                            message->context.GetString());
    // The reply address is the sender the router reports, whatever the context claims.
    const QString sender_host = from_1251(message->sender.host.GetString());
    const QString sender_service = from_1251(message->sender.service.GetString());
    {
        // Both keys in one rebuild: set one by one, each replaced key rebuilt the whole text
        // (an asker's context names its host and service).
        values_map context = task->values(lgst_task::part_context);
        context.insert(QStringLiteral("host"), sender_host);
        context.insert(QStringLiteral("service"), sender_service);
        task->replace_values(lgst_task::part_context, std::move(context));
    }

    // A missing or unreadable number gives 0, so 0 stands for "none" in both ids.
    const std::uint32_t s_id = task->value(lgst_task::part_context, QStringLiteral("s_id")).toUInt();
    const std::uint32_t cb_id = task->value(lgst_task::part_context, QStringLiteral("cb_id")).toUInt();
    task->set_number(0, m_message_number == 0xFFFFFFFFu ? 0 : m_message_number);
    m_message_number = m_message_number == 0xFFFFFFFFu ? 0 : m_message_number + 1;

    if (cb_id != 0 && s_id == 0)
        return; // an answer to a request of this client: it makes none

    // A message may name an open session only when it comes from that session's asker; any
    // other is a new request of its sender, so no one can steer another asker's answers.
    bool new_request = true;
    // Example: session 7 was opened by service S on host A. A message with s_id=7 from the same
    // pair keeps its id and goes on to the receiver; one from host B is treated as new and gets a
    // fresh id, and session 7 stays as it was.
    if (s_id != 0) {
        std::lock_guard guard(m_session_lock);
        const auto it = m_sessions.find(s_id);
        if (it != m_sessions.end()) {
            values_map stored;
            parse_pairs(it->second, stored);
            new_request = stored.value(QStringLiteral("host")) != sender_host
                          || stored.value(QStringLiteral("service")) != sender_service;
        }
    }
    if (new_request) {
        const QString command = task->value(lgst_task::part_data, QStringLiteral("cmd"));
        std::uint32_t id;
        {
            std::lock_guard guard(m_session_lock);
            id = next_session_id();
            // Written before the context is stored below, so the stored text holds the new id as
            // well as the sender's host and service, which send() reads back.
            task->set_value(lgst_task::part_context, QStringLiteral("s_id"), id);
            // Other commands, such as "write", get an id but no table entry, so a stream of them
            // cannot push out sessions that wait for answers.
            if (answered(command)) {
                // Room is made before the insert, which keeps the table at kMaxSessions entries or
                // fewer. Answers to a dropped session are handled by send() as those of an unknown
                // one.
                while (m_sessions.size() >= kMaxSessions)
                    m_sessions.erase(m_sessions.begin());
                m_sessions[id] = QString::fromUtf8(task->context());
            }
        }
        if (tracing_details() && command != QLatin1String("write")) {
            trace(m_receive_page, QStringLiteral("received message[task: %1]").arg(task->number(0)), color_log);
            trace(m_receive_page, QStringLiteral("data[%1]: %2").arg(task->data_size()).arg(QString::fromUtf8(task->data())),
                  color_log);
            trace(m_receive_page,
                  QStringLiteral("context[%1]: %2").arg(task->context_size()).arg(QString::fromUtf8(task->context())),
                  color_log);
            trace(m_receive_page, QStringLiteral("content[%1]").arg(task->content_size()), color_log);
        }
    }
    deliver(std::move(task));
}

// Ownership passes to the receiver; with no receiver the task is destroyed on return.
void servicepoint_client::deliver(std::unique_ptr<lgst_task> task)
{
    if (m_receiver)
        m_receiver->receive(std::move(task));
    else
        trace(m_receive_page, QStringLiteral("message >> /dev/null"), color_warning);
}

bool servicepoint_client::send(std::unique_ptr<lgst_task> task, void*, void*)
{
    // Loaded once, so the null check and the Send() below use the same pointer even if m_router is
    // cleared in between.
    IServicePointRouter* router = m_router.load();
    if (!m_running || !router)
        return false;
    const std::uint32_t s_id = task->value(lgst_task::part_context, QStringLiteral("s_id")).toUInt();
    const QString p_id = task->value(lgst_task::part_data, QStringLiteral("p_id"));
    const bool eof = task->value(lgst_task::part_data, QStringLiteral("eof")).toUInt() == 1;
    values_map session;
    bool known = false;
    {
        std::lock_guard guard(m_session_lock);
        const auto it = m_sessions.find(s_id);
        if (it != m_sessions.end()) {
            parse_pairs(it->second, session);
            known = true;
            // The last packet closes the session under the same lock that found it. Its context
            // has been copied out already, so this packet still has its address, while a later one
            // with the same s_id finds no session.
            if (eof)
                m_sessions.erase(it);
        }
    }
    // Taken before the session map is moved from below. These are the asker's host and service,
    // the destination; the same keys in the outgoing context are then set to this side's own
    // names. Both stay empty for an unknown session.
    QString host = session.value(QStringLiteral("host"));
    QString service = session.value(QStringLiteral("service"));
    const QString own_host = from_1251(project::GetNameInstance());
    if (known) {
        // The session's context under the answer's own values (they win), with this storage as
        // the sender: built as one map and written once. Merged pair by pair, then with host and
        // service replaced, the text was parsed and rebuilt several times for every packet.
        values_map context = std::move(session);
        // Example: a stored {s_id=7, host=A, service=S, x=1} and an answer's {s_id=7, x=2} give
        // {s_id=7, x=2} with host set to this side's own. The service is removed here and set to
        // m_name after the branch, which both cases share.
        const values_map& own = task->values(lgst_task::part_context);
        for (auto it = own.cbegin(); it != own.cend(); ++it)
            context.insert(it.key(), it.value());
        context.insert(QStringLiteral("host"), own_host);
        context.remove(QStringLiteral("service"));
        task->replace_values(lgst_task::part_context, std::move(context));
    } else {
        task->set_value(lgst_task::part_context, QStringLiteral("host"), own_host);
    }
    task->set_value(lgst_task::part_context, QStringLiteral("service"), m_name);
    // Without a session the address comes from the task itself; a packet that still lacks a host
    // or a service is traced and refused.
    if (host.isEmpty())
        host = QString::fromUtf8(task->host());
    if (service.isEmpty())
        service = QString::fromUtf8(task->service());
    if (host.isEmpty() || service.isEmpty()) {
        trace(m_send_page, QStringLiteral("Uncertain sending. Host and/or service is empty!!!"), color_error);
        return false;
    }
    const QByteArray host_1251 = TextCodecWindows1251::instance()->fromUnicode(host);
    const QByteArray service_1251 = TextCodecWindows1251::instance()->fromUnicode(service);
    const QByteArray data = to_1251(task->data());
    const QByteArray context = to_1251(task->context());
    // Content goes out byte for byte, with no change of encoding, unlike data and context.
    const QByteArray& content = task->content();
    router->Send(host_1251.constData(), service_1251.constData(), data.constData(), data.size(), context.constData(),
                 context.size(), content.constData(), content.size());
    if (tracing_details()) {
        trace(m_send_page, QStringLiteral("send p_id:%1 to %2:%3").arg(p_id, host, service), color_log);
        trace(m_send_page, QStringLiteral("data[%1]: %2").arg(data.size()).arg(QString::fromUtf8(task->data())), color_log);
        trace(m_send_page, QStringLiteral("context[%1]: %2").arg(context.size()).arg(QString::fromUtf8(task->context())),
              color_log);
        trace(m_send_page, QStringLiteral("content[%1]").arg(content.size()), color_log);
    }
    return true;
}

} // namespace norvane::lgst::communication::servicepoint
