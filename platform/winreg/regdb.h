#pragma once
// The registry database: one SQLite file shared by every process of the user, opened once per
// process. Every operation is one transaction; nothing is cached between transactions, so a
// change made by another process is seen at once.
//
// Tables: keys(id, parent, name, fold, written) with the three roots as rows without a parent,
// and vals(key, fold, name, type, data). Names are kept as given (BLOB, Windows-1251) beside their
// folded form, which is what lookups, uniqueness and the order of enumeration use. Key ids are
// never reused, so a handle to a deleted key stays recognisable as such.
#include "platform/win/wintypes.h"

#include <cstdint>
#include <functional>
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

class Tx {
public:
    virtual ~Tx() = default;
    // The statement for `sql` (a string literal), prepared once per connection.
    virtual Query query(const char* sql) = 0;
    virtual std::int64_t lastInsertId() = 0;
    virtual int changes() = 0;

    bool keyExists(KeyId id);
    // The key at `parts` below `base`, created with its missing parents when `create`.
    // ERROR_KEY_DELETED when the base key is gone, ERROR_FILE_NOT_FOUND when a part is missing.
    DWORD locate(const Base& base, const std::vector<std::string>& parts, bool create, KeyId& out,
                 bool* created = nullptr);
    // Sets a value (an existing one keeps the case of its name) and marks the key written.
    void setValue(KeyId key, std::string_view name, DWORD type, std::string_view data);
    // Deletes a value; false when there was none.
    bool deleteValue(KeyId key, std::string_view name);
    // Marks the key written now.
    void touch(KeyId key);
};

// Runs `body` in one transaction (a write transaction when `write`) on the process's connection,
// opening the database first when needed. `body` answers a Windows code; the transaction is
// committed only when it answers ERROR_SUCCESS. A SQLite failure answers ERROR_BADDB (damaged or
// foreign file), ERROR_CANTOPEN, ERROR_CANTREAD or ERROR_CANTWRITE (locked beyond the busy
// timeout, input/output error, full disk) and is reported on stderr once per kind.
DWORD transact(bool write, const std::function<DWORD(Tx&)>& body);

// Creates the missing folders of `file`'s path with mode 0700; false (errno set) on failure.
bool makeFolders(const std::string& file);

// Current time as FILETIME ticks (100 ns since 1601).
std::int64_t nowTicks();

} // namespace win::reg
