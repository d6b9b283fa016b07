#pragma once
// The zip container of a package: reading with every entry checked against the bounds (sizes
// counted while inflating, never taken from the headers), and writing with untouched entries
// copied as they were stored.
#include "platform/xlsx/xlsx.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

class QIODevice;

namespace xlsx {

struct ZipEntry {
    QString name;          // part name without a leading "/"
    QByteArray raw;        // the stored (compressed) bytes; empty for a new or changed part
    int method = 8;        // 0 stored, 8 deflated
    quint32 crc = 0;
    quint64 size = 0;      // inflated size
    QDateTime time;
    QByteArray data;       // inflated content, when kept or new
    bool hasData = false;
};

// Reads every entry of a zip held in memory. Throws Error for a damaged, truncated, encrypted
// or oversized package, names that leave the package, duplicates and bad checksums. Inflated
// data is kept for the parts `keep` answers true for. With a meter, the stored bytes and the
// kept inflated data are charged to it as they are read.
class Meter;
std::vector<ZipEntry> readZip(const QByteArray& file, const Limits& limits,
                              bool (*keep)(const QString& name), Meter* meter = nullptr);

// Inflates one stored entry within the bounds (used for parts read after opening).
QByteArray inflateEntry(const ZipEntry& e, const Limits& limits);

// Writes the entries in order: those with `hasData` compressed anew, the others copied raw.
// Never writes zip64 fields.
QByteArray writeZip(const std::vector<const ZipEntry*>& entries);

// An entry whose deflated bytes the caller gives in segments (a raw deflate stream of `size`
// inflated bytes with that CRC): `produce` hands each segment to `put`, which answers false when
// the segment could not be written, and answers false itself on failure.
struct RawPart {
    QString name;
    quint32 crc = 0;
    quint64 size = 0;
    std::function<bool(const std::function<bool(const char*, qint64)>& put)> produce;
};

// The same onto a device (a file); the entry named as `raw` is written from it in place of its
// data. Throws Error when a part cannot be written.
void writeZip(QIODevice& device, const std::vector<const ZipEntry*>& entries, const RawPart* raw);

} // namespace xlsx
