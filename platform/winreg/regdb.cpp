#include "platform/winreg/regdb.h"

#include "platform/win/envnames.h"
#include "platform/win/errors.h"
#include "platform/win/pathsprivate.h"
#include "platform/winreg/regname.h"
#include "platform/winreg/winreg.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace win::reg {
namespace {

constexpr std::int64_t kApplicationId = 0x554C5652; // "ULVR"
constexpr std::int64_t kSchemaVersion = 1;
constexpr DWORD kDefaultBusyTimeoutMs = 5000;
// Log pages after which a commit checkpoints, and after which it truncates the log even if it
// has to wait for readers (a passive checkpoint that readers keep from completing would let the
// log grow without bound).
constexpr int kCheckpointPages = 1000;
constexpr int kTruncatePages = 2000;
constexpr DWORD kTruncateWaitMs = 250;
// What is left of the log file after a checkpoint that restarted it.
constexpr const char* kJournalSizeLimit = "PRAGMA journal_size_limit=4194304";
// Entries and bytes the cache may hold before it is emptied and filled again.
constexpr std::size_t kCacheEntries = 100000;
constexpr std::size_t kCacheBytes = 16u << 20;

std::atomic<DWORD> g_busyTimeoutMs{kDefaultBusyTimeoutMs};
std::atomic<bool> g_flushEachWrite{false};

[[noreturn]] void fail(sqlite3* db, int rc)
{
    throw SqlError{rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
}

// Thrown by a transaction that runs on the cache alone when the cache lacks what the body asks.
struct CacheMiss {};

// The header of the log's index at the start of SQLite's shared memory (two copies; a writer
// writes the second, then the first): its version, a change counter, the last frame, page
// counts, checksums and salts. Every commit rewrites it; equal copies that match an earlier
// reading mean nothing was committed in between.
constexpr std::size_t kIndexHeaderWords = 12;
constexpr std::uint32_t kIndexVersion = 3007000;
constexpr int kIndexRegionSize = 32768;
using IndexHeader = std::array<std::uint32_t, kIndexHeaderWords>;

// Keys hashed and compared as bytes, looked up with a string_view without a copy.
struct FoldHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct FoldEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

} // namespace

// What this process has read since the registry last changed.
struct CachedValue {
    bool found = false;
    DWORD type = 0;
    std::string data;
};
struct CachedKey {
    bool known = false; // whether `exists` was read
    bool exists = false;
    std::unordered_map<std::string, KeyId, FoldHash, FoldEqual> children; // 0: no such child
    std::unordered_map<std::string, CachedValue, FoldHash, FoldEqual> values;
};
struct ReadCache {
    std::unordered_map<KeyId, CachedKey> keys;
    std::size_t entries = 0;
    std::size_t bytes = 0;

    void clear()
    {
        keys.clear();
        entries = 0;
        bytes = 0;
    }
    // Room for one more entry of `size` bytes; the cache starts again when it is full.
    CachedKey& slot(KeyId id, std::size_t size)
    {
        if (++entries > kCacheEntries || (bytes += size) > kCacheBytes) {
            clear();
            entries = 1;
            bytes = size;
        }
        return keys[id];
    }
};

bool makeFolders(const std::string& file)
{
    std::size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    std::string dir = file.substr(0, slash);
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/')
            continue;
        std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

namespace {

// Where the database lives; `privateFolder` is set when the path is the fallback in the shared
// temporary folder, whose folder must be checked before use.
struct Place {
    std::string path;
    std::string privateFolder;
};

Place registryPlace()
{
    if (const char* p = std::getenv(env::kRegistry); p && *p)
        return {p, {}};
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        return {std::string(x) + "/ulvo/registry.db", {}};
    const std::string home = priv::homeFolder();
    if (!home.empty())
        return {home + "/.config/ulvo/registry.db", {}};
    // No home: a folder of this user in the shared temporary folder, checked as the runtime
    // folder is (anyone may have made a folder of that name first).
    std::string folder = "/tmp/ulvo-" + std::to_string(::geteuid());
    return {folder + "/registry.db", folder};
}

// Set in a child made by fork(): the connection belongs to the parent.
std::atomic<bool> g_inherited{false};

class Connection final : public Tx {
public:
    std::mutex mutex;

    Connection()
    {
        ::pthread_atfork(nullptr, nullptr, [] { g_inherited.store(true, std::memory_order_relaxed); });
    }

    // Requires the mutex. Opens the database when this process has no connection yet.
    void ensureOpen()
    {
        if (m_db && !g_inherited.load(std::memory_order_relaxed))
            return;
        if (g_inherited.exchange(false)) {
            // A connection inherited through fork() belongs to the parent: leave it alone.
            m_db = nullptr;
            m_statements.clear();
            forget();
        }
        if (m_db)
            return;
        const Place place = registryPlace();
        m_path = place.path;
        if (!place.privateFolder.empty()) {
            DWORD error = ERROR_SUCCESS;
            if (!priv::makePrivateFolder(place.privateFolder, error))
                throw SqlError{SQLITE_CANTOPEN, "no home folder, and " + place.privateFolder +
                                                    " is not a private folder of this user"};
        } else if (!makeFolders(m_path)) {
            throw SqlError{SQLITE_CANTOPEN, std::string("cannot create its folder: ") + std::strerror(errno)};
        }
        int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            ::close(fd);
        else if (errno != EEXIST)
            throw SqlError{SQLITE_CANTOPEN, std::string("cannot create it: ") + std::strerror(errno)};

        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            SqlError e{rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
            sqlite3_close_v2(db);
            throw e;
        }
        try {
            sqlite3_busy_timeout(db, static_cast<int>(g_busyTimeoutMs.load()));
            prepareSchema(db);
            run(db, kJournalSizeLimit);
            run(db, g_flushEachWrite ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
            sqlite3_wal_hook(db, &Connection::afterCommit, this);
        } catch (...) {
            sqlite3_close_v2(db);
            throw;
        }
        m_db = db;
        forget();
    }

    // Requires the mutex.
    void close()
    {
        if (m_db && !g_inherited.load()) {
            for (auto& [sql, statement] : m_statements)
                sqlite3_finalize(statement);
            sqlite3_close_v2(m_db);
        }
        m_statements.clear();
        m_db = nullptr;
        forget();
    }

    // Requires the mutex.
    void setBusyTimeout(DWORD ms)
    {
        if (m_db && !g_inherited.load())
            sqlite3_busy_timeout(m_db, static_cast<int>(ms));
    }

    // Requires the mutex.
    void setFlushEachWrite(bool full)
    {
        if (m_db && !g_inherited.load())
            run(m_db, full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    }

    void exec(const char* sql)
    {
        int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(m_db, rc);
    }

    // Ends a failed transaction; never throws.
    void rollback()
    {
        if (m_db && !sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    const std::string& path() const { return m_path; }

    Query query(const char* sql) override
    {
        if (m_cacheOnly)
            throw CacheMiss{};
        auto it = m_statements.find(sql);
        if (it == m_statements.end()) {
            sqlite3_stmt* statement = nullptr;
            int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
            if (rc != SQLITE_OK)
                fail(m_db, rc);
            it = m_statements.emplace(sql, statement).first;
        }
        return Query(it->second);
    }
    std::int64_t lastInsertId() override { return sqlite3_last_insert_rowid(m_db); }
    int changes() override { return sqlite3_changes(m_db); }

    // ---- the cache ----------------------------------------------------------------------

    // Requires the mutex. True when nothing has been committed since the cache was last checked
    // against the database, so that a read may be answered from it without a transaction.
    bool fresh() const
    {
        IndexHeader now;
        return m_tagged && readIndexHeader(now) && now == m_tag;
    }

    // Requires the mutex. Runs the body on the cache alone.
    void beginCacheOnly()
    {
        m_cache = &m_readCache;
        m_cacheOnly = true;
        m_epoch = m_currentEpoch;
    }
    void endCacheOnly()
    {
        m_cacheOnly = false;
        m_cache = nullptr;
    }

    // Requires the mutex. Starts a read transaction and brings the cache up to date with it.
    void beginRead()
    {
        IndexHeader before;
        const bool marked = readIndexHeader(before); // read before the transaction sees the file
        exec("BEGIN");
        {
            Query q = query("SELECT 1 FROM keys WHERE id = 1"); // takes the read snapshot
            q.next();
        }
        unsigned version = 0;
        const bool versioned =
            sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
        if (!versioned || !m_versioned || version != m_dataVersion)
            invalidate();
        m_dataVersion = version;
        m_versioned = versioned;
        if (!m_shmTried)
            mapIndex();
        m_tagged = marked && m_shm;
        if (m_tagged)
            m_tag = before;
        m_cache = versioned ? &m_readCache : nullptr;
        m_epoch = m_currentEpoch;
    }

    // Requires the mutex. Starts a write transaction; the cache is not used inside it.
    void beginWrite()
    {
        m_cache = nullptr;
        exec("BEGIN IMMEDIATE");
        m_epoch = m_currentEpoch;
    }

    // Requires the mutex. Ends any transaction's use of the cache; after a write the cache is
    // emptied (this connection's own commits do not move its data version).
    void endTransaction(bool wrote)
    {
        m_cache = nullptr;
        if (wrote)
            invalidate();
    }

private:
    static std::int64_t pragma(sqlite3* db, const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc != SQLITE_OK)
            fail(db, rc);
        rc = sqlite3_step(st);
        std::int64_t value = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(db, rc);
        return value;
    }

    static void run(sqlite3* db, const char* sql)
    {
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(db, rc);
    }

    // Switches the file to write-ahead logging. Changing the journal mode needs the file to
    // itself for a moment and answers "busy" at once instead of calling the busy handler, so
    // several processes opening a new database together retry here within the busy timeout, as
    // every other call waits.
    static void useWriteAheadLog(sqlite3* db)
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(g_busyTimeoutMs.load());
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            sqlite3_stmt* st = nullptr;
            int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &st, nullptr);
            if (rc != SQLITE_OK)
                fail(db, rc);
            rc = sqlite3_step(st);
            bool wal = false;
            if (rc == SQLITE_ROW) {
                const unsigned char* mode = sqlite3_column_text(st, 0);
                wal = mode && sqlite3_stricmp(reinterpret_cast<const char*>(mode), "wal") == 0;
            }
            sqlite3_finalize(st);
            if (wal)
                return;
            const bool busy = rc == SQLITE_ROW || (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
            if (!busy)
                fail(db, rc);
            if (Clock::now() >= deadline)
                throw SqlError{SQLITE_BUSY, "database is locked (cannot switch it to write-ahead logging)"};
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
    }

    static void prepareSchema(sqlite3* db)
    {
        // The first read of the file tells a damaged or foreign file (SQLITE_NOTADB).
        std::int64_t appId = pragma(db, "PRAGMA application_id");
        std::int64_t version = pragma(db, "PRAGMA user_version");
        if (appId == kApplicationId && version == kSchemaVersion) {
            useWriteAheadLog(db);
            return;
        }
        if (appId == kApplicationId && version > kSchemaVersion)
            throw SqlError{SQLITE_NOTADB, "the registry database was made by a newer version"};
        if (appId != 0)
            throw SqlError{SQLITE_NOTADB, "not a registry database"};

        useWriteAheadLog(db);
        run(db, "BEGIN IMMEDIATE");
        try {
            // Another process may have created it meanwhile.
            if (pragma(db, "PRAGMA application_id") == kApplicationId) {
                run(db, "COMMIT");
                return prepareSchema(db);
            }
            if (pragma(db, "SELECT count(*) FROM sqlite_master") != 0)
                throw SqlError{SQLITE_NOTADB, "not a registry database"};
            run(db, "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER,"
                    " name BLOB NOT NULL, fold BLOB NOT NULL, written INTEGER NOT NULL DEFAULT 0);"
                    "CREATE UNIQUE INDEX keys_child ON keys(parent, fold);"
                    "CREATE TABLE vals(key INTEGER NOT NULL, fold BLOB NOT NULL, name BLOB NOT NULL,"
                    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold)) WITHOUT ROWID;");
            sqlite3_stmt* st = nullptr;
            int rc = sqlite3_prepare_v2(db, "INSERT INTO keys(id, parent, name, fold, written) VALUES(?1, ?2, ?3, ?4, ?5)",
                                        -1, &st, nullptr);
            if (rc != SQLITE_OK)
                fail(db, rc);
            struct Row {
                KeyId id;
                KeyId parent;
                const char* name;
            };
            const Row rows[] = {{kLocalMachine, 0, "HKEY_LOCAL_MACHINE"},
                                {kCurrentUser, 0, "HKEY_CURRENT_USER"},
                                {kUsers, 0, "HKEY_USERS"},
                                {4, kLocalMachine, "Software"},
                                {5, 4, "Classes"}};
            for (const Row& r : rows) {
                std::string fold = foldName(r.name);
                sqlite3_bind_int64(st, 1, r.id);
                if (r.parent)
                    sqlite3_bind_int64(st, 2, r.parent);
                else
                    sqlite3_bind_null(st, 2);
                sqlite3_bind_blob(st, 3, r.name, static_cast<int>(std::strlen(r.name)), SQLITE_TRANSIENT);
                sqlite3_bind_blob(st, 4, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(st, 5, nowTicks());
                rc = sqlite3_step(st);
                sqlite3_reset(st);
                if (rc != SQLITE_DONE) {
                    sqlite3_finalize(st);
                    fail(db, rc);
                }
            }
            sqlite3_finalize(st);
            run(db, ("PRAGMA application_id=" + std::to_string(kApplicationId) +
                     "; PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
            run(db, "COMMIT");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Called by SQLite after each commit (with the connection's mutex held) with the pages now
    // in the log. A truncating checkpoint waits for readers, but a few at most: readers that
    // never pause can keep it out indefinitely, so after a failed attempt the next one comes
    // only once the log has grown by kTruncatePages / 4 more.
    static int afterCommit(void* self, sqlite3* db, const char* name, int pages)
    {
        auto& c = *static_cast<Connection*>(self);
        if (pages < kCheckpointPages)
            return SQLITE_OK;
        int logged = 0, copied = 0;
        int rc = sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
        if (rc == SQLITE_OK && copied == logged) {
            c.m_truncateAt = kTruncatePages;
            return SQLITE_OK; // complete: the next writer starts the log again from its beginning
        }
        if (logged < c.m_truncateAt)
            return SQLITE_OK; // tried again after a later commit
        sqlite3_busy_timeout(db, static_cast<int>(std::min<DWORD>(g_busyTimeoutMs.load(), kTruncateWaitMs)));
        rc = sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_busy_timeout(db, static_cast<int>(g_busyTimeoutMs.load()));
        c.m_truncateAt = rc == SQLITE_OK ? kTruncatePages : logged + kTruncatePages / 4;
        return SQLITE_OK;
    }

    // Requires the mutex. Finds the shared memory of the log's index through the file's own
    // methods; without it (another build of SQLite) every read runs a transaction.
    void mapIndex()
    {
        m_shmTried = true;
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
            !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
            return;
        volatile void* region = nullptr;
        if (file->pMethods->xShmMap(file, 0, kIndexRegionSize, 0, &region) != SQLITE_OK || !region)
            return;
        m_shm = reinterpret_cast<const std::uint32_t*>(const_cast<void*>(region));
        IndexHeader check;
        if (!readIndexHeader(check))
            m_shm = nullptr;
    }

    // Reads the header as SQLite's readers do: the first copy, a barrier, the second; copies
    // that differ are a commit in progress.
    bool readIndexHeader(IndexHeader& out) const
    {
        if (!m_shm)
            return false;
        IndexHeader second;
        for (std::size_t i = 0; i < kIndexHeaderWords; ++i)
            out[i] = __atomic_load_n(m_shm + i, __ATOMIC_RELAXED);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        for (std::size_t i = 0; i < kIndexHeaderWords; ++i)
            second[i] = __atomic_load_n(m_shm + kIndexHeaderWords + i, __ATOMIC_RELAXED);
        unsigned char flags[4]; // isInit, bigEndCksum, then the page size
        std::memcpy(flags, &out[3], sizeof flags);
        return out == second && out[0] == kIndexVersion && flags[0] != 0;
    }

    // Requires the mutex. Whatever the cache holds may be out of date.
    void invalidate()
    {
        m_readCache.clear();
        m_tagged = false;
        ++m_currentEpoch;
    }

    // Requires the mutex. The connection is gone or new: nothing it knew holds.
    void forget()
    {
        invalidate();
        m_shm = nullptr;
        m_shmTried = false;
        m_versioned = false;
    }

    sqlite3* m_db = nullptr;
    std::string m_path;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;

    ReadCache m_readCache;
    bool m_cacheOnly = false;
    std::uint64_t m_currentEpoch = 1;
    const std::uint32_t* m_shm = nullptr; // the log index's shared memory, when found
    bool m_shmTried = false;
    bool m_tagged = false; // m_tag is the header as of the cache's last check
    IndexHeader m_tag{};
    bool m_versioned = false;
    unsigned m_dataVersion = 0;
    int m_truncateAt = kTruncatePages; // log pages at which the next truncation is tried
};

Connection& connection()
{
    static Connection* c = new Connection; // never destroyed: keys may be used during teardown
    return *c;
}

DWORD errorFor(int rc, bool write)
{
    switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT: return ERROR_BADDB;
    case SQLITE_CANTOPEN: return ERROR_CANTOPEN;
    case SQLITE_NOMEM: return ERROR_OUTOFMEMORY;
    case SQLITE_READONLY:
    case SQLITE_FULL: return ERROR_CANTWRITE;
    default: return write ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

// One line on stderr for the first failure of each kind on each database file, so a damaged or
// locked registry is noticed without flooding the log. Called with the connection's mutex held.
void report(DWORD code, int rc, const std::string& path, const std::string& message)
{
    static bool told[5];
    static std::string toldFor;
    if (path != toldFor) {
        toldFor = path;
        for (bool& t : told)
            t = false;
    }
    int slot = code == ERROR_BADDB ? 0 : code == ERROR_CANTOPEN ? 1 : code == ERROR_CANTREAD ? 2
             : code == ERROR_CANTWRITE ? 3 : 4;
    if (told[slot])
        return;
    told[slot] = true;
    const char* what = code == ERROR_BADDB      ? "the registry database is damaged or is not a registry"
                       : code == ERROR_CANTOPEN ? "cannot open the registry database"
                       : (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED
                           ? (code == ERROR_CANTREAD ? "cannot read the registry, the database stayed locked"
                                                     : "cannot write the registry, the database stayed locked")
                       : code == ERROR_CANTREAD  ? "cannot read the registry database"
                       : code == ERROR_CANTWRITE ? "cannot write the registry database"
                                                 : "registry database failure";
    std::fprintf(stderr, "registry: %s (%s): %s\n", what, path.c_str(), message.c_str());
}

} // namespace

Query::~Query()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

Query& Query::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_statement, index, value);
    return *this;
}

Query& Query::bind(int index, std::string_view blob)
{
    // A zero-length blob needs a non-null pointer, or SQLite stores NULL.
    sqlite3_bind_blob(m_statement, index, blob.data() ? blob.data() : "", static_cast<int>(blob.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

bool Query::next()
{
    int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(sqlite3_db_handle(m_statement), rc);
}

std::int64_t Query::integer(int column) const { return sqlite3_column_int64(m_statement, column); }

std::string_view Query::blob(int column) const
{
    const void* p = sqlite3_column_blob(m_statement, column);
    int n = sqlite3_column_bytes(m_statement, column);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string_view();
}

bool Query::isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }

bool Tx::keyExists(KeyId id)
{
    if (m_cache) {
        auto it = m_cache->keys.find(id);
        if (it != m_cache->keys.end() && it->second.known)
            return it->second.exists;
    }
    bool exists = false;
    {
        Query q = query("SELECT 1 FROM keys WHERE id = ?1");
        exists = q.bind(1, id).next();
    }
    if (m_cache) {
        CachedKey& k = m_cache->slot(id, 16);
        k.known = true;
        k.exists = exists;
    }
    return exists;
}

DWORD Tx::locate(const Base& base, const std::vector<std::string>& parts, bool create, KeyId& out, bool* created)
{
    if (created)
        *created = false;
    KeyId id = base.id;
    if (!base.predefined && !keyExists(id))
        return ERROR_KEY_DELETED;
    auto step = [&](const std::string& part) -> DWORD {
        std::string fold = foldName(part);
        if (m_cache) {
            auto key = m_cache->keys.find(id);
            if (key != m_cache->keys.end()) {
                auto child = key->second.children.find(std::string_view(fold));
                if (child != key->second.children.end()) {
                    if (!child->second)
                        return ERROR_FILE_NOT_FOUND;
                    id = child->second;
                    return ERROR_SUCCESS;
                }
            }
        }
        KeyId found = 0;
        {
            Query q = query("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
            if (q.bind(1, id).bind(2, fold).next())
                found = q.integer(0);
        }
        if (m_cache)
            m_cache->slot(id, fold.size() + 32).children[fold] = found;
        if (found) {
            id = found;
            return ERROR_SUCCESS;
        }
        if (!create)
            return ERROR_FILE_NOT_FOUND;
        Query q = query("INSERT INTO keys(parent, name, fold, written) VALUES(?1, ?2, ?3, ?4)");
        q.bind(1, id).bind(2, part).bind(3, fold).bind(4, nowTicks()).next();
        id = lastInsertId();
        if (created)
            *created = true;
        return ERROR_SUCCESS;
    };
    for (const std::string& part : base.prefix)
        if (DWORD rc = step(part))
            return rc;
    for (const std::string& part : parts)
        if (DWORD rc = step(part))
            return rc;
    out = id;
    return ERROR_SUCCESS;
}

bool Tx::value(KeyId key, std::string_view fold, DWORD& type, std::string_view& data)
{
    if (m_cache) {
        auto k = m_cache->keys.find(key);
        if (k != m_cache->keys.end()) {
            auto v = k->second.values.find(fold);
            if (v != k->second.values.end()) {
                type = v->second.type;
                data = v->second.data;
                return v->second.found;
            }
        }
    }
    bool found = false;
    {
        Query q = query("SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
        if (q.bind(1, key).bind(2, fold).next()) {
            found = true;
            type = static_cast<DWORD>(q.integer(0));
            m_scratch.assign(q.blob(1));
        }
    }
    if (!found) {
        type = 0;
        m_scratch.clear();
    }
    data = m_scratch;
    if (m_cache) {
        CachedValue& v = m_cache->slot(key, fold.size() + m_scratch.size() + 48).values[std::string(fold)];
        v.found = found;
        v.type = type;
        v.data = m_scratch;
        data = v.data;
    }
    return found;
}

void Tx::setValue(KeyId key, std::string_view name, DWORD type, std::string_view data)
{
    {
        Query q = query("INSERT INTO vals(key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                        " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
        q.bind(1, key).bind(2, foldName(name)).bind(3, name).bind(4, type).bind(5, data).next();
    }
    touch(key);
}

bool Tx::deleteValue(KeyId key, std::string_view name)
{
    {
        Query q = query("DELETE FROM vals WHERE key = ?1 AND fold = ?2");
        q.bind(1, key).bind(2, foldName(name)).next();
    }
    if (changes() == 0)
        return false;
    touch(key);
    return true;
}

void Tx::touch(KeyId key)
{
    Query q = query("UPDATE keys SET written = ?2 WHERE id = ?1");
    q.bind(1, key).bind(2, nowTicks()).next();
}

DWORD transact(bool write, TxBody body)
{
    Connection& c = connection();
    std::lock_guard guard(c.mutex);
    try {
        c.ensureOpen();
        if (!write && c.fresh()) {
            c.beginCacheOnly();
            try {
                DWORD result = body(c);
                c.endCacheOnly();
                return result;
            } catch (const CacheMiss&) {
                c.endCacheOnly(); // run again in a transaction, which fills the cache
            } catch (...) {
                c.endCacheOnly();
                throw;
            }
        }
        if (write)
            c.beginWrite();
        else
            c.beginRead();
        DWORD result = body(c);
        c.exec(result == ERROR_SUCCESS ? "COMMIT" : "ROLLBACK");
        c.endTransaction(write);
        return result;
    } catch (const SqlError& e) {
        c.rollback();
        c.endTransaction(true);
        DWORD code = errorFor(e.rc, write);
        report(code, e.rc, c.path().empty() ? registryPlace().path : c.path(), e.message);
        return code;
    } catch (const std::bad_alloc&) {
        c.rollback();
        c.endTransaction(true);
        return ERROR_OUTOFMEMORY;
    }
}

std::int64_t nowTicks()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + 116444736000000000LL;
}

} // namespace win::reg

namespace win {

std::string registryPath() { return reg::registryPlace().path; }

void setRegistryBusyTimeout(DWORD ms)
{
    reg::g_busyTimeoutMs = ms;
    auto& c = reg::connection();
    std::lock_guard guard(c.mutex);
    c.setBusyTimeout(ms);
}

DWORD registryBusyTimeout() { return reg::g_busyTimeoutMs; }

void setRegistryFlushEachWrite(bool flush)
{
    reg::g_flushEachWrite = flush;
    auto& c = reg::connection();
    std::lock_guard guard(c.mutex);
    try {
        c.setFlushEachWrite(flush);
    } catch (const reg::SqlError&) {
        // Applied when the database is next opened.
    }
}

void closeRegistry()
{
    auto& c = reg::connection();
    std::lock_guard guard(c.mutex);
    c.close();
}

void closeRegistry(void (*change)(void*), void* context)
{
    auto& c = reg::connection();
    std::lock_guard guard(c.mutex);
    c.close();
    change(context);
}

} // namespace win
