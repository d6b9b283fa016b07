// RowStream: a sheet's rows compressed into a spool file as they come, spliced into the sheet's
// part when the package is written.
//
// The sheet's part is one deflate stream made of three: the part as the book writes it up to its
// "</sheetData>" (compressed at finish, ended by a sync flush), the spool (compressed while the
// rows came, ended by a sync flush) and the rest of the part (the final block). A sync flush ends
// on a byte boundary without a final block, and each segment refers back only into its own bytes,
// so the three read as one stream; their checksums are combined (crc32_combine).
#include "platform/xlsx/book_p.h"
#include "platform/xlsx/order_p.h"
#include "platform/xlsx/package_p.h"
#include "platform/win/replacefile.h"

#include <QFile>

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xlsx {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& cell = {})
{
    throw Error(what, std::string(), cell);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An unnamed file in `folder` (gone when closed, also when the process dies); a named one
// removed at once where the file system has no unnamed files.
int unnamedFile(const std::string& folder)
{
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    std::string pattern = folder + "/.rows-XXXXXX";
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(pattern.c_str());
    return named;
}

using Put = std::function<bool(const char*, qint64)>;

// Runs `z` over its whole input with `flush`, its output into `put` a chunk at a time: until the
// input is taken and the output flushed, or with Z_FINISH until the stream's end. False when
// deflate or `put` fails.
bool deflateInput(z_stream& z, int flush, const Put& put)
{
    unsigned char chunk[65536];
    for (;;) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        const int rc = deflate(&z, flush);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            return false;
        const unsigned n = unsigned(sizeof chunk - z.avail_out);
        if (n && !put(reinterpret_cast<const char*>(chunk), qint64(n)))
            return false;
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0))
            return true;
    }
}

// Deflates `data` with a stream of its own into `put`, ended by a sync flush or, when `last`,
// by the final block.
bool deflateSegment(const QByteArray& data, bool last, const Put& put)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    return deflateInput(z, last ? Z_FINISH : Z_SYNC_FLUSH, put);
}

} // namespace

class RowStream::Impl {
public:
    std::shared_ptr<Book> book;
    std::uint32_t sheet = 0;
    std::string path;
    int spool = -1;
    z_stream z{};
    bool zOpen = false;
    bool failed = false;
    bool finished = false;
    bool fit = false;
    int firstRow = 1;
    int next = 1;
    int widest = 0;               // the last column any row filled
    quint32 crc = 0;
    quint64 size = 0;             // inflated bytes of the rows
    QByteArray pending;           // row markup not yet compressed
    std::vector<std::uint32_t> styles; // per column (index col - 1), as met
    std::vector<double> widths;   // per column, 0 for none
    std::vector<std::int8_t> bold; // per style met: -1 unknown

    ~Impl()
    {
        if (zOpen)
            deflateEnd(&z);
        if (spool >= 0)
            ::close(spool);
    }

    SheetData& data()
    {
        SheetData* s = book->sheetById(sheet);
        if (!s)
            fail("the sheet of the row stream is gone");
        return *s;
    }

    std::uint32_t styleOf(SheetData& s, int col)
    {
        while (int(styles.size()) < col)
            styles.push_back(columnStyle(s, int(styles.size()) + 1));
        return styles[std::size_t(col - 1)];
    }

    bool isBold(std::uint32_t style)
    {
        if (style >= bold.size())
            bold.resize(style + 1, -1);
        if (bold[style] < 0)
            bold[style] = book->styles.describe(int(style)).bold ? 1 : 0;
        return bold[style] != 0;
    }

    // Compresses what is pending into the spool; with `end`, closes the spool's stream with a
    // sync flush.
    void drain(bool end)
    {
        crc = quint32(crc32(crc, reinterpret_cast<const Bytef*>(pending.constData()), uInt(pending.size())));
        size += quint64(pending.size());
        z.next_in = reinterpret_cast<Bytef*>(pending.data());
        z.avail_in = uInt(pending.size());
        bool written = true;
        const bool deflated = deflateInput(z, end ? Z_SYNC_FLUSH : Z_NO_FLUSH, [&](const char* bytes, qint64 n) {
            return written = win::writeAll(spool, bytes, std::size_t(n));
        });
        if (!written)
            fail("cannot write the rows beside the target: " + std::string(std::strerror(errno)), path);
        if (!deflated)
            fail("cannot compress the rows");
        pending.clear();
    }
};

RowStream::RowStream(Document& document, int sheetIndex, const std::string& path) : d(std::make_unique<Impl>())
{
    if (path.empty())
        fail("cannot save: no file name");
    d->book = document.m_book;
    if (sheetIndex < 0 || std::size_t(sheetIndex) >= d->book->sheets.size())
        fail("no sheet at position " + std::to_string(sheetIndex + 1));
    SheetData& s = *d->book->sheets[std::size_t(sheetIndex)];
    if (!s.worksheet)
        fail("the sheet \"" + toStd(s.name) + "\" has no cells");
    d->sheet = s.id;
    d->path = path;
    d->firstRow = s.rows.empty() ? 1 : s.rows.back().r + 1;
    d->next = d->firstRow;
    d->spool = unnamedFile(folderOf(path));
    if (d->spool < 0)
        throw Error("cannot save: " + std::string(std::strerror(errno)), path);
    // Level 1, as the engine writes its large parts: a little size for much time.
    if (deflateInit2(&d->z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fail("cannot compress the rows");
    d->zOpen = true;
    d->crc = quint32(crc32(0, nullptr, 0));
    d->pending.reserve(1 << 18);
}

RowStream::~RowStream() = default;

int RowStream::nextRow() const
{
    return d->next;
}

void RowStream::fitColumns()
{
    d->fit = true;
}

void RowStream::appendAll(const std::function<bool(std::vector<std::string>& texts)>& nextRow)
{
    std::vector<std::string> texts;
    for (;;) {
        texts.clear();
        if (!nextRow(texts))
            return;
        append(texts);
    }
}

void RowStream::append(const std::vector<std::string>& texts)
{
    if (d->failed || d->finished)
        fail("the row stream is closed");
    if (d->next > kMaxRows)
        fail("a row past the last row of the sheet", cellName(kMaxRows, 1));
    if (texts.size() > std::size_t(kMaxColumns))
        fail("a cell past the last column of the sheet", cellName(d->next, kMaxColumns));
    try {
        SheetData& s = d->data();
        const QByteArray p = prefixOf(s.root.name).toUtf8();
        QByteArray& b = d->pending;
        char num[24];
        auto putInt = [&](long long v) {
            const int n = std::snprintf(num, sizeof num, "%lld", v);
            b.append(num, n);
        };
        XmlOut text;
        b.append('<'); b.append(p); b.append("row r=\""); putInt(d->next); b.append("\">");
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const int col = int(k) + 1;
            const QString t = QString::fromUtf8(texts[k].data(), int(texts[k].size()));
            if (t.size() > kMaxCellText)
                fail("a text longer than " + std::to_string(kMaxCellText) + " characters", cellName(d->next, col));
            const std::uint32_t style = d->styleOf(s, col);
            b.append('<'); b.append(p); b.append("c r=\""); b.append(cellName(d->next, col).c_str());
            b.append('"');
            if (style) {
                b.append(" s=\""); putInt(style); b.append('"');
            }
            b.append(" t=\"inlineStr\"><"); b.append(p); b.append("is><"); b.append(p); b.append('t');
            const QString stored = encodeEscapes(t);
            if (!stored.isEmpty() && (stored.front().isSpace() || stored.back().isSpace() || stored.contains(QLatin1Char('\n'))))
                b.append(" xml:space=\"preserve\"");
            b.append('>');
            text.bytes().clear();
            text.escape(stored, false);
            b.append(text.bytes());
            b.append("</"); b.append(p); b.append("t></"); b.append(p); b.append("is></"); b.append(p); b.append("c>");
            if (d->widths.size() < std::size_t(col))
                d->widths.resize(std::size_t(col), 0);
            double& w = d->widths[std::size_t(col - 1)];
            w = std::max(w, cellTextWidth(t, d->isBold(style)));
        }
        b.append("</"); b.append(p); b.append("row>");
        d->widest = std::max(d->widest, int(texts.size()));
        ++d->next;
        if (b.size() >= (1 << 18))
            d->drain(false);
    } catch (...) {
        d->failed = true;
        throw;
    }
}

void RowStream::finish()
{
    if (d->failed || d->finished)
        fail("the row stream is closed");
    d->failed = true; // until it has ended well
    Book& b = *d->book;
    SheetData& s = d->data();
    if (!s.rows.empty() && s.rows.back().r >= d->firstRow)
        fail("the sheet got cells where the streamed rows go", cellName(d->firstRow, 1));
    d->drain(true);
    const int lastRow = d->next - 1;

    if (d->fit) {
        // The widths of the document's cells, widened by those of the rows.
        std::map<int, double> widths;
        collectWidths(b, s, Rect{1, 1, kMaxRows, kMaxColumns}, widths);
        for (std::size_t k = 0; k < d->widths.size(); ++k)
            if (d->widths[k] > 0) {
                double& w = widths[int(k) + 1];
                w = std::max(w, d->widths[k]);
            }
        applyWidths(b, s, widths);
    }

    Splice splice;
    splice.sheet = d->sheet;
    if (lastRow >= d->firstRow && d->widest > 0)
        splice.used = Rect{d->firstRow, 1, lastRow, d->widest};
    std::vector<const ZipEntry*> entries;
    try {
        entries = b.preparePackage(&splice);
    } catch (const std::bad_alloc&) {
        fail("the workbook needs more memory than there is");
    }
    const ZipEntry* part = b.entry(s.part);
    if (!part || !part->hasData || splice.at < 0)
        fail("the sheet's part was not written");
    const QByteArray head = part->data.left(splice.at);
    const QByteArray tail = part->data.mid(splice.at);

    RawPart raw;
    raw.name = part->name;
    const quint32 headCrc = quint32(crc32(0, reinterpret_cast<const Bytef*>(head.constData()), uInt(head.size())));
    const quint32 tailCrc = quint32(crc32(0, reinterpret_cast<const Bytef*>(tail.constData()), uInt(tail.size())));
    raw.crc = quint32(crc32_combine(crc32_combine(headCrc, d->crc, z_off_t(d->size)), tailCrc, z_off_t(tail.size())));
    raw.size = quint64(head.size()) + d->size + quint64(tail.size());
    const int spool = d->spool;
    raw.produce = [&](const std::function<bool(const char*, qint64)>& put) {
        if (!deflateSegment(head, false, put))
            return false;
        if (::lseek(spool, 0, SEEK_SET) != 0)
            return false;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(spool, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            if (!put(chunk, qint64(n)))
                return false;
        }
        return deflateSegment(tail, true, put);
    };

    struct stat st {};
    if (::stat(d->path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw Error("cannot save: the target is not a regular file", d->path);
    std::string why;
    const bool written = win::replaceFile(d->path, [&](int fd) {
        QFile file;
        if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::DontCloseHandle))
            return false;
        try {
            writeZip(file, entries, &raw);
        } catch (const Error& e) {
            why = e.what();
            errno = EIO;
            return false;
        }
        file.flush();
        return file.error() == QFileDevice::NoError;
    });
    if (!written)
        throw Error("cannot save: " + (why.empty() ? std::string(std::strerror(errno)) : why), d->path);
    d->failed = false;
    d->finished = true;
}

} // namespace xlsx
