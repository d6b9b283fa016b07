// The event ring beside Boost.Interprocess message_queue on the same work, in the same run:
// trains of 1, 100 and 4680 events pushed by this process and taken by a reader in a child
// process. Rate: records per second until the reader has taken them all; latency: from push to
// the reader, averaged over the records (the first event's time carries the push time).
//
// The ring's reader here follows the format's rules (history/ring/ringformat.h) under the ring
// mutex; the message queue holds 1024 messages of up to 65,600 bytes. The sender of the queue does
// the work push does: it makes the whole message from the command and the train and computes its
// CRC; both readers copy each message out and count it. The ring runs twice: with
// its files in the temporary folder (a disk, whose page cache writes them back as a station's
// storage is written) and in /dev/shm, the queue's own medium. Goal: the ring's rate at least the
// queue's.
#include "bench/ratios.h"
#include "history/ring/ringformat.h"
#include "history/ring/ringwriter.h"
#include "platform/win/sync.h"

#include <benchmark/benchmark.h>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bip = boost::interprocess;
using namespace norvane::communication::mmf;

constexpr const char* kProject = "RingBench";
constexpr const char* kQueue = "ulvo_ring_bench_queue";
constexpr std::size_t kQueueMessage = 65600;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Shared with the reader process.
struct Shared {
    std::atomic<std::uint64_t> taken{0};
    std::atomic<std::int64_t> latencyNs{0};
    std::atomic<int> stop{0};
};

// The shared counters live in a file that the reader process (this program started again with
// "--reader") maps too: the reader starts clean, without the threads of this process.
std::string& sharedPath()
{
    static std::string path = "/dev/shm/ulvo-ring-bench-" + std::to_string(::getpid());
    return path;
}

Shared* shared()
{
    static Shared* s = [] {
        const int fd = ::open(sharedPath().c_str(), O_RDWR | O_CREAT, 0600);
        if (::ftruncate(fd, sizeof(Shared)) != 0)
            std::abort();
        void* p = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        return static_cast<Shared*>(p);
    }();
    return s;
}

// The ring's files: in the temporary folder (a disk, as a station's storage is) or, for the same
// medium as the queue's, in /dev/shm. Named apart from the counters' file, which may lie in the
// same folder when TMPDIR is /dev/shm.
std::string& storage()
{
    static std::string dir;
    return dir;
}
std::string storageIn(const std::string& base) { return base + "/ulvo-ring-bench-store-" + std::to_string(::getpid()); }
void useDiskStorage() { storage() = storageIn(fs::temp_directory_path().string()); }
void useMemoryStorage() { storage() = storageIn("/dev/shm"); }
std::string folder() { return storage() + "/" + kProject + "/_buffer"; }

void take(const std::uint8_t* message)
{
    std::uint32_t l1 = 0;
    std::memcpy(&l1, message + 4, 4);
    std::int64_t stamp = 0;
    std::memcpy(&stamp, message + 12 + l1, 8);
    shared()->latencyNs += nowNs() - stamp;
    ++shared()->taken;
}

// The ring's reader: takes records in order, moves rc after each, goes on to the next file.
void ringReader()
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kProject);
    std::vector<std::uint8_t> record;
    while (!shared()->stop) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder(), ec))
            if (e.path().extension() == ".rbm")
                names.push_back(e.path().string());
        if (names.empty()) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        std::sort(names.begin(), names.end());
        const int fd = ::open(names[0].c_str(), O_RDWR);
        struct stat st{};
        ::fstat(fd, &st);
        auto* view = static_cast<std::uint8_t*>(::mmap(nullptr, st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        auto* h = reinterpret_cast<volatile datastream_header*>(view);
        std::uint8_t* data = view + kHeaderSize;
        bool done = false;
        while (!done && !shared()->stop) {
            // As the writer does, each turn on the mutex takes what is ready (up to 512 records).
            WaitForSingleObject(mutex, INFINITE);
            int taken = 0;
            for (; taken < 512; ++taken) {
                const std::uint32_t E = h->end_offset, wc = h->wc, rc = h->rc, next = h->next;
                const bool round = h->round;
                if (wc == rc && !round) {
                    done = next && rc == (next == E ? 0 : next);
                    break;
                }
                if (E - rc <= 4) {
                    h->round = 0;
                    h->rc = 0;
                    continue;
                }
                std::uint32_t n = 0;
                std::memcpy(&n, data + rc, 4);
                record.resize(n);
                std::uint32_t newRc = rc + 4 + n;
                bool wraps = false;
                if (newRc <= E) {
                    std::memcpy(record.data(), data + rc + 4, n);
                    if (newRc == E) {
                        newRc = 0;
                        wraps = true;
                    }
                } else {
                    const std::uint32_t first = E - rc - 4;
                    std::memcpy(record.data(), data + rc + 4, first);
                    std::memcpy(record.data() + first, data, n - first);
                    newRc = n - first;
                    wraps = true;
                }
                take(record.data());
                if (wraps)
                    h->round = 0;
                h->rc = newRc;
            }
            ReleaseMutex(mutex);
            if (!taken && !done)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        ::munmap(view, st.st_size);
        ::close(fd);
        if (done)
            fs::remove(names[0]);
    }
    CloseHandle(mutex);
}

void queueReader()
{
    bip::message_queue queue(bip::open_only, kQueue);
    std::vector<std::uint8_t> buffer(kQueueMessage);
    while (!shared()->stop) {
        std::size_t got = 0;
        unsigned priority = 0;
        if (queue.timed_receive(buffer.data(), buffer.size(), got, priority,
                                boost::posix_time::microsec_clock::universal_time() + boost::posix_time::milliseconds(50)))
            take(buffer.data());
    }
}

pid_t startReader(const char* which)
{
    shared()->stop = 0;
    shared()->taken = 0;
    shared()->latencyNs = 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            ::_exit(2);
        ::execl(self, self, "--reader", which, sharedPath().c_str(), storage().c_str(), nullptr);
        ::_exit(127);
    }
    return pid;
}

void stopReader(pid_t pid)
{
    shared()->stop = 1;
    int status = 0;
    ::waitpid(pid, &status, 0);
}

std::vector<std::uint8_t> events(unsigned count)
{
    std::vector<std::uint8_t> e(14 * count, 0);
    return e;
}

// Waits until the reader has taken `pushed` records, or until it has taken nothing for 10 s (the
// rest did not reach it: reported by finish, never timed as a result).
void awaitReader(std::uint64_t pushed)
{
    std::uint64_t last = shared()->taken.load();
    auto quiet = std::chrono::steady_clock::now();
    while (shared()->taken.load() < pushed) {
        const std::uint64_t now = shared()->taken.load();
        if (now != last) {
            last = now;
            quiet = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quiet > std::chrono::seconds(10)) {
            return;
        }
        std::this_thread::yield();
    }
}

void finish(benchmark::State& state, std::uint64_t pushed)
{
    const std::uint64_t taken = shared()->taken.load();
    state.counters["not_taken"] = double(pushed - std::min(pushed, taken));
    if (taken < pushed) {
        static std::string message; // the state may keep the pointer until it reports
        message = "the reader took " + std::to_string(taken) + " of " + std::to_string(pushed) +
                  " records and then nothing for 10 s";
        state.SkipWithError(message.c_str());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(pushed));
    state.counters["latency_us"] = pushed ? double(shared()->latencyNs.load()) / double(shared()->taken.load()) / 1000.0 : 0;
}

void ring(benchmark::State& state)
{
    const unsigned count = static_cast<unsigned>(state.range(0));
    fs::remove_all(storage());
    const pid_t reader = startReader("ring");
    mmf_datastream_writer::setFirstFileSize(64u << 20);
    auto* writer = mmf_datastream_writer::instance(storage().c_str(), kProject);
    writer->start();
    std::vector<std::uint8_t> body = events(count);
    char command[96];
    const int l1 = std::snprintf(command, sizeof command, "cmd=write&gid=65537&szstream=%zu", body.size());
    std::uint64_t pushed = 0;
    for (auto _ : state) {
        const std::int64_t stamp = nowNs();
        std::memcpy(body.data(), &stamp, 8);
        writer->push(std::uint32_t(l1), command, std::uint32_t(body.size()), body.data(), 0, nullptr);
        if (++pushed == std::uint64_t(state.max_iterations)) // the reader's taking is part of the time
            awaitReader(pushed);
    }
    finish(state, pushed);
    mmf_datastream_writer::destroyInstance();
    stopReader(reader);
    fs::remove_all(storage());
}

void BM_Ring(benchmark::State& state)
{
    useDiskStorage();
    ring(state);
}

// The ring's files in memory, as the queue's are: the mechanism alone, without the page cache's
// write-back of a disk's file.
void BM_RingInMemory(benchmark::State& state)
{
    useMemoryStorage();
    ring(state);
}

void BM_MessageQueue(benchmark::State& state)
{
    const unsigned count = static_cast<unsigned>(state.range(0));
    bip::message_queue::remove(kQueue);
    bip::message_queue queue(bip::create_only, kQueue, 1024, kQueueMessage);
    const pid_t reader = startReader("queue");
    std::vector<std::uint8_t> body = events(count);
    char command[96];
    const int l1 = std::snprintf(command, sizeof command, "cmd=write&gid=65537&szstream=%zu", body.size());
    // The same message as the ring's, made from the same parts as push makes it: the lengths, the
    // command, the events (copied from the train, as push copies them) and the CRC word.
    const auto l2 = static_cast<std::uint32_t>(body.size());
    std::vector<std::uint8_t> message(16 + l1 + body.size(), 0);
    std::uint64_t pushed = 0;
    for (auto _ : state) {
        const std::int64_t stamp = nowNs();
        std::memcpy(body.data(), &stamp, 8);
        std::memcpy(message.data() + 4, &l1, 4);
        std::memcpy(message.data() + 8, command, l1);
        std::memcpy(message.data() + 8 + l1, &l2, 4);
        std::memcpy(message.data() + 12 + l1, body.data(), body.size());
        const std::uint32_t crc = messageCrc(message.data());
        std::memcpy(message.data(), &crc, 4);
        queue.send(message.data(), message.size(), 0);
        if (++pushed == std::uint64_t(state.max_iterations))
            awaitReader(pushed);
    }
    finish(state, pushed);
    stopReader(reader);
    bip::message_queue::remove(kQueue);
}

} // namespace

BENCHMARK(BM_Ring)->Arg(1)->Arg(100)->Arg(4680)->UseRealTime();
BENCHMARK(BM_RingInMemory)->Arg(1)->Arg(100)->Arg(4680)->UseRealTime();
BENCHMARK(BM_MessageQueue)->Arg(1)->Arg(100)->Arg(4680)->UseRealTime();

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--reader") == 0) {
        sharedPath() = argv[3];
        storage() = argv[4];
        if (std::strcmp(argv[2], "ring") == 0)
            ringReader();
        else
            queueReader();
        return 0;
    }
    shared();
    struct Remove {
        ~Remove() { ::unlink(sharedPath().c_str()); }
    } remove;
    return benchratio::run(argc, argv,
                           {{"BM_Ring/1/real_time", "BM_MessageQueue/1/real_time", 1.0},
                            {"BM_Ring/100/real_time", "BM_MessageQueue/100/real_time", 1.0},
                            {"BM_Ring/4680/real_time", "BM_MessageQueue/4680/real_time", 1.0},
                            {"BM_RingInMemory/1/real_time", "BM_MessageQueue/1/real_time", 1.0},
                            {"BM_RingInMemory/100/real_time", "BM_MessageQueue/100/real_time", 1.0},
                            {"BM_RingInMemory/4680/real_time", "BM_MessageQueue/4680/real_time", 1.0}});
}
