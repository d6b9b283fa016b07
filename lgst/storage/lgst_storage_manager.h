#pragma once
// lgst_storage_manager: the channel storages of the process. It makes a storage when a channel
// starts, finds it by gid, destroys it (after a last refresh) when the channel goes, and runs the
// sync thread that refreshes every storage in turn, so that staged records reach the files on
// channels that get few values too.
//
// Sync pace: after each refresh a pause of 500 ms, or, with more than 1200 storages, of
// 600,000 ms / n minus the refresh's time, so one pass takes about 600 s; pauses follow the time
// scale (ULVO_TIME_SCALE). With no storage the thread waits without a timer.
//
// flush_all() refreshes every storage with staged records or unwritten bytes, syncs every storage
// written since the last call, and answers true once all of their records are durably in the
// data files (the ring reader acknowledges records with it); their index entries are written,
// and synced only when due (once a minute, see index_sync_interval): an open completes an index
// from its data file. The refreshes run on up to 32 threads at once when the descriptor budget
// has room for every storage to open its pair; else those of the storages whose pair is open run
// so, and the others, which may open theirs, one after the other. Then the pairs that were closed
// over the descriptor budget and wait in the close queue are synced and closed; then the syncs
// go in steps over all storages written (data files, then the index files that are due, then the
// channel folders that got new or renamed files), those of one step on up to 32 threads at once,
// each file step after the write-back of all its files was started; then the storage root, once
// for every channel folder new to it. The threads are kept for the process, so a step costs no
// thread start.
//
// Threads: one recursive lock guards the map and is held while a storage is refreshed or
// flushed (lock order: this manager, a channel storage, its cache, its data storage); the sync
// thread never holds it while it sleeps. flush_all's threads take only the storages' locks
// while the calling thread holds this one and waits for them, so no caller of flush_all may hold
// a storage's lock. stop() ends the sync thread and waits for it.
//
// Usage (the channel manager):
//     auto* sm = lgst_storage_manager::instance();
//     QThread* t = new QThread; sm->moveToThread(t);
//     QObject::connect(t, &QThread::started, sm, &lgst_storage_manager::run); t->start();
//     ... channels: sm->create_storage(record, page) / sm->remove_storage(gid) ...
//     sm->stop(); t->quit(); t->wait(); delete t; lgst_storage_manager::destroy();
#include "lgst/storage/lgst_channel_storage.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace norvane { class debug_counters; }

namespace norvane::lgst::storage {

class lgst_storage_manager : public QObject {
public:
    // The process's manager, made on first use (also again after destroy()).
    static lgst_storage_manager* instance();
    // Deletes the process's manager (after stop()).
    static void destroy();

    lgst_storage_manager();
    ~lgst_storage_manager() override;

    // The channel's storage: made (null on failure; a failed construction of the storage itself
    // throws storage_construction_error), or the existing one with a warning.
    lgst_channel_storage* create_storage(const channel_config* record, ulvo::ITracePage* page);
    lgst_channel_storage* find_storage(std::uint32_t gid);
    bool remove_storage(std::uint32_t gid);
    std::size_t storage_count();
    bool flush_all();
    // Ends the sync thread and waits for it (at once when it never ran); true.
    bool stop();
    // The sync thread's body.
    void run();

    // The pause after one refresh, in milliseconds before the time scale: 500, or, with more
    // than 1200 storages, 600,000 / n less the refresh's time (never below 0).
    static double sync_pause_ms(std::size_t storages, double refresh_ms);

private:
    void line(const QString& text, ulvo::TraceColor color);

    std::recursive_mutex m_lock;
    std::map<std::uint32_t, std::unique_ptr<lgst_channel_storage>> m_storages;
    std::mutex m_wait_lock;
    std::condition_variable m_wake;
    bool m_storage_added = false;
    bool m_stop_request = false;
    bool m_running_thread = false;
    bool m_exited = false;
    std::atomic<bool> m_running{true};
    std::atomic<ulvo::ITracePage*> m_page{nullptr};
};

} // namespace norvane::lgst::storage
