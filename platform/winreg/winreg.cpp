// The registry calls: handles, argument checks and the buffer protocol of the Windows design over
// the transactions of regdb.
#include "platform/winreg/winreg.h"

#include "platform/win/errors.h"
#include "platform/win/handletable.h"
#include "platform/winreg/regdb.h"
#include "platform/winreg/regname.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using win::reg::Base;
using win::reg::KeyId;
using win::reg::Query;
using win::reg::Tx;

// An open key: the object behind an HKEY of the handle table.
class RegKey final : public win::HandleObject {
public:
    // The handle keeps the id of the key and not its path. Each operation looks the id up again,
    // so a handle can outlive its key; it then answers ERROR_KEY_DELETED, even after a new key has
    // taken the name.
    RegKey(KeyId id, REGSAM access) : id(id), access(access) {}
    // The kind alone does not show that an object is a RegKey, so resolve and RegCloseKey also
    // test it with dynamic_cast.
    win::ObjectKind kind() const override { return win::ObjectKind::Other; }
    const KeyId id;
    const REGSAM access; // kept for callers that ask; access is not enforced
};

std::uintptr_t handleValue(HKEY key) { return reinterpret_cast<std::uintptr_t>(key); }

bool isPredefinedValue(std::uintptr_t v) { return v >= 0x80000000u && v <= 0x800000FFu; }

// The start of an operation on `key`: a root, HKEY_CLASSES_ROOT's path, or an open key.
DWORD resolve(HKEY key, Base& base)
{
    // Runs before the transaction, so a bad handle is refused without one. Whether the key still
    // exists is not checked here; that is left to locate.
    std::uintptr_t v = handleValue(key);
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_USERS) {
        base.id = key == HKEY_LOCAL_MACHINE ? win::reg::kLocalMachine
                  : key == HKEY_CURRENT_USER ? win::reg::kCurrentUser
                                             : win::reg::kUsers;
        base.predefined = true;
        return ERROR_SUCCESS;
    }
    if (key == HKEY_CLASSES_ROOT) {
        base.id = win::reg::kLocalMachine;
        base.predefined = true;
        // These parts are walked before the caller's own, so CLSID under HKEY_CLASSES_ROOT becomes
        // Software\Classes\CLSID below the machine root.
        base.prefix = {"Software", "Classes"};
        return ERROR_SUCCESS;
    }
    // The four supported roots have been dealt with above. What is left of the range, such as
    // 0x80000010, has no key behind it and is not looked up in the table.
    if (isPredefinedValue(v))
        return ERROR_INVALID_HANDLE;
    auto object = win::HandleTable::get(win::handleId(key), win::ObjectKind::Other);
    auto* open = dynamic_cast<RegKey*>(object.get());
    if (!open)
        return ERROR_INVALID_HANDLE;
    // Copying the id is enough: the rest of the operation works with `base` and does not return to
    // the handle object.
    base.id = open->id;
    return ERROR_SUCCESS;
}

bool isPredefined(HKEY key)
{
    // Has to name the same roots as resolve. One known only there would be treated as an ordinary
    // handle by RegCloseKey and the checks for an empty path.
    return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_USERS || key == HKEY_CLASSES_ROOT;
}

DWORD newHandle(KeyId id, REGSAM access, PHKEY result)
{
    // Ids of the table never have the top bit set, so none looks like a predefined key.
    const DWORD id32 = win::HandleTable::add(std::make_shared<RegKey>(id, access));
    // An id of 0 means the table gave out no handle. *result is left alone here, and both callers
    // have set it to null before.
    if (!id32)
        return ERROR_TOO_MANY_OPEN_FILES;
    *result = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(id32));
    return ERROR_SUCCESS;
}

// A null name and an empty one both stand for the default value of the key.
std::string_view valueName(LPCSTR name) { return name ? std::string_view(name) : std::string_view(); }

bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Copies value data under the size protocol: a null buffer asks for the size; a short buffer
// answers ERROR_MORE_DATA with the size needed. Strings stored without their terminator get one
// after the data when the buffer has room (not counted in the size), so callers that trust the
// terminator never read past the data.
DWORD copyData(DWORD type, std::string_view data, LPBYTE buffer, LPDWORD size)
{
    // With neither buffer nor size the caller is just asking whether the value exists, and that
    // has been settled by the time this is called.
    if (!size)
        return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD needed = static_cast<DWORD>(data.size());
    if (!buffer) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    // The room has to be read before the same variable is overwritten with the size needed. That
    // size is reported on success and with ERROR_MORE_DATA alike.
    DWORD room = *size;
    *size = needed;
    if (room < needed)
        return ERROR_MORE_DATA;
    // Empty data may come with a null pointer, which memcpy must not be given even for zero bytes.
    if (needed)
        std::memcpy(buffer, data.data(), needed);
    if (isStringType(type)) {
        // A list of strings ends with two zeros, the one of its last string and the one of the
        // list; the other string types end with one.
        std::size_t want = type == REG_MULTI_SZ ? 2 : 1;
        std::size_t have = 0;
        // Counts the zeros already at the end, stopping at the number wanted. The bytes a, 0, b
        // end in none, so two are added; "abc" stored with its terminator has one, and nothing is
        // added.
        while (have < want && have < data.size() && data[data.size() - 1 - have] == '\0')
            ++have;
        // Stops where the room ends: with 3 bytes stored and a room of 4, a list gets one of its
        // two zeros, and the call still succeeds.
        for (std::size_t i = 0; have + i < want && needed + i < room; ++i)
            buffer[needed + i] = 0;
    }
    return ERROR_SUCCESS;
}

// Copies a name into a character buffer of *size characters (terminator included); on success
// *size becomes the length without the terminator.
DWORD copyName(std::string_view name, LPSTR buffer, LPDWORD size)
{
    if (!buffer || !size)
        return ERROR_INVALID_PARAMETER;
    // Alpha needs a room of 6. On failure *size keeps the caller's number, unlike in copyData,
    // which reports the size needed.
    if (name.size() + 1 > *size)
        return ERROR_MORE_DATA;
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

void toFileTime(std::int64_t ticks, FILETIME* time)
{
    if (!time)
        return;
    // Made unsigned so that the shift below brings in zeros. For example 0x0000000100000002 is
    // split into a low half of 2 and a high half of 1.
    auto u = static_cast<std::uint64_t>(ticks);
    time->dwLowDateTime = static_cast<DWORD>(u);
    time->dwHighDateTime = static_cast<DWORD>(u >> 32);
}

// Deletes the subkeys and values below `id`; with `self`, the key itself too.
void deleteTree(Tx& tx, KeyId id, bool self)
{
    {
        // The values go first, because the walk follows the rows of `keys` and would find no way
        // down once those were deleted. It starts with `id` itself, so the key's own values go
        // even when the key stays. UNION ALL does not notice loops, so the parent links have to
        // form a tree.
        Query q = tx.query("WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id)"
                           " DELETE FROM vals WHERE key IN t");
        q.bind(1, id).next();
    }
    {
        // This walk starts with the children and not with `id`, so the key's own row survives. For
        // Tree\Branch\Leaf it deletes Branch and Leaf and leaves Tree to the step below.
        Query q = tx.query("WITH RECURSIVE t(id) AS (SELECT id FROM keys WHERE parent = ?1"
                           " UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id)"
                           " DELETE FROM keys WHERE id IN t");
        q.bind(1, id).next();
    }
    if (self) {
        Query q = tx.query("DELETE FROM keys WHERE id = ?1");
        q.bind(1, id).next();
    } else {
        // The key stays but its content has changed, so it is touched; a deleted key has no row
        // left for that.
        tx.touch(id);
    }
}

bool isRootKey(Tx& tx, KeyId id)
{
    // A root is a row without a parent. If there is no row for the id, next() fails and the answer
    // is false.
    Query q = tx.query("SELECT parent IS NULL FROM keys WHERE id = ?1");
    return q.bind(1, id).next() && q.integer(0) != 0;
}

} // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Base base;
    if (DWORD rc = resolve(key, base))
        return rc;
    std::vector<std::string> parts = win::reg::splitPath(subKey);
    // A predefined key is handed back as it is: no handle is taken from the table and nothing is
    // looked up.
    if (parts.empty() && isPredefined(key)) {
        *result = key;
        return ERROR_SUCCESS;
    }
    KeyId id = 0;
    DWORD rc = win::reg::transact(false, [&](Tx& tx) { return tx.locate(base, parts, false, id); });
    // The handle is made after the transaction has succeeded, so a failed lookup leaves none
    // behind in the table.
    return rc ? rc : newHandle(id, access, result);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                        void* security, PHKEY result, LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Base base;
    if (DWORD rc = resolve(key, base))
        return rc;
    std::vector<std::string> parts = win::reg::splitPath(subKey);
    // HKEY_CLASSES_ROOT does not take this short way, because Software\Classes may not be stored
    // yet and has to be created by locate below.
    if (parts.empty() && isPredefined(key) && key != HKEY_CLASSES_ROOT) {
        *result = key;
        if (disposition)
            *disposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
    KeyId id = 0;
    bool created = false;
    DWORD rc = win::reg::transact(true, [&](Tx& tx) { return tx.locate(base, parts, true, id, &created); });
    if (rc)
        return rc;
    if (parts.empty()) {
        *result = key;
    } else if (DWORD e = newHandle(id, access, result)) {
        return e;
    }
    // Filled in once everything has succeeded; on an error the caller's variable keeps its old
    // content.
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    if (isPredefined(key))
        return ERROR_SUCCESS;
    DWORD id = win::handleId(key);
    auto object = win::HandleTable::get(id, win::ObjectKind::Other);
    // The object is checked before the removal, so a handle of another sort is refused and stays
    // open. If two threads close the same key, the result of remove lets one of them succeed.
    if (!dynamic_cast<RegKey*>(object.get()) || !win::HandleTable::remove(id))
        return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    // Null is refused, but an empty string is accepted and means the open key itself.
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    Base base;
    if (DWORD rc = resolve(key, base))
        return rc;
    std::vector<std::string> parts = win::reg::splitPath(subKey);
    if (parts.empty() && isPredefined(key))
        return ERROR_ACCESS_DENIED;
    return win::reg::transact(true, [&](Tx& tx) -> DWORD {
        KeyId id = 0;
        if (DWORD rc = tx.locate(base, parts, false, id))
            return rc;
        // Tests the row that was found and not the handle, so a root is refused whatever path led
        // to it.
        if (isRootKey(tx, id))
            return ERROR_ACCESS_DENIED;
        // One row is enough to know that there are subkeys, hence the LIMIT. The check and the
        // deletion share a transaction.
        Query children = tx.query("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
        if (children.bind(1, id).next())
            return ERROR_ACCESS_DENIED; // a key with subkeys is deleted with RegDeleteTree
        deleteTree(tx, id, true);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey)
{
    Base base;
    if (DWORD rc = resolve(key, base))
        return rc;
    std::vector<std::string> parts = win::reg::splitPath(subKey);
    return win::reg::transact(true, [&](Tx& tx) -> DWORD {
        KeyId id = 0;
        if (DWORD rc = tx.locate(base, parts, false, id))
            return rc;
        // With no path the key is emptied and kept, which is also permitted for a root; with a
        // path the named key goes too, and so a root is refused.
        bool self = !parts.empty();
        if (self && isRootKey(tx, id))
            return ERROR_ACCESS_DENIED;
        deleteTree(tx, id, self);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name)
{
    Base base;
    if (DWORD rc = resolve(key, base))
        return rc;
    return win::reg::transact(true, [&](Tx& tx) -> DWORD {
        KeyId id = 0;
        // The empty path means the key of the handle itself. For an open key this still matters,
        // since it is where a key deleted in the meantime is noticed.
        if (DWORD rc = tx.locate(base, {}, false, id))
            return rc;
        return tx.deleteValue(id, valueName(name)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    Base base;
    if (DWORD rc = resolve(key, base))
        return rc;
    // Values are looked up by their folded name, so "text" finds a value stored as "Text".
    std::string fold = win::reg::foldName(valueName(name));
    return win::reg::transact(false, [&](Tx& tx) -> DWORD {
        KeyId id = 0;
        if (DWORD rc = tx.locate(base, {}, false, id))
            return rc;
        DWORD t = 0;
        std::string_view bytes;
        if (!tx.value(id, fold, t, bytes))
            return ERROR_FILE_NOT_FOUND;
        // Set before the data is copied, so the caller learns the type even when the buffer turns
        // out too short.
        if (type)
            *type = t;
        // `bytes` is a view that does not own its data, so the copy is made while the transaction
        // is still open.
        return copyData(t, bytes, data, dataSize);
    });
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize)
{
    // Null data with a size of 0 is accepted and stores an empty value.
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    Base base;
    if (DWORD rc = resolve(key, base))
        return rc;
    // The bytes are taken exactly as given: a string passed without its terminator is stored
    // without it, and copyData makes up for that on reading.
    std::string_view bytes(reinterpret_cast<const char*>(data), dataSize);
    return win::reg::transact(true, [&](Tx& tx) -> DWORD {
        KeyId id = 0;
        // Creation is allowed for predefined keys alone, because Software\Classes behind
        // HKEY_CLASSES_ROOT may not exist yet. The handle of a deleted key must get its error and
        // not bring the key back.
        if (DWORD rc = tx.locate(base, {}, base.predefined, id))
            return rc;
        tx.setValue(id, valueName(name), type, bytes);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                      LPDWORD classSize, FILETIME* lastWrite)
{
    if (!name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    Base base;
    if (DWORD rc = resolve(key, base))
        return rc;
    return win::reg::transact(false, [&](Tx& tx) -> DWORD {
        KeyId id = 0;
        if (DWORD rc = tx.locate(base, {}, false, id))
            return rc;
        // Sorted by the folded name, so case does not affect the order. Each call is a transaction
        // of its own that counts from the start, so adding or deleting a key between two calls
        // shifts the indexes after it.
        Query q = tx.query("SELECT name, written FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
        // The index is widened to 64 bits, so values above 2147483647 stay positive and simply lie
        // past the end.
        if (!q.bind(1, id).bind(2, static_cast<std::int64_t>(index)).next())
            return ERROR_NO_MORE_ITEMS;
        if (DWORD rc = copyName(q.blob(0), name, nameSize))
            return rc;
        // No class names are stored, so the class is reported as an empty string, with its
        // terminator written when there is room for it.
        if (keyClass && classSize && *classSize)
            keyClass[0] = '\0';
        if (classSize)
            *classSize = 0;
        toFileTime(q.integer(1), lastWrite);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize)
{
    if (!name || !nameSize || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    Base base;
    if (DWORD rc = resolve(key, base))
        return rc;
    return win::reg::transact(false, [&](Tx& tx) -> DWORD {
        KeyId id = 0;
        if (DWORD rc = tx.locate(base, {}, false, id))
            return rc;
        Query q = tx.query("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
        if (!q.bind(1, id).bind(2, static_cast<std::int64_t>(index)).next())
            return ERROR_NO_MORE_ITEMS;
        // The name is copied before the data. If the data then does not fit, the name and its
        // length have already been written, and a caller that tries again must set *nameSize anew.
        if (DWORD rc = copyName(q.blob(0), name, nameSize))
            return rc;
        auto t = static_cast<DWORD>(q.integer(1));
        if (type)
            *type = t;
        return copyData(t, q.blob(2), data, dataSize);
    });
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                         LPDWORD maxValueLen, LPDWORD securityDescriptor, FILETIME* lastWrite)
{
    Base base;
    if (DWORD rc = resolve(key, base))
        return rc;
    // The counts, lengths and time are read in one transaction, so they belong together.
    return win::reg::transact(false, [&](Tx& tx) -> DWORD {
        KeyId id = 0;
        if (DWORD rc = tx.locate(base, {}, false, id))
            return rc;
        // Every output is optional, and a null pointer is skipped.
        auto put = [](LPDWORD out, std::int64_t v) {
            if (out)
                *out = static_cast<DWORD>(v);
        };
        {
            // Over no rows max gives NULL, which ifnull turns into 0. The length leaves out the
            // terminator, so a caller needs a name buffer one larger: 8 for a longest name of 7.
            Query q = tx.query("SELECT count(*), ifnull(max(length(name)), 0) FROM keys WHERE parent = ?1");
            q.bind(1, id).next();
            put(subKeys, q.integer(0));
            put(maxSubKeyLen, q.integer(1));
        }
        {
            // The data length is the stored size, so zeros that copyData may add after a string
            // are not part of it.
            Query q = tx.query("SELECT count(*), ifnull(max(length(name)), 0), ifnull(max(length(data)), 0)"
                               " FROM vals WHERE key = ?1");
            q.bind(1, id).next();
            put(values, q.integer(0));
            put(maxValueNameLen, q.integer(1));
            put(maxValueLen, q.integer(2));
        }
        {
            Query q = tx.query("SELECT written FROM keys WHERE id = ?1");
            toFileTime(q.bind(1, id).next() ? q.integer(0) : 0, lastWrite);
        }
        if (keyClass && classSize && *classSize)
            keyClass[0] = '\0';
        put(classSize, 0);
        put(maxClassLen, 0);
        put(securityDescriptor, 0);
        return ERROR_SUCCESS;
    });
}
