#include "lgst/processing/operations/lgst_operation_read.h"

#include "lgst/storage/lgst_channel_storage.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"

#include <QRegularExpression>

#include <cstring>

namespace norvane::lgst::operation {

using communication::lgst_task;

lgst_operation_read::lgst_operation_read(channel::lgst_channel_iif* owner, std::unique_ptr<lgst_task> task)
    : lgst_operation(owner, 0), m_task(std::move(task))
{
    if (owner) {
        m_page = owner->read_page();
        m_storage = owner->storage();
        owner->register_operation(this);
    }
}

lgst_operation_read::~lgst_operation_read()
{
    if (m_owner)
        m_owner->unregister_operation(this);
}

bool lgst_operation_read::parse_request_time(const QString& given, std::int64_t& ticks)
{
    static const QRegularExpression seconds(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    static const QRegularExpression full(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{3})$"));
    QString text = given;
    if (seconds.match(text).hasMatch())
        text += QStringLiteral(".000");
    const QRegularExpressionMatch m = full.match(text);
    if (!m.hasMatch())
        return false;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(m.captured(1).toUInt());
    st.wMonth = static_cast<WORD>(m.captured(2).toUInt());
    st.wDay = static_cast<WORD>(m.captured(3).toUInt());
    st.wHour = static_cast<WORD>(m.captured(4).toUInt());
    st.wMinute = static_cast<WORD>(m.captured(5).toUInt());
    st.wSecond = static_cast<WORD>(m.captured(6).toUInt());
    st.wMilliseconds = static_cast<WORD>(m.captured(7).toUInt());
    FILETIME ft{};
    if (st.wYear < 1601 || !SystemTimeToFileTime(&st, &ft))
        return false;
    ticks = static_cast<std::int64_t>(win::fileTimeTicks(ft));
    return true;
}

void lgst_operation_read::run()
{
    m_thread_id = GetCurrentThreadId();
    log(QStringLiteral("Or[thread: %1]").arg(m_thread_id));
    process(std::move(m_task));
}

void lgst_operation_read::process(std::unique_ptr<lgst_task> task)
{
    if (!task)
        return;
    m_task = std::move(task);
    log(QStringLiteral("processing task %1").arg(m_task->number(3)));
    const auto& data = m_task->values(lgst_task::part_data);
    m_session = m_task->values(lgst_task::part_context).value(QStringLiteral("s_id")).toUInt();
    m_packet = 1;
    const QString from_text = data.value(QStringLiteral("from"));
    const QString to_text = data.value(QStringLiteral("to"));
    m_state = data.value(QStringLiteral("state"));
    m_value = data.value(QStringLiteral("value"));
    m_step = data.value(QStringLiteral("step"));
    m_template = data.value(QStringLiteral("template"));
    m_template_kind = template_kind();
    m_block = data.value(QStringLiteral("block")).toUInt();
    m_what = data.value(QStringLiteral("what"));
    if (m_what.isEmpty())
        m_what = QStringLiteral("data");
    bool ok = false;
    m_frequency = data.value(QStringLiteral("freq")).toLongLong(&ok);
    if (!ok || m_frequency < 0)
        m_frequency = 0;
    log(QStringLiteral("session: %1 read %5 for GID: %2 from: %3 to: %4")
            .arg(m_session)
            .arg(gid_text(m_parameter_id), from_text, to_text, m_what));
    if (!parse_request_time(from_text, m_from)) {
        send_eof(QStringLiteral("bad from"));
        return;
    }
    if (!parse_request_time(to_text, m_to)) {
        send_eof(QStringLiteral("bad to"));
        return;
    }
    if (!m_storage) {
        send_eof(QStringLiteral("no storage"));
        return;
    }
    m_storage->walk(this, m_from, m_to);
    // An interval that holds no record still starts with the value before it.
    if (m_before_held && !m_before_sent) {
        m_before_sent = true;
        send_packet(m_before, record_size);
    }
    if (!m_eof_sent)
        send_eof();
}

void lgst_operation_read::deliver_records(const char* bytes, std::uint32_t count)
{
    if (!bytes)
        return;
    answer_records(bytes, count, true);
}

void lgst_operation_read::deliver_block(const storage::lgst_data_block* block)
{
    if (!block) {
        log(QStringLiteral("send eof"));
        return; // the one eof goes when the walk is over
    }
    if (block->size() == 0)
        return;
    log(QStringLiteral("send data"));
    if (m_what == QLatin1String("state")) {
        const storage::index_record* info = block->info();
        if (!info)
            return;
        std::vector<char> out;
        const auto& changes = info->entry().state_changes;
        out.reserve(changes.size() * record_size);
        for (std::uint32_t i : changes) {
            if (i >= block->record_count())
                continue;
            const char* r = block->record_at(i);
            if (record_time(r) < m_from || record_time(r) > m_to)
                continue;
            out.insert(out.end(), r, r + record_size);
        }
        if (!out.empty())
            send_packet(out.data(), static_cast<std::uint32_t>(out.size()));
        return;
    }
    // A block covers whatever span its records reached (the day's first point onwards, for a
    // slow channel): the requester asked for [from, to] and gets that and its two neighbours. A
    // block that begins with the last record of the block before (its seed) offers that one as
    // the record before the interval when its own records all lie after the start.
    if (block->is_seeded() && block->info())
        consider_before(block->info()->entry().first_record);
    answer_records(block->records(), block->size(), true);
}

void lgst_operation_read::answer_records(const char* bytes, std::uint32_t count, bool clip)
{
    count -= count % record_size;
    const std::uint32_t n = count / record_size;
    if (m_what == QLatin1String("state")) {
        // Staged records: those whose state differs from the record before them.
        std::vector<char> out;
        for (std::uint32_t i = 0; i < n; ++i) {
            const char* r = bytes + i * record_size;
            if (clip && (record_time(r) < m_from || record_time(r) > m_to))
                continue;
            if (i > 0 && record_state(r) != record_state(r - record_size))
                out.insert(out.end(), r, r + record_size);
        }
        if (!out.empty())
            send_packet(out.data(), static_cast<std::uint32_t>(out.size()));
        return;
    }
    if (m_what != QLatin1String("data"))
        return;
    if (m_frequency == 0 && !clip) {
        send_packet(bytes, count);
        return;
    }
    std::vector<char> out;
    out.reserve(count + record_size);
    for (std::uint32_t i = 0; i < n; ++i) {
        const char* r = bytes + i * record_size;
        const std::int64_t t = record_time(r);
        if (clip && t < m_from) {
            consider_before(r);
            continue;
        }
        // The record before the interval goes first, once, whatever follows it.
        if (m_before_held && !m_before_sent) {
            m_before_sent = true;
            out.insert(out.end(), m_before, m_before + record_size);
        }
        m_begun = true;
        if (clip && t > m_to) {
            // The first record after the interval shows how its last value ended; no more.
            if (!m_after_sent) {
                m_after_sent = true;
                out.insert(out.end(), r, r + record_size);
            }
            continue;
        }
        if (m_frequency != 0) {
            // Thinning runs over the whole answer: the first record, then one at least freq later.
            // A record without a value (state code 0: the history stopped there, one tick after
            // its last value) and the first record after it are always kept: thinned away, a stop
            // would read as a value that held until the next start.
            const bool stop = record_state(r) == 0;
            if (m_have_kept && !stop && !m_after_stop
                && static_cast<std::uint64_t>(t - m_last_kept) < static_cast<std::uint64_t>(m_frequency))
                continue;
            m_have_kept = true;
            m_last_kept = t;
            m_after_stop = stop;
        }
        out.insert(out.end(), r, r + record_size);
    }
    if (!out.empty())
        send_packet(out.data(), static_cast<std::uint32_t>(out.size()));
}

void lgst_operation_read::consider_before(const char* record)
{
    // Records arrive in time order; of equal times the later one is the later event. Once the
    // answer has begun nothing earlier is taken.
    if (m_begun || m_what != QLatin1String("data") || record_time(record) >= m_from)
        return;
    if (m_before_held && record_time(record) < record_time(m_before))
        return;
    std::memcpy(m_before, record, record_size);
    m_before_held = true;
}

void lgst_operation_read::send_eof(const QString& error)
{
    if (m_eof_sent)
        return;
    m_eof_sent = true;
    auto answer = std::make_unique<lgst_task>();
    answer->set_value(lgst_task::part_context, QStringLiteral("s_id"), m_session);
    answer->set_value(lgst_task::part_data, QStringLiteral("eof"), QStringLiteral("1"));
    if (!error.isEmpty()) {
        answer->set_value(lgst_task::part_data, QStringLiteral("error"), error);
        trace(m_page, QStringLiteral("read of session %1 ended: %2").arg(m_session).arg(error), color_error);
    }
    if (m_owner)
        m_owner->send_answer(std::move(answer));
}

} // namespace norvane::lgst::operation
