#include "lgst/storage/lgst_storage_manager.h"

#include "lgst/processing/channels/debug_counters.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"
#include "tracing/tracer.h"

#include <QDebug>
#include <QStringList>

#include <chrono>
#include <cmath>
#include <vector>

namespace norvane::lgst::storage {

namespace {
std::mutex& instance_lock()
{
    static std::mutex m;
    return m;
}
lgst_storage_manager*& the_instance()
{
    static lgst_storage_manager* p = nullptr;
    return p;
}
} // namespace

lgst_storage_manager* lgst_storage_manager::instance()
{
    std::lock_guard guard(instance_lock());
    if (!the_instance())
        the_instance() = new lgst_storage_manager;
    return the_instance();
}

void lgst_storage_manager::destroy()
{
    lgst_storage_manager* p;
    {
        std::lock_guard guard(instance_lock());
        p = the_instance();
        the_instance() = nullptr;
    }
    delete p;
}

lgst_storage_manager::lgst_storage_manager() = default;

lgst_storage_manager::~lgst_storage_manager()
{
    stop();
    {
        std::lock_guard guard(m_lock);
        m_storages.clear();
    }
    {
        std::lock_guard guard(instance_lock());
        if (the_instance() == this)
            the_instance() = nullptr;
    }
    qDebug() << "sm deleted";
}

void lgst_storage_manager::line(const QString& text, ulvo::TraceColor color) { trace(m_page.load(), text, color); }

lgst_channel_storage* lgst_storage_manager::create_storage(const channel_config* record, ulvo::ITracePage* page)
{
    const std::uint32_t gid = record ? record->gid : 0;
    if (gid == 0) {
        line(QStringLiteral("can't read gid"), color_error);
        return nullptr;
    }
    std::lock_guard guard(m_lock);
    if (auto it = m_storages.find(gid); it != m_storages.end()) {
        line(QStringLiteral("storage for channel %1 alredy exist").arg(gid_text(gid)), color_warning);
        return it->second.get();
    }
    std::unique_ptr<lgst_channel_storage> storage;
    try {
        storage = std::make_unique<lgst_channel_storage>(record, page);
    } catch (const std::bad_alloc& e) {
        line(QStringLiteral("storage for channel %1 don't create: %2").arg(gid_text(gid), QString::fromLocal8Bit(e.what())),
             color_error);
        return nullptr;
    }
    lgst_channel_storage* raw = storage.get();
    m_storages.emplace(gid, std::move(storage));
    {
        std::lock_guard wait(m_wait_lock);
        m_storage_added = true;
    }
    m_wake.notify_all();
    return raw;
}

lgst_channel_storage* lgst_storage_manager::find_storage(std::uint32_t gid)
{
    std::lock_guard guard(m_lock);
    auto it = m_storages.find(gid);
    return it == m_storages.end() ? nullptr : it->second.get();
}

bool lgst_storage_manager::remove_storage(std::uint32_t gid)
{
    std::lock_guard guard(m_lock);
    auto it = m_storages.find(gid);
    if (it == m_storages.end())
        return false;
    m_storages.erase(it); // the storage refreshes a last time and closes its files
    return true;
}

std::size_t lgst_storage_manager::storage_count()
{
    std::lock_guard guard(m_lock);
    return m_storages.size();
}

namespace {
// Syncs of one step at once: enough for the file system to commit many together, few enough for a
// station's machine (the threads wait on the disk, not on a processor). A checkpoint of 10,000
// channels took 0.81 s on 12, 0.48-0.52 s on 32, no less on 48 to 256.
// What a flush costs is then the disk's: each file synced is one fdatasync with its cache flush
// (0.26 ms alone on the development machine's ext4 disk; 400 at once on 32 threads 13-15 ms, no
// less on 128). Syncing the data and index files in one step instead of two saved 10-15% of that,
// starting the index files' write-back with the data files' nothing; syncing only the data files
// (an index is synced once a minute, see index_sync_interval) halved it: a flush of n channels
// costs about n of them.
constexpr std::size_t kSyncThreads = 32;

// Runs `step` on every storage, on the calling thread and up to kSyncThreads - 1 helpers; true
// when every call answered true. The helpers take only the storages' own locks, the caller keeps
// the manager's, so the lock order stands.
template <class Step>
bool on_sync_threads(const std::vector<lgst_channel_storage*>& storages, Step step)
{
    std::atomic<bool> all{true};
    files::on_threads(storages.size(), kSyncThreads, [&](std::size_t i) {
        if (!step(storages[i]->file()))
            all = false;
    });
    return all;
}
} // namespace

bool lgst_storage_manager::flush_all()
{
    std::lock_guard guard(m_lock);
    // Every staged record and unwritten byte into the files first; what the sync thread's
    // refreshes wrote is synced too, as it is acknowledged with the rest. The storages refresh on
    // the sync threads too: each takes only its own locks, and a flush of 10,000 channels spent
    // more time refreshing them one after the other than syncing them.
    std::vector<lgst_channel_storage*> storages;
    storages.reserve(m_storages.size());
    for (auto& [gid, storage] : m_storages)
        storages.push_back(storage.get());
    std::vector<char> needs_sync(storages.size(), 0);
    std::atomic<bool> written{true};
    const auto refresh = [&](std::size_t i, bool together) {
        lgst_channel_storage* storage = storages[i];
        if (storage->has_pending()) {
            storage->refresh();
            if (storage->has_pending())
                written = false;
        }
        if (storage->file().needs_sync()) {
            needs_sync[i] = 1;
            // Refreshing together, each starts the write-back of its data files at once: the disk
            // gets their pages while the others still refresh.
            if (together)
                storage->file().start_data_writeback();
        }
    };
    // A refresh may open a storage's pair (closed while idle or over the budget), one pair at
    // most: only when the budget has room for every storage to do so at once do they all refresh
    // together. Otherwise those whose pair is open (a refresh of theirs opens no file) still do,
    // and the others refresh one after the other, so the process stays within a pair of its
    // budget (at 10,000 channels, 9 of 10 written storages kept their pair open, and refreshing
    // them one after the other took a quarter of a flush).
    const bool room = open_storage_files() + 2 * static_cast<long long>(storages.size()) <= storage_file_budget();
    if (room) {
        files::on_threads(storages.size(), kSyncThreads, [&](std::size_t i) { refresh(i, true); });
    } else {
        std::vector<std::size_t> open, closed;
        for (std::size_t i = 0; i < storages.size(); ++i) {
            if (!storages[i]->has_pending()) {
                refresh(i, false);
                continue;
            }
            (storages[i]->file().current_pair_open() ? open : closed).push_back(i);
        }
        files::on_threads(open.size(), kSyncThreads, [&](std::size_t k) { refresh(open[k], true); });
        for (std::size_t i : closed)
            refresh(i, false);
    }
    bool all = written;
    std::vector<lgst_channel_storage*> unsynced;
    for (std::size_t i = 0; i < storages.size(); ++i) {
        if (needs_sync[i])
            unsynced.push_back(storages[i]);
    }
    // Then the syncs in steps, each step of every storage at once and after the step before: all
    // data files, the index files that are due (a pair written in between has its data file
    // synced again first), all folders of new or renamed files. One sync after the other took
    // 0.6-3 ms a channel; a storage whose sync failed is synced again at the next call.
    // Pairs closed over the descriptor budget since the last flush wait with their descriptors in
    // the close queue: synced and closed first, together.
    files::drain_pending_closes();
    // Each step starts the write-back of all its files before it waits for any (the data files'
    // at their refresh when the storages refreshed together): the disk gets every file's pages at
    // once, and the syncs then mostly wait for the journal commits they share.
    using files::lgst_data_storage_file;
    if (!room)
        on_sync_threads(unsynced, [](lgst_data_storage_file& f) { f.start_data_writeback(); return true; });
    if (!on_sync_threads(unsynced, [](lgst_data_storage_file& f) { return f.sync_data_files(); }))
        all = false;
    // The points are durable now. The index entries are written, and derived from the data files
    // (an open completes an index that a power loss left behind): only the indexes that waited
    // for their sync long enough are synced, at most once a minute each.
    std::vector<lgst_channel_storage*> due;
    for (lgst_channel_storage* storage : unsynced) {
        if (storage->file().index_sync_due())
            due.push_back(storage);
    }
    on_sync_threads(due, [](lgst_data_storage_file& f) { f.start_index_writeback(); return true; });
    if (!on_sync_threads(due, [](lgst_data_storage_file& f) { return f.sync_index_files(); }))
        all = false;
    // Folders only where files were made or renamed (a step of every storage for a few new files
    // would wake every helper for nothing).
    std::vector<lgst_channel_storage*> new_names;
    for (lgst_channel_storage* storage : unsynced) {
        if (storage->file().folder_needs_sync())
            new_names.push_back(storage);
    }
    if (!on_sync_threads(new_names, [](lgst_data_storage_file& f) { return f.sync_channel_folder(); }))
        all = false;
    // The root holds the names of new channel folders: synced once for all of them, not once a
    // channel (a station's first flush made 10,000 syncs of the same folder).
    std::map<QString, std::vector<lgst_data_storage_file*>> roots;
    for (lgst_channel_storage* storage : unsynced) {
        if (storage->file().root_needs_sync())
            roots[storage->file().root()].push_back(&storage->file());
    }
    for (auto& [root, files] : roots) {
        if (!files::sync_directory(root)) {
            line(QStringLiteral("folder %1 not synced").arg(root), color_error);
            all = false;
            continue;
        }
        for (lgst_data_storage_file* f : files)
            f->root_synced();
    }
    return all;
}

double lgst_storage_manager::sync_pause_ms(std::size_t storages, double refresh_ms)
{
    if (storages == 0)
        return 500;
    const double share = 600000.0 / static_cast<double>(storages);
    return share >= 500 ? 500 : std::max(0.0, std::round(share - refresh_ms));
}

bool lgst_storage_manager::stop()
{
    m_running = false;
    std::unique_lock wait(m_wait_lock);
    m_stop_request = true;
    m_wake.notify_all();
    if (m_running_thread)
        m_wake.wait(wait, [this] { return m_exited; });
    return true;
}

void lgst_storage_manager::run()
{
    qDebug() << "lgst.storage_manager start";
    {
        std::lock_guard wait(m_wait_lock);
        if (m_stop_request)
            return;
        m_running_thread = true;
    }
    ulvo::ITracePage* page = ulvo::Tracer::createThreadPage(1000, "storage_manager", nullptr);
    m_page = page;
    line(QStringLiteral("lgst_storage_manager thread %1").arg(GetCurrentThreadId()), color_log);
    set_block_counters(std::make_shared<debug_counters>(
        page, QStringList{QStringLiteral("datablocks"), QStringLiteral("add"), QStringLiteral("del")}));

    std::uint32_t cursor = 0;
    bool have_cursor = false;
    while (m_running) {
        {
            std::unique_lock wait(m_wait_lock);
            m_wake.wait(wait, [this] { return m_storage_added || m_stop_request; });
            if (m_stop_request)
                break;
        }
        for (;;) {
            if (!m_running)
                break;
            double pause_ms = 500;
            {
                std::lock_guard guard(m_lock);
                if (m_storages.empty())
                    break;
                auto it = have_cursor ? m_storages.upper_bound(cursor) : m_storages.begin();
                if (it == m_storages.end())
                    it = m_storages.begin();
                cursor = it->first;
                have_cursor = true;
                if (tracing_details())
                    line(QStringLiteral("sync cache channel %1").arg(gid_text(cursor)), color_log);
                const auto started = std::chrono::steady_clock::now();
                it->second->refresh();
                if (open_storage_files() > storage_file_budget())
                    it->second->file().close_idle();
                const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
                pause_ms = sync_pause_ms(m_storages.size(), took);
            }
            const auto pause = win::scaledDuration(std::chrono::milliseconds(static_cast<long long>(pause_ms)));
            std::unique_lock wait(m_wait_lock);
            if (m_wake.wait_for(wait, pause, [this] { return m_stop_request; }))
                break;
        }
        std::lock_guard guard(m_lock);
        if (m_storages.empty()) {
            std::lock_guard wait(m_wait_lock);
            m_storage_added = false;
        }
    }
    set_block_counters(nullptr);
    m_page = nullptr;
    if (page)
        page->release();
    qDebug() << "lgst.storage_manager exit";
    {
        std::lock_guard wait(m_wait_lock);
        m_exited = true;
    }
    m_wake.notify_all();
}

} // namespace norvane::lgst::storage
