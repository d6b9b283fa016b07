#pragma once
// Record chunks: the content of a getData answer in parts of at most "block" bytes.
//
//   PART          SIZE         CONTENT
//   header        16           "?type=blockAdd\r\n"
//   key length    2            big-endian, unsigned; 0 ends the answer (only in its last chunk)
//   key           key length   "<section>/<id>", Windows-1251
//   data length   2            big-endian, unsigned; 0: nothing for this key
//   data          data length  the record
//   (key length, key, data length, data repeat)
#include <QByteArray>
#include <QString>

#include <functional>

namespace syncrelay {

inline const QByteArray kRecordChunkHeader("?type=blockAdd\r\n");

// The bytes one record takes in a chunk: its key "<section>/<id>" (`keyPrefix` is the section in
// Windows-1251 and "/"), its data and their two lengths.
int chunkRecordSize(const QByteArray& keyPrefix, int id, const QByteArray& data);
// Appends one record to a chunk being built: its key and its data, each after its 16-bit length.
// Both must be shorter than 65536 bytes.
void appendChunkRecord(QByteArray& chunk, const QByteArray& keyPrefix, int id, const QByteArray& data);

// Reads a chunk that begins with the header; `onRecord` gets every record with data. Answers 0
// when the chunk was read whole, 19 when a key or a record is shorter than announced, 13 when a
// key names no section or no id (`badKey` holds it). `lastChunk` tells whether the terminator
// came.
int readRecordChunk(const QByteArray& content,
                    const std::function<void(const QString& section, int id, const QByteArray& data)>& onRecord,
                    bool& lastChunk, QString& badKey);

} // namespace syncrelay
