#pragma once
// The two files of a channel's file pair, byte by byte. All integers little-endian; times are
// signed 64-bit 100-ns ticks since 1601-01-01.
//
// Header of both files (56 bytes at offset 0, written as a raw memory image):
//   OFFSET SIZE  NAME                CONTENT
//    0      8    magic               "NRVDAT" (data) or "NRVDIX" (index), zero-padded
//    8      4    reserved            written 1, never read
//   12      4    reserved            written 0, never read
//   16      4    version             1; a reader accepts 1 only
//   20      1    data_type           channel type code (1 A, 2 D, 3 L, 4 T, 5 B, 6 S or R, 0 other)
//   21      3    padding             0
//   24      4    gid                 parameter identifier
//   28      4    padding             0
//   32      8    begin               time given at creation (data: also the first write's)
//   40      8    end                 data: last record written; index: set at creation
//   48      8    data_end            data file: file position after the last block write
//   48      4    last_entry_offset   index file: offset of the last entry (0: no entry)
//   52      4    padding             index file: 0
//
// Data file (".nrvdat"): the header, then the channel's records (14 bytes each, time order), each
// block's records contiguous. Index file (".nrvdix"): the header, then one entry per block from
// offset 56, chained forward in file order (next 0 in the last). An entry, written with a
// little-endian QDataStream (67 + 4n bytes):
//    0  u32 prev   4  u32 self   8  u32 next   12  14 bytes first_record
//   26  i64 begin  34 i64 end    42  u32 data_offset   46  u32 data_size   50  u32 record_count
//   54  bool flag (1 byte)       55  u32 min_index     59  u32 max_index
//   63  u32 n      67  u32[n] state_changes (ascending, 1 <= i < record_count)
//
// Checks on everything read (nothing from a file is trusted as a length or an offset):
// data_size <= 14000 and a multiple of 14, record_count = data_size / 14, the data inside the data
// file past its header, self = the entry's offset, next 0 or past the entry's end, n below
// record_count, state changes ascending inside the block, min and max indexes inside the block.
#include "lgst/common/lgst_common.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace norvane::lgst::storage::files {

inline constexpr char magic_data[] = "NRVDAT";
inline constexpr char magic_index[] = "NRVDIX";
inline constexpr std::uint32_t header_size = 56;
inline constexpr std::uint32_t entry_fixed_size = 67;
inline constexpr std::uint32_t file_version = 1;
// A data file whose size reaches this after a write is completed.
inline constexpr std::int64_t data_file_limit = 10485760;

#pragma pack(push, 1)
struct file_header {
    char magic[8] = {};
    std::uint32_t reserved1 = 0;
    std::uint32_t reserved2 = 0;
    std::uint32_t version = 0;
    std::uint8_t data_type = 0;
    std::uint8_t padding1[3] = {};
    std::uint32_t gid = 0;
    std::uint32_t padding2 = 0;
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::int64_t tail = 0; // data file: data_end; index file: last_entry_offset in the low word

    std::int64_t data_end() const { return tail; }
    void set_data_end(std::int64_t v) { tail = v; }
    std::uint32_t last_entry_offset() const { return static_cast<std::uint32_t>(tail & 0xFFFFFFFF); }
    void set_last_entry_offset(std::uint32_t v) { tail = v; }
};
#pragma pack(pop)
static_assert(sizeof(file_header) == 56, "the header of both files is 56 bytes");

// The type code of a channel's type letter ("R" is STOCK as "S").
std::uint8_t type_code(const QString& letter);

struct index_entry {
    struct links {
        std::uint32_t prev = 0;
        std::uint32_t self = 0;
        std::uint32_t next = 0;
    } nav;
    char first_record[14] = {};
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t data_size = 0;
    std::uint32_t record_count = 0;
    bool flag = false;
    std::uint32_t min_index = 0;
    std::uint32_t max_index = 0;
    std::vector<std::uint32_t> state_changes;

    std::uint32_t stored_size() const { return entry_fixed_size + 4 * static_cast<std::uint32_t>(state_changes.size()); }
};

// The stored bytes of an entry.
QByteArray serialize_entry(const index_entry& entry);
// Reads one entry from `bytes` (the entry's stored bytes and whatever follows); false when the
// bytes end before the entry does.
bool deserialize_entry(const char* bytes, std::size_t size, index_entry& entry);
// Whether an entry read at `offset` of an index file is sound against a data file of
// `data_file_size` bytes (the checks listed at the top). `why` names the first failed check.
bool entry_is_sound(const index_entry& entry, std::uint32_t offset, std::int64_t data_file_size, const char** why);

// Fills the summary fields of `entry` (first_record, begin, end, data_size, record_count,
// min_index, max_index, state_changes) from `size` bytes of whole records. With `keep_begin`
// (a seeded block) first_record and begin stay as they are.
void summarize_records(const char* records, std::uint32_t size, index_entry& entry, bool keep_begin);

// The result of one block write.
struct s_written {
    std::uint64_t position = 0; // the data file's logical end before the write
    std::int64_t bytes = 0;     // bytes written; negative when the write failed
    bool completed = false;     // the data file was completed after this write
};

} // namespace norvane::lgst::storage::files
