#pragma once
// Block transfer packets: a record kept in a file of its own travels in blocks of 10240 bytes,
// one block per message, as the message's content. Big-endian, all beginning with the header
// "?type=blockCat\r\n" and a kind byte:
//
//   'D' data, 'W' take-over (laid out alike):
//     name length  2             signed; -1: the sender aborts, the packet ends there
//     name         name length   the record's file name part, Windows-1251
//     block count  4             signed: the file's size / 10240, rounded up
//     block length 4             signed: the bytes of this block
//     block index  4             signed, from 0
//     block        block length  the file's bytes from index * 10240
//   'S' status, from the receiver:
//     status       2             signed: 2 written, send the next; 1 written, hold; 0 the last
//                                block was seen, the missing ones follow; -1 abort, the packet
//                                ends there
//     value        4             signed: the index written (2, 1), or the number missing (0)
//     missing      4 each        status 0: the missing indexes, highest first
#include <QByteArray>

#include <cstdint>
#include <vector>

namespace syncrelay {

inline const QByteArray kBlockHeader("?type=blockCat\r\n");
constexpr std::int32_t kBlockSize = 10240;

struct BlockData {
    std::uint8_t kind = 0;
    std::int16_t nameLength = -1; // below 0: the sender's abort
    QByteArray name;
    std::int32_t count = 0;
    std::int32_t length = 0;
    std::int32_t index = 0;
    QByteArray block;
};

// Reads the kind and the name length (a status packet's status) of a packet that begins with the
// header; false when it is shorter than that.
bool readBlockKind(const QByteArray& content, BlockData& out);
// Reads a data or take-over packet whole. True only when every field is there and in range: a
// name of its stated length, a block count from 1 to `maxBlocks`, an index below the count, a
// block length from 1 to 10240 that the packet really holds.
bool readBlockData(const QByteArray& content, std::int32_t maxBlocks, BlockData& out);

struct BlockStatus {
    std::int16_t status = -1;
    std::int32_t value = 0;
    std::vector<std::int32_t> missing; // status 0: as many as the packet holds, at most `value`
};
// Reads a status packet; false when it is none or cut short before its value.
bool readBlockStatus(const QByteArray& content, BlockStatus& out);

QByteArray blockStatusPacket(std::int16_t status, std::int32_t value, const std::vector<std::int32_t>& missing = {});
// The sender's abort: a data packet with the name length -1.
QByteArray blockSenderAbort();
QByteArray blockDataPacket(std::uint8_t kind, const QByteArray& name, std::int32_t count, std::int32_t index,
                           const QByteArray& block);

} // namespace syncrelay
