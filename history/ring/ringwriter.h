#pragma once
// mmf_datastream_writer: the history controller's writer of the event ring (format in
// ringformat.h). The device thread pushes messages into a locked queue; a thread of the writer
// copies them into the current data file under the ring mutex.
//
// Lifetime: one writer per process (instance()), made by the history controller's frame when it
// is built, started with start() and destroyed (destroyInstance()) with the frame. A frame made
// later makes a new writer.
//
// Guarantees:
// - a record becomes visible (wc and the round flag published) only while the ring mutex is held;
//   when the reader keeps it, the writer waits (in steps of 100 ms) and never publishes without
//   it. The bytes of records that fit the room seen at its last hold of the mutex are copied
//   without it, beside the reader's copies: the reader never reads past wc and only frees room
//   meanwhile. Moving on to a new file is done under the mutex;
// - messages still queued when the writer is destroyed are written first (waiting for the mutex
//   at most 10 s in all; what is left after that is traced as lost);
// - at start the newest sane file that the writer has not given up is continued; older files are
//   given up (their next word set) and files whose header fails the checks are reported and never
//   written; a new file is named after every file of the folder and is never smaller than the
//   newest one;
// - without a ring (a file, mapping or folder that cannot be made) messages stay queued, up to
//   kMaxPendingBytes (then the oldest are dropped and traced), and the writer tries again every
//   second; while the ring is written, a push past that bound waits for the writer to take
//   messages (at most 2 s; a writer that took nothing meanwhile is stalled, and later pushes drop
//   the oldest at once until it takes again), so a burst is slowed, not lost;
// - a message that no file can hold is refused by push;
// - records reach the data file through the file (pwritev), the mapping holds the header only,
//   so the writer's resident share of a file is its header page; cursors are published (wc, then
//   the round flag) only after the bytes of the records they cover are in the file: while the
//   writer copies a run of queued messages, every 512 KiB when the mutex is free at once, so the
//   reader takes them meanwhile, and at the end of the run in any case; the data-written event
//   is set after every publish, once the mutex is given back;
// - pushes keep pace with the writer: past 4 MiB queued while the ring is written, a push waits
//   for the writer to take messages, at most 20 ms (then pushes run ahead until it takes again).
//
// Threads: push, pending and the test accessors from any thread; the rest from the thread that
// owns the writer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace norvane::communication::mmf {

class mmf_datastream_writer {
public:
    static constexpr std::size_t kMaxPendingBytes = 256u << 20;

    // The writer of this process, made on the first call (and again after destroyInstance).
    // Texts are those of the project environment (Windows-1251; the path in either form).
    static mmf_datastream_writer* instance(const char* storagePath, const char* projectName);
    // Destroys the writer of this process, if any (its queue is written first).
    static void destroyInstance();

    mmf_datastream_writer(const char* storagePath, const char* projectName);
    ~mmf_datastream_writer();
    mmf_datastream_writer(const mmf_datastream_writer&) = delete;
    mmf_datastream_writer& operator=(const mmf_datastream_writer&) = delete;

    // The size of a first file made from now on in this process (tests use small files); 0 gives
    // back the default of 50 MiB.
    static void setFirstFileSize(std::uint32_t bytes);
    // The bound of the queue from now on in this process (tests use small ones); 0 gives back
    // kMaxPendingBytes.
    static void setMaxPendingBytes(std::size_t bytes);
    // Tests: how long a push past the bound waits for the writer before it counts as stalled
    // (0 ms: the default 2 s).
    static void setPushWait(std::chrono::milliseconds wait);
    static std::size_t maxPendingBytes();

    // Starts the writer's thread (once).
    void start();
    // Queues one message made of three blocks (a block of length 0 gives its length word only).
    // False (traced) when the message can never fit a file or the names were refused.
    bool push(std::uint32_t l1, const void* b1, std::uint32_t l2, const void* b2, std::uint32_t l3, const void* b3);
    // One line into the write log and the "MMF" trace page (at most 1023 characters).
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Messages not yet written, counting those of a batch until the writer has finished it (its
    // mutex given back and the pages it went past released).
    std::size_t pending() const;
    // Whether the names fitted and the writer can work at all.
    bool valid() const;
    // The current data file (UTF-8, Linux path), empty without a ring.
    std::string currentFile() const;
    // The buffer folder (UTF-8, Linux path).
    std::string folder() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace norvane::communication::mmf
