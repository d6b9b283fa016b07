// The event ring: where records go (a table over the cursor cases), the writer's files and
// headers, and the writer against the independent Python reader (ringreader.py) across wraps,
// tails, exact ends, moves to new files, restarts and kills of either process.
#include "history/ring/pagerelease.h"
#include "history/ring/tests/ringtesting.h"
#include "history/ring/ringformat.h"
#include "history/ring/ringwriter.h"
#include "platform/win/sync.h"
#include "runtime/tests/tracerecorder.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace norvane::communication::mmf;

constexpr const char* kProject = "Proj";

std::string storage() { return testenv::root() + "/storage"; }
std::string folder() { return storage() + "/" + kProject + "/_buffer"; }

std::vector<std::string> rbmFiles()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder(), ec))
        if (e.path().extension() == ".rbm")
            names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

using ringtest::readHeader;

std::vector<std::uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes a header into a file (as a reader would move rc, or to prepare a file).
void writeHeader(const std::string& path, const datastream_header& h)
{
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &h, sizeof h, 0), ssize_t(sizeof h));
    ::close(fd);
}

void makeFile(const std::string& path, std::uint32_t size, std::uint32_t next = 0)
{
    fs::create_directories(fs::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary);
    }
    ::truncate(path.c_str(), size);
    datastream_header h = newHeader(size);
    h.next = next;
    writeHeader(path, h);
}

// "cmd=write&gid=<n>&szstream=<14*k>" with k events derived from n.
struct Message {
    std::string command;
    std::vector<std::uint8_t> events;
    std::string line() const
    {
        std::string hex;
        char b[3];
        for (std::uint8_t c : events) {
            std::snprintf(b, sizeof b, "%02x", c);
            hex += b;
        }
        return command + " " + hex;
    }
};

Message message(unsigned n, unsigned k)
{
    Message m;
    m.events.resize(14 * k);
    for (std::size_t i = 0; i < m.events.size(); ++i)
        m.events[i] = static_cast<std::uint8_t>(n * 7 + i);
    m.command = "cmd=write&gid=" + std::to_string(n) + "&szstream=" + std::to_string(m.events.size());
    return m;
}

bool push(mmf_datastream_writer& w, const Message& m)
{
    return w.push(std::uint32_t(m.command.size()), m.command.data(), std::uint32_t(m.events.size()), m.events.data(), 0,
                  nullptr);
}

std::string runtimeDir()
{
    const char* dir = std::getenv("ULVO_RUNTIME_DIR");
    return dir ? dir : "";
}

// Starts the Python reader; its pid.
pid_t startReader(const std::string& out, double idle)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string idleText = std::to_string(idle);
        const std::string dir = folder();
        const std::string rt = runtimeDir();
        if (idle > 0)
            ::execl("/usr/bin/python3", "python3", RING_READER, dir.c_str(), kProject, rt.c_str(), out.c_str(), "--check",
                    "--idle", idleText.c_str(), nullptr);
        else
            ::execl("/usr/bin/python3", "python3", RING_READER, dir.c_str(), kProject, rt.c_str(), out.c_str(), "--check",
                    nullptr);
        ::_exit(127);
    }
    return pid;
}

int waitExit(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A reader killed in the middle of writing a line leaves it unfinished (the kernel may stop a
// write between pages); the record was not acknowledged, so the next reader writes it again whole.
void dropUnfinishedLine(const std::string& path)
{
    // Looked for from the end: the file grows to many megabytes over the kill rounds.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::streamoff end = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    const std::streamoff size = end;
    std::string chunk;
    while (end > 0) {
        const std::streamoff from = std::max<std::streamoff>(0, end - 65536);
        chunk.assign(static_cast<std::size_t>(end - from), '\0');
        in.seekg(from);
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (end == size && chunk.back() == '\n')
            return; // whole
        const auto newline = chunk.rfind('\n');
        if (newline != std::string::npos) {
            ASSERT_EQ(::truncate(path.c_str(), off_t(from + std::streamoff(newline) + 1)), 0);
            return;
        }
        end = from;
    }
    if (size > 0)
        ASSERT_EQ(::truncate(path.c_str(), 0), 0);
}

std::vector<std::string> lines(const std::string& path)
{
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            out.push_back(l);
    return out;
}

// The last whole line of a file that may be large (read from its end).
std::string lastLine(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    if (size <= 0)
        return {};
    const std::streamoff from = std::max<std::streamoff>(0, size - 8192);
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    in.seekg(from);
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    while (!tail.empty() && tail.back() == '\n')
        tail.pop_back();
    const auto start = tail.rfind('\n');
    return start == std::string::npos ? tail : tail.substr(start + 1);
}

class RingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tracerecorder::clear();
        mmf_datastream_writer::setFirstFileSize(0);
    }
    void TearDown() override
    {
        mmf_datastream_writer::destroyInstance();
        mmf_datastream_writer::setFirstFileSize(0);
    }
    mmf_datastream_writer* start(std::uint32_t firstSize = 0)
    {
        mmf_datastream_writer::setFirstFileSize(firstSize);
        auto* w = mmf_datastream_writer::instance(storage().c_str(), kProject);
        w->start();
        return w;
    }
    static void drained(mmf_datastream_writer* w)
    {
        ASSERT_TRUE(testsupport::eventually([w] { return w->pending() == 0; })) << "the queue is written";
    }
};

// ---- pages given back behind a position

// Resident bytes of the mapping that starts at `view`.
std::uint64_t mappingRss(const void* view)
{
    for (const ringtest::Mapping& m : ringtest::mappings())
        if (m.start == reinterpret_cast<std::uintptr_t>(view))
            return m.rss;
    return 0;
}

// Waits until the mapping at `view` has exactly `bytes` resident. The kernel moves pages while it
// compacts memory, and a page on its way is mapped nowhere for that moment: one reading can come
// out a page or two short although every page is in place.
::testing::AssertionResult residentBecomes(const void* view, std::uint64_t bytes)
{
    if (testsupport::eventually([&] { return mappingRss(view) == bytes; }, std::chrono::seconds(10)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mappingRss(view) << " bytes resident, not " << bytes;
}

} // namespace

TEST(RingPages, WhatLiesBehindThePositionIsGivenBackAndNothingWrittenIsLost)
{
    constexpr std::size_t kMiB = PageRelease::kStep;
    constexpr std::size_t kSize = 5 * kMiB + 777; // the last page is a partial one
    const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t kPages = (kSize + kPage - 1) / kPage;
    struct Move {
        std::size_t to;
        bool wrapped;
    };
    struct Case {
        const char* what;
        std::size_t start;
        std::vector<Move> moves;
        std::size_t resident; // bytes left mapped
    };
    const Case cases[] = {
        {"within its step nothing goes", 40, {{kMiB - 100, false}}, kPages * kPage},
        {"the steps left behind go, the header's page stays", 40, {{3 * kMiB + 5, false}},
         kPage + kPages * kPage - 3 * kMiB},
        {"a wrap gives back the tail and the steps before the new position", 4 * kMiB + 9, {{kMiB + 1, true}},
         kPage + 3 * kMiB},
        {"a wrap into the step it left gives back all but the header's page", 2 * kMiB + 10, {{2 * kMiB + 5, true}},
         kPage},
        {"two laps keep only the header's page and the current step", kMiB + 1, {{40, true}, {3 * kMiB + 1, true}},
         kPage + kMiB},
    };
    const std::string path = testenv::root() + "/pages.rbm";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        void* v = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(v, MAP_FAILED);
        auto* bytes = static_cast<std::uint8_t*>(v);
        // Every byte written through the mapping only: all pages resident and dirty.
        for (std::size_t i = 0; i < kSize; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
        EXPECT_TRUE(residentBecomes(v, kPages * kPage));

        PageRelease pages;
        pages.reset(v, kSize, c.start);
        for (const Move& m : c.moves)
            pages.moved(m.to, m.wrapped);
        pages.release();
        EXPECT_TRUE(residentBecomes(v, c.resident));
        pages.release(); // nothing more while the position stays
        EXPECT_TRUE(residentBecomes(v, c.resident));

        // The dirty bytes of the pages given back are still the file's, read from the file and
        // through the mapping again.
        std::vector<std::uint8_t> file(kSize);
        ASSERT_EQ(::pread(fd, file.data(), kSize, 0), ssize_t(kSize));
        bool same = true;
        for (std::size_t i = 0; i < kSize && same; ++i)
            same = file[i] == static_cast<std::uint8_t>(i * 7 + i / 4093) && bytes[i] == file[i];
        EXPECT_TRUE(same);
        ::munmap(v, kSize);
        ::close(fd);
    }
    ::unlink(path.c_str());
}

TEST(RingPages, TheWriterMapsItsStepAheadAndChangesNoByte)
{
    constexpr std::size_t kMiB = PageRelease::kStep;
    constexpr std::size_t kSize = 5 * kMiB + 777;
    const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto pagesIn = [&](std::size_t from, std::size_t to) { return (to - from + kPage - 1) / kPage * kPage; };
    struct Case {
        const char* what;
        std::size_t position;
        std::size_t resident;
    };
    const Case cases[] = {
        {"the first step, without the header's page", 40, pagesIn(kPage, kMiB)},
        {"a step in the middle", 2 * kMiB + 10, pagesIn(2 * kMiB, 3 * kMiB)},
        {"the last step, a partial one", 5 * kMiB + 9, pagesIn(5 * kMiB, kSize)},
    };
    const std::string path = testenv::root() + "/ahead.rbm";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Records not yet read lie ahead of the writer once it has gone round: they must stay.
        std::vector<std::uint8_t> content(kSize);
        for (std::size_t i = 0; i < kSize; ++i)
            content[i] = static_cast<std::uint8_t>(i * 13 + i / 4091);
        ASSERT_EQ(::pwrite(fd, content.data(), kSize, 0), ssize_t(kSize));
        void* v = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(v, MAP_FAILED);
        ASSERT_EQ(mappingRss(v), 0u);
#ifdef MADV_POPULATE_WRITE
        if (::madvise(v, kPage, MADV_POPULATE_WRITE) != 0) {
            ::munmap(v, kSize);
            ::close(fd);
            GTEST_SKIP() << "the kernel cannot map pages ahead";
        }
        ::madvise(v, kPage, MADV_DONTNEED);
#else
        GTEST_SKIP() << "the kernel cannot map pages ahead";
#endif
        PageRelease pages;
        pages.reset(v, kSize, c.position);
        pages.prepareAhead();
        // The kernel may map a whole large folio around a page: a little more, never a whole
        // file's worth (and a page it is moving is missing from one reading: see residentBecomes).
        std::uint64_t resident = 0;
        EXPECT_TRUE(testsupport::eventually(
            [&] {
                resident = mappingRss(v);
                return resident >= c.resident && mappingRss(v) == resident;
            },
            std::chrono::seconds(10)))
            << resident << " bytes resident, fewer than " << c.resident;
        EXPECT_LE(resident, c.resident + 2 * kMiB);
        pages.moved(c.position + 1, false);
        pages.prepareAhead(); // the same step: nothing more
        EXPECT_TRUE(residentBecomes(v, resident));
        std::vector<std::uint8_t> file(kSize);
        ASSERT_EQ(::pread(fd, file.data(), kSize, 0), ssize_t(kSize));
        EXPECT_TRUE(file == content);
        EXPECT_EQ(std::memcmp(v, content.data(), kSize), 0);
        ::munmap(v, kSize);
        ::close(fd);
    }
    ::unlink(path.c_str());
}

namespace {

// ---- where records go

struct PlaceCase {
    const char* what;
    std::uint32_t wc, rc;
    std::uint8_t round;
    std::uint32_t n;
    bool fits;
    std::uint32_t at, first, newWc;
    bool setsRound;
};

TEST(RingPlacement, EveryCursorCaseLandsWhereTheFormatSays)
{
    // A data area of 200 bytes.
    const PlaceCase cases[] = {
        {"empty ring at 0", 0, 0, 0, 40, true, 0, 40, 44, false},
        {"same lap, room before the end", 100, 20, 0, 40, true, 100, 40, 144, false},
        {"ends exactly at the end: wc goes to 0 with the round flag", 156, 20, 0, 40, true, 156, 40, 0, true},
        {"ends exactly at the end with rc at 0: no room (the lap would be full)", 156, 0, 0, 40, false, 0, 0, 0, false},
        {"4 bytes left: starts at 0", 196, 100, 0, 40, true, 0, 40, 44, true},
        {"4 bytes left, rc too low: no room", 196, 44, 0, 40, false, 0, 0, 0, false},
        {"split: length and first part at the end, rest at 0", 180, 60, 0, 40, true, 180, 16, 24, true},
        {"split whose rest would reach rc: no room", 180, 24, 0, 40, false, 0, 0, 0, false},
        {"empty ring near the end splits", 190, 190, 0, 40, true, 190, 6, 34, true},
        {"a lap ahead, room below rc", 10, 100, 1, 40, true, 10, 40, 54, false},
        {"a lap ahead, ending exactly at rc: no room", 10, 54, 1, 40, false, 0, 0, 0, false},
        {"a lap ahead by the cursors alone (round flag not yet stored)", 10, 100, 0, 40, true, 10, 40, 54, false},
        {"reader wrapped but its round flag not yet cleared", 100, 20, 1, 40, true, 100, 40, 144, false},
        {"a full lap: no room", 50, 50, 1, 36, false, 0, 0, 0, false},
        {"larger than the data area", 0, 0, 0, 197, false, 0, 0, 0, false},
    };
    for (const PlaceCase& c : cases) {
        datastream_header h = newHeader(240);
        h.wc = c.wc;
        h.rc = c.rc;
        h.round = c.round;
        const Placement p = placeRecord(h, c.n);
        EXPECT_EQ(p.fits, c.fits) << c.what;
        if (!c.fits || !p.fits)
            continue;
        EXPECT_EQ(p.at, c.at) << c.what;
        EXPECT_EQ(p.first, c.first) << c.what;
        EXPECT_EQ(p.newWc, c.newWc) << c.what;
        EXPECT_EQ(p.setsRound, c.setsRound) << c.what;
    }
}

TEST(RingPlacement, NextFileGrowsByATenthAndNeverShrinks)
{
    EXPECT_EQ(nextFileSize(52428760, 100), 57671630u);
    EXPECT_EQ(nextFileSize(kMaxFileSize - kHeaderSize, 100), kMaxFileSize);
    EXPECT_GE(nextFileSize(1000, 5000), 5000u + 5 + kHeaderSize) << "a new file takes the message that did not fit";
    EXPECT_EQ(nextFileSize(1000, kMaxFileSize), 0u);
}

TEST(RingPlacement, HeaderChecksRefuseDamagedHeaders)
{
    const datastream_header good = newHeader(1000);
    EXPECT_TRUE(headerSane(good, 1000));
    EXPECT_FALSE(headerSane(good, 999)) << "size on disk differs";
    auto bad = [&](auto change) {
        datastream_header h = good;
        change(h);
        return !headerSane(h, 1000);
    };
    EXPECT_TRUE(bad([](datastream_header& h) { h.magic[0] = 'X'; }));
    EXPECT_TRUE(bad([](datastream_header& h) { h.data_offset = 44; }));
    EXPECT_TRUE(bad([](datastream_header& h) { h.end_offset = 999; }));
    EXPECT_TRUE(bad([](datastream_header& h) { h.wc = 961; }));
    // The format lets a writer leave wc at end after a record that ended there (ours wraps).
    EXPECT_FALSE(bad([](datastream_header& h) { h.wc = 960; }));
    EXPECT_FALSE(bad([](datastream_header& h) { h.rc = 960; }));
    EXPECT_TRUE(bad([](datastream_header& h) { h.rc = 961; }));
    EXPECT_TRUE(bad([](datastream_header& h) { h.next = 961; }));
    EXPECT_TRUE(bad([](datastream_header& h) { h.round = 2; }));
}

// ---- the writer's files

TEST_F(RingTest, FirstStartMakesTheFolderAndAFreshDefaultFile)
{
    auto* w = start();
    ASSERT_TRUE(testsupport::eventually([w] { return !w->currentFile().empty(); }));
    const auto files = rbmFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).stem().string().size(), 14u) << "named %Y%m%d%H%M%S";
    EXPECT_EQ(fs::file_size(files[0]), 52428800u);
    const datastream_header h = readHeader(files[0]);
    EXPECT_EQ(std::memcmp(h.magic, "NRVDRB", 6), 0);
    EXPECT_EQ(h.file_size, 52428800u);
    EXPECT_EQ(h.data_offset, 40u);
    EXPECT_EQ(h.end_offset, 52428760u);
    EXPECT_EQ(h.wc, 0u);
    EXPECT_EQ(h.rc, 0u);
    EXPECT_EQ(h.next, 0u);
    EXPECT_NE(h.mutex, 0u) << "the writer's mutex id";
}

TEST_F(RingTest, AMessageLandsAtZeroAsItsLengthAndCheckedBlocks)
{
    auto* w = start(4096);
    const Message m = message(42, 2);
    ASSERT_TRUE(push(*w, m));
    drained(w);
    const auto files = rbmFiles();
    ASSERT_EQ(files.size(), 1u);
    const auto bytes = readAll(files[0]);
    const std::uint32_t n = std::uint32_t(m.command.size() + m.events.size() + 16);
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 40, 4);
    EXPECT_EQ(length, n);
    const std::uint8_t* msg = bytes.data() + 44;
    std::uint32_t crc = 0, l1 = 0, l2 = 0, l3 = 0;
    std::memcpy(&crc, msg, 4);
    EXPECT_EQ(crc, messageCrc(msg));
    std::memcpy(&l1, msg + 4, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg + 8), l1), m.command);
    std::memcpy(&l2, msg + 8 + l1, 4);
    EXPECT_EQ(l2, m.events.size());
    std::memcpy(&l3, msg + 12 + l1 + l2, 4);
    EXPECT_EQ(l3, 0u);
    EXPECT_EQ(readHeader(files[0]).wc, n + 4);
}

TEST_F(RingTest, ARestartContinuesTheNewestFileAndGivesUpOlderOnes)
{
    const std::string older = folder() + "/20200101000000.rbm", newer = folder() + "/20200101000005.rbm";
    makeFile(older, 4096);
    makeFile(newer, 8192);
    datastream_header h = readHeader(older);
    h.wc = 100;
    writeHeader(older, h);
    auto* w = start(4096);
    ASSERT_TRUE(testsupport::eventually([w] { return !w->currentFile().empty(); }));
    EXPECT_EQ(w->currentFile(), newer);
    EXPECT_EQ(readHeader(older).next, 100u) << "given up at its write cursor";
    ASSERT_TRUE(push(*w, message(1, 1)));
    drained(w);
    EXPECT_GT(readHeader(newer).wc, 0u);
    EXPECT_EQ(rbmFiles().size(), 2u);
}

TEST_F(RingTest, ADamagedFileIsReportedAndNeverWritten)
{
    const std::string damaged = folder() + "/20200101000000.rbm";
    makeFile(damaged, 4096);
    datastream_header h = readHeader(damaged);
    h.magic[0] = 'X';
    writeHeader(damaged, h);
    const auto before = readAll(damaged);
    auto* w = start(4096);
    ASSERT_TRUE(push(*w, message(1, 1)));
    drained(w);
    EXPECT_EQ(readAll(damaged), before) << "not a byte changed";
    EXPECT_TRUE(tracerecorder::contains(damaged)) << "the damaged file is reported";
    EXPECT_GT(w->currentFile(), damaged) << "a new file named after it";
}

TEST_F(RingTest, ARingWithoutRoomMovesToALargerFileNamedAfterIt)
{
    auto* w = start(1000);
    // 20 messages of 14 + 30 + 16 + 4 bytes (about 64) fill 960 bytes without a reader.
    for (unsigned i = 0; i < 20; ++i)
        ASSERT_TRUE(push(*w, message(i, 1)));
    drained(w);
    const auto files = rbmFiles();
    ASSERT_GE(files.size(), 2u);
    const datastream_header first = readHeader(files[0]), second = readHeader(files[1]);
    EXPECT_EQ(first.next, first.wc) << "given up at its write cursor";
    EXPECT_EQ(second.file_size, 960u / 100 * 10 + 960u);
    EXPECT_GT(files[1], files[0]);
    EXPECT_EQ(second.next, 0u);
}

// Records from position 0 up to wc of a file that no reader has read (no wrap).
unsigned recordsUpToWc(const std::string& path)
{
    const datastream_header h = readHeader(path);
    const auto bytes = readAll(path);
    unsigned count = 0;
    for (std::uint32_t at = 0; at < h.wc && kHeaderSize + at + 4 <= bytes.size(); ++count) {
        std::uint32_t n = 0;
        std::memcpy(&n, bytes.data() + kHeaderSize + at, 4);
        at += 4 + n;
    }
    return count;
}

TEST_F(RingTest, AFileIsGivenUpOnlyOnceTheNextOneIsInPlace)
{
    // The current file's name is in the future, so the next names are known: each is taken by a
    // folder for a while, and the new file cannot be made.
    const std::string current = folder() + "/20991231235900.rbm";
    makeFile(current, 1000);
    std::vector<std::string> blocked;
    for (int second = 1; second <= 59; ++second) {
        blocked.push_back(folder() + "/209912312359" + (second < 10 ? "0" : "") + std::to_string(second) + ".rbm");
        fs::create_directories(blocked.back());
    }
    auto* w = start(1000);
    // 20 messages of about 64 bytes do not fit its 960 bytes without a reader.
    for (unsigned i = 0; i < 20; ++i)
        ASSERT_TRUE(push(*w, message(i, 1)));
    // The writer has tried to move on: its write log tells of the new file it could not make, or
    // the current file is given up.
    ASSERT_TRUE(testsupport::eventually([&] {
        const auto log = readAll(current + ".wlog");
        return std::string(log.begin(), log.end()).find("error create data file") != std::string::npos ||
               readHeader(current).next != 0;
    })) << "the writer tried to move on";
    EXPECT_EQ(readHeader(current).next, 0u) << "not given up while no file can follow it: a reader would delete it";
    EXPECT_EQ(w->pending(), 20u - recordsUpToWc(current)) << "what did not fit waits";
    for (const std::string& b : blocked)
        fs::remove(b);
    drained(w);
    const auto files = rbmFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], current);
    const datastream_header first = readHeader(files[0]), second = readHeader(files[1]);
    EXPECT_EQ(first.next, first.wc) << "given up at its write cursor once the next file was there";
    EXPECT_EQ(second.file_size, 960u / 100 * 10 + 960u) << "the next file grows from the current one";
    EXPECT_EQ(second.next, 0u);
    EXPECT_EQ(recordsUpToWc(files[0]) + recordsUpToWc(files[1]), 20u) << "nothing lost";
}

TEST_F(RingTest, AMessageNoFileCanHoldIsRefused)
{
    auto* w = start(4096);
    // Refused from its lengths, before any byte is read.
    const std::uint8_t small[14] = {};
    const std::string command = "cmd=write&gid=1&szstream=268435456";
    EXPECT_FALSE(w->push(std::uint32_t(command.size()), command.data(), kMaxFileSize, small, 0, nullptr));
    EXPECT_EQ(w->pending(), 0u);
}

TEST_F(RingTest, QueuedMessagesAreWrittenBeforeTheWriterStops)
{
    auto* w = start(2048);
    for (unsigned i = 0; i < 200; ++i)
        ASSERT_TRUE(push(*w, message(i, i % 5 + 1)));
    mmf_datastream_writer::destroyInstance();
    const std::string out = testenv::root() + "/out.txt";
    ASSERT_EQ(waitExit(startReader(out, 2.0)), 0);
    const auto got = lines(out);
    ASSERT_EQ(got.size(), 200u);
    for (unsigned i = 0; i < 200; ++i)
        EXPECT_EQ(got[i], message(i, i % 5 + 1).line()) << i;
}

TEST_F(RingTest, ABurstPastTheBoundWaitsForTheWriterAndLosesNothing)
{
    const Message sample = message(0, 70); // about 1 KiB
    const std::size_t size = 16 + sample.command.size() + sample.events.size();
    mmf_datastream_writer::setMaxPendingBytes(4 * size);
    // The writer is kept from the ring for as long as this thread takes to look: on a loaded
    // machine that can pass the 2 s after which a writer counts as stalled.
    mmf_datastream_writer::setPushWait(std::chrono::minutes(2));
    struct Reset {
        ~Reset()
        {
            mmf_datastream_writer::setMaxPendingBytes(0);
            mmf_datastream_writer::setPushWait(std::chrono::milliseconds(0));
        }
    } reset;
    auto* w = start(1u << 20);
    ASSERT_TRUE(testsupport::eventually([w] { return !w->currentFile().empty(); }));
    // The test takes the reader's turn on the ring mutex: the writer cannot write meanwhile.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kProject);
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    constexpr unsigned kCount = 100;
    std::atomic<unsigned> pushed{0};
    std::thread pusher([&] {
        for (unsigned i = 0; i < kCount; ++i) {
            push(*w, message(i, 70));
            ++pushed;
        }
    });
    // The writer holds the first message and waits for the mutex; four more fill the bound, and
    // the next push waits for the writer instead of dropping the oldest.
    ASSERT_TRUE(testsupport::eventually([&] { return pushed.load() >= 5; }));
    EXPECT_LT(pushed.load(), kCount) << "pushes past the bound wait while the writer cannot take";
    ReleaseMutex(mutex);
    pusher.join();
    CloseHandle(mutex);
    drained(w);
    EXPECT_EQ(recordsUpToWc(w->currentFile()), kCount) << "nothing dropped";
    mmf_datastream_writer::destroyInstance();
    const std::string out = testenv::root() + "/out.txt";
    ASSERT_EQ(waitExit(startReader(out, 2.0)), 0);
    const auto got = lines(out);
    ASSERT_EQ(got.size(), kCount);
    for (unsigned i = 0; i < kCount; ++i)
        EXPECT_EQ(got[i], message(i, 70).line()) << i;
}

TEST_F(RingTest, WithoutARingAPushPastTheBoundDropsTheOldestAtOnce)
{
    fs::create_directories(testenv::root());
    { std::ofstream(storage()) << "x"; }
    const Message sample = message(0, 1);
    const std::size_t size = 16 + sample.command.size() + sample.events.size();
    mmf_datastream_writer::setMaxPendingBytes(3 * size + size / 2);
    struct Reset {
        ~Reset() { mmf_datastream_writer::setMaxPendingBytes(0); }
    } reset;
    auto* w = start(4096);
    for (unsigned i = 0; i < 10; ++i)
        ASSERT_TRUE(push(*w, message(i, 1)));
    // The writer may hold one message in hand, waiting for a ring: the first one if it took it
    // before the pushes went past the bound, a later one if pushes had dropped the first already.
    const std::size_t pending = w->pending();
    EXPECT_TRUE(pending == 3u || pending == 4u) << pending << ": the newest three are kept";
    fs::remove(storage());
    drained(w);
    mmf_datastream_writer::destroyInstance();
    const std::string out = testenv::root() + "/out.txt";
    ASSERT_EQ(waitExit(startReader(out, 2.0)), 0);
    const auto got = lines(out);
    ASSERT_TRUE(got.size() == 3u || got.size() == 4u) << got.size();
    if (got.size() == 4u) {
        bool older = false;
        for (unsigned i = 0; i < 7; ++i)
            older = older || got[0] == message(i, 1).line();
        EXPECT_TRUE(older) << got[0] << ": the message in hand is older than the three kept";
    }
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(got[got.size() - 3 + i], message(7 + i, 1).line()) << i;
}

TEST_F(RingTest, WithoutARingMessagesWaitAndAreWrittenOnceItCanBeMade)
{
    // The storage path is a file: the folder cannot be made.
    fs::create_directories(testenv::root());
    { std::ofstream(storage()) << "x"; }
    auto* w = start(4096);
    for (unsigned i = 0; i < 5; ++i)
        ASSERT_TRUE(push(*w, message(i, 1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(w->pending(), 5u) << "kept while there is no ring";
    fs::remove(storage());
    drained(w);
    mmf_datastream_writer::destroyInstance();
    const std::string out = testenv::root() + "/out.txt";
    ASSERT_EQ(waitExit(startReader(out, 2.0)), 0);
    EXPECT_EQ(lines(out).size(), 5u);
}

// Every record once and in order, with a reader running beside the writer in small files: wraps,
// split records, skipped tails, exact ends and moves all happen.
TEST_F(RingTest, TheIndependentReaderGetsEveryRecordOnceInOrder)
{
    auto* w = start(700);
    const std::string out = testenv::root() + "/out.txt";
    const pid_t reader = startReader(out, 0);
    std::vector<std::string> expected;
    std::mt19937 random(7);
    for (unsigned i = 0; i < 3000; ++i) {
        const Message m = message(i, 1 + random() % 9);
        expected.push_back(m.line());
        ASSERT_TRUE(push(*w, m));
        if (i % 50 == 0)
            drained(w);
    }
    drained(w);
    mmf_datastream_writer::destroyInstance();
    ASSERT_TRUE(testsupport::eventually([&] { return lines(out).size() >= expected.size(); }, std::chrono::seconds(120)));
    ::kill(reader, SIGKILL);
    waitExit(reader);
    EXPECT_EQ(lines(out), expected);
}

// The buffers of written messages serve later pushes: whatever sizes follow one another (a
// message past the largest kept buffer, one event after thousands), every record is read back
// exactly as it was pushed, in order.
TEST_F(RingTest, MessagesOfEverySizeInTurnAreReadBackExactly)
{
    auto* w = start(4u << 20);
    const std::string out = testenv::root() + "/out.txt";
    const pid_t reader = startReader(out, 0);
    const unsigned sizes[] = {1, 4680, 1, 10000, 2, 300, 9999, 1, 100, 4680, 3};
    std::vector<std::string> expected;
    for (unsigned i = 0; i < 400; ++i) {
        const Message m = message(i, sizes[i % std::size(sizes)]);
        expected.push_back(m.line());
        ASSERT_TRUE(push(*w, m));
        if (i % 97 == 0)
            drained(w);
    }
    drained(w);
    mmf_datastream_writer::destroyInstance();
    ASSERT_TRUE(testsupport::eventually([&] { return lines(out).size() >= expected.size(); }, std::chrono::seconds(120)));
    ::kill(reader, SIGKILL);
    waitExit(reader);
    EXPECT_EQ(lines(out), expected);
}

// A reader that looks only when the data-written event wakes it takes a burst far longer than one
// publish of the writer: every record once, in order and whole, each covered by a wake-up that
// came after its cursor was published. On some turns the reader keeps the ring mutex a while,
// so that the writer finds it taken when it offers what it has copied and goes on copying.
TEST_F(RingTest, AReaderWokenOnlyByTheWrittenEventTakesEveryRecordOfABurst)
{
    constexpr unsigned kCount = 6000; // 100 events a record: about 8.6 MiB in all
    constexpr unsigned kEvents = 100;
    auto* w = start(32u << 20);
    ASSERT_TRUE(testsupport::eventually([w] { return !w->currentFile().empty(); }));
    const std::string file = w->currentFile();
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, eventName(kProject).c_str());
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kProject);
    ASSERT_NE(event, nullptr);
    ASSERT_NE(mutex, nullptr);
    const int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct stat st{};
    ASSERT_EQ(::fstat(fd, &st), 0);
    void* view = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(view, MAP_FAILED);
    auto* h = static_cast<volatile datastream_header*>(view);
    const auto* data = static_cast<const std::uint8_t*>(view) + kHeaderSize;

    std::string failure;
    unsigned taken = 0;
    std::thread reader([&] {
        std::uint32_t rc = 0;
        for (unsigned turn = 1; taken < kCount; ++turn) {
            if (WaitForSingleObject(event, 120000) != WAIT_OBJECT_0) {
                failure = "no wake-up for record " + std::to_string(taken);
                return;
            }
            WaitForSingleObject(mutex, INFINITE);
            const std::uint32_t wc = h->wc;
            while (rc != wc && failure.empty()) {
                std::uint32_t n = 0;
                std::memcpy(&n, data + rc, 4);
                const Message m = message(taken, kEvents);
                const std::uint32_t l1 = std::uint32_t(m.command.size()), l2 = std::uint32_t(m.events.size());
                std::vector<std::uint8_t> expected(16 + l1 + l2, 0);
                std::memcpy(&expected[4], &l1, 4);
                std::memcpy(&expected[8], m.command.data(), l1);
                std::memcpy(&expected[8 + l1], &l2, 4);
                std::memcpy(&expected[12 + l1], m.events.data(), l2);
                const std::uint32_t crc = messageCrc(expected.data());
                std::memcpy(&expected[0], &crc, 4);
                if (n != expected.size() || std::memcmp(data + rc + 4, expected.data(), n) != 0)
                    failure = "record " + std::to_string(taken) + " at " + std::to_string(rc) + " is not as pushed";
                rc += 4 + n;
                ++taken;
            }
            h->rc = rc;
            if (turn % 3 == 0) // the writer's offers meanwhile find the mutex taken
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ReleaseMutex(mutex);
            if (!failure.empty())
                return;
        }
    });
    for (unsigned i = 0; i < kCount; ++i)
        ASSERT_TRUE(push(*w, message(i, kEvents)));
    reader.join();
    ::munmap(view, std::size_t(st.st_size));
    CloseHandle(mutex);
    CloseHandle(event);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(taken, kCount);
    EXPECT_EQ(w->currentFile(), file) << "the burst fits the first file";
}

// Records reach the file without the writer's mapping: after about ten laps' worth of records
// through a 2 MiB ring the writer's view of its file holds its header page only (the reader's
// process maps the rest), and every record is read back in order.
TEST_F(RingTest, TheWritersViewKeepsOnlyItsHeaderWhileTheRingGoesRound)
{
    auto* w = start(2u << 20);
    const std::string out = testenv::root() + "/out.txt";
    const pid_t reader = startReader(out, 0);
    std::vector<std::string> expected;
    for (unsigned i = 0; i < 600; ++i) { // about 33 KiB a record: five laps
        const Message m = message(i, 2340);
        expected.push_back(m.line());
        ASSERT_TRUE(push(*w, m));
        if (i % 20 == 0)
            drained(w);
    }
    drained(w);
    const std::string file = w->currentFile();
    ASSERT_FALSE(file.empty());
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    int seen = 0;
    for (const ringtest::Mapping& m : ringtest::mappings())
        if (m.path == file) {
            ++seen;
            EXPECT_LE(m.rss, page) << "the writer's view of " << file;
        }
    EXPECT_EQ(seen, 1) << "the writer's view was found";
    ASSERT_TRUE(testsupport::eventually([&] { return lines(out).size() >= expected.size(); }, std::chrono::seconds(120)));
    ::kill(reader, SIGKILL);
    waitExit(reader);
    EXPECT_EQ(lines(out), expected);
}

// Fifty kills of the writer and fifty of the reader, each at a random moment: every record the writer acknowledged
// as in the ring is read; no record is torn; none is read twice except the one a killed reader
// was delivering.
TEST_F(RingTest, KilledWritersAndReadersLoseNothingPlacedAndTearNothing)
{
    const std::string out = testenv::root() + "/out.txt";
    std::mt19937 random(12345);
    // What the writers acknowledged: each writer's records from its first up to its last "A" line,
    // kept as ranges (one per writer) rather than a set of hundreds of thousands of numbers.
    std::vector<std::pair<unsigned long, unsigned long>> acked;
    pid_t reader = startReader(out, 0);
    int readerKills = 0;
    for (int round = 0; round < 50; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::dup2(pipeFds[1], 1);
            ::close(pipeFds[0]);
            const std::string store = storage(), epoch = std::to_string(round + 1);
            ::execl(RING_TOOL, RING_TOOL, store.c_str(), kProject, epoch.c_str(), "100000", "600", nullptr);
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // Each writer is killed only after it acknowledged its first records.
        FILE* acks = ::fdopen(pipeFds[0], "r");
        char line[64];
        unsigned long last = 0;
        bool any = false;
        if (std::fgets(line, sizeof line, acks) && line[0] == 'A') {
            last = std::strtoul(line + 2, nullptr, 10);
            any = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
        {
            ::kill(reader, SIGKILL);
            waitExit(reader);
            ++readerKills;
            dropUnfinishedLine(out);
            reader = startReader(out, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 50));
        ::kill(writer, SIGKILL);
        waitExit(writer);
        while (std::fgets(line, sizeof line, acks))
            if (line[0] == 'A') {
                last = std::strtoul(line + 2, nullptr, 10);
                any = true;
            }
        std::fclose(acks);
        if (any)
            acked.emplace_back((round + 1) * 1000000ul, last);
    }
    // A last writer that ends normally, then the reader drains everything.
    {
        const pid_t writer = ::fork();
        if (writer == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl(RING_TOOL, RING_TOOL, storage().c_str(), kProject, "99", "10", "600", nullptr);
            ::_exit(127);
        }
        ASSERT_EQ(waitExit(writer), 0);
        acked.emplace_back(99000000ul, 99000009ul);
    }
    ASSERT_TRUE(testsupport::eventually([&] { return rbmFiles().size() <= 1 && lastLine(out).find("gid=99000009&") != std::string::npos; },
                                        std::chrono::seconds(300)))
        << "the reader drains the ring";
    ::kill(reader, SIGKILL);
    EXPECT_EQ(waitExit(reader), 128 + SIGKILL) << "the reader never found a damaged file or record";
    // The output is read line by line into one buffer, and each line is checked where it lies:
    // the run writes hundreds of thousands of lines, and a string or a set node made per line
    // costs more than the checks under the address sanitizer, which records a stack for every
    // allocation and every release.
    std::vector<unsigned long> got;
    {
        static const char digits[] = "0123456789abcdef";
        std::ifstream in(out);
        std::string l, hex;
        while (std::getline(in, l)) {
            if (l.empty())
                continue;
            const auto gid = l.find("gid="), amp = l.find('&', gid), blank = l.find(' ');
            ASSERT_NE(gid, std::string::npos) << l;
            ASSERT_NE(amp, std::string::npos) << l;
            ASSERT_NE(blank, std::string::npos) << l;
            char* numberEnd = nullptr;
            const unsigned long n = std::strtoul(l.c_str() + gid + 4, &numberEnd, 10);
            ASSERT_EQ(numberEnd, l.c_str() + amp) << l;
            const unsigned i = unsigned(n % 1000000ul);
            // Content check: the events derive from the number as the tool makes them.
            hex.clear();
            for (std::size_t k = 0; k < 14 * (i % 7 + 1); ++k) {
                const unsigned b = unsigned((n * 31 + k) & 0xFF);
                hex += digits[b >> 4];
                hex += digits[b & 15];
            }
            ASSERT_EQ(l.compare(blank + 1, std::string::npos, hex), 0) << "record " << n << " is whole: " << l;
            got.push_back(n);
        }
    }
    int repeats = 0;
    for (std::size_t k = 1; k < got.size(); ++k) {
        if (got[k] == got[k - 1]) {
            ++repeats;
            continue;
        }
        ASSERT_GT(got[k], got[k - 1]) << "records arrive in order";
    }
    EXPECT_LE(repeats, readerKills) << "only the record in delivery is read twice";
    std::size_t ackedCount = 0;
    for (const auto& [first, last] : acked)
        ackedCount += last - first + 1;
    EXPECT_GE(ackedCount, 50u * 10u) << "every writer acknowledged records before it was killed";
    EXPECT_EQ(readerKills, 50);
    // `got` ascends (checked above), so each acknowledged range is found by a search.
    for (const auto& [first, last] : acked)
        for (unsigned long n = first; n <= last; ++n)
            ASSERT_TRUE(std::binary_search(got.begin(), got.end(), n)) << "acknowledged record " << n << " was read";
}

// A reader's store of its cursor is seen whole: the writer reads rc whenever it holds the mutex,
// also the moment after a reader was killed in the middle of a store, so the word must go from
// one value to the next with nothing in between. A store that cleared the word before it filled
// it in, cut short by a kill, left rc at 0 and pointed the next reader into the middle of a
// wrapped record. The reader's own store routine runs in a loop while this thread watches the
// word through a mapping of its own, as the writer does.
TEST(RingReaderCursor, AStoreOfTheReadCursorIsNeverSeenHalfMade)
{
    const std::string file = testenv::root() + "/cursor/ring.rbm";
    constexpr std::uint32_t kSize = 79250; // not a multiple of four, as ring files may be
    makeFile(file, kSize);
    constexpr std::uint32_t kFirst = 0x11223344, kSecond = 0x55667788;
    const int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void* view = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(view, MAP_FAILED);
    auto* h = static_cast<volatile datastream_header*>(view);
    h->rc = kFirst;
    const char* script = "import importlib.util, sys\n"
                         "spec = importlib.util.spec_from_file_location('ringreader', sys.argv[1])\n"
                         "reader = importlib.util.module_from_spec(spec)\n"
                         "spec.loader.exec_module(reader)\n"
                         "f = reader.File(sys.argv[2])\n"
                         "i = 0\n"
                         "while True:\n"
                         "    f.put(28, 0x55667788 if i & 1 else 0x11223344)\n"
                         "    i += 1\n";
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/usr/bin/python3", "python3", "-c", script, RING_READER, file.c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    // Watched until the stores have changed the word often enough to have met any in-between
    // value many times over (a clearing store showed one about every thousand stores).
    constexpr std::uint64_t kChanges = 200000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::uint64_t changes = 0, torn = 0;
    std::uint32_t last = kFirst, tornValue = 0;
    bool exited = false;
    for (std::uint64_t i = 0; changes < kChanges; ++i) {
        const std::uint32_t v = h->rc;
        if (v != last) {
            ++changes;
            last = v;
        }
        if (v != kFirst && v != kSecond && torn++ == 0)
            tornValue = v;
        if (i % 65536 == 0) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) {
                exited = true;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                break;
        }
    }
    if (!exited) {
        ::kill(child, SIGKILL);
        waitExit(child);
    }
    const std::uint32_t after = h->rc;
    ::munmap(view, kSize);
    EXPECT_FALSE(exited) << "the storing reader ended by itself";
    EXPECT_GE(changes, kChanges) << "the stores were watched while they ran";
    EXPECT_EQ(torn, 0u) << "values seen between two stores, the first " << std::hex << tornValue;
    EXPECT_TRUE(after == kFirst || after == kSecond) << "a reader killed while storing leaves " << std::hex << after;
}

} // namespace
