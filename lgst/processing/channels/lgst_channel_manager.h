#pragma once
// lgst_channel_manager: the hub of the long-term storage. Every task that enters the storage (a
// request through the service point client, a record train from the ring reader) is queued by
// receive() and handled one at a time on the manager's own thread ("channel_manager"): either by
// a command of its table ("create", "delete", "open", "close", "channels", "session", "getData",
// "register", "terminate") or routed by its "gid" to the channel that keeps the parameter, or
// forwarded to the registered slave station of the gid's station part. A read for a parameter
// that has neither is answered at once with its end (an "error" naming the missing channel).
// Answers leave through the answer sink (the service point client, set_sender).
//
// The manager owns the two thread pools (channels, reads), the storage manager and its sync
// thread, the channel table and the ring reader, which it starts at construction (the reader
// waits for its first file on a thread of its own, so construction never waits for the ring).
//
// Durability: the reader acknowledges ring records (rc) only through settle(): it returns once
// every task received so far has been routed, every channel has run what it was given, and the
// storage manager has flushed every storage into its files.
//
// A new parameter: the history controller announces it ("create", through the router) in the
// same tick in which it puts its first trains into the ring, so its writes may come first. A
// write for a gid without channel is held (in order) until its "create" comes, and settle()
// answers false while anything is held, so the ring keeps those records. A gid whose "create"
// has not come within kCreateWait is given up: its held writes are dropped and traced ("channel
// %1 not found"), and its later writes are dropped at once, until a "create" names it (a text
// parameter is never announced).
//
// Who may ask: "create", "open", "close" and "terminate" only from this station (the sender the
// router reported, context "host", is this station's instance name); "register" takes the
// sender's host and never a station number another host holds. Refusals are traced.
//
// Threads: receive() from any producer thread (held while more than 100,000 tasks wait, until at
// most 1,000 remain); commands and routing on the manager thread; channel_started and
// channel_finished on channel pool threads; send() from any thread. The channel table and the
// busy marks are guarded by one lock; the slave table is the manager thread's alone.
#include "lgst/common/processingunit/processingunit.h"
#include "lgst/communication/mmf_datastream_reader.h"
#include "lgst/processing/channels/lgst_interfaces.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QThread;
class QThreadPool;

namespace norvane {
class debug_counters;
}
namespace norvane::lgst::storage {
class lgst_storage_manager;
}

namespace norvane::lgst::channel {

class lgst_channel_manager;
// How the manager reads a device setting ("datafilter"): set by the device shell.
void set_device_setting_reader(bool (*reader)(const char* name, QString& value));

using manager_handler = bool (lgst_channel_manager::*)(std::unique_ptr<lgst_task>);

class lgst_channel_manager
    : public processingunit::command_processing_unit<lgst_channel_manager*, manager_handler, lgst_task>,
      public lgst_channel_manager_iif,
      public communication::servicepoint::servicepoint_receiver_eif,
      public norvane::communication::mmf::ring_checkpoint_eif {
public:
    // The process's manager, made on first use (reports "don't create channel manager: %1" and
    // throws on when it cannot be allocated).
    static lgst_channel_manager* instance();
    static lgst_channel_manager* current();

    lgst_channel_manager();
    ~lgst_channel_manager() override;

    // The sender hosts of this station's own programs (the only ones that may create, open, close
    // channels or end the storage): the instance name and the name the station's router sends
    // under. Read from the station's settings at each call.
    static QStringList station_senders();

    // Sends the registration to this station's master, when the database names one (device
    // thread, once, after the service point client has started).
    void register_with_master();

    // lgst_channel_manager_iif
    bool send(std::unique_ptr<lgst_task> task) override;
    ulvo::ITracePage* trace_page() override { return m_trace_page; }
    void channel_started(std::uint32_t gid) override;
    void channel_finished(std::uint32_t gid) override;
    void channel_notify(std::uint32_t) override {}
    QThreadPool* read_pool() override { return m_read_pool; }
    QThreadPool* write_pool() override { return nullptr; }

    // servicepoint_receiver_eif
    void receive(std::unique_ptr<lgst_task> task) override;
    void set_sender(communication::servicepoint::servicepoint_client_iif* sender) override;

    // ring_checkpoint_eif (the reader's thread)
    bool settle() override;

    void process(std::unique_ptr<lgst_task> task) override;
    void unknown_handler(std::unique_ptr<lgst_task> task) override;
    void batch_begins() override;
    void batch_ends() override;

    // How long writes for a gid without channel wait for its "create".
    static constexpr std::chrono::seconds kCreateWait{10};
    // The wait in force (kCreateWait unless a test shortened it; zero or less restores it).
    static std::chrono::milliseconds create_wait();
    static void set_create_wait(std::chrono::milliseconds wait);

    // Tests and the benchmark.
    std::size_t channel_count();
    // Writes held for gids whose "create" has not come yet.
    std::size_t held_writes();
    bool channel_open(std::uint32_t gid);
    lgst_channel* channel_of(std::uint32_t gid);
    int counter(const QString& name) const;
    QString slave_host(std::uint16_t station);
    norvane::communication::mmf::mmf_datastream_reader* reader() { return m_reader; }
    // How "terminate" ends the process (tests replace it).
    static void set_terminate_action(void (*action)());

private:
    bool on_create(std::unique_ptr<lgst_task> task);
    bool on_delete(std::unique_ptr<lgst_task> task);
    bool on_open(std::unique_ptr<lgst_task> task);
    bool on_close(std::unique_ptr<lgst_task> task);
    bool on_channels(std::unique_ptr<lgst_task> task);
    bool on_session(std::unique_ptr<lgst_task> task);
    bool on_get_data(std::unique_ptr<lgst_task> task);
    bool on_register(std::unique_ptr<lgst_task> task);
    bool on_terminate(std::unique_ptr<lgst_task> task);

    bool from_this_station(lgst_task& task, const char* what);
    // The entry of a routed gid (table lock held): its own, else the one of the same
    // parameter with the station-0 mark (bit 15 of the station part) the other way; or null.
    channel_config* entry_of_locked(std::uint32_t gid);
    void open_entry_locked(channel_config* entry);
    void start_channel_locked(channel_config* entry);
    void clear_channels();
    // Routes a task to the channel of its entry (table lock held): opens it, numbers the task,
    // starts the channel.
    void route_locked(channel_config* entry, std::unique_ptr<lgst_task> task);
    // Holds a write of a gid without channel; false when the gid was given up (drop it).
    bool hold_write(std::uint32_t gid, std::unique_ptr<lgst_task>& task);
    // The writes held for a created gid go to its channel, before anything that follows them.
    void release_held(std::uint32_t gid);
    // Gives up the gids that waited kCreateWait; true when nothing is held any more.
    bool expire_held();
    bool channels_idle();
    // Sets an entry's busy mark, keeping the count of busy entries (table lock held).
    void mark_busy_locked(channel_config* entry, bool busy);
    void line(const QString& text, ulvo::TraceColor color) { trace(m_trace_page, text, color); }
    std::uint32_t next_task_number();

    std::int64_t m_session_start = 0;
    // The start in local time as "session" answers give it: made once, not for every answer.
    QString m_session_text;
    QThreadPool* m_channel_pool = nullptr;
    QThreadPool* m_read_pool = nullptr;
    QString m_master;
    norvane::communication::mmf::mmf_datastream_reader* m_reader = nullptr;
    storage::lgst_storage_manager* m_storage_manager = nullptr;
    QThread* m_storage_thread = nullptr;
    std::uint32_t m_task_counter = 0;

    std::mutex m_table_lock;
    std::condition_variable m_idle_cv;
    QHash<std::uint32_t, channel_config*> m_channels;
    int m_busy_channels = 0; // entries with the busy mark: settle() waits for none
    // While the loop handles a run of tasks, the channels marked busy for them wait here and go
    // to the pool together at its end (table lock).
    bool m_starts_deferred = false;
    std::vector<lgst_channel*> m_deferred_starts;
    // Starts the channels waiting in m_deferred_starts, and the next ones at once (table lock).
    void start_deferred_locked();
    QHash<std::uint16_t, QString> m_slaves;
    struct held_entry {
        std::chrono::steady_clock::time_point since;
        std::vector<std::unique_ptr<lgst_task>> tasks;
    };
    // Held writes and the gids given up; settle() (the reader's thread) reads them too.
    std::mutex m_held_lock;
    std::map<std::uint32_t, held_entry> m_held;
    QSet<std::uint32_t> m_unknown_traced;
    // The answer sink and the sends running through it: a sink set anew (a client that goes sets
    // none) is given up only once no send runs through the old one.
    std::mutex m_sender_lock;
    std::condition_variable m_sender_cv;
    communication::servicepoint::servicepoint_client_iif* m_sender = nullptr;
    int m_sending = 0;
    std::unique_ptr<norvane::debug_counters> m_counters;

    std::mutex m_count_lock;
    std::condition_variable m_count_cv;
    std::uint64_t m_received = 0;
    std::uint64_t m_processed = 0;
    // The smallest count of processed tasks that a waiting settle() needs (0: none waits).
    std::uint64_t m_settle_target = 0;
    std::atomic<bool> m_terminating{false};
    std::atomic<std::uint32_t> m_manager_thread{0};
};

} // namespace norvane::lgst::channel
