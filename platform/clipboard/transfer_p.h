#pragma once
// The transfer form of records, on the clipboard and in files (not API: the library's own).
//
// OFFSET  SIZE            DESCRIPTION (little-endian, packed)
//   0      8              magic "ULVOREC" and a zero byte
//   8      2              version, 1
//  10      2              reserved, 0
//  12      4              kind code of the records (Describe::TypeDescribe)
//  16      4              count of records, at most kMaxRecords
//  20      4              size of one record: CDescribe::SizeOf(kind)
//  24      count * size   the records in the runtime's layout (runtime/records/describe.h)
//
// A reader takes the bytes as outside input: magic, version, kind, size and the total length must
// agree exactly, every record's own kind word must be the kind, and nothing else is accepted.
// Words that point into the data server's memory (the owner list, the record number) are kept as
// they were copied and ignored on insert.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace clipboard {

#pragma pack(push, 1)
struct TransferHeader {
    char magic[8];
    std::uint16_t version;
    std::uint16_t reserved;
    std::int32_t kind;
    std::uint32_t count;
    std::uint32_t recordSize;
};
#pragma pack(pop)
static_assert(sizeof(TransferHeader) == 24);

inline constexpr char kMagic[8] = {'U', 'L', 'V', 'O', 'R', 'E', 'C', 0};
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::uint32_t kMaxRecords = 1000000;

// The transfer form of `records` (each CDescribe::SizeOf(kind) bytes) of one kind.
QByteArray pack(std::int32_t kind, const std::vector<QByteArray>& records);
// The records of the transfer form, each exactly one record's size; false with the reason when
// anything does not agree.
bool unpack(const QByteArray& bytes, std::int32_t kind, std::vector<QByteArray>* records, QString* why = nullptr);

// The identifiers (CDescribeOfParameter::gid words) of the parameter records of a transfer form,
// in order; false with the reason when the bytes are not a transfer of parameters (unpack).
bool parameterIdentifiers(const QByteArray& bytes, std::vector<std::uint32_t>* identifiers, QString* why = nullptr);

} // namespace clipboard
