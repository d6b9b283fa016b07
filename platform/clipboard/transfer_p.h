#pragma once
// The transfer form of records, on the clipboard and in files (not API: the library's own).
//
// OFFSET  SIZE            DESCRIPTION (little-endian, packed)
//   0      8              magic "ULVOREC" and a zero byte
//   8      2              version, 1 or 2
//  10      2              reserved, 0
//  12      4              kind code of the records (Describe::TypeDescribe)
//  16      4              count of records, at most kMaxRecords
//  20      4              size of one record: CDescribe::SizeOf(kind)
//  24      count * size   the records in the runtime's layout (runtime/records/describe.h)
//
// Version 2 is the deep form of the kinds that own records of another kind (a complex its
// modules, a module its inputs); the other kinds are always written as version 1. Behind the
// records follows, for each record in order, the block of what it owns:
//
//   4             count n of owned records (of the owned kind)
//   n * size      the owned records (CDescribe::SizeOf of the owned kind)
//   ...           then, when the owned kind owns records too, the block of each owned record
//
// so a complex's block holds its modules followed by each module's block of inputs. The records
// of all levels together are at most kMaxRecords.
//
// A reader takes the bytes as outside input: magic, version, kind, size and the total length must
// agree exactly, every record's own kind word must be the kind of its level, and nothing else is
// accepted. Words that point into the data server's memory (the owner list, the record number)
// are kept as they were copied and ignored on insert.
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
inline constexpr std::uint16_t kVersionDeep = 2;
inline constexpr std::uint32_t kMaxRecords = 1000000;

// A record with the records it owns (empty for kinds that own none).
struct Node {
    QByteArray record;
    std::vector<Node> owned;
};

// The kind of the records a record of `kind` owns; 0 for kinds that own none.
std::int32_t ownedKind(std::int32_t kind);

// The transfer form of `records` (each CDescribe::SizeOf(kind) bytes) of one kind.
QByteArray pack(std::int32_t kind, const std::vector<QByteArray>& records);
// The records of the transfer form (of either version: a deep form gives its top level), each
// exactly one record's size; false with the reason when anything does not agree.
bool unpack(const QByteArray& bytes, std::int32_t kind, std::vector<QByteArray>* records, QString* why = nullptr);

// The identifiers (CDescribeOfParameter::gid words) of the parameter records of a transfer form,
// in order; false with the reason when the bytes are not a transfer of parameters (unpack).
bool parameterIdentifiers(const QByteArray& bytes, std::vector<std::uint32_t>* identifiers, QString* why = nullptr);
// The deep form of `nodes` for a kind that owns records (version 2), else the plain form.
QByteArray packTree(std::int32_t kind, const std::vector<Node>& nodes);
// The records with what they own; a version 1 form gives records that own nothing.
bool unpackTree(const QByteArray& bytes, std::int32_t kind, std::vector<Node>* nodes, QString* why = nullptr);

} // namespace clipboard
