/*
 * Carries out the commands queued for one channel: writes go straight to the storage within the
 * channel's own run, while reads become counted_read objects on a pool shared by the channels.
 * Each such object reports its end from its destructor, which lowers m_running_reads. The
 * channel's destructor waits for that count to reach zero before it takes the storage away.
 * m_ops_lock guards the count, the list of registered operations and the operation numbers.
 */
#include "lgst/processing/channels/lgst_channel.h"

#include "lgst/processing/operations/lgst_operation_read.h"
#include "lgst/storage/lgst_storage_manager.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>

namespace norvane::lgst::channel {

namespace {
std::atomic<QThreadPool*>& read_pool_slot()
{
    static std::atomic<QThreadPool*> pool{nullptr};
    return pool;
}

// Woken whenever a channel's read ends. A channel being deleted is the only waiter (each under its
// own channel's lock, which the _any form allows), so every channel shares this one instead of
// holding its own: a station has thousands. Never destroyed: a channel may go after the statics.
std::condition_variable_any& reads_done()
{
    static auto* done = new std::condition_variable_any;
    return *done;
}
} // namespace

std::uint8_t data_type_code(const QString& type)
{
    return storage::files::type_code(type);
}

// Not the reverse of data_type_code: the type texts "S" and "R" both give 6, which comes back as
// STOCK.
QString data_type_name(std::uint8_t code)
{
    switch (code) {
    case 1: return QStringLiteral("ANALOG");
    case 2: return QStringLiteral("DISCRETE");
    case 3: return QStringLiteral("LOGICAL");
    case 4: return QStringLiteral("TEXT");
    case 5: return QStringLiteral("BINARY");
    case 6: return QStringLiteral("STOCK");
    default: return QStringLiteral("UNDEFINED");
    }
}

QThreadPool* lgst_channel::shared_read_pool() { return read_pool_slot().load(); }
// Only forgets the pool, without deleting it; the next channel built with a manager that has a
// read pool fills the slot again.
void lgst_channel::reset_shared_read_pool() { read_pool_slot().store(nullptr); }

// A read operation that tells its channel when it is over (the pool deletes it after its run).
class counted_read : public operation::lgst_operation_read {
public:
    counted_read(lgst_channel* channel, std::unique_ptr<lgst_task> task)
        : lgst_operation_read(channel, std::move(task)), m_channel(channel)
    {
    }
    ~counted_read() override
    {
        // The channel may go as soon as its last read has ended: leave it first.
        m_channel->unregister_operation(this);
        // The base destructor still runs after this body, when the channel may already be gone, so
        // the base's pointer is cleared before read_ended lets the channel go.
        m_owner = nullptr;
        m_channel->read_ended();
    }

private:
    lgst_channel* m_channel;
};

lgst_channel::lgst_channel(channel_config* record, lgst_channel_manager_iif* manager)
    : command_runnable_unit(this, QStringLiteral("[LGST::C]")), m_manager(manager), m_record(record)
{
    m_parameter_id = record ? record->gid : 0;
    m_data_type = record ? data_type_code(record->type) : 0;
    // The exchange succeeds only while the slot is null, so the first pool stays and those of
    // later managers are ignored.
    QThreadPool* expected = nullptr;
    if (manager && manager->read_pool())
        read_pool_slot().compare_exchange_strong(expected, manager->read_pool());
    const QString id = gid_text(m_parameter_id);
    if (manager && manager->trace_page())
        m_channel_page = manager->trace_page()->createPage(100, id, nullptr);
    if (m_channel_page)
        m_read_page = m_channel_page->createPage(1000, QStringLiteral("read"), nullptr);
    m_trace_page = m_channel_page;
    // A failure here does not fail the channel: it lives on with a null storage, and nothing later
    // tries to create one again.
    try {
        m_storage = storage::lgst_storage_manager::instance()->create_storage(record, m_channel_page);
    } catch (const std::exception& e) {
        trace(m_channel_page, QStringLiteral("storage of channel %1 don't create: %2").arg(id, QString::fromLocal8Bit(e.what())),
              color_error);
        m_storage = nullptr;
    }
    // One table for every channel (shared, never changed): a station has thousands of channels.
    static const QMap<QString, channel_handler> commands = [] {
        QMap<QString, channel_handler> table;
        table.insert(QStringLiteral("read"), &lgst_channel::on_read);
        table.insert(QStringLiteral("write"), &lgst_channel::on_write);
        for (const char* name : {"pause", "resume", "break", "config"})
            table.insert(QString::fromLatin1(name), &lgst_channel::on_nothing);
        return table;
    }();
    m_commands = commands;
    m_write_operation = operation::lgst_operation_write::create(this, m_data_type);
    if (m_write_operation && m_storage)
        m_storage->set_write_operation(m_write_operation.get());
}

lgst_channel::~lgst_channel()
{
    {
        // Read operations still running use this channel and its storage.
        std::unique_lock guard(m_ops_lock);
        // The wait gives up m_ops_lock while it sleeps, so that read_ended can take it and lower
        // the count.
        reads_done().wait(guard, [this] { return m_running_reads == 0; });
    }
    if (m_storage) {
        storage::lgst_storage_manager::instance()->remove_storage(m_parameter_id);
        m_storage = nullptr;
    }
    // The storage was given this operation as a raw pointer, so the operation goes only after the
    // storage has been removed.
    m_write_operation.reset();
    if (m_write_page)
        m_write_page->release();
    if (m_read_page)
        m_read_page->release();
    if (m_channel_page)
        m_channel_page->release();
    m_trace_page = nullptr;
}

bool lgst_channel::put(std::unique_ptr<lgst_task> task)
{
    // 0xFFFFFFFF is never used as a serial: a counter at that value gives 0. The number is set
    // before push, which hands the task over to the queue.
    const std::uint32_t serial = m_task_counter == 0xFFFFFFFFu ? 0 : m_task_counter;
    m_task_counter = m_task_counter == 0xFFFFFFFFu ? 0 : m_task_counter + 1;
    task->set_number(2, serial);
    push(std::move(task));
    return true;
}

bool lgst_channel::send_answer(std::unique_ptr<lgst_task> task)
{
    if (m_manager)
        m_manager->send(std::move(task));
    // True even without a manager, when the answer is simply destroyed on return; it does not
    // prove delivery.
    return true;
}

void lgst_channel::register_operation(operation::lgst_operation* op)
{
    if (!op)
        return;
    std::lock_guard guard(m_ops_lock);
    if (op->kind() != 0 && op->kind() != 1)
        return;
    // The number is the key: registering a second operation under a number already listed replaces
    // the pointer instead of adding an entry.
    for (auto& [number, registered] : m_operations) {
        if (number == op->number()) {
            registered = op;
            return;
        }
    }
    m_operations.emplace_back(op->number(), op);
}

int lgst_channel::unregister_operation(operation::lgst_operation* op)
{
    if (!op)
        return 0;
    std::lock_guard guard(m_ops_lock);
    // Matched by number, not by address, so op must still be alive enough to answer number();
    // counted_read therefore calls this at the start of its destructor.
    const auto it = std::find_if(m_operations.begin(), m_operations.end(),
                                 [&](const auto& registered) { return registered.first == op->number(); });
    if (it == m_operations.end())
        return 0;
    m_operations.erase(it);
    if (m_operations.empty())
        m_operations.shrink_to_fit();
    return 1;
}

QString lgst_channel::name() const { return QStringLiteral("[LGST::C][%1]").arg(gid_text(m_parameter_id)); }

// Takes m_ops_lock itself, so it must not be called with that lock held.
std::uint32_t lgst_channel::next_operation_number()
{
    std::lock_guard guard(m_ops_lock);
    return m_operation_counter++;
}

// The page is made at the first request, so a channel that never needs it has none; without a
// channel page the result stays null.
ulvo::ITracePage* lgst_channel::write_page()
{
    if (!m_write_page && m_channel_page)
        m_write_page = m_channel_page->createPage(1000, QStringLiteral("write"), nullptr);
    return m_write_page;
}

void lgst_channel::on_begin()
{
    if (m_manager)
        m_manager->channel_started(m_parameter_id);
}

// The manager answers this by starting another run if tasks were queued meanwhile, or else by
// marking the channel idle.
void lgst_channel::on_end()
{
    if (m_manager)
        m_manager->channel_finished(m_parameter_id);
}

int lgst_channel::running_reads()
{
    std::lock_guard guard(m_ops_lock);
    return m_running_reads;
}

void lgst_channel::read_ended()
{
    std::lock_guard guard(m_ops_lock);
    --m_running_reads;
    // Wakes all, since channels share this condition and a single wake could reach the wrong one.
    // It happens under the lock, so a waiting destructor cannot go on before this call has let go
    // of m_ops_lock.
    reads_done().notify_all();
}

void lgst_channel::on_read(std::unique_ptr<lgst_task> task)
{
    counted_read* op = nullptr;
    {
        std::lock_guard guard(m_ops_lock);
        // Counted before the operation exists, so there is no moment when a read holds the channel
        // uncounted. The lock is released before the construction because the operation gets this
        // channel, whose register_operation and next_operation_number take the same lock.
        ++m_running_reads;
    }
    try {
        op = new counted_read(this, std::move(task));
    } catch (const std::exception& e) {
        // A constructor that throws never reaches ~counted_read, so the count is taken back here.
        read_ended();
        trace(m_channel_page, QStringLiteral("don't create Or: %1").arg(QString::fromLocal8Bit(e.what())), color_error);
        return;
    }
    ++m_read_count;
    op->setAutoDelete(true);
    QThreadPool* pool = m_manager ? m_manager->read_pool() : nullptr;
    if (!pool)
        pool = shared_read_pool();
    // Once started, op belongs to the pool, which may delete it at any moment: it must not be
    // touched after this call.
    if (pool)
        pool->start(op, 0);
    else {
        op->run(); // no pool: the read runs here
        // Auto-delete is honoured only by a pool, so the operation is deleted by hand; its
        // destructor ends the read as usual.
        delete op;
    }
}

void lgst_channel::on_write(std::unique_ptr<lgst_task> task)
{
    // Tried again at each write while there is no operation. The records go to the storage below
    // even if none could be made.
    if (!m_write_operation) {
        m_write_operation = operation::lgst_operation_write::create(this, m_data_type);
        if (m_write_operation && m_storage)
            m_storage->set_write_operation(m_write_operation.get());
    }
    if (!m_storage) {
        // The flag limits this to one line per channel, however many writes are dropped.
        if (!m_no_storage_traced) {
            trace(m_channel_page, QStringLiteral("channel %1 has no storage: records dropped").arg(gid_text(m_parameter_id)),
                  color_error);
            m_no_storage_traced = true;
        }
        return;
    }
    // A reference into the task, valid for the call below because this function owns the task
    // until it returns.
    const QByteArray& content = task->content();
    m_storage->write_records(content.constData(), static_cast<std::uint32_t>(content.size()));
}

// Having a handler keeps these commands away from unknown_handler; the task is destroyed on
// return.
void lgst_channel::on_nothing(std::unique_ptr<lgst_task>) {}

} // namespace norvane::lgst::channel
