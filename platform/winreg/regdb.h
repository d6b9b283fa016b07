#pragma once
// The registry database: one SQLite file shared by every process of the user, opened once per
// process in write-ahead-log mode.
//
// Tables: keys(id, parent, name, fold, written) with the three roots as rows without a parent,
// and vals(key, fold, name, type, data). Names are kept as given (BLOB, Windows-1251) beside their
// folded form, which is what lookups, uniqueness and the order of enumeration use. Key ids are
// never reused, so a handle to a deleted key stays recognisable as such.
//
// Reads are served from a per-process cache of keys, child lookups and values, kept current by
// the change marker SQLite keeps in the shared memory of its log (the header of the log's index,
// which every commit of any process rewrites): while it is as it was when the cache was filled,
// nothing has been committed since and a read needs no transaction at all. When it moved, the
// next read runs a real read transaction and SQLite's data version (SQLITE_FCNTL_DATA_VERSION)
// tells whether another connection changed the file; this process's own writes empty the cache.
// So a change made by another process is seen at the next read, as before, and an unchanged
// registry is read at the cost of a few memory loads. Where that marker cannot be read (another
// build of SQLite), every read runs a transaction and the data version alone keeps the cache.
//
// The log is checkpointed after commits once it holds 1000 pages. When readers keep that passive
// checkpoint from completing, it is truncated once it reaches 2000 pages, waiting up to 250 ms
// for the readers; after a failed attempt the next comes 500 pages later. So the log does not
// grow without bound even under readers that never pause.
#include "platform/win/wintypes.h"

#include <cstdint>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace win::reg {

using KeyId = std::int64_t;
constexpr KeyId kLocalMachine = 1;
constexpr KeyId kCurrentUser = 2;
constexpr KeyId kUsers = 3;

// Where a path starts: a key, and the parts that lead from it to the key the caller names
// (HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\Software\Classes).
struct Base {
    KeyId id = 0;
    bool predefined = false; // a root: always exists, never deleted
    std::vector<std::string> prefix;
};

// A failed SQLite call inside a transaction; transact() turns it into a Windows error code.
struct SqlError {
    int rc;
    std::string message;
};

// One prepared statement in use; reset when it goes out of scope.
class Query {
public:
    explicit Query(sqlite3_stmt* statement) : m_statement(statement) {}
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query();

    Query& bind(int index, std::int64_t value);
    Query& bind(int index, std::string_view blob);
    // Steps once: true with a row, false when done; throws SqlError on failure.
    bool next();
    std::int64_t integer(int column) const;
    std::string_view blob(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt* m_statement;
};

struct ReadCache;

class Tx {
public:
    virtual ~Tx() = default;
    // The statement for `sql` (a string literal), prepared once per connection.
    virtual Query query(const char* sql) = 0;
    virtual std::int64_t lastInsertId() = 0;
    virtual int changes() = 0;

    // Served from the cache in read transactions (keyExists, locate, value).
    bool keyExists(KeyId id);
    // The key at `parts` below `base`, created with its missing parents when `create`.
    // ERROR_KEY_DELETED when the base key is gone, ERROR_FILE_NOT_FOUND when a part is missing.
    DWORD locate(const Base& base, const std::vector<std::string>& parts, bool create, KeyId& out,
                 bool* created = nullptr);
    // The value of `key` whose folded name is `fold`: false when there is none. `data` stays
    // valid until the next call on this transaction.
    bool value(KeyId key, std::string_view fold, DWORD& type, std::string_view& data);
    // Sets a value (an existing one keeps the case of its name) and marks the key written.
    void setValue(KeyId key, std::string_view name, DWORD type, std::string_view data);
    // Deletes a value; false when there was none.
    bool deleteValue(KeyId key, std::string_view name);
    // Marks the key written now.
    void touch(KeyId key);

    // The registry's state as this process knows it: the number changes whenever anything may
    // have been committed since (by any process). While cacheable(), what a body reads may be
    // kept under epoch() and used again by later bodies that see the same epoch().
    std::uint64_t epoch() const { return m_epoch; }
    bool cacheable() const { return m_cache != nullptr; }

protected:
    ReadCache* m_cache = nullptr; // set in read transactions whose reads may be kept
    std::uint64_t m_epoch = 0;
    std::string m_scratch; // value() data read without the cache
};

// Runs `body` in one transaction (a write transaction when `write`) on the process's connection,
// opening the database first when needed. `body` answers a Windows code; the transaction is
// committed only when it answers ERROR_SUCCESS. A read body may be run twice (first on the cache
// alone, then in a transaction when the cache did not hold all it needed), so it must start by
// clearing what it fills. A SQLite failure answers ERROR_BADDB (damaged or foreign file),
// ERROR_CANTOPEN, ERROR_CANTREAD or ERROR_CANTWRITE (locked beyond the busy timeout,
// input/output error, full disk) and is reported on stderr once per kind and database file.
//
// The body is called through a reference to the caller's callable (no copy, no allocation: a
// read answered from the cache costs little more than the lookups themselves).
class TxBody {
public:
    template <class F>
    TxBody(F&& body) // NOLINT: made from the lambda at each call
        : m_body(static_cast<void*>(&body)),
          m_call([](void* b, Tx& tx) -> DWORD { return (*static_cast<std::remove_reference_t<F>*>(b))(tx); })
    {
    }
    DWORD operator()(Tx& tx) const { return m_call(m_body, tx); }

private:
    void* m_body;
    DWORD (*m_call)(void*, Tx&);
};
[[nodiscard]] DWORD transact(bool write, TxBody body);

// Creates the missing folders of `file`'s path with mode 0700; false (errno set) on failure.
bool makeFolders(const std::string& file);

// Current time as FILETIME ticks (100 ns since 1601).
std::int64_t nowTicks();

} // namespace win::reg
