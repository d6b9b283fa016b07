// Older ".xls" workbooks: sheet names and values through libfreexl, into a new workbook that
// can be saved as ".xlsx".
#include "platform/xlsx/book_p.h"

#include <freexl.h>

#include <QFile>

#include <cstring>

namespace xlsx {

namespace {

struct Handle {
    const void* h = nullptr;
    ~Handle()
    {
        if (h)
            freexl_close(h);
    }
};

std::string freexlError(int rc)
{
    switch (rc) {
    case FREEXL_FILE_NOT_FOUND: return "the file is not found";
    case FREEXL_INSUFFICIENT_MEMORY: return "the workbook needs more memory than there is";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "not an .xls workbook (encrypted, or another kind of compound file)";
    case FREEXL_CRAFTED_FILE: return "a severely damaged .xls workbook";
    default: return "a damaged .xls workbook (code " + std::to_string(rc) + ")";
    }
}

// libfreexl takes, when it opens a workbook, a cell of 16 bytes for every place of every
// worksheet's claimed dimensions (rows times columns, filled or not), before one value is read:
// a few kilobytes claiming full sheets take gigabytes. The claims are read here first from the
// compound file's workbook stream, by the same records libfreexl follows, and the file is refused
// when they pass the memory budget.
//
// Compound file: a 512-byte header (sector size, the first sectors of the allocation table, the
// directory and the small-stream table), sectors numbered from the one after the header, chains
// of sectors through the allocation table; streams below the cutoff live in the small stream of
// 64-byte sectors. Everything is bounded by the file's size; a malformed structure is an error.
class CompoundReader {
public:
    CompoundReader(const QByteArray& file, const std::string& path) : m_f(file), m_path(path) {}

    // The stream named `name` (a directory entry of the root), or false when there is none.
    bool stream(const char* name, QByteArray& out)
    {
        if (m_f.size() < 512)
            bad();
        const unsigned shift = u16(0x1E);
        const unsigned miniShift = u16(0x20);
        if ((shift != 9 && shift != 12) || miniShift != 6)
            bad();
        m_sector = 1u << shift;
        // The allocation table, from the header's list and its continuation sectors.
        std::vector<std::uint32_t> fatSectors;
        for (int i = 0; i < 109; ++i) {
            const std::uint32_t s = u32(0x4C + 4 * i);
            if (s < kMaxRegular)
                fatSectors.push_back(s);
        }
        std::uint32_t difat = u32(0x44);
        for (std::size_t guard = 0; difat < kMaxRegular; ++guard) {
            if (guard > sectors())
                bad();
            const qint64 at = offset(difat);
            const unsigned per = m_sector / 4 - 1;
            for (unsigned i = 0; i < per; ++i) {
                const std::uint32_t s = u32(at + 4 * i);
                if (s < kMaxRegular)
                    fatSectors.push_back(s);
            }
            difat = u32(at + 4 * per);
        }
        if (fatSectors.size() > sectors())
            bad();
        for (std::uint32_t s : fatSectors) {
            const qint64 at = offset(s);
            for (unsigned i = 0; i < m_sector / 4; ++i)
                m_fat.push_back(u32(at + 4 * i));
        }
        const QByteArray dir = chain(m_fat, u32(0x30), m_sector, ~std::uint64_t(0), false);
        // The small-stream table and the small stream itself (the root entry's data).
        const QByteArray miniFatBytes = u32(0x3C) < kMaxRegular ? chain(m_fat, u32(0x3C), m_sector, ~std::uint64_t(0), false) : QByteArray();
        std::vector<std::uint32_t> miniFat(std::size_t(miniFatBytes.size() / 4));
        if (!miniFat.empty())
            std::memcpy(miniFat.data(), miniFatBytes.constData(), miniFat.size() * 4);
        const std::uint32_t cutoff = u32(0x38);
        QByteArray ministream;
        for (int e = 0; e + 128 <= dir.size(); e += 128) {
            const unsigned char type = static_cast<unsigned char>(dir[e + 0x42]);
            const std::uint32_t start = le32(dir.constData() + e + 0x74);
            const std::uint64_t size = le32(dir.constData() + e + 0x78);
            if (type == 5 && e == 0)
                ministream = chain(m_fat, start, m_sector, size, true);
            if (type != 2 || !nameIs(dir.constData() + e, name))
                continue;
            if (size < cutoff) {
                QByteArray data = chain(miniFat, start, 64, size, true, &ministream);
                out = data;
            } else {
                out = chain(m_fat, start, m_sector, size, true);
            }
            return true;
        }
        return false;
    }

private:
    static constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;

    [[noreturn]] void bad() const { throw Error("a damaged .xls workbook (its compound file)", m_path); }
    static std::uint32_t le32(const char* p)
    {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
    }
    std::uint32_t u32(qint64 at) const
    {
        if (at < 0 || at + 4 > m_f.size())
            bad();
        return le32(m_f.constData() + at);
    }
    unsigned u16(qint64 at) const
    {
        const auto* u = reinterpret_cast<const unsigned char*>(m_f.constData() + at);
        return unsigned(u[0]) | unsigned(u[1]) << 8;
    }
    std::size_t sectors() const { return std::size_t(m_f.size() / m_sector) + 1; }
    qint64 offset(std::uint32_t s) const
    {
        const qint64 at = (qint64(s) + 1) * m_sector;
        if (s >= kMaxRegular || at >= m_f.size())
            bad();
        return at;
    }
    static bool nameIs(const char* entry, const char* name)
    {
        const std::size_t n = std::strlen(name);
        const unsigned len = unsigned(static_cast<unsigned char>(entry[0x40])) | unsigned(static_cast<unsigned char>(entry[0x41])) << 8;
        if (len != 2 * (n + 1))
            return false;
        for (std::size_t i = 0; i < n; ++i)
            if (entry[2 * i] != name[i] || entry[2 * i + 1] != 0)
                return false;
        return true;
    }
    // The bytes of a chain through `table`, each link a sector of `unit` bytes, `size` bytes at
    // most (the whole chain when unbounded); in the small stream when `mini` is given.
    QByteArray chain(const std::vector<std::uint32_t>& table, std::uint32_t start, unsigned unit, std::uint64_t size,
                     bool sized, const QByteArray* mini = nullptr) const
    {
        QByteArray out;
        std::uint32_t s = start;
        // A chain visits each sector once at most: a longer one loops.
        const std::size_t links = (mini ? std::size_t(mini->size()) / unit : sectors()) + 1;
        for (std::size_t guard = 0; s < kMaxRegular && (!sized || std::uint64_t(out.size()) < size); ++guard) {
            if (guard > links || s >= table.size())
                bad();
            const QByteArray& from = mini ? *mini : m_f;
            const qint64 at = mini ? qint64(s) * unit : offset(s);
            if (at >= from.size())
                bad();
            out.append(from.constData() + at, int(std::min<qint64>(unit, from.size() - at)));
            s = table[s];
        }
        if (sized && std::uint64_t(out.size()) < size)
            bad();
        if (sized)
            out.truncate(int(size));
        return out;
    }

    const QByteArray& m_f;
    std::string m_path;
    unsigned m_sector = 512;
    std::vector<std::uint32_t> m_fat;
};

// The cells libfreexl sets aside for the workbook stream's worksheets: the claimed rows times
// columns of each DIMENSIONS record (BIFF5 and BIFF8 forms).
std::uint64_t claimedCells(const QByteArray& biff)
{
    std::uint64_t total = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(biff.constData());
    const std::size_t n = std::size_t(biff.size());
    for (std::size_t at = 0; at + 4 <= n;) {
        const unsigned id = b[at] | b[at + 1] << 8;
        const unsigned len = b[at + 2] | b[at + 3] << 8;
        const unsigned char* d = b + at + 4;
        if (at + 4 + len > n)
            break;
        if (id == 0x0200 && len >= 14) {
            const std::uint64_t rows = std::uint32_t(d[4] | d[5] << 8 | d[6] << 16 | std::uint32_t(d[7]) << 24);
            const std::uint64_t cols = d[10] | d[11] << 8;
            total += rows * cols;
        } else if (id == 0x0200 && len >= 10) {
            const std::uint64_t rows = d[2] | d[3] << 8;
            const std::uint64_t cols = d[6] | d[7] << 8;
            total += rows * cols;
        }
        at += 4 + len;
    }
    return total;
}

} // namespace

void Book::loadXls(const QString& path)
{
    createEmpty();
    const std::string p = path.toStdString();
    std::uint64_t claimed = 0;
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw Error("cannot open the file", p);
        meter.charge(quint64(f.size()), QString());
        const QByteArray file = f.readAll();
        CompoundReader cf(file, p);
        std::uint64_t cells = 0;
        for (const char* name : {"Workbook", "Book"}) {
            QByteArray biff;
            if (cf.stream(name, biff))
                cells += claimedCells(biff);
        }
        meter.release(quint64(f.size()));
        if (cells * 16 > meter.budget() - std::min(meter.budget(), meter.used()))
            throw Error("the .xls workbook claims " + std::to_string(cells) + " cells, more than its memory limit of "
                            + std::to_string(meter.budget() >> 20) + " MiB allows",
                        p);
        claimed = cells;
    }
    // Held while libfreexl has the workbook open (the handle closes first).
    Meter::Hold grid(&meter, claimed * 16);
    Handle h;
    int rc = freexl_open(p.c_str(), &h.h);
    if (rc != FREEXL_OK)
        throw Error(freexlError(rc), p);
    unsigned int count = 0;
    rc = freexl_get_info(h.h, FREEXL_BIFF_SHEET_COUNT, &count);
    if (rc != FREEXL_OK)
        throw Error(freexlError(rc), p);
    if (count == 0)
        throw Error("the .xls workbook has no sheets", p);
    if (count > 4096)
        throw Error("the .xls workbook claims too many sheets", p);
    for (unsigned short i = 0; i < count; ++i) {
        const char* name = nullptr;
        rc = freexl_get_worksheet_name(h.h, i, &name);
        if (rc != FREEXL_OK || !name)
            throw Error(freexlError(rc), p);
        SheetData& s = addSheet(QString::fromUtf8(name));
        rc = freexl_select_active_worksheet(h.h, i);
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (rc == FREEXL_OK)
            rc = freexl_worksheet_dimensions(h.h, &rows, &cols);
        if (rc != FREEXL_OK)
            throw Error(freexlError(rc), p, toStd(s.name));
        if (rows > unsigned(kMaxRows) || cols > kMaxColumns)
            throw Error("the .xls sheet claims more rows or columns than a sheet has", p, toStd(s.name));
        Sheet sheet(shared_from_this(), s.id);
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h.h, r, c, &v) != FREEXL_OK)
                    throw Error("a cell of the .xls sheet cannot be read", p, cellName(int(r) + 1, c + 1));
                const int row = int(r) + 1, col = c + 1;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    sheet.setNumber(row, col, v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    sheet.setNumber(row, col, v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    sheet.setText(row, col, v.value.text_value ? v.value.text_value : "");
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: {
                    const std::string text = v.value.text_value ? v.value.text_value : "";
                    const std::optional<double> serial = serialFromIso(text, false);
                    if (!serial)
                        throw Error("a bad date \"" + text + "\" in the .xls sheet", p, cellName(row, col));
                    sheet.setDate(row, col, *serial,
                                  v.type == FREEXL_CELL_DATE ? "yyyy-mm-dd"
                                  : v.type == FREEXL_CELL_TIME ? "h:mm:ss" : "yyyy-mm-dd h:mm:ss");
                    break;
                }
                default:
                    break;
                }
            }
    }
    isNew = true;
    fromXls = true;
}

} // namespace xlsx
