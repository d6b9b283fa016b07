#pragma once
// mmf_datastream_reader: the reading side of the history controller's event ring. The ring is a
// series of datastream files "<storage>/<project>/_buffer/<yyyyMMddhhmmss>.rbm", each mapped
// shared by the writer (another process) and by this reader; every good record becomes a
// "write" task for the receiver (the channel manager).
//
// The file format, the names of the write event and the ring mutex and the checksum are those
// of the writer (history/ring/ringformat.h, header-only: nothing of the writer is linked).
//
// Durability: rc moves only at a checkpoint, after every record read so far is in the
// storage's files: the receiver, when it also offers ring_checkpoint_eif, is asked to settle
// (store and flush what it was given), then rc is published. Checkpoints come at least every
// second while records flow, and before a file is given up and deleted. A restarted reader
// resumes at rc; what the storage already holds is dropped by its early-time and duplicate
// rules. Records are never zeroed after reading.
//
// Bad records (checksum, lengths, parts, first part, body shorter than 36 bytes): read again 3
// times, 100 ms apart, then skipped (past the record when its length fits below wc, else to wc),
// traced, never delivered. Only bytes below wc are read.
//
// Memory: the pages of the mapping behind the read position are given back in 1 MiB steps
// (history/ring/pagerelease.h), so the reader's resident share of a file stays near its position.
//
// A file that cannot be opened or whose header is not sound is tried again every second; when
// newer files exist it is set aside after three tries (renamed to "<name>.bad", traced).
//
// Threads: start() starts the reading thread and returns at once (the thread waits for a file
// in one-second steps); stop() and the destructor end it and wait for it. receive() and settle()
// are called on the reading thread.
#include "history/ring/pagerelease.h"
#include "history/ring/ringformat.h"
#include "lgst/processing/channels/lgst_interfaces.h"
#include "tracing/itracepage.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvane::communication::mmf {

using lgst::communication::servicepoint::servicepoint_receiver_eif;

// Offered by a receiver that stores what it is given: settle() returns once every task received
// so far is in durable files (true), or false when that could not be done (rc then stays).
class ring_checkpoint_eif {
public:
    virtual ~ring_checkpoint_eif() = default;
    virtual bool settle() = 0;
};

class mmf_datastream_reader {
public:
    // The process's reader: made by the first call with its arguments; later calls answer it.
    static mmf_datastream_reader* instance(servicepoint_receiver_eif* receiver, const char* storage_path,
                                           const char* project_name);
    // Forgets the process's reader (its owner deletes it).
    static void forget_instance(mmf_datastream_reader* reader);

    // `storage_path` and `project_name` are Windows-1251 texts.
    mmf_datastream_reader(servicepoint_receiver_eif* receiver, const char* storage_path, const char* project_name);
    ~mmf_datastream_reader();
    mmf_datastream_reader(const mmf_datastream_reader&) = delete;
    mmf_datastream_reader& operator=(const mmf_datastream_reader&) = delete;

    void start();
    void stop();

    // The buffer folder (UTF-8), the write event's name.
    const std::string& buffer_folder() const { return m_folder; }
    const std::string& event_name() const { return m_event_name; }
    // Tasks delivered, records skipped as bad, checkpoints made (tests, benchmark).
    std::uint64_t delivered() const { return m_delivered.load(); }
    std::uint64_t skipped() const { return m_skipped.load(); }
    std::uint64_t checkpoints() const { return m_checkpoints.load(); }
    // True while the thread waits with nothing readable (everything below wc taken or skipped).
    bool idle() const { return m_idle.load(); }
    // The pause between reads of a bad record (100 ms; the fuzz target sets 0).
    static void set_retry_pause_ms(int ms);
    static int retry_pause_ms();
    // The pause between tries to open the next file (1000 ms; tests of setting a file aside
    // shorten it, a value of 0 or less restores the second).
    static void set_file_retry_ms(int ms);

private:
    struct mapped_file;
    enum class read_result { none, delivered, bad, wait };

    void run();
    bool open_next_file();
    bool open_file(const std::string& name);
    void close_file();
    bool close_current_file();
    bool finished_file() const;
    bool data_available() const;
    std::uint32_t readable_bytes() const;
    read_result read_record(std::string& why, std::uint32_t& skip_to, bool& skip_wraps);
    bool checkpoint();
    // The ring mutex, taken once for a run of records (hold_ring) and given back before the
    // tasks read meanwhile go to the receiver (deliver_ready), before any wait and at a close.
    bool hold_ring();
    void let_ring_go();
    void deliver_ready();
    void skip_record(std::uint32_t to, bool wraps);
    // m_pos went round to 0.
    void note_wrap();
    bool sleep_unless_stopped(int ms);
    void open_read_log();
    void rotate_read_log();
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void line(const QString& text, ulvo::TraceColor color);

    std::atomic<bool> m_running{false};
    bool m_logging = true;
    std::string m_path;          // current datastream file (UTF-8)
    std::string m_project;       // Windows-1251, the mutex's name
    std::string m_folder;        // UTF-8
    std::string m_read_log_path; // m_path + ".rlog"
    std::string m_event_name;
    std::unique_ptr<mapped_file> m_file;
    PageRelease m_pages; // gives back the pages behind m_pos
    std::FILE* m_read_log = nullptr;
    std::uint32_t m_sequence = 0;
    ulvo::ITracePage* m_page = nullptr;
    servicepoint_receiver_eif* m_receiver;
    ring_checkpoint_eif* m_checkpoint;
    void* m_write_event = nullptr;
    void* m_stop_event = nullptr;
    void* m_mutex = nullptr;

    // The private read position runs ahead of the published rc until the next checkpoint.
    std::uint32_t m_pos = 0;
    bool m_wrapped = false; // m_pos wrapped since rc was last published
    bool m_end_reached = false; // m_pos wrapped while the file was given up
    std::uint32_t m_bad_pos = 0xFFFFFFFFu;
    int m_bad_tries = 0;
    std::uint32_t m_wait_timeouts = 0;
    std::string m_failed_name;
    int m_open_failures = 0;

    std::thread m_thread;
    std::mutex m_stop_lock;
    std::atomic<std::uint64_t> m_delivered{0};
    std::atomic<std::uint64_t> m_skipped{0};
    std::atomic<std::uint64_t> m_checkpoints{0};
    std::atomic<bool> m_idle{false};
    char m_log_buffer[1024];
    std::vector<char> m_body; // the record being read
    bool m_ring_held = false;
    std::vector<std::unique_ptr<lgst::communication::lgst_task>> m_ready; // read, not yet delivered
};

} // namespace norvane::communication::mmf
