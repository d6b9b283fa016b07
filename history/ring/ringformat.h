#pragma once
// The event ring: the file format shared by the history controller (writer) and the long-term
// storage (reader). Header-only so that both sides, their tests and fuzz targets include one
// description; the CRC is zlib's crc32 (link ZLIB::ZLIB).
//
// Files. In the folder "<storage path>/<project>/_buffer" every data file is "<%Y%m%d%H%M%S>.rbm"
// (local time of its creation; names are distinct and ascending, the reader takes them in
// ascending byte order) with a text log "<data file>.wlog" (rotated to ".wlog.1" above 128 MiB).
// The named event "norvane.events.lgst.mmf.write.<project>" (auto-reset) tells the reader that a
// record may be ready; the named mutex "<project>" guards the header's cursors and the record
// bytes behind them: both sides change the header only while holding it.
//
// Data file, little-endian:
//
//   OFFSET SIZE  FIELD        DESCRIPTION
//   0      6     magic        "NRVDRB", no terminator
//   6      2     reserved     0
//   8      4     mutex        the ring mutex's handle id in the process that opened the file last
//                             (informative only: never used to lock, never written by the reader)
//   12     4     file_size    whole file, header included (at most 256 MiB)
//   16     4     data_offset  40
//   20     4     end_offset   size of the data area E = file_size - 40
//   24     4     wc           write cursor: where the next record goes; written by the writer only
//   28     4     rc           read cursor: where the reader takes the next record; reader only
//   32     1     round        1 after the writer wrapped and before the reader did; the writer
//                             only sets it, the reader only clears it (readers test this byte)
//   33     3     reserved     0
//   36     4     next         0 while the writer writes this file; once given up, the position at
//                             which the reader goes on to the next file (its final wc; E stands
//                             for position 0)
//   40     E     data area    records
//
// Record at a position p of the data area: a 4-byte length n, then the n bytes of the message. A
// record whose length word and body do not fit before E wraps: the length word and the first part
// stand at p (up to E), the rest continues at 0. When 4 or fewer bytes remain before E the record
// starts at 0 and those bytes are skipped (no length word there). The writer never leaves wc at E:
// a record that ends exactly at E sets wc to 0 and the round flag, as a wrap does.
//
// Message (n bytes, n >= 36):
//   0   4   CRC-32 (zlib's crc32) of the 32 message bytes at offsets 4..35
//   4   4   L1, then L1 bytes of block 1: "cmd=write&gid=<unsigned>&szstream=<L2>", no terminator
//   8+L1    L2, then L2 bytes of block 2: 14-byte value events (L2 a multiple of 14)
//   ...     L3, then L3 bytes of block 3 (empty from the history controller)
//   n = L1 + L2 + L3 + 16.
//
// Cursors. The ring state is read from wc, rc and the round flag as follows, which stays right
// even when a side died between its two stores at a wrap:
//   wc > rc   the reader is behind in the same lap: records from rc up to wc;
//   wc < rc   the writer is one lap ahead: records from rc up to E, then from 0 up to wc;
//   wc == rc  empty when the round flag is clear, a full lap when it is set.
// At a wrap the writer stores wc before setting the round flag, and the reader clears the round
// flag before it stores its new rc. This writer never fills a lap completely (a wrapped record
// ends below rc), so a full lap is not produced here; readers still accept it.
//
// rc is the writer's only acknowledgement: the reader moves it past a record only once the record
// is stored, and never zeroes the records it read. A file given up by the writer is deleted by the
// reader after rc has reached `next` with the round flag clear.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace norvane::communication::mmf {

#pragma pack(push, 1)
struct datastream_header {
    char magic[6];
    std::uint8_t reserved1[2];
    std::uint32_t mutex;
    std::uint32_t file_size;
    std::uint32_t data_offset;
    std::uint32_t end_offset;
    std::uint32_t wc;
    std::uint32_t rc;
    std::uint8_t round;
    std::uint8_t reserved2[3];
    std::uint32_t next;
};
#pragma pack(pop)
static_assert(sizeof(datastream_header) == 40, "the ring header is 40 bytes");

inline constexpr char kMagic[6] = {'N', 'R', 'V', 'D', 'R', 'B'};
inline constexpr std::uint32_t kHeaderSize = 40;
inline constexpr std::uint32_t kDefaultFileSize = 52428800;  // 50 MiB
inline constexpr std::uint32_t kMaxFileSize = 268435456;     // 256 MiB
inline constexpr std::uint32_t kGrowthPercent = 10;
inline constexpr std::uint32_t kMinMessage = 36;             // the CRC covers bytes 4..35
inline constexpr std::uint64_t kLogRotateSize = 134217728;   // 128 MiB
inline constexpr const char kExtension[] = ".rbm";
inline constexpr const char kLogExtension[] = ".wlog";
inline constexpr const char kEventPrefix[] = "norvane.events.lgst.mmf.write.";

// The CRC of a message (its first 36 bytes must exist).
inline std::uint32_t messageCrc(const std::uint8_t* message)
{
    return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), message + 4, 32));
}

// A message of n bytes fits a data area of E bytes when its length word and body do.
inline bool recordFits(std::uint64_t n, std::uint64_t end) { return n + 4 <= end; }
// The largest message the writer takes: one that fits a fresh file of the largest size without
// ending exactly at its end (which would fill the lap).
inline constexpr std::uint32_t kMaxMessage = kMaxFileSize - kHeaderSize - 5;

// The size of the file that follows one whose data area is `end`: 10 % more, at most 256 MiB, and
// never smaller than the one before nor too small for a message of `n` bytes in its empty ring (0
// when even the largest file cannot take it).
inline std::uint32_t nextFileSize(std::uint32_t end, std::uint32_t n)
{
    std::uint64_t size = std::uint64_t(end) / 100 * kGrowthPercent + end;
    size = std::max<std::uint64_t>(size, std::uint64_t(end) + kHeaderSize);
    size = std::max<std::uint64_t>(size, std::uint64_t(n) + 5 + kHeaderSize);
    if (size > kMaxFileSize)
        size = kMaxFileSize;
    return std::uint64_t(n) + 4 < size - kHeaderSize ? static_cast<std::uint32_t>(size) : 0;
}

// Whether a header found in a file of `actualSize` bytes may be used. A file failing this is
// damaged: the writer reports it and never writes into it.
inline bool headerSane(const datastream_header& h, std::uint64_t actualSize)
{
    return std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.data_offset == kHeaderSize &&
           h.file_size == actualSize && h.file_size > kHeaderSize + kMinMessage && h.file_size <= kMaxFileSize &&
           h.end_offset == h.file_size - kHeaderSize && h.wc <= h.end_offset && h.rc <= h.end_offset &&
           h.round <= 1 && h.next <= h.end_offset;
}

// A fresh header for a file of `fileSize` bytes.
inline datastream_header newHeader(std::uint32_t fileSize)
{
    datastream_header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.file_size = fileSize;
    h.data_offset = kHeaderSize;
    h.end_offset = fileSize - kHeaderSize;
    return h;
}

// The next-file word of a file given up with the write cursor wc.
inline std::uint32_t givenUpNext(const datastream_header& h) { return h.wc == 0 ? h.end_offset : h.wc; }

// Where a message of n bytes goes in the ring whose header is `h` (the caller holds the mutex).
struct Placement {
    bool fits = false;      // false: the writer moves to a new file
    std::uint32_t at = 0;   // position of the length word
    std::uint32_t first = 0; // message bytes written from at + 4 before E
    bool skipTail = false;  // 4 or fewer bytes before E: the record starts at 0
    std::uint32_t newWc = 0;
    bool setsRound = false;
};

inline Placement placeRecord(const datastream_header& h, std::uint32_t n)
{
    Placement p;
    const std::uint64_t E = h.end_offset, wc = h.wc, rc = h.rc;
    const std::uint64_t need = wc + 4 + n;
    const bool ahead = wc < rc || (wc == rc && h.round); // the writer is a lap ahead of the reader
    if (!recordFits(n, E) || wc >= E)
        return p;
    if (ahead) {
        if (need < rc) {
            p.fits = true;
            p.at = h.wc;
            p.first = n;
            p.newWc = static_cast<std::uint32_t>(need);
        }
        return p;
    }
    // Same lap (rc <= wc): room up to E, then from 0 up to just below rc.
    if (need < E) {
        p.fits = true;
        p.at = h.wc;
        p.first = n;
        p.newWc = static_cast<std::uint32_t>(need);
        return p;
    }
    if (need == E) { // ends exactly at E: wc goes to 0, which must stay below rc
        if (rc > 0) {
            p.fits = true;
            p.at = h.wc;
            p.first = n;
            p.newWc = 0;
            p.setsRound = true;
        }
        return p;
    }
    const std::uint64_t tail = E - wc;
    if (tail <= 4) {
        if (std::uint64_t(n) + 4 < rc) {
            p.fits = true;
            p.at = 0;
            p.skipTail = true;
            p.first = n;
            p.newWc = n + 4;
            p.setsRound = true;
        }
        return p;
    }
    const std::uint64_t first = tail - 4, second = n - first;
    if (second < rc) {
        p.fits = true;
        p.at = h.wc;
        p.first = static_cast<std::uint32_t>(first);
        p.newWc = static_cast<std::uint32_t>(second);
        p.setsRound = true;
    }
    return p;
}

// Copies a message placed by `p` into the data area `data` and then moves the cursors (wc before
// the round flag). The caller holds the ring mutex.
inline void writeRecord(volatile datastream_header* h, std::uint8_t* data, const Placement& p, const std::uint8_t* message,
                        std::uint32_t n)
{
    std::memcpy(data + p.at, &n, 4);
    std::memcpy(data + p.at + 4, message, p.first);
    if (p.first < n)
        std::memcpy(data, message + p.first, n - p.first);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    h->wc = p.newWc;
    if (p.setsRound) {
        __atomic_thread_fence(__ATOMIC_RELEASE);
        h->round = 1;
    }
}

// Names. The buffer folder in its Windows form (the storage path may be given in either form);
// both sides turn it into the Linux path with win::toNativePath.
inline std::string bufferFolder(const std::string& storagePath, const std::string& project)
{
    return storagePath + "\\" + project + "\\_buffer";
}
inline std::string eventName(const std::string& project) { return kEventPrefix + project; }

} // namespace norvane::communication::mmf
