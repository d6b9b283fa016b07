#include "lgst/processing/channels/lgst_channel_manager.h"

#include "core/types/stringconvert.h"
#include "lgst/processing/channels/debug_counters.h"
#include "lgst/processing/channels/lgst_channel.h"
#include "lgst/processing/channels/lgst_confdb.h"
#include "lgst/storage/lgst_storage_manager.h"
#include "platform/servicepoint/stationsettings.h"
#include "platform/win/percentcode.h"
#include "platform/win/threads.h"
#include "runtime/environment/projectenv.h"
#include "tracing/tracer.h"

#include <QDateTime>
#include <QDebug>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace norvane::lgst::channel {

using communication::servicepoint::servicepoint_client_iif;

namespace {

constexpr std::size_t kQueueHigh = 100000;
constexpr std::size_t kQueueLow = 1000;
constexpr auto kSettleLimit = std::chrono::seconds(60);
std::atomic<long long> g_create_wait_ms{
    std::chrono::duration_cast<std::chrono::milliseconds>(lgst_channel_manager::kCreateWait).count()};

lgst_channel_manager*& instance_slot()
{
    static lgst_channel_manager* manager = nullptr;
    return manager;
}

void default_terminate() { ::_exit(3); }
std::atomic<void (*)()>& terminate_action()
{
    static std::atomic<void (*)()> action{&default_terminate};
    return action;
}

QString from_1251(const char* text) { return TextCodecWindows1251::instance()->toUnicode(text ? text : "", -1); }

std::uint32_t number_of(lgst_task& task, int part, const QString& key)
{
    return task.uint_value(part, key);
}

// The device setting "datafilter", read through the device shell when there is one.
std::atomic<bool (*)(const char*, QString&)>& setting_reader()
{
    static std::atomic<bool (*)(const char*, QString&)> reader{nullptr};
    return reader;
}

// A channel's name as "create" brings it: the history controller percent-encodes the name's
// Windows-1251 bytes so that "&" and "=" in it make no keys. The name is kept decoded; a "%" that
// does not start two hex digits is kept as it is.
QString decoded_name(const QString& given)
{
    if (!given.contains(QLatin1Char('%')))
        return given;
    const QByteArray bytes = TextCodecWindows1251::instance()->fromUnicode(given);
    QByteArray out;
    out.reserve(bytes.size());
    using win::text::hexValue;
    const auto hex = [](char c) { return hexValue(c); };
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() && hex(bytes[i + 1]) >= 0 && hex(bytes[i + 2]) >= 0) {
            out.append(static_cast<char>(hex(bytes[i + 1]) * 16 + hex(bytes[i + 2])));
            i += 2;
        } else {
            out.append(bytes[i]);
        }
    }
    return TextCodecWindows1251::instance()->toUnicode(out);
}

// A name inside the "channels" answer, whose descriptions are pairs joined by "&" and "|": the
// characters that would cut a description are escaped, everything else is left readable.
QString answer_name(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('%') || c == QLatin1Char('&') || c == QLatin1Char('=') || c == QLatin1Char('|'))
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

} // namespace

void set_device_setting_reader(bool (*reader)(const char*, QString&)) { setting_reader().store(reader); }

lgst_channel_manager* lgst_channel_manager::instance()
{
    if (!instance_slot()) {
        try {
            instance_slot() = new lgst_channel_manager();
        } catch (const std::bad_alloc& e) {
            ulvo::TracerCommonPage::error(QStringLiteral("don't create channel manager: %1").arg(QString::fromLocal8Bit(e.what())));
            throw;
        }
    }
    return instance_slot();
}

lgst_channel_manager* lgst_channel_manager::current() { return instance_slot(); }

void lgst_channel_manager::set_terminate_action(void (*action)()) { terminate_action().store(action ? action : &default_terminate); }

lgst_channel_manager::lgst_channel_manager()
    : command_processing_unit(this, QStringLiteral("[LGST::CM]"))
{
    qDebug() << "LGST::lgst_channel_manager";
    m_trace_page = ulvo::Tracer::createThreadPage(100, "channels", nullptr);
    m_counters = std::make_unique<norvane::debug_counters>(
        m_trace_page, QStringList{QStringLiteral("channels"), QStringLiteral("create"), QStringLiteral("open"),
                                  QStringLiteral("close"), QStringLiteral("qsize")});
    line(QStringLiteral("ideal threads count: %1").arg(QThread::idealThreadCount()), color_log);

    const QString path = from_1251(project::GetPath()) + QStringLiteral("/lgst.confdb");
    ulvo::TracerCommonPage::info(QStringLiteral("open confdb: %1").arg(path));
    lgst_confdb* db = lgst_confdb::create(path);
    const std::vector<int> threads = db->thread_counts();
    m_channel_pool = new QThreadPool();
    m_channel_pool->setMaxThreadCount(threads.size() > 0 ? threads[0] : 4);
    m_read_pool = new QThreadPool();
    m_read_pool->setMaxThreadCount(threads.size() > 1 ? threads[1] : 4);

    if (auto* read = setting_reader().load()) {
        QString value;
        if (read("datafilter", value) && !value.isEmpty()) {
            const bool on = value.trimmed() == QLatin1String("1");
            operation::global_data_filter().store(on ? 1 : 0);
            ulvo::TracerCommonPage::info(on ? QStringLiteral("global compression enable")
                                            : QStringLiteral("global compression disable"));
        }
    }

    m_session_start = QDateTime::currentMSecsSinceEpoch();
    m_session_text = QDateTime::fromMSecsSinceEpoch(m_session_start).toString(QStringLiteral("yyyyMMddhhmmss"));
    line(QStringLiteral("current session: %1").arg(m_session_text), color_log);

    add_command(QStringLiteral("create"), &lgst_channel_manager::on_create);
    add_command(QStringLiteral("delete"), &lgst_channel_manager::on_delete);
    add_command(QStringLiteral("open"), &lgst_channel_manager::on_open);
    add_command(QStringLiteral("close"), &lgst_channel_manager::on_close);
    add_command(QStringLiteral("channels"), &lgst_channel_manager::on_channels);
    add_command(QStringLiteral("session"), &lgst_channel_manager::on_session);
    add_command(QStringLiteral("getData"), &lgst_channel_manager::on_get_data);
    add_command(QStringLiteral("register"), &lgst_channel_manager::on_register);
    add_command(QStringLiteral("terminate"), &lgst_channel_manager::on_terminate);

    m_storage_manager = storage::lgst_storage_manager::instance();
    m_storage_thread = new QThread();
    m_storage_thread->setObjectName(QStringLiteral("storage_manager"));
    QObject::connect(m_storage_thread, &QThread::started, m_storage_manager, &storage::lgst_storage_manager::run);
    m_storage_manager->moveToThread(m_storage_thread);
    m_storage_thread->start(QThread::InheritPriority);

    m_counters->set(QStringLiteral("channels"), static_cast<int>(db->channel_ids().size()));
    {
        std::lock_guard guard(m_table_lock);
        db->load_channels(m_channels);
        for (channel_config* entry : std::as_const(m_channels)) {
            entry->open = false;
            entry->busy = false;
            entry->channel = nullptr;
            open_entry_locked(entry);
        }
    }

    m_reader = norvane::communication::mmf::mmf_datastream_reader::instance(this, project::GetPathStorage(),
                                                                         project::GetName());
    m_reader->start();
}

lgst_channel_manager::~lgst_channel_manager()
{
    // The reader goes first: its last checkpoint still needs the loop and the channels.
    delete m_reader;
    m_reader = nullptr;
    qDebug() << "lgst.cm dtor";
    if (m_read_pool->activeThreadCount() > 0)
        m_read_pool->clear();
    if (m_channel_pool->activeThreadCount() > 0)
        m_channel_pool->clear();
    qDebug() << "lgst.cm stop sm";
    m_storage_manager->stop();
    qDebug() << "lgst.cm stop";
    stop();
    m_read_pool->waitForDone();
    m_channel_pool->waitForDone();
    clear_channels();
    qDebug() << "lgst.cm channels deleted";
    m_counters.reset();
    if (m_trace_page) {
        m_trace_page->release();
        m_trace_page = nullptr;
    }
    delete m_read_pool;
    delete m_channel_pool;
    m_storage_thread->quit();
    m_storage_thread->wait();
    delete m_storage_thread;
    storage::lgst_storage_manager::destroy();
    m_storage_manager = nullptr;
    lgst_confdb::destroy();
    if (instance_slot() == this)
        instance_slot() = nullptr;
    qDebug() << "lgst.cm deleted";
}

void lgst_channel_manager::clear_channels()
{
    qDebug() << "lgst.cm delete channels";
    std::lock_guard guard(m_table_lock);
    const int n = m_channels.size();
    int i = 0;
    for (channel_config* entry : std::as_const(m_channels)) {
        line(QStringLiteral("close channel %1[%2, %3]").arg(gid_text(entry->gid)).arg(n).arg(i++), color_log);
        if (entry->channel) {
            delete entry->channel;
            entry->channel = nullptr;
            if (m_counters) {
                m_counters->add(QStringLiteral("open"), -1);
                m_counters->add(QStringLiteral("close"), 1);
            }
        }
        delete entry;
    }
    m_channels.clear();
}

void lgst_channel_manager::register_with_master()
{
    m_master = lgst_confdb::instance() ? lgst_confdb::instance()->master() : QString();
    if (m_master.isEmpty())
        return;
    auto task = std::make_unique<lgst_task>(m_master, QStringLiteral("lgst"));
    task->set_value(lgst_task::part_data, QStringLiteral("cmd"), QStringLiteral("register"));
    task->set_value(lgst_task::part_data, QStringLiteral("id"), static_cast<std::uint32_t>(project::GetIdStation()));
    send(std::move(task));
}

bool lgst_channel_manager::send(std::unique_ptr<lgst_task> task)
{
    servicepoint_client_iif* sink = nullptr;
    {
        std::lock_guard guard(m_sender_lock);
        sink = m_sender;
        if (!sink)
            return true;
        ++m_sending;
    }
    sink->send(std::move(task), nullptr, nullptr);
    std::lock_guard guard(m_sender_lock);
    if (--m_sending == 0)
        m_sender_cv.notify_all();
    return true;
}

void lgst_channel_manager::set_sender(servicepoint_client_iif* sender)
{
    // The client that leaves detaches from the router once this returns: no send may still be
    // on its way through it then.
    std::unique_lock guard(m_sender_lock);
    m_sender = sender;
    m_sender_cv.wait(guard, [this] { return m_sending == 0; });
}

void lgst_channel_manager::mark_busy_locked(channel_config* entry, bool busy)
{
    if (entry->busy == busy)
        return;
    entry->busy = busy;
    m_busy_channels += busy ? 1 : -1;
}

// Whoever starts a channel's run has marked its entry busy already (start_channel_locked, a run
// again from channel_finished): nothing is left to do here, and a lock of the table at every run
// only met the manager thread routing the next tasks.
void lgst_channel_manager::channel_started(std::uint32_t) {}

void lgst_channel_manager::channel_finished(std::uint32_t gid)
{
    {
        std::lock_guard guard(m_table_lock);
        channel_config* entry = m_channels.value(gid);
        if (!entry)
            return;
        // A task put while the run was ending found the channel busy: it gets a run of its own.
        if (entry->channel && entry->channel->size() > 0) {
            m_channel_pool->start(entry->channel, 0);
            return;
        }
        mark_busy_locked(entry, false);
        // Only the last channel to end can make a waiting settle() go on.
        if (m_busy_channels != 0)
            return;
    }
    m_idle_cv.notify_all();
}

void lgst_channel_manager::start_channel_locked(channel_config* entry)
{
    if (!entry->busy && entry->channel) {
        mark_busy_locked(entry, true);
        // Within a run of the loop the pool gets the channels at its end: started one by one, an
        // idle pool thread was woken for every task and slept again after a run of one.
        if (m_starts_deferred)
            m_deferred_starts.push_back(entry->channel);
        else
            m_channel_pool->start(entry->channel, 0);
    }
}

void lgst_channel_manager::batch_begins()
{
    std::lock_guard guard(m_table_lock);
    m_starts_deferred = true;
}

void lgst_channel_manager::batch_ends()
{
    std::lock_guard guard(m_table_lock);
    start_deferred_locked();
}

void lgst_channel_manager::start_deferred_locked()
{
    m_starts_deferred = false;
    for (lgst_channel* channel : m_deferred_starts)
        m_channel_pool->start(channel, 0);
    m_deferred_starts.clear();
}

void lgst_channel_manager::open_entry_locked(channel_config* entry)
{
    // One channel per gid: a closed entry gets its channel back.
    if (!entry->channel) {
        auto* channel = new lgst_channel(entry, this);
        channel->setAutoDelete(false);
        entry->channel = channel;
    }
    if (!entry->open) {
        entry->open = true;
        m_counters->add(QStringLiteral("open"), 1);
    }
}

bool lgst_channel_manager::channels_idle() { return m_busy_channels == 0; }

void lgst_channel_manager::receive(std::unique_ptr<lgst_task> task)
{
    {
        std::lock_guard guard(m_count_lock);
        ++m_received;
    }
    push(std::move(task));
    std::size_t n = size();
    m_counters->set(QStringLiteral("qsize"), static_cast<int>(n));
    if (n <= kQueueHigh || m_terminating)
        return;
    auto last_line = std::chrono::steady_clock::time_point{};
    do {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_line >= std::chrono::seconds(1)) {
            line(QStringLiteral("queue is large: %1").arg(n), color_info);
            last_line = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        n = size();
    } while (n > kQueueLow && m_active && !m_terminating);
    line(QStringLiteral("queue is clear: %1").arg(n), color_info);
}

void lgst_channel_manager::process(std::unique_ptr<lgst_task> task)
{
    m_manager_thread = GetCurrentThreadId();
    command_processing_unit::process(std::move(task));
    {
        std::lock_guard guard(m_count_lock);
        ++m_processed;
        // A settle() waits for one count: waking it for every task of a backlog of thousands
        // would cost a switch to its thread and back for each.
        if (m_settle_target == 0 || m_processed < m_settle_target)
            return;
        m_settle_target = 0; // each waiter not yet served sets its own again
    }
    m_count_cv.notify_all();
}

bool lgst_channel_manager::settle()
{
    {
        std::unique_lock guard(m_count_lock);
        const std::uint64_t target = m_received;
        if (m_terminating) {
            // Only the terminate request itself may be in flight: anything received after it
            // is not stored.
            if (m_processed + 1 < target)
                return false;
        } else {
            const auto limit = std::chrono::steady_clock::now() + kSettleLimit;
            while (m_processed < target && m_active) {
                // The smallest count any waiter needs: process() wakes every waiter there.
                if (m_settle_target == 0 || target < m_settle_target)
                    m_settle_target = target;
                if (m_count_cv.wait_until(guard, limit) == std::cv_status::timeout)
                    break;
            }
            if (m_processed < target)
                return false;
        }
    }
    // Writes waiting for their channel's creation are not stored yet: the ring keeps them.
    if (!expire_held())
        return false;
    {
        std::unique_lock guard(m_table_lock);
        if (!m_idle_cv.wait_for(guard, kSettleLimit, [this] { return channels_idle(); }))
            return false;
    }
    return m_storage_manager->flush_all();
}

std::uint32_t lgst_channel_manager::next_task_number()
{
    const std::uint32_t n = m_task_counter == 0xFFFFFFFFu ? 0 : m_task_counter;
    m_task_counter = m_task_counter == 0xFFFFFFFFu ? 0 : m_task_counter + 1;
    return n;
}

channel_config* lgst_channel_manager::entry_of_locked(std::uint32_t gid)
{
    if (channel_config* entry = m_channels.value(gid))
        return entry;
    // The station number is the low 15 bits of the station part; bit 15 marks an identifier
    // that named "this station" (station part 0) and was given the station's own number. Both
    // forms name one parameter of that station, whichever of them its channel was created under.
    if ((gid & 0x7FFFu) == 0)
        return nullptr;
    return m_channels.value(gid ^ 0x8000u);
}

void lgst_channel_manager::unknown_handler(std::unique_ptr<lgst_task> task)
{
    const std::uint32_t gid = number_of(*task, lgst_task::part_data, QStringLiteral("gid"));
    {
        std::lock_guard guard(m_table_lock);
        if (channel_config* entry = entry_of_locked(gid)) {
            route_locked(entry, std::move(task));
            return;
        }
    }
    const std::uint16_t station = static_cast<std::uint16_t>(gid & 0xFFFF);
    const auto slave = m_slaves.constFind(station);
    if (slave != m_slaves.constEnd()) {
        task->rename_key(lgst_task::part_context, QStringLiteral("host"), from_1251(project::GetName()));
        task->set_host(slave.value().toUtf8());
        task->set_service(QByteArrayLiteral("lgst"));
        send(std::move(task));
        return;
    }
    // A read is answered whatever happens: with nothing stored for the parameter its asker gets
    // the end of the read at once, instead of waiting for an answer that never comes.
    const std::uint32_t session = number_of(*task, lgst_task::part_context, QStringLiteral("s_id"));
    if (session != 0 && task->value(lgst_task::part_data, QStringLiteral("cmd")) == QLatin1String("read")) {
        auto answer = std::make_unique<lgst_task>();
        answer->set_value(lgst_task::part_context, QStringLiteral("s_id"), session);
        answer->set_value(lgst_task::part_data, QStringLiteral("eof"), QStringLiteral("1"));
        answer->set_value(lgst_task::part_data, QStringLiteral("error"),
                          QStringLiteral("channel %1 not found").arg(gid_text(gid)));
        send(std::move(answer));
    }
    if (task->value(lgst_task::part_data, QStringLiteral("cmd")) == QLatin1String("write")) {
        hold_write(gid, task); // a gid given up drops it: it was traced when it was given up
        return;
    }
    // Parameters without a channel write on every event: one line per gid is enough.
    std::lock_guard held(m_held_lock);
    if (!m_unknown_traced.contains(gid)) {
        m_unknown_traced.insert(gid);
        line(QStringLiteral("channel %1 not found").arg(gid_text(gid)) + name(), color_error);
        unhandled_command(std::move(task));
    }
}

void lgst_channel_manager::route_locked(channel_config* entry, std::unique_ptr<lgst_task> task)
{
    if (!entry->open) {
        line(QStringLiteral("open") + name(), color_info);
        open_entry_locked(entry);
    }
    task->set_number(1, next_task_number());
    if (tracing_details())
        line(QStringLiteral("insert task %1 (%2) to channel %3")
                 .arg(task->numbers_text(), task->value(lgst_task::part_data, QStringLiteral("cmd")),
                      gid_text(entry->gid)),
             color_log);
    entry->channel->put(std::move(task));
    start_channel_locked(entry);
}

bool lgst_channel_manager::hold_write(std::uint32_t gid, std::unique_ptr<lgst_task>& task)
{
    std::lock_guard held(m_held_lock);
    if (m_unknown_traced.contains(gid))
        return false;
    auto it = m_held.find(gid);
    if (it == m_held.end()) {
        it = m_held.emplace(gid, held_entry{std::chrono::steady_clock::now(), {}}).first;
        line(QStringLiteral("channel %1 not found: its writes wait for its creation").arg(gid_text(gid)) + name(),
             color_warning);
    }
    it->second.tasks.push_back(std::move(task));
    return true;
}

void lgst_channel_manager::release_held(std::uint32_t gid)
{
    std::vector<std::unique_ptr<lgst_task>> tasks;
    {
        std::lock_guard held(m_held_lock);
        m_unknown_traced.remove(gid);
        for (std::uint32_t form : {gid, gid ^ 0x8000u}) {
            if (form != gid && (gid & 0x7FFFu) == 0)
                continue;
            const auto it = m_held.find(form);
            if (it == m_held.end())
                continue;
            for (auto& task : it->second.tasks)
                tasks.push_back(std::move(task));
            m_held.erase(it);
        }
    }
    if (tasks.empty())
        return;
    line(QStringLiteral("channel %1 created: %2 held writes go to it").arg(gid_text(gid)).arg(tasks.size()),
         color_info);
    std::lock_guard guard(m_table_lock);
    for (auto& task : tasks) {
        const std::uint32_t target = number_of(*task, lgst_task::part_data, QStringLiteral("gid"));
        if (channel_config* entry = entry_of_locked(target))
            route_locked(entry, std::move(task));
    }
}

std::chrono::milliseconds lgst_channel_manager::create_wait()
{
    return std::chrono::milliseconds(g_create_wait_ms.load());
}

void lgst_channel_manager::set_create_wait(std::chrono::milliseconds wait)
{
    g_create_wait_ms.store(wait.count() > 0 ? wait.count()
                                            : std::chrono::duration_cast<std::chrono::milliseconds>(kCreateWait).count());
}

bool lgst_channel_manager::expire_held()
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard held(m_held_lock);
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (now - it->second.since < create_wait()) {
            ++it;
            continue;
        }
        m_unknown_traced.insert(it->first);
        line(QStringLiteral("channel %1 not found: %2 writes dropped").arg(gid_text(it->first)).arg(it->second.tasks.size())
                 + name(),
             color_error);
        it = m_held.erase(it);
    }
    return m_held.empty();
}

std::size_t lgst_channel_manager::held_writes()
{
    std::lock_guard held(m_held_lock);
    std::size_t n = 0;
    for (const auto& entry : m_held)
        n += entry.second.tasks.size();
    return n;
}

QStringList lgst_channel_manager::station_senders()
{
    // The instance name, and the name this station's router sends under and logs in to the broker
    // as: "serverconfig" on the configuration server, else the station's broker login. The router
    // reports the sender it was told by the broker, and a broker that checks logins lets no other
    // station send under these names.
    QStringList names;
    names << from_1251(project::GetNameInstance());
    const std::string router = servicepoint::stationSettings(servicepoint::StartArguments{}, {}).senderName();
    const QString routed = from_1251(router.c_str());
    if (!routed.isEmpty() && !names.contains(routed, Qt::CaseInsensitive))
        names << routed;
    return names;
}

bool lgst_channel_manager::from_this_station(lgst_task& task, const char* what)
{
    // The context's "host" of a routed task is the sender the router reports (the service point
    // client sets it); tasks of the ring reader carry none.
    const QString sender = task.value(lgst_task::part_context, QStringLiteral("host"));
    if (sender.isEmpty() || station_senders().contains(sender, Qt::CaseInsensitive))
        return true;
    line(QStringLiteral("refused %1 from %2: only this station may ask").arg(QLatin1String(what), sender) + name(),
         color_warning);
    return false;
}

bool lgst_channel_manager::on_create(std::unique_ptr<lgst_task> task)
{
    line(QStringLiteral("create") + name(), color_log);
    if (!from_this_station(*task, "create"))
        return false;
    const std::uint32_t gid = number_of(*task, lgst_task::part_data, QStringLiteral("gid"));
    lgst_confdb* db = lgst_confdb::instance();
    if (!db)
        return false;
    const QString given_name = task->value(lgst_task::part_data, QStringLiteral("name"));
    const QString channel_name = decoded_name(given_name);
    if (db->has_channel(gid)) {
        line(QStringLiteral("channel %1 already exist").arg(gid_text(gid)), color_info);
        // A channel created before names were decoded keeps the encoded text: the announcement
        // that the history controller repeats gives it its name.
        std::lock_guard guard(m_table_lock);
        channel_config* entry = m_channels.value(gid);
        if (entry && channel_name != given_name && entry->name == given_name) {
            channel_config renamed = *entry;
            renamed.name = channel_name;
            if (db->update_channel(renamed))
                entry->name = channel_name;
        }
        return false;
    }
    QString duplication = task->value(lgst_task::part_data, QStringLiteral("duplication"));
    if (duplication.isEmpty())
        duplication = task->value(lgst_task::part_data, QStringLiteral("duplicate"));
    auto* entry = new channel_config;
    entry->gid = gid;
    entry->name = channel_name;
    entry->type = task->value(lgst_task::part_data, QStringLiteral("type"));
    entry->compress = duplication.toUInt() != 0;
    entry->eps = 0.01;
    if (!db->insert_channel(*entry)) {
        delete entry;
        line(QStringLiteral("channel %1 not stored").arg(gid_text(gid)) + name(), color_error);
        return false;
    }
    {
        std::lock_guard guard(m_table_lock);
        delete m_channels.value(gid); // none: the database held no row
        m_channels.insert(gid, entry);
    }
    m_counters->add(QStringList{QStringLiteral("channels"), QStringLiteral("create")}, QList<int>{1, 1});
    line(QStringLiteral("channel %1 created").arg(gid_text(gid)), color_info);
    release_held(gid);
    return true;
}

bool lgst_channel_manager::on_delete(std::unique_ptr<lgst_task>)
{
    line(QStringLiteral("delete") + name(), color_info);
    return true;
}

bool lgst_channel_manager::on_open(std::unique_ptr<lgst_task> task)
{
    line(QStringLiteral("open") + name(), color_info);
    if (!from_this_station(*task, "open"))
        return false;
    const std::uint32_t gid = number_of(*task, lgst_task::part_data, QStringLiteral("gid"));
    std::lock_guard guard(m_table_lock);
    channel_config* entry = m_channels.value(gid);
    if (!entry) {
        line(QStringLiteral("ERROR! Attempt open nonexistent channel %1").arg(gid) + name(), color_error);
        return false;
    }
    open_entry_locked(entry);
    return true;
}

bool lgst_channel_manager::on_close(std::unique_ptr<lgst_task> task)
{
    line(QStringLiteral("close") + name(), color_info);
    if (!from_this_station(*task, "close"))
        return false;
    const std::uint32_t gid = number_of(*task, lgst_task::part_data, QStringLiteral("gid"));
    std::lock_guard guard(m_table_lock);
    channel_config* entry = m_channels.value(gid);
    if (!entry || !entry->channel || !entry->open)
        return false;
    entry->channel->stop();
    entry->open = false;
    m_counters->add(QStringList{QStringLiteral("open"), QStringLiteral("close")}, QList<int>{-1, 1});
    return true;
}

bool lgst_channel_manager::on_channels(std::unique_ptr<lgst_task> task)
{
    line(QStringLiteral("channels") + name(), color_info);
    QStringList descriptions;
    {
        std::lock_guard guard(m_table_lock);
        for (const channel_config* entry : std::as_const(m_channels))
            // One pass of arg(): a "%" with digits in a name is text, not a place for a later
            // argument.
            descriptions << QStringLiteral("gid=%1&gid_txt=%2&name=%3&type=%4&compress=%5&eps=%6&open=%7")
                                .arg(QString::number(entry->gid), gid_text(entry->gid), answer_name(entry->name),
                                     entry->type, QString::number(entry->compress ? 1 : 0),
                                     QStringLiteral("%1").arg(entry->eps), QString::number(entry->open ? 1 : 0));
    }
    lgst_task answer(*task, true, false, false);
    answer.rename_key(lgst_task::part_data, QStringLiteral("cmd"), QStringLiteral("answer"));
    answer.set_value(lgst_task::part_data, QStringLiteral("eof"), 1u);
    answer.set_value(lgst_task::part_context, QStringLiteral("s_id"),
                     number_of(*task, lgst_task::part_context, QStringLiteral("s_id")));
    answer.set_value(lgst_task::part_context, QStringLiteral("handler"), QStringLiteral("LGST::CM"));
    // The descriptions are 8-bit text for the asker, as every text at the router.
    const QByteArray content = TextCodecWindows1251::instance()->fromUnicode(descriptions.join(QLatin1Char('|')));
    send(std::make_unique<lgst_task>(static_cast<std::size_t>(answer.data_size()), answer.data().constData(),
                                     static_cast<std::size_t>(content.size()), content.constData(),
                                     static_cast<std::size_t>(answer.context_size()), answer.context().constData()));
    return true;
}

bool lgst_channel_manager::on_session(std::unique_ptr<lgst_task> task)
{
    auto answer = std::make_unique<lgst_task>(*task, false, false, true);
    answer->set_value(lgst_task::part_context, QStringLiteral("handler"), QStringLiteral("LGST::CM"));
    answer->set_value(lgst_task::part_data, QStringLiteral("time"), m_session_text);
    answer->set_value(lgst_task::part_data, QStringLiteral("eof"), 1u);
    send(std::move(answer));
    return true;
}

bool lgst_channel_manager::on_get_data(std::unique_ptr<lgst_task>) { return true; }

bool lgst_channel_manager::on_register(std::unique_ptr<lgst_task> task)
{
    line(QStringLiteral("register") + name(), color_info);
    const std::uint32_t id = number_of(*task, lgst_task::part_data, QStringLiteral("id"));
    // The router's sender, never a host the request names.
    const QString host = task->value(lgst_task::part_context, QStringLiteral("host"));
    const std::uint16_t station = static_cast<std::uint16_t>(id & 0xFFFF);
    if (host.isEmpty() || station == 0) {
        line(QStringLiteral("register refused: no sender or station for id %1").arg(id) + name(), color_warning);
        return false;
    }
    const auto held = m_slaves.constFind(station);
    if (held != m_slaves.constEnd() && held.value().compare(host, Qt::CaseInsensitive) != 0) {
        line(QStringLiteral("register refused: station %1 is held by %2, not %3").arg(station).arg(held.value(), host) + name(),
             color_warning);
        return false;
    }
    m_slaves.insert(station, host);
    line(QStringLiteral("register slave %1 for id %2").arg(host).arg(id), color_log);
    if (!m_master.isEmpty()) {
        auto relay = std::make_unique<lgst_task>(m_master, QStringLiteral("lgst"));
        relay->set_value(lgst_task::part_data, QStringLiteral("cmd"), QStringLiteral("register"));
        relay->set_value(lgst_task::part_data, QStringLiteral("id"), id);
        relay->set_value(lgst_task::part_data, QStringLiteral("project"), host);
        send(std::move(relay));
    }
    return true;
}

bool lgst_channel_manager::on_terminate(std::unique_ptr<lgst_task> task)
{
    if (!from_this_station(*task, "terminate"))
        return false;
    line(QStringLiteral("terminate") + name(), color_warning);
    // What was received before this request is routed (the queue is in order): store it, let
    // the reader acknowledge it, then end at once. The channels that tasks of this run made busy
    // start now: the waits below are for them.
    {
        std::lock_guard guard(m_table_lock);
        start_deferred_locked();
    }
    m_terminating = true;
    if (m_reader) {
        delete m_reader;
        m_reader = nullptr;
    } else {
        std::unique_lock guard(m_table_lock);
        m_idle_cv.wait_for(guard, kSettleLimit, [this] { return channels_idle(); });
        guard.unlock();
        m_storage_manager->flush_all();
    }
    terminate_action().load()();
    m_terminating = false;
    return true;
}

std::size_t lgst_channel_manager::channel_count()
{
    std::lock_guard guard(m_table_lock);
    return static_cast<std::size_t>(m_channels.size());
}

bool lgst_channel_manager::channel_open(std::uint32_t gid)
{
    std::lock_guard guard(m_table_lock);
    channel_config* entry = m_channels.value(gid);
    return entry && entry->open && entry->channel;
}

lgst_channel* lgst_channel_manager::channel_of(std::uint32_t gid)
{
    std::lock_guard guard(m_table_lock);
    channel_config* entry = m_channels.value(gid);
    return entry ? entry->channel : nullptr;
}

int lgst_channel_manager::counter(const QString& name) const { return m_counters ? m_counters->value(name) : 0; }

QString lgst_channel_manager::slave_host(std::uint16_t station) { return m_slaves.value(station); }

} // namespace norvane::lgst::channel
