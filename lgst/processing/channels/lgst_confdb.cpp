/*
 * Runs all access to the configuration database over one SQLite connection. The constructor opens
 * the file and, where no core table exists, creates both tables and the seed row in one
 * transaction. The queries share one pattern: take the connection lock, prepare a statement, bind
 * any values, step, and read columns while the row is current. The connection is a process-wide
 * static, not a member, so constructing or destroying one object replaces or closes it for all of
 * them. After a failed open it is null, and each query then gives its failure or default answer.
 */
#include "lgst/processing/channels/lgst_confdb.h"

#include "lgst/common/lgst_common.h"
#include "tracing/tracer.h"

#include <sqlite3.h>

#include <memory>
#include <mutex>

namespace norvane::lgst {

namespace {

const char kCreateCore[] = "CREATE TABLE core(id INTEGER NOT NULL, threads_channels INTEGER NOT NULL, "
                           "threads_read INTEGER NOT NULL, threads_write INTEGER NOT NULL, tags_in_block "
                           "INTEGER NOT NULL, blocks_in_file INTEGER NOT NULL, master TEXT)";
const char kCreateChannels[] = "CREATE TABLE channels(gid INTEGER NOT NULL, gid_txt TEXT NOT NULL, name TEXT NOT "
                               "NULL, type CHAR(2) NOT NULL, compress CHAR(1) NOT NULL, eps DOUBLE NOT NULL, "
                               "PRIMARY KEY(gid))";
// The master column is left out and so starts as NULL; the constructor's values turn the markers
// into VALUES(1, 4, 4, 2, 1000, 1000).
const char kSeedFormat[] = "INSERT INTO core (id, threads_channels, threads_read, threads_write, tags_in_block, "
                           "blocks_in_file) VALUES(%1, %2, %3, %4, %5, %6);";
// Channel, read and write threads, in the column order of core; used for the seed row and as the
// fallback of thread_counts.
constexpr int kDefaultThreads[3] = {4, 4, 2};

// The one connection of the process and its lock.
struct connection {
    std::recursive_mutex lock;
    sqlite3* db = nullptr;
};
connection& shared()
{
    static connection c;
    return c;
}

std::unique_ptr<lgst_confdb>& the_instance()
{
    static std::unique_ptr<lgst_confdb> p;
    return p;
}
std::mutex& instance_lock()
{
    static std::mutex m;
    return m;
}

// Both texts go in through one arg call, so a percent sign inside the SQL or SQLite's message is
// not taken for a marker.
void report(const char* what, sqlite3* db)
{
    ulvo::TracerCommonPage::error(QStringLiteral("lgst.confdb: %1: %2")
                                      .arg(QLatin1String(what), db ? QString::fromUtf8(sqlite3_errmsg(db))
                                                                   : QStringLiteral("not open")));
}

// A prepared statement, finalised when it goes.
class statement {
public:
    // A failed prepare leaves a null statement that tests false; callers check this before they
    // bind or step.
    statement(sqlite3* db, const char* sql) : m_db(db)
    {
        if (!db || sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            report(sql, db);
            m_stmt = nullptr;
        }
    }
    // sqlite3_finalize accepts null. The methods declare their statement after the lock guard, so
    // it is finalised while the lock is still held.
    ~statement() { sqlite3_finalize(m_stmt); }
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    bool bind(int i, std::int64_t v) { return check(sqlite3_bind_int64(m_stmt, i, v)); }
    bool bind(int i, double v) { return check(sqlite3_bind_double(m_stmt, i, v)); }
    bool bind(int i, const QString& v)
    {
        const QByteArray utf8 = v.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which step needs after this local array is
        // gone.
        return check(sqlite3_bind_text(m_stmt, i, utf8.constData(), utf8.size(), SQLITE_TRANSIENT));
    }
    // SQLITE_ROW: true with a row; SQLITE_DONE: false; an error: false and traced.
    bool step(bool& failed)
    {
        const int rc = sqlite3_step(m_stmt);
        failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
        if (failed)
            report(sqlite3_sql(m_stmt), m_db);
        return rc == SQLITE_ROW;
    }
    QString text(int column) const
    {
        // The text is fetched before its byte count because fetching may convert the value and
        // change its length. NULL gives a null QString.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
    }

private:
    bool check(int rc)
    {
        if (rc == SQLITE_OK)
            return true;
        report("bind", m_db);
        return false;
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

bool exec(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    ulvo::TracerCommonPage::error(QStringLiteral("lgst.confdb: %1: %2")
                                      .arg(QLatin1String(sql), QString::fromUtf8(message ? message : "")));
    sqlite3_free(message);
    return false;
}

} // namespace

lgst_confdb* lgst_confdb::create(const QString& path)
{
    std::lock_guard guard(instance_lock());
    // The earlier object must go first: its destructor closes whatever connection is shared, which
    // after the new constructor would be the one just opened.
    the_instance().reset();
    the_instance() = std::make_unique<lgst_confdb>(path);
    return the_instance().get();
}

lgst_confdb* lgst_confdb::instance()
{
    // The lock covers only reading the pointer; the object itself lives until the next create or
    // destroy.
    std::lock_guard guard(instance_lock());
    return the_instance().get();
}

void lgst_confdb::destroy()
{
    std::lock_guard guard(instance_lock());
    the_instance().reset();
}

lgst_confdb::lgst_confdb(const QString& path) : m_path(path)
{
    connection& c = shared();
    std::lock_guard guard(c.lock);
    if (c.db) {
        sqlite3_close_v2(c.db);
        c.db = nullptr;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed
        // after it is read; c.db stays null.
        report("open", db);
        sqlite3_close_v2(db);
        return;
    }
    // Statements wait up to 5000 ms for another connection's lock on the file before they fail as
    // busy.
    sqlite3_busy_timeout(db, 5000);
    c.db = db;
    statement count(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='core'");
    bool failed = false;
    if (!count || !count.step(failed))
        return;
    if (sqlite3_column_int64(count.get(), 0) != 0)
        return;
    const QByteArray seed = QString::fromLatin1(kSeedFormat)
                                .arg(1)
                                .arg(kDefaultThreads[0])
                                .arg(kDefaultThreads[1])
                                .arg(kDefaultThreads[2])
                                .arg(1000)
                                .arg(1000)
                                .toLatin1();
    // One transaction: a file is never left with a core table and no seed or channels.
    if (exec(db, "BEGIN") && exec(db, kCreateCore) && exec(db, seed.constData()) && exec(db, kCreateChannels))
        exec(db, "COMMIT");
    else
        exec(db, "ROLLBACK");
}

lgst_confdb::~lgst_confdb()
{
    connection& c = shared();
    std::lock_guard guard(c.lock);
    if (c.db) {
        sqlite3_close_v2(c.db);
        c.db = nullptr;
    }
}

bool lgst_confdb::is_open() const
{
    connection& c = shared();
    std::lock_guard guard(c.lock);
    return c.db != nullptr;
}

std::vector<int> lgst_confdb::thread_counts()
{
    std::vector<int> counts(std::begin(kDefaultThreads), std::end(kDefaultThreads));
    connection& c = shared();
    std::lock_guard guard(c.lock);
    statement s(c.db, "SELECT threads_channels, threads_read, threads_write FROM core");
    bool failed = false;
    if (s && s.step(failed)) {
        for (int i = 0; i < 3; ++i) {
            const std::int64_t n = sqlite3_column_int64(s.get(), i);
            // Each count falls back on its own: a row of 0, 8, 5000 answers 4, 8, 2. NULL reads as
            // 0 and also gives the default.
            if (n >= 1 && n <= 1024)
                counts[i] = static_cast<int>(n);
        }
    }
    return counts;
}

std::vector<std::uint32_t> lgst_confdb::channel_ids()
{
    std::vector<std::uint32_t> ids;
    connection& c = shared();
    std::lock_guard guard(c.lock);
    statement s(c.db, "SELECT gid FROM channels");
    bool failed = false;
    while (s && s.step(failed))
        ids.push_back(static_cast<std::uint32_t>(sqlite3_column_int64(s.get(), 0)));
    return ids;
}

namespace {
// The type texts are a few letters: every channel of one type shares one copy of its text.
QString shared_type(const QString& type)
{
    static const QString known[] = {QStringLiteral("A"), QStringLiteral("D"), QStringLiteral("L"), QStringLiteral("T"),
                                    QStringLiteral("B"), QStringLiteral("S"), QStringLiteral("R")};
    for (const QString& k : known) {
        if (k == type)
            return k;
    }
    return type;
}
} // namespace

// Adds to the hash without clearing it. If a step fails midway, the records read so far stay there
// and still belong to the caller.
bool lgst_confdb::load_channels(QHash<std::uint32_t, channel_config*>& channels)
{
    connection& c = shared();
    std::lock_guard guard(c.lock);
    // Columns are read by position, so their order must match kCreateChannels; column 1, gid_txt,
    // is skipped.
    statement s(c.db, "SELECT * FROM channels");
    if (!s)
        return false;
    bool failed = false;
    while (s.step(failed)) {
        auto* record = new channel_config;
        record->gid = static_cast<std::uint32_t>(sqlite3_column_int64(s.get(), 0));
        record->name = s.text(2);
        record->type = shared_type(s.text(3));
        record->compress = s.text(4).toUInt() != 0;
        record->eps = sqlite3_column_double(s.get(), 5);
        // A gid already in the hash has its record deleted and replaced, so pointers to the old
        // record kept elsewhere become invalid.
        if (channel_config* earlier = channels.value(record->gid))
            delete earlier;
        channels.insert(record->gid, record);
    }
    return !failed;
}

// False covers both an absent gid and a failed query.
bool lgst_confdb::has_channel(std::uint32_t gid)
{
    connection& c = shared();
    std::lock_guard guard(c.lock);
    statement s(c.db, "SELECT count(*) FROM channels WHERE gid = ?1");
    bool failed = false;
    return s && s.bind(1, static_cast<std::int64_t>(gid)) && s.step(failed) && sqlite3_column_int64(s.get(), 0) >= 1;
}

bool lgst_confdb::insert_channel(const channel_config& record)
{
    connection& c = shared();
    std::lock_guard guard(c.lock);
    statement s(c.db, "INSERT INTO channels (gid, gid_txt, name, type, compress, eps) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    bool failed = false;
    // The cast selects the integer overload of bind and keeps gids above 2147483647 positive. The
    // chain stops at the first failure, so the row is never stepped with a value unbound.
    if (!s || !s.bind(1, static_cast<std::int64_t>(record.gid)) || !s.bind(2, gid_text(record.gid))
        || !s.bind(3, record.name) || !s.bind(4, record.type)
        || !s.bind(5, record.compress ? QStringLiteral("1") : QStringLiteral("0")) || !s.bind(6, 0.01))
        return false;
    // A gid already stored violates the primary key, which surfaces here as a failed step.
    s.step(failed);
    return !failed;
}

bool lgst_confdb::update_channel(const channel_config& record)
{
    connection& c = shared();
    std::lock_guard guard(c.lock);
    statement s(c.db, "UPDATE channels SET name = ?1, compress = ?2, eps = ?3 WHERE gid = ?4");
    // Rounds through text: 0.12345678 becomes 0.123457.
    const double eps = QString::number(record.eps, 'g', 6).toDouble();
    bool failed = false;
    if (!s || !s.bind(1, record.name) || !s.bind(2, record.compress ? QStringLiteral("1") : QStringLiteral("0"))
        || !s.bind(3, eps) || !s.bind(4, static_cast<std::int64_t>(record.gid)))
        return false;
    s.step(failed);
    // sqlite3_changes reports the connection's latest change, so it must be read under the same
    // lock as the step. It counts matched rows even when the new values equal the old; an unknown
    // gid gives 0.
    return !failed && sqlite3_changes(c.db) > 0;
}

QString lgst_confdb::master()
{
    connection& c = shared();
    std::lock_guard guard(c.lock);
    statement s(c.db, "SELECT master FROM core");
    bool failed = false;
    if (s && s.step(failed))
        return s.text(0);
    return QString();
}

} // namespace norvane::lgst
