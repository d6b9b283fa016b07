/*
 * Moves zip entries between package bytes and ZipEntry records, throwing Error on the first
 * problem. Reading walks the zip directory, takes each entry's stored bytes raw and runs them
 * through inflateChecked, which enforces the limits, the checksum and the size whether or not the
 * inflated data is kept. One running total is shared by the entries of a read, so the limit on all
 * parts together holds across them. Writing compresses entries that have data and copies the
 * stored bytes of the others, apart from one entry that may be streamed by the caller.
 */
#include "platform/xlsx/package_p.h"
#include "platform/xlsx/xml_p.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

#include <QBuffer>
#include <QSet>

namespace xlsx {

namespace {

[[noreturn]] void fail(const QString& what, const QString& part = {})
{
    throw Error(toStd(what), toStd(part));
}

// Inflates (or copies a stored entry) with every bound checked while the bytes come out.
// `out` is null when only the checks are wanted.
void inflateChecked(const ZipEntry& e, const Limits& limits, quint64& total, QByteArray* out, Meter* meter = nullptr)
{
    const quint64 partLimit = limits.maxPartInflated;
    // `total` covers only the entries finished before this one, so the current output is added
    // here. The ratio uses whole division and applies only above ratioFrom: with a maxRatio of
    // 100, 1099 bytes from 10 consumed give 109 and fail, while 1009 give 100 and pass.
    auto account = [&](quint64 produced, quint64 consumed) {
        if (produced > partLimit)
            fail(QStringLiteral("a part inflates to more than %1 bytes").arg(partLimit), e.name);
        if (total + produced > limits.maxTotalInflated)
            fail(QStringLiteral("the parts inflate to more than %1 bytes together").arg(limits.maxTotalInflated), e.name);
        if (produced > limits.ratioFrom && produced / std::max<quint64>(consumed, 1) > limits.maxRatio)
            fail(QStringLiteral("a part inflates more than %1 times its stored size").arg(limits.maxRatio), e.name);
    };
    quint32 crc = quint32(crc32(0, nullptr, 0));
    quint64 produced = 0;
    if (e.method == 0) {
        produced = quint64(e.raw.size());
        // A stored entry counts as its own input, so its ratio is 1 and the size limits are what
        // can refuse it.
        account(produced, produced);
        crc = quint32(crc32(crc, reinterpret_cast<const Bytef*>(e.raw.constData()), uInt(e.raw.size())));
        if (out)
            *out = e.raw; // shared with the stored bytes, which are charged already
    } else {
        z_stream z{};
        // Negative window bits select a raw deflate stream, as zip stores it: no zlib header or
        // trailer, hence the CRC kept by hand.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            fail(QStringLiteral("cannot start inflating"), e.name);
        // Frees zlib's state on each way out of this branch, including when fail() throws.
        struct End { z_stream* z; ~End() { inflateEnd(z); } } end{&z};
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.raw.constData()));
        z.avail_in = uInt(e.raw.size());
        if (out) {
            out->clear();
            // The header's size is only a hint, and a bounded one.
            out->reserve(int(std::min<quint64>(e.size, std::min<quint64>(partLimit, 64u << 20))));
        }
        unsigned char chunk[65536];
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END)
                fail(QStringLiteral("the stored data is damaged"), e.name);
            unsigned n = unsigned(sizeof chunk - z.avail_out);
            produced += n;
            // Checked after each chunk and before it is appended, so output passes a limit by at
            // most 65536 bytes before the entry is refused.
            account(produced, quint64(z.total_in));
            crc = quint32(crc32(crc, chunk, n));
            if (out && n) {
                if (meter)
                    meter->charge(n, e.name);
                out->append(reinterpret_cast<const char*>(chunk), int(n));
            }
            // No output, no input left and no end marker: the stream was cut off.
            if (rc == Z_OK && n == 0 && z.avail_in == 0)
                fail(QStringLiteral("the stored data ends early"), e.name);
        }
    }
    if (crc != e.crc)
        fail(QStringLiteral("bad checksum"), e.name);
    if (produced != e.size)
        fail(QStringLiteral("the inflated size differs from the stored one"), e.name);
    // Raised only once the entry has passed its checks; the next entry is measured against the new
    // sum.
    total += produced;
}

// Refuses absolute names, backslashes, NULs, "." and ".." segments, and empty segments inside the
// name, such as "a//b". An empty last segment ("a/") is let through; readZip skips such folder
// entries before it calls this.
bool badName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return true;
    const QStringList segments = name.split(QLatin1Char('/'));
    for (int i = 0; i < segments.size(); ++i) {
        const QString& s = segments[i];
        if (s == QLatin1String("..") || s == QLatin1String(".") || (s.isEmpty() && i + 1 < segments.size()))
            return true;
    }
    return false;
}

} // namespace

QByteArray inflateEntry(const ZipEntry& e, const Limits& limits)
{
    if (e.hasData)
        return e.data;
    QByteArray out;
    // Starts from zero, so the limit on all parts together is applied to this part alone.
    quint64 total = 0;
    inflateChecked(e, limits, total, &out);
    return out;
}

std::vector<ZipEntry> readZip(const QByteArray& file, const Limits& limits, bool (*keep)(const QString&), Meter* meter)
{
    QByteArray copy = file; // QBuffer needs a non-const array; this is a shallow copy
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QuaZip zip(&buffer);
    zip.setAutoClose(false);
    if (!zip.open(QuaZip::mdUnzip))
        fail(QStringLiteral("not a workbook: the file is no zip package or its directory is damaged"));
    // Checked before the reserve below, so the directory's claimed count cannot set aside room for
    // more than maxEntries records.
    const int count = zip.getEntriesCount();
    if (count < 0 || std::uint32_t(count) > limits.maxEntries)
        fail(QStringLiteral("the package has more than %1 entries").arg(limits.maxEntries));
    std::vector<ZipEntry> entries;
    entries.reserve(std::size_t(count));
    QSet<QString> names;
    quint64 total = 0;
    int seen = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        // Folder entries count here too, because the directory's count includes them; the
        // comparison after the loop catches a walk that ended short.
        if (++seen > count)
            fail(QStringLiteral("the zip directory is damaged"));
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            fail(QStringLiteral("the zip directory is damaged"));
        if (info.name.endsWith(QLatin1Char('/')))
            continue; // a folder entry
        if (badName(info.name))
            fail(QStringLiteral("an entry name leaves the package"), info.name);
        if (info.isEncrypted())
            fail(QStringLiteral("the entry is encrypted"), info.name);
        if (info.method != 0 && info.method != Z_DEFLATED)
            fail(QStringLiteral("unsupported compression method %1").arg(info.method), info.name);
        // Names are compared without case: "xl/Styles.xml" and "xl/styles.xml" are duplicates.
        const QString key = info.name.toLower();
        if (names.contains(key))
            fail(QStringLiteral("the entry appears twice"), info.name);
        names.insert(key);
        // Bounds the read below, whose length comes from the header.
        if (info.compressedSize > quint64(file.size()))
            fail(QStringLiteral("the entry is larger than the file"), info.name);

        ZipEntry e;
        e.name = info.name;
        e.method = info.method;
        e.crc = info.crc;
        e.size = info.uncompressedSize;
        e.time = info.dateTime;
        QuaZipFile in(&zip);
        int method = 0, level = 0;
        // The last argument opens the entry raw, so the read yields the compressed bytes that
        // writeZip can later copy unchanged.
        if (!in.open(QIODevice::ReadOnly, &method, &level, true))
            fail(QStringLiteral("the entry cannot be read (truncated or damaged file)"), info.name);
        e.raw = in.read(qint64(info.compressedSize));
        in.close();
        if (quint64(e.raw.size()) != info.compressedSize)
            fail(QStringLiteral("the entry is truncated"), info.name);
        // The flat 256 makes even empty entries count against the budget, so a package of many
        // tiny parts is not free.
        if (meter)
            meter->charge(quint64(e.raw.size()) + 256, info.name);
        const bool kept = keep && keep(e.name);
        // Parts that are not kept are still inflated in full, with no output, so damage shows when
        // the package is opened rather than when the part is first used.
        inflateChecked(e, limits, total, kept ? &e.data : nullptr, meter);
        e.hasData = kept;
        entries.push_back(std::move(e));
    }
    if (zip.getZipError() != 0 && zip.getZipError() != -100 /* end of list */)
        fail(QStringLiteral("the zip directory is damaged"));
    if (seen != count)
        fail(QStringLiteral("the zip directory is damaged"));
    return entries;
}

QByteArray writeZip(const std::vector<const ZipEntry*>& entries)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::ReadWrite);
    writeZip(buffer, entries, nullptr);
    return out;
}

void writeZip(QIODevice& device, const std::vector<const ZipEntry*>& entries, const RawPart* raw)
{
    QuaZip zip(&device);
    zip.setAutoClose(false);
    // Spreadsheet programs refuse zip64 fields in small packages; data descriptors are not
    // needed on a seekable target.
    zip.setZip64Enabled(false);
    zip.setDataDescriptorWritingEnabled(false);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        fail(QStringLiteral("cannot create the package"));
    // In UTC: the local time would need the C library's zone state, which is not safe to read
    // while another thread changes it.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const ZipEntry* e : entries) {
        // Made from a file record: the name-only constructor reads the local time itself.
        QuaZipFileInfo64 record;
        record.name = e->name;
        record.dateTime = now;
        record.externalAttr = 0;
        record.internalAttr = 0;
        QuaZipNewInfo info(record);
        QuaZipFile f(&zip);
        bool ok;
        // The streamed part wins over the entry's own data. It is written only where `entries`
        // holds its name, which also sets its place in the package.
        if (raw && raw->name == e->name) {
            // Without zip64 fields, sizes are 32-bit.
            if (raw->size > 0xFFFFFFFFull)
                fail(QStringLiteral("a part of more than 4 GiB cannot be written"), e->name);
            info.dateTime = now;
            info.uncompressedSize = ulong(raw->size);
            // The bytes arrive already deflated, so the file is opened raw, and the CRC and
            // inflated size must be supplied: they cannot be computed from what is written.
            ok = f.open(QIODevice::WriteOnly, info, nullptr, raw->crc, Z_DEFLATED, 1, true)
                 && raw->produce([&f](const char* data, qint64 n) { return f.write(data, n) == n; });
            f.close();
        } else if (e->hasData) {
            info.dateTime = now;
            info.uncompressedSize = ulong(e->data.size());
            // Large parts (cell data) trade a little size for much time.
            const int level = e->data.size() > (1 << 20) ? 1 : Z_DEFAULT_COMPRESSION;
            // Not raw: QuaZip deflates the data and works out the CRC itself, so 0 is passed.
            ok = f.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, level)
                 && f.write(e->data) == e->data.size();
            f.close();
        } else {
            // The stored time, as written (no zone conversion).
            info.dateTime = e->time.isValid() ? QDateTime(e->time.date(), e->time.time(), Qt::UTC) : now;
            info.uncompressedSize = ulong(e->size);
            // Raw again, with the entry's own method and CRC, so stored and deflated entries are
            // both copied byte for byte.
            ok = f.open(QIODevice::WriteOnly, info, nullptr, e->crc, e->method, Z_DEFAULT_COMPRESSION, true)
                 && f.write(e->raw) == e->raw.size();
            f.close();
        }
        // Looked at after close(), which finishes the entry and can fail itself.
        if (!ok || f.getZipError() != 0)
            fail(QStringLiteral("cannot write the entry"), e->name);
    }
    // Closing writes the central directory, so the package is complete only after this, and the
    // error check has to follow it.
    zip.close();
    if (zip.getZipError() != 0)
        fail(QStringLiteral("cannot finish the package"));
}

} // namespace xlsx
