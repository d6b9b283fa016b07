// Compound files on disk: libgsf reads and writes the bytes, the lock on the file tells other
// openers that it is held, and every write goes to a temporary file renamed over the old one.
#include "platform/storage/storage_p.h"
#include "platform/win/pathsfolders.h"
#include "platform/win/replacefile.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

namespace stg {

namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Deeper nesting than this is taken for a damaged file (and keeps the reader's stack small).
constexpr int kMaxDepth = 256;

void initGsf()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // A damaged file makes libgsf complain for every bad block; the caller gets one result.
        const auto quiet = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
        for (const char* domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR), quiet, nullptr);
    });
}

bool hasSignature(const std::string& bytes)
{
    return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

bool readAll(int fd, std::string* out)
{
    out->clear();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out->reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out->append(buffer, static_cast<std::size_t>(n));
    }
}

HRESULT fromErrno(int error)
{
    switch (error) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case ENOTDIR: return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS: return STG_E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT: return STG_E_MEDIUMFULL;
    case EEXIST: return STG_E_FILEALREADYEXISTS;
    default: return STG_E_WRITEFAULT;
    }
}

// The lock a root needs: none for a reader that denies nothing, shared for a reader that denies
// writers, exclusive for everything else (a writer, or a reader that denies readers).
int lockFor(DWORD mode)
{
    const DWORD share = mode & 0x70u;
    if ((mode & 3u) == 0 && share == STGM_SHARE_DENY_NONE)
        return 0;
    if ((mode & 3u) == 0 && share == STGM_SHARE_DENY_WRITE)
        return LOCK_SH;
    return LOCK_EX;
}

// Opens `path` and takes `lockOp` on it. A file replaced between the open and the lock (another
// holder's commit) is opened again, so the lock always sits on the file the path names.
HRESULT openLocked(const std::string& path, int lockOp, int* fdOut)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno == EACCES ? STG_E_ACCESSDENIED : fromErrno(errno);
        if (lockOp && ::flock(fd, lockOp | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? STG_E_SHAREVIOLATION : STG_E_READFAULT;
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            *fdOut = fd;
            return S_OK;
        }
        ::close(fd);
    }
    return STG_E_SHAREVIOLATION;
}

std::u16string wide(const char* utf8) { return QString::fromUtf8(utf8).toStdU16String(); }
QByteArray utf8(const std::u16string& name) { return QString::fromStdU16String(name).toUtf8(); }

// Reads the children of `dir` into `node`; `budget` is what the streams may still take.
bool readTree(GsfInfile* dir, Node& node, std::uint64_t& budget, int depth)
{
    if (depth > kMaxDepth)
        return false;
    const int count = gsf_infile_num_children(dir);
    for (int i = 0; i < count; ++i) {
        const char* name = gsf_infile_name_by_index(dir, i);
        GsfInput* child = gsf_infile_child_by_index(dir, i);
        if (!name || !child) {
            if (child)
                g_object_unref(child);
            return false;
        }
        const bool isStorage = GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
        auto kid = std::make_shared<Node>(isStorage);
        bool ok = true;
        if (isStorage) {
            ok = readTree(GSF_INFILE(child), *kid, budget, depth + 1);
        } else {
            const gsf_off_t size = gsf_input_size(child);
            if (size < 0 || static_cast<std::uint64_t>(size) > budget) {
                ok = false;
            } else if (size > 0) {
                budget -= static_cast<std::uint64_t>(size);
                kid->data.resize(static_cast<std::size_t>(size));
                ok = gsf_input_read(child, static_cast<std::size_t>(size),
                                    reinterpret_cast<guint8*>(kid->data.data())) != nullptr;
            }
        }
        g_object_unref(child);
        if (!ok || !node.kids.emplace(wide(name), std::move(kid)).second)
            return false;
    }
    return true;
}

bool writeTree(GsfOutfile* dir, const Node& node)
{
    // libgsf keeps each storage's children in a list sorted by its own key and inserts each new
    // child at its place from the front: children added from the last in that order to the first
    // go in at the front at once, which keeps large storages linear.
    struct Entry {
        QByteArray name;
        const Node* node;
        GsfMSOleSortingKey* key;
    };
    std::vector<Entry> order;
    order.reserve(node.kids.size());
    for (const auto& [name, kid] : node.kids) {
        QByteArray n = utf8(name);
        GsfMSOleSortingKey* key = gsf_msole_sorting_key_new(n.constData());
        order.push_back({std::move(n), kid.get(), key});
    }
    std::sort(order.begin(), order.end(),
              [](const Entry& a, const Entry& b) { return gsf_msole_sorting_key_cmp(a.key, b.key) > 0; });
    for (Entry& e : order)
        gsf_msole_sorting_key_free(e.key);
    for (const Entry& e : order) {
        const QByteArray& n = e.name;
        const Node* kid = e.node;
        GsfOutput* child = gsf_outfile_new_child(dir, n.constData(), kid->storage);
        if (!child)
            return false;
        bool ok = true;
        if (kid->storage)
            ok = writeTree(GSF_OUTFILE(child), *kid);
        else if (!kid->data.empty())
            ok = gsf_output_write(child, kid->data.size(), reinterpret_cast<const guint8*>(kid->data.data()));
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
        if (!ok)
            return false;
    }
    return true;
}

std::unique_ptr<StoragePrivate> rootScope(std::shared_ptr<RootFile> file, std::shared_ptr<Node> tree)
{
    auto scope = std::make_shared<Scope>();
    scope->root = std::move(file);
    scope->work = std::move(tree);
    scope->transacted = scope->root->transacted;
    scope->writable = scope->root->writable;
    auto p = std::make_unique<StoragePrivate>();
    p->s = std::move(scope);
    return p;
}


// The directory of a compound file as its own bytes give it: the header, the sector table and
// the chain of directory sectors. Both the reader's check and the writer's balancing walk it.
class CompoundDirectory {
public:
    static constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    static constexpr std::uint32_t kEnd = 0xFFFFFFFE;
    static constexpr std::size_t kMiniSector = 64;

    explicit CompoundDirectory(const std::string& bytes) : m_bytes(bytes) {}

    // Reads the header, the sector table and the directory's sectors; false when any of them
    // points outside the file or loops.
    bool read()
    {
        if (m_bytes.size() < 512)
            return false;
        const unsigned shift = word(0x1E);
        if (shift != 9 && shift != 12)
            return false;
        m_sector = std::size_t(1) << shift;
        if (!readFat())
            return false;
        std::vector<std::size_t> entries;
        std::uint32_t sector = dword(0x30);
        for (std::size_t guard = 0; sector < kMaxRegular; ++guard) {
            const std::size_t at = (std::size_t(sector) + 1) * m_sector;
            if (guard > m_fat.size() || sector >= m_fat.size() || at + m_sector > m_bytes.size())
                return false;
            for (std::size_t k = 0; k < m_sector; k += 128)
                entries.push_back(at + k);
            sector = m_fat[sector];
        }
        m_entries = std::move(entries);
        return !m_entries.empty();
    }

    // Follows every chain the file's own tables record: the sector table's and directory's
    // sectors, the small-stream table, the root's small-stream container and each stream's
    // chain, in the sector table or (below the cut-off) in the small-stream table. False when a
    // sector is reached twice (two entries sharing data), a chain leaves its table, a stream's
    // chain is longer than its recorded size by more than a sector or too short for it, or a
    // storage records a size (a stream's entry re-typed: its data would vanish in silence).
    bool chainsAreSound() const
    {
        std::vector<bool> taken(m_fat.size(), false);
        const auto claim = [&taken](std::uint32_t sector) {
            if (sector >= taken.size() || taken[sector])
                return false;
            taken[sector] = true;
            return true;
        };
        for (std::uint32_t s : m_tableSectors)
            if (!claim(s))
                return false;
        // Walks a chain of `table` from `start`, claiming each sector; its length in `length`.
        const auto walk = [](const std::vector<std::uint32_t>& table, std::uint32_t start, const auto& take,
                             std::size_t* length) {
            *length = 0;
            for (std::uint32_t s = start; s != kEnd; s = table[s]) {
                if (s >= table.size() || *length >= table.size() || !take(s))
                    return false;
                ++*length;
            }
            return true;
        };
        std::size_t length = 0;
        if (!walk(m_fat, dword(0x30), claim, &length))
            return false;
        std::vector<std::uint32_t> miniFat;
        const std::uint32_t miniFatStart = dword(0x3C);
        if (miniFatStart != kEnd) {
            std::vector<std::uint32_t> sectors;
            const auto collect = [&](std::uint32_t s) { sectors.push_back(s); return claim(s); };
            if (!walk(m_fat, miniFatStart, collect, &length))
                return false;
            for (std::uint32_t s : sectors)
                for (std::size_t k = 0; k < m_sector; k += 4)
                    miniFat.push_back(dword((std::size_t(s) + 1) * m_sector + k));
        }
        // The root's chain holds the small streams; it may be longer than its recorded size
        // (writers grow it a sector at a time), never shorter.
        if (!walk(m_fat, dword(m_entries[0] + 0x74), claim, &length) ||
            length * m_sector < dword(m_entries[0] + 0x78))
            return false;
        const std::size_t miniSectors = std::min(miniFat.size(), length * m_sector / kMiniSector);
        miniFat.resize(miniSectors);
        std::vector<bool> miniTaken(miniSectors, false);
        const auto claimMini = [&miniTaken](std::uint32_t sector) {
            if (sector >= miniTaken.size() || miniTaken[sector])
                return false;
            miniTaken[sector] = true;
            return true;
        };
        const std::uint32_t cutoff = dword(0x38);
        for (std::uint32_t id = 1; id < m_entries.size(); ++id) {
            const BYTE kind = type(id);
            if (kind == 1 && streamSize(id) != 0)
                return false;
            if (kind != 2)
                continue;
            const std::uint64_t size = streamSize(id);
            // An empty stream owns no sector; writers mark its start as the end of a chain or
            // as free.
            if (size == 0 && start(id) >= kMaxRegular)
                continue;
            const bool small = size < cutoff;
            const std::size_t unit = small ? kMiniSector : m_sector;
            const bool walked = small ? walk(miniFat, start(id), claimMini, &length)
                                      : walk(m_fat, start(id), claim, &length);
            const std::uint64_t needed = (size + unit - 1) / unit;
            if (!walked || length < needed || length > needed + 1)
                return false;
        }
        return true;
    }

    std::size_t count() const { return m_entries.size(); }
    std::size_t offset(std::uint32_t id) const { return m_entries[id]; }
    BYTE type(std::uint32_t id) const { return byte(m_entries[id] + 0x42); }
    std::uint32_t left(std::uint32_t id) const { return dword(m_entries[id] + 0x44); }
    std::uint32_t right(std::uint32_t id) const { return dword(m_entries[id] + 0x48); }
    std::uint32_t child(std::uint32_t id) const { return dword(m_entries[id] + 0x4C); }
    std::uint32_t start(std::uint32_t id) const { return dword(m_entries[id] + 0x74); }
    // A stream's size as the directory records it: files of 512-byte sectors keep only the low
    // word (the high one may hold anything an older writer left there).
    std::uint64_t streamSize(std::uint32_t id) const
    {
        const std::uint64_t low = dword(m_entries[id] + 0x78);
        return m_sector == 512 ? low : low | std::uint64_t(dword(m_entries[id] + 0x7C)) << 32;
    }
    // The entry's name; false when its recorded length is not one of 1 to 31 units and a zero.
    bool name(std::uint32_t id, std::u16string* out) const
    {
        const unsigned bytes = word(m_entries[id] + 0x40);
        if (bytes < 4 || bytes > 64 || bytes % 2 != 0)
            return false;
        out->clear();
        for (unsigned k = 0; k + 2 < bytes; k += 2)
            out->push_back(char16_t(word(m_entries[id] + k)));
        return true;
    }

    // The children under `top` in tree order, each entry met once in the whole directory.
    bool inOrder(std::uint32_t top, std::vector<bool>& seen, std::vector<std::uint32_t>& out) const
    {
        std::vector<std::uint32_t> stack;
        std::uint32_t node = top;
        while (node != kNone || !stack.empty()) {
            while (node != kNone) {
                if (node >= m_entries.size() || seen[node])
                    return false;
                seen[node] = true;
                stack.push_back(node);
                node = left(node);
            }
            node = stack.back();
            stack.pop_back();
            out.push_back(node);
            node = right(node);
        }
        return true;
    }

private:
    unsigned word(std::size_t at) const
    {
        return unsigned(BYTE(m_bytes[at])) | unsigned(BYTE(m_bytes[at + 1])) << 8;
    }
    std::uint32_t dword(std::size_t at) const
    {
        std::uint32_t v = 0;
        std::memcpy(&v, m_bytes.data() + at, 4);
        return v;
    }
    BYTE byte(std::size_t at) const { return BYTE(m_bytes[at]); }

    bool readFat()
    {
        std::vector<std::uint32_t> fatSectors;
        const std::uint32_t count = dword(0x2C);
        // More table sectors than the file holds sectors is a damaged header.
        if (count > m_bytes.size() / m_sector)
            return false;
        for (std::size_t i = 0; i < 109 && fatSectors.size() < count; ++i)
            fatSectors.push_back(dword(0x4C + 4 * i));
        std::uint32_t difat = dword(0x44);
        const std::size_t perDifat = m_sector / 4 - 1;
        for (std::size_t guard = 0; fatSectors.size() < count && difat < kMaxRegular; ++guard) {
            const std::size_t at = (std::size_t(difat) + 1) * m_sector;
            if (guard > count || at + m_sector > m_bytes.size())
                return false;
            m_tableSectors.push_back(difat);
            for (std::size_t i = 0; i < perDifat && fatSectors.size() < count; ++i)
                fatSectors.push_back(dword(at + 4 * i));
            difat = dword(at + 4 * perDifat);
        }
        if (fatSectors.size() != count)
            return false;
        for (std::uint32_t f : fatSectors) {
            const std::size_t at = (std::size_t(f) + 1) * m_sector;
            if (f >= kMaxRegular || at + m_sector > m_bytes.size())
                return false;
            for (std::size_t k = 0; k < m_sector; k += 4)
                m_fat.push_back(dword(at + k));
        }
        m_tableSectors.insert(m_tableSectors.end(), fatSectors.begin(), fatSectors.end());
        return true;
    }

    const std::string& m_bytes;
    std::size_t m_sector = 512;
    std::vector<std::uint32_t> m_fat;
    // The sectors that hold the sector table itself and its extension.
    std::vector<std::uint32_t> m_tableSectors;
    std::vector<std::size_t> m_entries;
};

// libgsf skips an entry it cannot read (a stream whose recorded size does not fit its chain, a
// storage it cannot follow) and everything reached through it, and still answers a file. What
// it read must therefore hold every element the directory lists, with the size the directory
// records, and nothing else; anything less is a damaged file, never a smaller one.
bool sameAsDirectory(const CompoundDirectory& dir, std::uint32_t id, const Node& node, std::vector<bool>& seen,
                     int depth)
{
    if (depth > kMaxDepth)
        return false;
    std::vector<std::uint32_t> kids;
    if (!dir.inOrder(dir.child(id), seen, kids) || kids.size() != node.kids.size())
        return false;
    std::u16string name;
    for (std::uint32_t kid : kids) {
        const BYTE type = dir.type(kid);
        if ((type != 1 && type != 2) || !dir.name(kid, &name))
            return false;
        const auto it = node.kids.find(name);
        if (it == node.kids.end() || it->second->storage != (type == 1))
            return false;
        if (type == 2 && dir.streamSize(kid) != it->second->data.size())
            return false;
        if (type == 1 && !sameAsDirectory(dir, kid, *it->second, seen, depth + 1))
            return false;
    }
    return true;
}

bool matchesDirectory(const std::string& bytes, const Node& root)
{
    CompoundDirectory dir(bytes);
    if (!dir.read() || dir.type(0) != 5 || !dir.chainsAreSound())
        return false;
    std::vector<bool> seen(dir.count(), false);
    seen[0] = true;
    return sameAsDirectory(dir, 0, root, seen, 0);
}

// libgsf links the children of a storage as a list (each the right sibling of the one before),
// a tree as deep as the storage is wide: readers that walk the tree recursively (python3-olefile
// among them) give up on a storage of a few thousand models. This rebuilds every storage's
// children as a balanced red-black tree of the same order, in place. Anything unexpected in the
// bytes leaves them as they are (libgsf's file is valid, only deep).
void balanceDirectory(std::string& bytes)
{
    CompoundDirectory dir(bytes);
    if (!dir.read())
        return;
    // Collect every storage's children in order first; write only when all of them are sound.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> plans;
    std::vector<bool> seen(dir.count(), false);
    for (std::uint32_t id = 0; id < dir.count(); ++id) {
        const BYTE type = dir.type(id);
        if (type != 1 && type != 5)
            continue;
        std::vector<std::uint32_t> kids;
        if (!dir.inOrder(dir.child(id), seen, kids))
            return;
        plans.emplace_back(id, std::move(kids));
    }
    const auto setDword = [&bytes](std::size_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
    // Links kids[from, to) as a balanced subtree at `depth`; the last level is red when the tree
    // is not perfect, so every path holds the same number of black entries.
    const auto build = [&](const auto& self, const std::vector<std::uint32_t>& kids, std::size_t from, std::size_t to,
                           int depth, int height, bool perfect) -> std::uint32_t {
        if (from >= to)
            return CompoundDirectory::kNone;
        const std::size_t mid = from + (to - from) / 2;
        const std::uint32_t id = kids[mid];
        const std::size_t at = dir.offset(id);
        setDword(at + 0x44, self(self, kids, from, mid, depth + 1, height, perfect));
        setDword(at + 0x48, self(self, kids, mid + 1, to, depth + 1, height, perfect));
        bytes[at + 0x43] = char(!perfect && depth == height - 1 ? 0 : 1);
        return id;
    };
    for (auto& [id, kids] : plans) {
        int height = 0;
        while ((std::size_t(1) << height) <= kids.size())
            ++height;
        const bool perfect = kids.size() + 1 == (std::size_t(1) << height);
        setDword(dir.offset(id) + 0x4C, build(build, kids, 0, kids.size(), 0, height, perfect));
    }
}

} // namespace

HRESULT parseCompound(const std::string& bytes, std::shared_ptr<Node>* out)
{
    if (!hasSignature(bytes) || bytes.size() < 512)
        return STG_E_INVALIDHEADER;
    initGsf();
    GsfInput* input = gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                           static_cast<gsf_off_t>(bytes.size()), FALSE);
    GError* error = nullptr;
    GsfInfile* ole = gsf_infile_msole_new(input, &error);
    g_object_unref(input);
    if (error)
        g_error_free(error);
    if (!ole)
        return STG_E_DOCFILECORRUPT;
    auto root = std::make_shared<Node>(true);
    // No stream of a sound file holds more bytes than the file itself.
    std::uint64_t budget = bytes.size();
    const bool ok = readTree(ole, *root, budget, 0);
    g_object_unref(ole);
    if (!ok || !matchesDirectory(bytes, *root))
        return STG_E_DOCFILECORRUPT;
    *out = std::move(root);
    return S_OK;
}

HRESULT writeCompound(const Node& root, std::string* out)
{
    initGsf();
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(memory);
    if (!ole) {
        g_object_unref(memory);
        return STG_E_WRITEFAULT;
    }
    bool ok = writeTree(ole, root);
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
    if (ok) {
        const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
        out->assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(gsf_output_size(memory)));
        balanceDirectory(*out);
    }
    // Closing the compound file closed its sink.
    g_object_unref(memory);
    return ok ? S_OK : STG_E_WRITEFAULT;
}

HRESULT writeRootFile(RootFile& file, const Node& tree)
{
    std::string bytes;
    if (HRESULT hr = writeCompound(tree, &bytes); FAILED(hr))
        return hr;
    // The new file is locked before it takes the old one's name, so no opener ever finds it free.
    int newLock = -1;
    win::ReplaceOptions options;
    options.newFileMode = 0600;
    const bool ok = win::replaceFile(
        file.path,
        [&](int fd) {
            if (!win::writeAll(fd, bytes.data(), bytes.size()))
                return false;
            newLock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            return newLock >= 0 && ::flock(newLock, LOCK_EX | LOCK_NB) == 0;
        },
        options);
    if (!ok) {
        const int error = errno;
        if (newLock >= 0)
            ::close(newLock);
        return fromErrno(error);
    }
    if (file.lockFd >= 0)
        ::close(file.lockFd);
    file.lockFd = newLock;
    file.dirty = false;
    return S_OK;
}

HRESULT readRootFile(const RootFile& file, std::shared_ptr<Node>* out)
{
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fromErrno(errno);
    std::string bytes;
    const bool ok = readAll(fd, &bytes);
    ::close(fd);
    if (!ok)
        return STG_E_READFAULT;
    return parseCompound(bytes, out);
}

HRESULT createFile(const std::string& path, DWORD mode, std::unique_ptr<Storage>* out)
{
    if (!out)
        return STG_E_INVALIDPARAMETER;
    if ((mode & 3u) == 3u)
        return STG_E_INVALIDFLAG;
    auto file = std::make_shared<RootFile>();
    file->writable = true;
    file->transacted = (mode & STGM_TRANSACTED) != 0;
    if (path.empty()) {
        std::string name = win::privateTempFolder() + "/storage-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            return fromErrno(errno);
        ::close(fd);
        file->path = name;
        file->temporary = true;
    } else {
        file->path = path;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (!(mode & STGM_CREATE))
                return STG_E_FILEALREADYEXISTS;
            if (HRESULT hr = openLocked(path, LOCK_EX, &file->lockFd); FAILED(hr))
                return hr;
        } else if (errno != ENOENT) {
            return fromErrno(errno);
        }
    }
    auto tree = std::make_shared<Node>(true);
    if (HRESULT hr = writeRootFile(*file, *tree); FAILED(hr)) {
        if (file->temporary)
            ::unlink(file->path.c_str());
        return hr;
    }
    out->reset(new Storage(rootScope(std::move(file), std::move(tree))));
    return S_OK;
}

HRESULT openFile(const std::string& path, DWORD mode, std::unique_ptr<Storage>* out)
{
    if (!out)
        return STG_E_INVALIDPARAMETER;
    if ((mode & 3u) == 3u)
        return STG_E_INVALIDFLAG;
    if (path.empty())
        return STG_E_INVALIDNAME;
    const bool writes = (mode & 3u) != 0;
    if (writes && ::access(path.c_str(), W_OK) != 0 && errno != ENOENT)
        return STG_E_ACCESSDENIED;
    const int lockOp = lockFor(mode);
    int fd = -1;
    if (HRESULT hr = openLocked(path, lockOp, &fd); FAILED(hr))
        return hr;
    std::string bytes;
    if (!readAll(fd, &bytes)) {
        ::close(fd);
        return STG_E_READFAULT;
    }
    std::shared_ptr<Node> tree;
    if (HRESULT hr = parseCompound(bytes, &tree); FAILED(hr)) {
        ::close(fd);
        return hr;
    }
    auto file = std::make_shared<RootFile>();
    file->path = path;
    file->writable = writes;
    file->transacted = (mode & STGM_TRANSACTED) != 0;
    if (lockOp) {
        file->lockFd = fd;
    } else {
        ::close(fd);
    }
    out->reset(new Storage(rootScope(std::move(file), std::move(tree))));
    return S_OK;
}

HRESULT isStorageFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return STG_E_FILENOTFOUND;
    unsigned char head[sizeof kSignature] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kSignature, sizeof head) == 0 ? S_OK : S_FALSE;
}

std::string errorText(HRESULT hr)
{
    switch (hr) {
    case STG_E_DOCFILECORRUPT: return "файл повреждён: его каталог не сходится с содержимым";
    case STG_E_INVALIDHEADER: return "это не файл хранилища (нет заголовка составного файла)";
    case STG_E_FILENOTFOUND: return "файл не найден";
    case STG_E_PATHNOTFOUND: return "папка файла не найдена";
    case STG_E_ACCESSDENIED: return "нет доступа к файлу";
    case STG_E_SHAREVIOLATION: return "файл занят другим экземпляром программы";
    case STG_E_READFAULT: return "ошибка чтения файла";
    case STG_E_WRITEFAULT: return "ошибка записи файла";
    case STG_E_MEDIUMFULL: return "на диске нет места";
    case STG_E_INVALIDNAME: return "недопустимое имя файла";
    case STG_E_INSUFFICIENTMEMORY: return "недостаточно памяти";
    default: break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "ошибка хранилища 0x%08X", static_cast<unsigned>(hr));
    return text;
}

} // namespace stg
