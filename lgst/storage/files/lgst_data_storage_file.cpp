#include "lgst/storage/files/lgst_data_storage_file.h"

#include "core/types/stringconvert.h"
#include "platform/win/time.h"
#include "runtime/environment/projectenv.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace norvane::lgst::storage {

namespace {
std::mutex& root_lock()
{
    static std::mutex m;
    return m;
}
QString& root_override()
{
    static QString r;
    return r;
}
std::atomic<int>& open_files()
{
    static std::atomic<int> n{0};
    return n;
}
std::atomic<int>& budget_override()
{
    static std::atomic<int> n{0};
    return n;
}

const QRegularExpression& data_name_expression()
{
    static const QRegularExpression e(QStringLiteral("^\\d{1,20}_\\d{1,20}_\\d{14,14}_(-|\\d{14,14}).nrvdat$"));
    return e;
}
} // namespace

void set_storage_root(const QString& root)
{
    std::lock_guard guard(root_lock());
    root_override() = root;
}

QString storage_root()
{
    {
        std::lock_guard guard(root_lock());
        if (!root_override().isEmpty())
            return root_override();
    }
    TextCodecWindows1251* codec = TextCodecWindows1251::instance();
    const QString root = codec->toUnicode(project::GetPathStorage(), -1) + QLatin1Char('/') + codec->toUnicode(project::GetName(), -1)
                         + QStringLiteral("/lgst");
    // One copy for every channel while the root stays the same: each storage keeps it.
    std::lock_guard guard(root_lock());
    static QString last;
    if (last != root)
        last = root;
    return last;
}

int open_storage_files() { return open_files().load(); }

namespace {
// Negative: the default.
std::atomic<long long>& index_interval_override()
{
    static std::atomic<long long> ms{-1};
    return ms;
}
} // namespace

void set_index_sync_interval(std::chrono::milliseconds interval)
{
    index_interval_override().store(interval.count() < 0 ? -1 : interval.count());
}

std::chrono::milliseconds index_sync_interval()
{
    if (const long long set = index_interval_override().load(); set >= 0)
        return std::chrono::milliseconds(set);
    return win::scaledDuration(std::chrono::milliseconds(60000));
}

void set_storage_file_budget(int budget) { budget_override().store(budget > 0 ? budget : 0); }

int storage_file_budget()
{
    if (const int set = budget_override().load(); set > 0)
        return set;
    static const int budget = [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 512;
        if (limit.rlim_cur < limit.rlim_max) {
            rlimit raised = limit;
            raised.rlim_cur = limit.rlim_max;
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
                limit = raised;
        }
        const long long usable = static_cast<long long>(limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : limit.rlim_cur);
        return static_cast<int>(std::max(64LL, usable - std::max(256LL, usable / 10)));
    }();
    return budget;
}

namespace files {

// A pair's two descriptors handed to the close queue, and what became of their sync.
struct close_ticket {
    bool queued = true;       // still in the queue: no drain has taken it yet
    bool done = false;        // synced (or failed) and closed
    bool ok = false;
    bool sync_index = false;  // the index descriptor is synced too (else only closed)
    bool index_synced = false;
};

namespace {
struct pending_close {
    int data_fd;
    int index_fd;
    std::shared_ptr<close_ticket> ticket;
};
struct close_queue {
    std::mutex lock;
    std::condition_variable settled;
    std::vector<pending_close> waiting;
};
close_queue& pending_closes()
{
    // Never destroyed: a storage closed while the process exits may still settle its pairs.
    static close_queue* q = new close_queue;
    return *q;
}

// Syncs of one drain at once: the threads wait on the disk, not on a processor.
constexpr std::size_t kCloseSyncThreads = 32;

// Descriptors the queue gathers before it syncs them: enough for the disk's cache flushes to
// serve many syncs each, few enough to stay well inside the descriptors that the budget keeps in
// reserve (at least 256). Two pairs at least, also under a tiny budget.
std::size_t drain_threshold() { return std::clamp<std::size_t>(static_cast<std::size_t>(storage_file_budget()) / 32, 4, 512); }

std::shared_ptr<close_ticket> close_later(int data_fd, int index_fd, bool sync_index)
{
    close_queue& q = pending_closes();
    auto ticket = std::make_shared<close_ticket>();
    ticket->sync_index = sync_index;
    bool full;
    {
        std::lock_guard guard(q.lock);
        q.waiting.push_back({data_fd, index_fd, ticket});
        full = 2 * q.waiting.size() >= drain_threshold();
    }
    if (full)
        drain_pending_closes();
    return ticket;
}

bool settle(const std::shared_ptr<close_ticket>& ticket)
{
    close_queue& q = pending_closes();
    bool queued;
    {
        std::lock_guard guard(q.lock);
        if (ticket->done)
            return ticket->ok;
        queued = ticket->queued;
    }
    if (queued)
        drain_pending_closes(); // another thread may have taken it meanwhile: then it is waited for
    std::unique_lock guard(q.lock);
    q.settled.wait(guard, [&] { return ticket->done; });
    return ticket->ok;
}
} // namespace

void drain_pending_closes()
{
    close_queue& q = pending_closes();
    std::vector<pending_close> batch;
    {
        std::lock_guard guard(q.lock);
        batch.swap(q.waiting);
        for (pending_close& p : batch)
            p.ticket->queued = false;
    }
    if (batch.empty())
        return;
    // Only descriptors are touched here, no storage and no lock of one: the storages whose pairs
    // these are wait for the tickets.
    std::vector<int> fds(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i)
        fds[i] = batch[i].data_fd;
    const std::vector<bool> data_ok = sync_descriptors(fds, kCloseSyncThreads);
    // An index after its data file only: it must not name records that a crash could lose. Only
    // the indexes that are due: the others are closed unsynced and synced (opened again) when due
    // or when their pair is closed for good; an index a power loss leaves behind meanwhile is
    // completed from its durable data file at the next open (set aside and rebuilt when damaged).
    std::vector<bool> index_ok(batch.size(), true);
    bool any_index = false;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        fds[i] = data_ok[i] && batch[i].ticket->sync_index ? batch[i].index_fd : -1;
        any_index = any_index || fds[i] >= 0;
    }
    if (any_index) {
        const std::vector<bool> synced = sync_descriptors(fds, kCloseSyncThreads);
        for (std::size_t i = 0; i < batch.size(); ++i)
            index_ok[i] = fds[i] < 0 ? data_ok[i] : synced[i];
    }
    for (const pending_close& p : batch) {
        ::close(p.data_fd);
        ::close(p.index_fd);
    }
    open_files().fetch_sub(static_cast<int>(2 * batch.size()));
    {
        std::lock_guard guard(q.lock);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            batch[i].ticket->ok = data_ok[i] && index_ok[i];
            batch[i].ticket->index_synced = batch[i].ticket->ok && batch[i].ticket->sync_index;
            batch[i].ticket->done = true;
        }
    }
    q.settled.notify_all();
}

lgst_data_storage_file::lgst_data_storage_file(const channel_config* record, ulvo::ITracePage* trace_page,
                                               std::recursive_mutex* shared_lock)
    : lgst_data_storage(record)
    , m_trace_page(trace_page)
    , m_own_lock(shared_lock ? nullptr : std::make_unique<std::recursive_mutex>())
    , m_lock(shared_lock ? *shared_lock : *m_own_lock)
{
    m_current = m_files.end();
    storage_file_budget(); // raises the descriptor limit before the first pair opens
    m_root = storage_root();
    m_sub = QStringLiteral("/%1/").arg(gid_text(m_gid));
    const QString dir = channel_dir();
    if (!QDir(dir).exists())
        QDir().mkpath(dir);
    scan_directory();
    open_current();
    // A process that opens the storages of many channels at once (a station's start) would
    // otherwise hold every channel's pair open until the first writes, past the descriptor limit.
    close_over_budget();
}

lgst_data_storage_file::~lgst_data_storage_file()
{
    std::lock_guard guard(m_lock);
    for (auto& [key, pair] : m_files)
        close_pair(pair);
}

void lgst_data_storage_file::trace_error(const QString& text) { trace(m_trace_page, text, color_error); }

bool lgst_data_storage_file::current_pair_open()
{
    std::lock_guard guard(m_lock);
    if (m_need_new_file || m_current == m_files.end())
        return false;
    const file_pair& pair = m_current->second;
    return pair.counted && !pair.closing && pair.data && pair.index && pair.data->is_open() && pair.index->is_open();
}

QString lgst_data_storage_file::current_stem() const
{
    return m_current == m_files.end() ? QString() : m_current->first.stem;
}

void lgst_data_storage_file::scan_directory()
{
    if (tracing_details())
        trace(m_trace_page, QStringLiteral("processing dir ") + channel_dir(), color_log);
    const QStringList names = QDir(channel_dir()).entryList(QStringList{QStringLiteral("*.nrvdat")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (!data_name_expression().match(name).hasMatch())
            continue;
        const QString stem = name.left(name.indexOf(QLatin1Char('.')));
        const QStringList parts = stem.split(QLatin1Char('_'));
        std::int64_t from = 0;
        std::int64_t to = 0;
        if (!parse_file_time(parts.at(2), from))
            continue;
        if (parts.at(3) != QLatin1String("-") && !parse_file_time(parts.at(3), to))
            continue;
        file_pair pair;
        pair.to = to;
        pair.id = m_next_id++;
        m_files.emplace(pair_key{from, stem}, std::move(pair));
    }
}

lgst_data_storage_file::pair_map::iterator lgst_data_storage_file::find_by_id(std::int64_t id)
{
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (it->second.id == id)
            return it;
    }
    return m_files.end();
}

bool lgst_data_storage_file::settle_closing(file_pair& pair)
{
    if (!pair.closing)
        return true;
    const bool ok = settle(pair.closing);
    const bool index_synced = pair.closing->index_synced;
    pair.closing.reset();
    if (!ok) {
        trace_error(QStringLiteral("files of the pair %1 not synced").arg(pair.id));
        pair.data_durable = false;
        m_data_unsynced = true;
        return false;
    }
    // Nothing was written since the descriptors were handed over: a write opens the files again,
    // which settles first. An index closed unsynced still waits for its sync.
    pair.data_durable = true;
    if (index_synced)
        m_unsynced.erase(pair.id);
    return true;
}

void lgst_data_storage_file::close_pair_later(file_pair& pair)
{
    if (m_unsynced.count(pair.id) == 0 || pair.closing || !pair.counted || !pair.data || !pair.index || !pair.data->is_open()
        || !pair.index->is_open()) {
        close_pair(pair);
        return;
    }
    const int data_fd = pair.data->release_descriptor();
    const int index_fd = pair.index->release_descriptor();
    pair.counted = false; // the queue gives the two back when it has closed them
    pair.closing = close_later(data_fd, index_fd, index_sync_due());
    m_data_unsynced = true;
}

void lgst_data_storage_file::start_data_writeback()
{
    std::lock_guard guard(m_lock);
    for (std::int64_t id : m_unsynced) {
        auto it = find_by_id(id);
        if (it != m_files.end() && !it->second.closing && !it->second.data_durable && it->second.data)
            it->second.data->start_writeback();
    }
}

void lgst_data_storage_file::start_index_writeback()
{
    std::lock_guard guard(m_lock);
    for (std::int64_t id : m_unsynced) {
        auto it = find_by_id(id);
        if (it != m_files.end() && !it->second.closing && it->second.index)
            it->second.index->start_writeback();
    }
}

bool lgst_data_storage_file::sync_pair(file_pair& pair)
{
    // Data first: the index must not name records that are not on the disk. A pair closed since
    // (its sync at the close failed) is opened again: a closed file answers a sync without one.
    const bool ok = ensure_open(pair) && sync_data_of(pair) && pair.index->sync();
    if (ok)
        m_unsynced.erase(pair.id);
    else
        trace_error(QStringLiteral("files of the pair %1 not synced").arg(pair.id));
    return ok;
}

bool lgst_data_storage_file::sync()
{
    std::lock_guard guard(m_lock);
    const bool data = sync_data_files();
    const bool index = !index_sync_due() || sync_index_files();
    const bool folder = sync_folder();
    return data && index && folder;
}

void lgst_data_storage_file::mark_unsynced(std::int64_t id)
{
    if (m_unsynced.empty()) {
        m_index_since = std::chrono::steady_clock::now();
        m_index_new = false;
    }
    m_unsynced.insert(id);
    m_data_unsynced = true;
}

bool lgst_data_storage_file::data_needs_sync() { return m_data_unsynced; }

bool lgst_data_storage_file::index_sync_due()
{
    std::lock_guard guard(m_lock);
    return !m_unsynced.empty() && (m_index_new || std::chrono::steady_clock::now() - m_index_since >= index_sync_interval());
}

bool lgst_data_storage_file::needs_sync()
{
    std::lock_guard guard(m_lock);
    return data_needs_sync() || index_sync_due() || m_folder_unsynced || m_root_unsynced;
}

template <class Step>
bool lgst_data_storage_file::each_unsynced_pair(Step step)
{
    bool ok = true;
    const std::set<std::int64_t> written = m_unsynced;
    for (std::int64_t id : written) {
        auto it = find_by_id(id);
        if (it == m_files.end()) {
            m_unsynced.erase(id);
            continue;
        }
        if (!step(it->second))
            ok = false;
    }
    return ok;
}

bool lgst_data_storage_file::sync_data_of(file_pair& pair)
{
    if (pair.closing && !settle_closing(pair))
        return false;
    if (pair.sync_failed) {
        pair.sync_failed = false;
        trace_error(QStringLiteral("data file of the pair %1 not synced").arg(pair.id));
        return false;
    }
    if (pair.data_durable)
        return true;
    // Closed since (by a failed sync at its close): opened again, its pages are still the file's.
    if (!ensure_open(pair) || !pair.data->sync()) {
        trace_error(QStringLiteral("data file of the pair %1 not synced").arg(pair.id));
        return false;
    }
    pair.data_durable = true;
    return true;
}

bool lgst_data_storage_file::sync_data_files()
{
    std::lock_guard guard(m_lock);
    const bool ok = each_unsynced_pair([this](file_pair& pair) { return sync_data_of(pair); });
    if (ok)
        m_data_unsynced = false;
    return ok;
}

bool lgst_data_storage_file::sync_index_files()
{
    std::lock_guard guard(m_lock);
    const bool ok = each_unsynced_pair([this](file_pair& pair) {
        // Synced through the close queue: nothing left to sync (nor to open for it).
        if (pair.closing && !settle_closing(pair))
            return false;
        if (m_unsynced.count(pair.id) == 0)
            return true;
        if (!ensure_open(pair)) {
            trace_error(QStringLiteral("files of the pair %1 not synced").arg(pair.id));
            return false;
        }
        // Written again after its data file was synced (or that sync failed): the index must not
        // name records that are not on the disk, so the data file goes first once more.
        if (!sync_data_of(pair))
            return false;
        if (!pair.index->sync()) {
            trace_error(QStringLiteral("index file of the pair %1 not synced").arg(pair.id));
            return false;
        }
        m_unsynced.erase(pair.id);
        return true;
    });
    if (ok)
        m_data_unsynced = false; // each pair's data file was synced before its index
    close_over_budget(); // a pair whose sync failed at its close was opened again
    return ok;
}

bool lgst_data_storage_file::sync_folder()
{
    std::lock_guard guard(m_lock);
    if (!sync_channel_folder())
        return false;
    if (!root_needs_sync())
        return true;
    if (!sync_directory(m_root)) {
        trace_error(QStringLiteral("folder %1 not synced").arg(m_root));
        return false;
    }
    root_synced();
    return true;
}

bool lgst_data_storage_file::sync_channel_folder()
{
    std::lock_guard guard(m_lock);
    if (!m_folder_unsynced)
        return true;
    // New and renamed files: their names are in the channel's folder.
    if (!sync_directory(channel_dir())) {
        trace_error(QStringLiteral("folder %1 not synced").arg(channel_dir()));
        return false;
    }
    m_folder_unsynced = false;
    return true;
}

bool lgst_data_storage_file::folder_needs_sync()
{
    std::lock_guard guard(m_lock);
    return m_folder_unsynced;
}

bool lgst_data_storage_file::root_needs_sync()
{
    std::lock_guard guard(m_lock);
    return m_root_unsynced;
}

void lgst_data_storage_file::root_synced()
{
    std::lock_guard guard(m_lock);
    m_root_unsynced = false;
}

void lgst_data_storage_file::close_pair(file_pair& pair)
{
    // A closed descriptor can no longer be synced: what it wrote is made durable now (a file
    // closed unsynced would rest on the kernel keeping a write-back error for a descriptor opened
    // later, which it loses with the file's inode under memory pressure).
    // Through the close queue: synced and closed there already, or not synced, which the next
    // sync of the storage tells.
    if (pair.closing && !settle_closing(pair))
        pair.sync_failed = true;
    else if (m_unsynced.count(pair.id) != 0)
        sync_pair(pair);
    if (pair.data)
        pair.data->close();
    if (pair.index)
        pair.index->close();
    if (pair.counted) {
        open_files().fetch_sub(2);
        pair.counted = false;
    }
}

bool lgst_data_storage_file::ensure_open(file_pair& pair)
{
    if (!pair.data || !pair.index)
        return false;
    // Its descriptors in the close queue are synced (and closed) before the files are used again;
    // a failure there is told by the next sync.
    if (pair.closing && !settle_closing(pair))
        pair.sync_failed = true;
    if (!pair.data->reopen() || !pair.index->reopen())
        return false;
    if (!pair.counted) {
        open_files().fetch_add(2);
        pair.counted = true;
    }
    return true;
}

void lgst_data_storage_file::close_files()
{
    std::lock_guard guard(m_lock);
    for (auto& [key, pair] : m_files)
        close_pair(pair);
}

void lgst_data_storage_file::close_idle()
{
    std::lock_guard guard(m_lock);
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (it != m_current)
            close_pair(it->second);
    }
    close_over_budget();
}

void lgst_data_storage_file::close_over_budget()
{
    std::lock_guard guard(m_lock);
    if (open_storage_files() <= storage_file_budget())
        return;
    for (auto& [key, pair] : m_files)
        close_pair(pair);
}

void lgst_data_storage_file::open_current()
{
    // The pairs being written, newest first: the newest is continued, older ones are leftovers of
    // a completion whose rename failed and are completed now.
    std::vector<pair_map::iterator> open_ended;
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (it->second.to == 0)
            open_ended.push_back(it);
    }
    for (auto r = open_ended.rbegin(); r != open_ended.rend(); ++r) {
        auto it = *r;
        if (!open_pair(it))
            continue;
        if (m_current == m_files.end()) {
            m_current = it;
            continue;
        }
        complete_pair(it, it->second.data->header().end > 0 ? it->second.data->header().end : it->first.from);
    }
    if (m_current == m_files.end())
        m_need_new_file = true;
}

void lgst_data_storage_file::index_tail(const pair_key& key, file_pair& pair)
{
    lgst_file_nrvdat& data = *pair.data;
    lgst_file_nrvdix& index = *pair.index;
    const std::optional<index_entry> last = index.last_entry();
    std::int64_t end = last ? static_cast<std::int64_t>(last->data_offset) + last->data_size : header_size;
    const std::int64_t size = data.size();
    if (size <= end) {
        if (data.logical_end() != end)
            data.truncate(end);
        if (end > header_size) {
            char last_record[record_size];
            if (data.read_at(last_record, end - record_size, record_size) == record_size
                && data.header().end != record_time(last_record))
                data.set_end(record_time(last_record));
        }
        return;
    }
    std::int64_t previous = last ? last->end : 0;
    std::int64_t indexed = 0;
    std::unique_ptr<char[]> buffer(new char[block_bytes]);
    // The last block continues when it is not full and its bytes end where the tail begins.
    bool extend = last && last->data_size < block_bytes;
    index_entry entry = last ? *last : index_entry{};
    while (end + record_size <= size) {
        const std::uint32_t room = extend ? block_bytes - entry.data_size : block_bytes;
        const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::int64_t>(room, size - end)) / record_size * record_size;
        std::uint32_t base = extend ? entry.data_size : 0;
        if (extend && data.read_at(buffer.get(), entry.data_offset, entry.data_size) != entry.data_size)
            break;
        const std::int64_t n = data.read_at(buffer.get() + base, end, want);
        if (n <= 0)
            break;
        std::uint32_t good = 0;
        for (; good + record_size <= n; good += record_size) {
            const std::int64_t t = record_time(buffer.get() + base + good);
            if (t <= 0 || t < previous)
                break;
            previous = t;
        }
        if (good == 0)
            break;
        if (!extend) {
            entry = index_entry{};
            entry.data_offset = static_cast<std::uint32_t>(end);
        }
        const bool seeded = extend && entry.begin != record_time(buffer.get());
        summarize_records(buffer.get(), base + good, entry, seeded);
        index.set_data_file_size(end + good);
        if (!index.add_entry(entry, entry.data_offset))
            break;
        end += good;
        indexed += good;
        if (good < want)
            break;
        extend = false;
    }
    if (indexed)
        trace(m_trace_page, QStringLiteral("%1: %2 bytes past the index were indexed").arg(key.stem).arg(indexed), color_warning);
    if (end < size)
        trace(m_trace_page, QStringLiteral("%1: %2 bytes of a torn or unordered tail were cut off").arg(key.stem).arg(size - end),
              color_warning);
    data.truncate(end);
    index.set_data_file_size(end);
    // The header's end is the time of the last record the index holds (a kill may have left it
    // behind the indexed tail or ahead of a cut one).
    if (end > header_size) {
        char last_record[record_size];
        if (data.read_at(last_record, end - record_size, record_size) == record_size
            && data.header().end != record_time(last_record))
            data.set_end(record_time(last_record));
    }
}

bool lgst_data_storage_file::open_pair(pair_map::iterator it)
{
    file_pair& pair = it->second;
    if (pair.failed)
        return false;
    if (pair.data && pair.index)
        return ensure_open(pair);
    // The files keep their folder and stem shared with this storage's and the pair's key.
    const file_location data_where{m_root, m_sub, it->first.stem, ".nrvdat"};
    const file_location index_where{m_root, m_sub, it->first.stem, ".nrvdix"};
    const QString data_path = data_where.path();
    const QString index_path = index_where.path();
    if (tracing_details())
        trace(m_trace_page, QStringLiteral("check filename ") + it->first.stem, color_log);
    try {
        pair.data = std::make_unique<lgst_file_nrvdat>(data_where);
    } catch (const std::exception& e) {
        trace_error(QStringLiteral("nrvdat for %1 don't create: %2").arg(data_path, QString::fromLocal8Bit(e.what())));
        pair.failed = true;
        return false;
    }
    if (pair.data->check() < 1) {
        trace_error(pair.data->error_text());
        pair.data.reset();
        pair.failed = true;
        // A file that is not ours (or not readable as ours) must not be found again as the
        // pair being written: it is moved aside with its index.
        if (QFileInfo::exists(data_path) && move_file_aside(data_path) && QFileInfo::exists(index_path))
            move_file_aside(index_path);
        return false;
    }
    pair.index = std::make_unique<lgst_file_nrvdix>(index_where);
    const int state = pair.index->check(pair.data->size());
    if (state < 1) {
        if (state < 0) {
            trace_error(pair.index->error_text());
            pair.index->move_aside();
        }
        pair.index.reset();
        trace(m_trace_page, QStringLiteral("rebuild index %1").arg(index_path), color_warning);
        pair.index = rebuild_index(*pair.data, m_gid, m_type_letter);
        if (!pair.index || pair.index->check(pair.data->size()) < 1) {
            trace_error(QStringLiteral("index %1 was not rebuilt").arg(index_path));
            pair.index.reset();
            pair.data.reset();
            pair.failed = true;
            return false;
        }
    }
    index_tail(it->first, pair);
    pair.counted = false;
    return ensure_open(pair);
}

lgst_data_storage_file::pair_map::iterator lgst_data_storage_file::create_pair(std::int64_t start, const char* first,
                                                                               const char* last)
{
    const QString stem = QStringLiteral("%1_%2_-").arg(gid_text(m_gid, QLatin1Char('_')), file_time_text(start));
    if (file_time_text(start).isEmpty()) {
        trace_error(QStringLiteral("no pair for a block at %1").arg(start));
        return m_files.end();
    }
    const QString dir = channel_dir();
    const QString path = dir + stem;
    if (!QDir(dir).exists()) {
        QDir().mkpath(dir);
        m_root_unsynced = true;
    }
    // A leftover of that name (a kill between its creation and its first write) is moved aside.
    for (const QString& ext : {QStringLiteral(".nrvdat"), QStringLiteral(".nrvdix")}) {
        if (QFileInfo::exists(path + ext))
            move_file_aside(path + ext);
    }
    file_header header;
    header.begin = record_time(first);
    header.end = record_time(last);
    header.gid = m_gid;
    header.data_type = type_code(m_type_letter);
    file_pair pair;
    pair.data = std::make_unique<lgst_file_nrvdat>(file_location{m_root, m_sub, stem, ".nrvdat"}, header);
    pair.index = std::make_unique<lgst_file_nrvdix>(file_location{m_root, m_sub, stem, ".nrvdix"}, header);
    if (!pair.data->is_open() || !pair.index->is_open()) {
        trace_error(QStringLiteral("pair %1 don't create").arg(path));
        pair.data.reset();
        pair.index.reset();
        QFile::remove(path + QStringLiteral(".nrvdat"));
        QFile::remove(path + QStringLiteral(".nrvdix"));
        return m_files.end();
    }
    pair.id = m_next_id++;
    open_files().fetch_add(2);
    pair.counted = true;
    mark_unsynced(pair.id);
    // A new pair's first entry holds what its data file cannot tell (a seeded block's seed, which
    // the pair's name gives): its index is synced at the first flush.
    m_index_new = true;
    m_folder_unsynced = true;
    auto [it, inserted] = m_files.insert_or_assign(pair_key{start, stem}, std::move(pair));
    return it;
}

void lgst_data_storage_file::complete_pair(pair_map::iterator it, std::int64_t end_time)
{
    file_pair& pair = it->second;
    // Renaming closes the files: what they hold is made durable first, the new names at the
    // next sync.
    if (m_unsynced.count(pair.id) != 0)
        sync_pair(pair);
    m_folder_unsynced = true;
    QString stem = it->first.stem;
    stem.chop(1);
    stem += file_time_text(end_time);
    stem.squeeze(); // kept by the pair's key and its files' locations
    const file_location data_where{m_root, m_sub, stem, ".nrvdat"};
    const file_location index_where{m_root, m_sub, stem, ".nrvdix"};
    const QString data_path = data_where.path();
    const QString index_path = index_where.path();
    const QString old_data = pair.data->path();
    const QString old_index = pair.index->path();
    bool data_ok = pair.data->complete_file(data_where);
    if (!data_ok) {
        trace_error(QStringLiteral("rename nrvdat 1 error"));
        data_ok = pair.data->complete_file(data_where);
        if (!data_ok)
            trace_error(QStringLiteral("rename nrvdat 2 error"));
    }
    qDebug().noquote() << QStringLiteral("rename file %1 to %2 is %3").arg(old_data, data_path).arg(data_ok ? 1 : 0);
    bool index_ok = data_ok && pair.index->rename(index_where);
    if (data_ok && !index_ok) {
        trace_error(QStringLiteral("rename nrvdix 1 error"));
        index_ok = pair.index->rename(index_where);
        if (!index_ok)
            trace_error(QStringLiteral("rename nrvdix 2 error"));
    }
    qDebug().noquote() << QStringLiteral("rename file %1 to %2 is %3").arg(old_index, index_path).arg(index_ok ? 1 : 0);
    close_pair(pair);
    if (data_ok) {
        // The pair is found under its final name from now on; a missing index (rename failed) is
        // rebuilt when the pair is read.
        file_pair moved = std::move(pair);
        moved.to = end_time;
        if (!index_ok)
            moved.index.reset();
        const pair_key key{it->first.from, stem};
        if (m_current == it)
            m_current = m_files.end();
        m_files.erase(it);
        if (!moved.index)
            moved.data.reset();
        m_files.insert_or_assign(key, std::move(moved));
    } else if (m_current == it) {
        m_current = m_files.end();
    }
}

std::unique_ptr<lgst_data_block> lgst_data_storage_file::make_block(pair_map::iterator it, const index_entry& entry)
{
    // Room for the stored bytes only (and a whole record, which the block's first time is read
    // from): these blocks are read, never appended to, and a whole block's room, cleared, cost
    // every read of the newest block a 14 kB allocation.
    const std::uint32_t n = std::min(entry.data_size, block_bytes);
    const std::uint32_t room = std::max<std::uint32_t>(n, record_size);
    std::unique_ptr<char[]> buffer(new char[room]());
    if (it->second.data->read_at(buffer.get(), entry.data_offset, n) != n) {
        trace_error(QStringLiteral("block at %1 of %2 don't read").arg(entry.data_offset).arg(it->first.stem));
        return nullptr;
    }
    auto block = std::make_unique<lgst_data_block>(std::move(buffer), entry, room);
    block->file_key = it->second.id;
    block->file_data_offset = entry.data_offset;
    return block;
}

std::unique_ptr<lgst_data_block> lgst_data_storage_file::read_block(std::int64_t from, std::int64_t to)
{
    std::lock_guard guard(m_lock);
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        const std::int64_t pair_to = it->second.to == 0 ? INT64_MAX : it->second.to;
        if (it->first.from > to)
            break;
        if (pair_to < from || !open_pair(it))
            continue;
        if (std::optional<index_entry> e = it->second.index->find_first_entry(from, to))
            return make_block(it, *e);
    }
    return nullptr;
}

std::unique_ptr<lgst_data_block> lgst_data_storage_file::read_next_block(const lgst_data_block& block)
{
    std::lock_guard guard(m_lock);
    auto it = find_by_id(block.file_key);
    if (it == m_files.end())
        return nullptr;
    const index_record* info = block.info();
    const std::uint32_t next = info ? info->entry().nav.next : 0;
    if (next != 0 && open_pair(it)) {
        if (std::optional<index_entry> e = it->second.index->read_entry(next))
            return make_block(it, *e);
        return nullptr;
    }
    // The following pair, from its first entry.
    for (++it; it != m_files.end(); ++it) {
        if (!open_pair(it))
            continue;
        if (std::optional<index_entry> e = it->second.index->find_first_entry(INT64_MIN, INT64_MAX))
            return make_block(it, *e);
    }
    return nullptr;
}

bool lgst_data_storage_file::read_released(const lgst_data_block& block, char* out)
{
    std::lock_guard guard(m_lock);
    const std::uint32_t n = block.held_from();
    if (n == 0)
        return true;
    auto it = block.file_base == 0 ? find_by_id(block.file_key) : m_files.end();
    if (it == m_files.end() || !open_pair(it) || it->second.data->read_at(out, block.file_data_offset, n) != n) {
        trace_error(QStringLiteral("released records of the block at %1 don't read").arg(block.file_data_offset));
        return false;
    }
    return true;
}

std::unique_ptr<lgst_data_block> lgst_data_storage_file::read_last_block()
{
    std::lock_guard guard(m_lock);
    std::unique_ptr<lgst_data_block> block = last_block_of_current();
    close_over_budget();
    return block;
}

std::unique_ptr<lgst_data_block> lgst_data_storage_file::last_block_of_current()
{
    // The newest stored block: the tail of the pair being written, or, when there is none (the
    // newest pair was completed, or a new pair holds no entry yet), the tail of the newest pair
    // that holds one. Its last record is what the early-time and duplicate rules compare with.
    for (auto it = m_files.end(); it != m_files.begin();) {
        --it;
        const bool current = it == m_current;
        if (!current && it->second.to == 0 && m_current != m_files.end())
            continue; // an open-ended leftover newer than the current pair is not ours to read
        if (!(current ? ensure_open(it->second) : open_pair(it)))
            continue;
        const std::optional<index_entry> last = it->second.index->last_entry();
        if (!last)
            continue;
        std::unique_ptr<char[]> buffer(new char[block_bytes]);
        const std::uint32_t n = std::min(last->data_size, block_bytes);
        if (it->second.data->read_at(buffer.get(), last->data_offset, n) != n)
            return nullptr;
        auto block = std::make_unique<lgst_data_block>();
        block->load(buffer.get(), n);
        block->set_entry(*last);
        block->file_key = it->second.id;
        block->file_data_offset = last->data_offset;
        block->file_base = 0;
        // A block of a completed pair takes nothing more (its successor starts from it, in a
        // new pair); a full last block is not continued either.
        if (!current)
            block->seal();
        if (block->is_full() || !current)
            block->mark_written();
        return block;
    }
    return nullptr;
}

s_written lgst_data_storage_file::write(lgst_data_block* block)
{
    if (!block) {
        trace_error(QStringLiteral("receive to write null block"));
        return {};
    }
    std::lock_guard guard(m_lock);
    s_written result;
    result.bytes = -1;
    // The pair the block's bytes go to.
    const bool continues = block->file_key >= 0 && m_current != m_files.end() && block->file_key == m_current->second.id;
    if (!continues) {
        if (block->last_record_replaced() && block->written() > 0) {
            trace(m_trace_page, QStringLiteral("last record of a completed file at %1 not rewritten")
                                    .arg(local_time_text(record_time(block->last_record()))),
                  color_warning);
            block->clear_last_record_replaced();
        }
        // Its rest (all of it for a new block) starts a new entry, in a new pair when needed.
        block->file_base = block->written();
        block->file_key = -1;
        if (block->unwritten_size() == 0) {
            block->mark_written();
            return {0, 0, false};
        }
        if (m_need_new_file || m_current == m_files.end()) {
            const char* first = block->file_base == 0 ? block->info()->entry().first_record : block->unwritten();
            const std::int64_t start = block->file_base == 0 ? block->begin() : record_time(block->unwritten());
            auto created = create_pair(start, first, block->last_record());
            if (created == m_files.end())
                return result; // retried with the next refresh
            m_current = created;
            m_need_new_file = false;
        }
    }
    file_pair& pair = m_current->second;
    if (!ensure_open(pair)) {
        trace_error(QStringLiteral("pair %1 don't open for write").arg(m_current->first.stem));
        return result;
    }
    lgst_file_nrvdat& data = *pair.data;
    const std::int64_t logical_end = data.logical_end();
    const char* bytes;
    std::uint32_t count;
    std::int64_t at;
    bool fresh = block->file_key < 0;
    if (!fresh && block->last_record_replaced()) {
        // From the block's first byte in this pair, or from the first one it still holds: the
        // released ones are in the file as they were.
        const std::uint32_t from = std::max(block->file_base, block->held_from());
        bytes = block->held() + (from - block->held_from());
        count = block->size() - from;
        at = block->file_data_offset + (from - block->file_base);
    } else {
        bytes = block->unwritten();
        count = block->unwritten_size();
        at = fresh ? logical_end : block->file_data_offset + (block->written() - block->file_base);
        if (!fresh && at != logical_end) {
            // Something else was written after the block: its rest starts an entry of its own.
            block->file_base = block->written();
            fresh = true;
            at = logical_end;
        }
    }
    if (count == 0) {
        block->clear_last_record_replaced();
        block->mark_written();
        return {static_cast<std::uint64_t>(logical_end), 0, false};
    }
    mark_unsynced(pair.id); // also a failed or short write may have left bytes
    pair.data_durable = false;
    result = data.write_block(bytes, count, static_cast<std::uint32_t>(at));
    if (result.bytes != static_cast<std::int64_t>(count)) {
        trace_error(QStringLiteral("data don't written to %1: %2 of %3 bytes at %4")
                        .arg(data.path())
                        .arg(result.bytes)
                        .arg(count)
                        .arg(at));
        result.bytes = result.bytes < 0 ? result.bytes : -1;
        return result;
    }
    if (fresh) {
        block->file_key = pair.id;
        block->file_data_offset = static_cast<std::uint32_t>(at);
    }
    // The block's entry in this pair: the whole block, or its rest when it started elsewhere.
    index_entry entry;
    if (block->file_base == 0 && block->info()) {
        entry = block->info()->entry();
    } else {
        // The rest of a block that started in an earlier pair: held from file_base on (a block
        // releases records only while it lies in one pair from its first byte).
        summarize_records(block->held() + (block->file_base - block->held_from()), block->size() - block->file_base, entry, false);
    }
    entry.nav = {};
    entry.data_offset = block->file_data_offset;
    pair.index->set_data_file_size(data.logical_end());
    if (!pair.index->add_entry(entry, block->file_data_offset)) {
        trace_error(QStringLiteral("index entry don't written to %1").arg(pair.index->path()));
        data.rewind(logical_end);
        if (fresh) {
            block->file_key = -1;
            block->file_base = block->written();
        }
        result.bytes = -1;
        return result;
    }
    if (block->info())
        block->info()->entry().nav = pair.index->last_links().value_or(index_entry::links{});
    block->clear_last_record_replaced();
    block->mark_written();
    if (data.logical_end() >= data_file_limit) {
        result.completed = true;
        m_need_new_file = true;
        block->seal();
        block->mark_written();
        complete_pair(m_current, data.header().end);
        m_current = m_files.end();
    } else if (open_storage_files() > storage_file_budget()) {
        close_pair_later(pair);
    }
    return result;
}

} // namespace files
} // namespace norvane::lgst::storage
