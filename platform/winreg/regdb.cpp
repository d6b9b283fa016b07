#include "platform/winreg/regdb.h"

#include "platform/win/envnames.h"
#include "platform/win/errors.h"
#include "platform/winreg/regname.h"
#include "platform/winreg/winreg.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace win::reg {
namespace {

constexpr std::int64_t kApplicationId = 0x554C5652; // "ULVR"
constexpr std::int64_t kSchemaVersion = 1;
constexpr DWORD kDefaultBusyTimeoutMs = 5000;

std::atomic<DWORD> g_busyTimeoutMs{kDefaultBusyTimeoutMs};

[[noreturn]] void fail(sqlite3* db, int rc)
{
    throw SqlError{rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
}

} // namespace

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

class Connection final : public Tx {
public:
    std::mutex mutex;

    // Requires the mutex. Opens the database when this process has no connection yet.
    void ensureOpen()
    {
        if (m_db && m_pid == ::getpid())
            return;
        if (m_db && m_pid != ::getpid()) {
            // A connection inherited through fork() belongs to the parent: leave it alone.
            m_db = nullptr;
            m_statements.clear();
        }
        m_path = win::registryPath();
        if (!makeFolders(m_path))
            throw SqlError{SQLITE_CANTOPEN, std::string("cannot create its folder: ") + std::strerror(errno)};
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
        } catch (...) {
            sqlite3_close_v2(db);
            throw;
        }
        m_db = db;
        m_pid = ::getpid();
    }

    // Requires the mutex.
    void close()
    {
        if (m_db && m_pid == ::getpid()) {
            for (auto& [sql, statement] : m_statements)
                sqlite3_finalize(statement);
            sqlite3_close_v2(m_db);
        }
        m_statements.clear();
        m_db = nullptr;
    }

    // Requires the mutex.
    void setBusyTimeout(DWORD ms)
    {
        if (m_db && m_pid == ::getpid())
            sqlite3_busy_timeout(m_db, static_cast<int>(ms));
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

    static void prepareSchema(sqlite3* db)
    {
        // The first read of the file tells a damaged or foreign file (SQLITE_NOTADB).
        std::int64_t appId = pragma(db, "PRAGMA application_id");
        std::int64_t version = pragma(db, "PRAGMA user_version");
        if (appId == kApplicationId && version == kSchemaVersion) {
            run(db, "PRAGMA journal_mode=WAL");
            run(db, "PRAGMA synchronous=NORMAL");
            return;
        }
        if (appId == kApplicationId && version > kSchemaVersion)
            throw SqlError{SQLITE_NOTADB, "the registry database was made by a newer version"};
        if (appId != 0)
            throw SqlError{SQLITE_NOTADB, "not a registry database"};

        run(db, "PRAGMA journal_mode=WAL");
        run(db, "PRAGMA synchronous=NORMAL");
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

    sqlite3* m_db = nullptr;
    pid_t m_pid = 0;
    std::string m_path;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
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

// One line on stderr for the first failure of each kind, so a damaged or locked registry is
// noticed without flooding the log.
void report(DWORD code, int rc, const std::string& path, const std::string& message)
{
    static std::atomic<bool> told[5];
    int slot = code == ERROR_BADDB ? 0 : code == ERROR_CANTOPEN ? 1 : code == ERROR_CANTREAD ? 2
             : code == ERROR_CANTWRITE ? 3 : 4;
    if (told[slot].exchange(true))
        return;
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
    Query q = query("SELECT 1 FROM keys WHERE id = ?1");
    return q.bind(1, id).next();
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
        {
            Query q = query("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
            if (q.bind(1, id).bind(2, fold).next()) {
                id = q.integer(0);
                return ERROR_SUCCESS;
            }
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

DWORD transact(bool write, const std::function<DWORD(Tx&)>& body)
{
    Connection& c = connection();
    std::lock_guard guard(c.mutex);
    try {
        c.ensureOpen();
        c.exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
        DWORD result = body(c);
        c.exec(result == ERROR_SUCCESS ? "COMMIT" : "ROLLBACK");
        return result;
    } catch (const SqlError& e) {
        c.rollback();
        DWORD code = errorFor(e.rc, write);
        report(code, e.rc, c.path().empty() ? win::registryPath() : c.path(), e.message);
        return code;
    } catch (const std::bad_alloc&) {
        c.rollback();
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

std::string registryPath()
{
    if (const char* p = std::getenv(env::kRegistry); p && *p)
        return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
        base = x;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw && pw->pw_dir ? pw->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/ulvo/registry.db";
}

void setRegistryBusyTimeout(DWORD ms)
{
    reg::g_busyTimeoutMs = ms;
    auto& c = reg::connection();
    std::lock_guard guard(c.mutex);
    c.setBusyTimeout(ms);
}

DWORD registryBusyTimeout() { return reg::g_busyTimeoutMs; }

void closeRegistry()
{
    auto& c = reg::connection();
    std::lock_guard guard(c.mutex);
    c.close();
}

} // namespace win
