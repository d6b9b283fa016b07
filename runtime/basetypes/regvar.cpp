/*
 * Moves through the registry with two handles, the main key and an optional topic below it, and
 * passes values through the fixed 256-byte buffers m_Value and m_Default. Value calls work on the
 * topic while one is open and on the main key otherwise, so a main key has to be opened before a
 * topic can be selected. SelectVar reads through readValue and settle, and falls back on
 * m_Default; LoadVars and SaveVars repeat that for a table of struct fields. Closing a key also
 * clears the state read through it, so the order of open, select, set default and read matters.
 */
#include "runtime/basetypes/regvar.h"

#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/basetypes/elements.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Counts the terminator too, so names of up to 511 characters fit.
constexpr DWORD kNameBuffer = 512;

// REG_MULTI_SZ is not counted as text: its inner and closing terminators are data and stay in
// place.
bool isText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// Keeps what was read within the buffer: a text loses its stored terminators, is cut to 255
// characters and is terminated; other data is cut to 256 bytes.
void settle(CRegData& value, DWORD type, DWORD size)
{
    value.m_Type = type;
    size = std::min<DWORD>(size, CRegData::DataSize);
    if (isText(type)) {
        // The stored size of a text normally includes its terminator: "abc" arrives as 4 bytes and
        // leaves with size 3. Without this step m_Size would differ between texts stored with and
        // without one.
        while (size > 0 && value.m_Data[size - 1] == '\0')
            --size;
        // Leaves room for the terminator: 256 characters without one become 255, and the zero goes
        // into the last byte of the buffer.
        size = std::min<DWORD>(size, CRegData::MaxText);
        value.m_Data[size] = '\0';
    }
    value.m_Size = size;
}

// Reads a value into `value` (prepared by the caller). A value longer than the buffer is read
// whole and cut, never refused.
LSTATUS readValue(HKEY key, const char* name, CRegData& value)
{
    DWORD type = REG_NONE;
    DWORD size = CRegData::DataSize;
    LSTATUS rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.m_Data), &size);
    if (rc == ERROR_MORE_DATA) {
        std::vector<BYTE> whole;
        // Another process may make the value longer between the calls: try again a few times.
        for (int attempt = 0; attempt < 4 && rc == ERROR_MORE_DATA; ++attempt) {
            try {
                // `size` was set by the failed call to the length the value needs now. Running out
                // of memory becomes an error code, so SelectVar falls back on the default without
                // writing it.
                whole.resize(size);
            } catch (const std::bad_alloc&) {
                return ERROR_NOT_ENOUGH_MEMORY;
            }
            rc = RegQueryValueExA(key, name, nullptr, &type, whole.data(), &size);
        }
        // Also reached when the value outgrew the buffer in all four tries; ERROR_MORE_DATA then
        // goes to the caller, and m_Data keeps no usable content.
        if (rc != ERROR_SUCCESS)
            return rc;
        // `size` itself stays uncut: for a 300-byte value 256 bytes are copied here, and settle
        // receives 300 and limits m_Size.
        std::memcpy(value.m_Data, whole.data(), std::min<DWORD>(size, CRegData::DataSize));
    }
    if (rc == ERROR_SUCCESS)
        settle(value, type, size);
    return rc;
}

} // namespace

// Read when an object is default-constructed; changing it later does not move objects that already
// exist.
HKEY CRegVar::m_StartKeyDef = HKEY_CURRENT_USER;

// Leaves m_hMain null, so OpenMain has to be called before topics or values are used.
CRegVar::CRegVar() : m_hRoot(m_StartKeyDef), m_MainPath(GetStartTopicDef()) {}

CRegVar::CRegVar(HKEY root) : m_hRoot(root) {}

CRegVar::CRegVar(HKEY root, const CString& path) : m_hRoot(root), m_MainPath(path) { OpenMain(); }

CRegVar::CRegVar(HKEY root, const char* path) : m_hRoot(root), m_MainPath(path) { OpenMain(); }

CRegVar::~CRegVar()
{
    CloseTopic();
    CloseMain();
}

const char* CRegVar::GetStartTopicDef() { return "SoftWare\\Unknown"; }

const char* CRegVar::SectionCustomize() { return "Customize"; }

BOOL CRegVar::OpenMain()
{
    CloseTopic();
    CloseMain();
    HKEY key = nullptr;
    // Opening comes first, and creation is tried when that fails. RegCreateKeyExA also creates
    // missing keys along the path, so "A\B" works even when "A" does not exist yet.
    if (RegOpenKeyExA(m_hRoot, m_MainPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        key = nullptr;
        if (RegCreateKeyExA(m_hRoot, m_MainPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            key = nullptr;
    }
    m_hMain = key;
    m_IsMain = TRUE;
    return TRUE;
}

BOOL CRegVar::OpenMain(HKEY root, const CString& path)
{
    // Closed before the root and path change; the closing calls inside OpenMain() then find
    // nothing left to close.
    CloseTopic();
    CloseMain();
    m_hRoot = root;
    m_MainPath = path;
    return OpenMain();
}

BOOL CRegVar::OpenMain(HKEY root, const char* path) { return OpenMain(root, CString(path)); }

BOOL CRegVar::OpenMainDefault() { return OpenMain(HKEY_CURRENT_USER, "Software\\ulvo"); }

BOOL CRegVar::CloseMain()
{
    // Handle and flag are reset together, so a second call cannot close the same handle twice.
    // m_Default is emptied as well: a default set before the main key is reopened is lost and has
    // to be set again.
    if (m_IsMain && m_hMain) {
        RegCloseKey(m_hMain);
        m_VarName.Empty();
        m_Default.Empty();
        m_hMain = nullptr;
        m_IsMain = FALSE;
        m_CountSubKey = 0;
    }
    return TRUE;
}

// Empties m_Value, so a value read from the topic has to be used before the topic is closed or
// another one is selected.
BOOL CRegVar::CloseTopic()
{
    if (!m_IsTopic)
        return FALSE;
    if (m_hTopic)
        RegCloseKey(m_hTopic);
    m_Value.Empty();
    m_hTopic = nullptr;
    m_IsTopic = FALSE;
    m_CountVal = 0;
    // Has to come before m_Topic is emptied: DeleteTopic() takes the name of the key to delete
    // from here.
    m_LastTopic = m_Topic;
    m_Topic.Empty();
    return TRUE;
}

BOOL CRegVar::SelectTopic(const CString& name)
{
    // Runs even when the same topic is selected again, so m_Value and the value count start empty.
    // If the new topic cannot be opened, m_IsTopic stays FALSE and current() answers the main key;
    // a caller has to check the result before it reads or writes.
    CloseTopic();
    m_Topic = name;
    HKEY key = nullptr;
    if (RegOpenKeyExA(m_hMain, name, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        key = nullptr;
        if (RegCreateKeyExA(m_hMain, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return FALSE;
    }
    m_hTopic = key;
    m_IsTopic = TRUE;
    return TRUE;
}

BOOL CRegVar::SelectTopic(const char* name) { return SelectTopic(CString(name)); }

// With main path "A", entering "B" and then "C" with `descend` makes A\B\C the main key; entering
// "D" without it then selects A\D.
BOOL CRegVar::EnterTopic(const CString& name, BOOL descend)
{
    if (!descend) {
        CloseTopic();
        CloseMain();
        OpenMain();
        return SelectTopic(name);
    }
    if (!SelectTopic(name))
        return FALSE;
    // Closed only after the topic was opened, because SelectTopic opens it relative to this key.
    // On failure the old main key stays in use.
    if (m_hMain)
        RegCloseKey(m_hMain);
    // The handle changes owner here. Clearing m_hTopic and m_IsTopic below keeps CloseTopic from
    // closing what is now the main key.
    m_hMain = m_hTopic;
    m_IsMain = TRUE;
    m_hTopic = nullptr;
    m_IsTopic = FALSE;
    m_Topic.Empty();
    m_Value.Empty();
    m_CountVal = 0;
    return TRUE;
}

BOOL CRegVar::EnterTopic(const char* name, BOOL descend) { return EnterTopic(CString(name), descend); }

BOOL CRegVar::DeleteTopic(const CString& name)
{
    if (name.IsEmpty())
        return FALSE;
    CloseTopic();
    return RegDeleteKeyA(m_hMain, name) == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CRegVar::DeleteTopic(const char* name) { return DeleteTopic(CString(name)); }

BOOL CRegVar::DeleteTopic()
{
    if (!m_IsTopic)
        return FALSE;
    // The name is known only as long as the topic is open, so it is closed first, which moves the
    // name to m_LastTopic and releases the handle before the key is deleted.
    CloseTopic();
    return DeleteTopic(CString(m_LastTopic));
}

// To list the sub-keys, count up from 0 until FALSE. Deleting or adding sub-keys during the walk
// shifts the indexes, so collect the names first and delete afterwards.
BOOL CRegVar::GoKey(DWORD index, CString* name)
{
    char buffer[kNameBuffer] = {};
    DWORD size = kNameBuffer;
    if (RegEnumKeyExA(m_hMain, index, buffer, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return FALSE;
    if (name)
        *name = CString(buffer, static_cast<int>(std::min<DWORD>(size, kNameBuffer - 1)));
    return TRUE;
}

BOOL CRegVar::GoVar(DWORD index, CString* name)
{
    m_Value.Prepare();
    char buffer[kNameBuffer] = {};
    DWORD nameSize = kNameBuffer;
    DWORD type = REG_NONE;
    DWORD size = CRegData::DataSize;
    LSTATUS rc = RegEnumValueA(current(), index, buffer, &nameSize, nullptr, &type,
                               reinterpret_cast<BYTE*>(m_Value.m_Data), &size);
    // The code does not tell whether the name or the data was too long. Asking again without data
    // settles it: if this fails too, the name has more than 511 characters and the answer is
    // FALSE.
    if (rc == ERROR_MORE_DATA) {
        // The data may be what is too long: read the name alone, then the value by name (cut).
        nameSize = kNameBuffer;
        rc = RegEnumValueA(current(), index, buffer, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_SUCCESS) {
            // The failed call may have left part of the data behind, so the buffer is prepared
            // again before the read by name.
            m_Value.Prepare();
            rc = readValue(current(), buffer, m_Value);
        }
    } else if (rc == ERROR_SUCCESS) {
        settle(m_Value, type, size);
    }
    if (rc != ERROR_SUCCESS)
        return FALSE;
    m_VarName = CString(buffer, static_cast<int>(std::min<DWORD>(nameSize, kNameBuffer - 1)));
    if (name)
        *name = m_VarName;
    return TRUE;
}

// Looks at the main key even while a topic is open, and overwrites m_CountVal, which LoadCountVal
// uses for the topic. A failed query leaves both counts at 0.
DWORD CRegVar::LoadCountSubKey()
{
    m_CountSubKey = 0;
    m_CountVal = 0;
    DWORD subKeys = 0;
    DWORD values = 0;
    if (RegQueryInfoKeyA(m_hMain, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) == ERROR_SUCCESS) {
        m_CountSubKey = subKeys;
        m_CountVal = values;
    }
    return m_CountSubKey;
}

DWORD CRegVar::LoadCountVal()
{
    m_CountVal = 0;
    DWORD values = 0;
    if (m_IsTopic && RegQueryInfoKeyA(m_hTopic, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                      nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        m_CountVal = values;
    return m_CountVal;
}

BOOL CRegVar::SelectVar(const CString& name)
{
    // Set before the read because Save writes under m_VarName when the value is missing.
    m_VarName = name;
    m_Value.Prepare();
    const LSTATUS rc = readValue(current(), m_VarName, m_Value);
    if (rc != ERROR_SUCCESS) {
        // Takes over the type along with the data, so a created value gets the type of the
        // default.
        m_Value = m_Default;
        // Only a value that is not there is created: after any other failure (a locked or broken
        // registry) writing the default could overwrite what the user set.
        if (rc == ERROR_FILE_NOT_FOUND)
            Save();
    }
    return TRUE;
}

BOOL CRegVar::SelectVar(const char* name) { return SelectVar(CString(name)); }

// For "abc" m_Size is 3 and the byte behind it is zero, so 4 bytes are stored; settle takes the
// terminator off again at the next read.
BOOL CRegVar::Save()
{
    DWORD size = std::min<DWORD>(m_Value.m_Size, CRegData::DataSize);
    // A text is stored with its terminator, the registry's usual form.
    if (isText(m_Value.m_Type) && size < CRegData::DataSize && m_Value.m_Data[size] == '\0')
        ++size;
    return RegSetValueExA(current(), m_VarName, 0, m_Value.m_Type, reinterpret_cast<const BYTE*>(m_Value.m_Data),
                          size) == ERROR_SUCCESS
               ? TRUE
               : FALSE;
}

// Goes past m_Value, so the 256-byte limit does not apply, and neither m_VarName nor the default
// is involved. Any value type is accepted. If the buffer is too small the answer is FALSE and
// `size` holds the length needed.
BOOL CRegVar::ReadBinary(const char* name, void* buffer, DWORD& size)
{
    DWORD type = REG_NONE;
    return RegQueryValueExA(current(), name, nullptr, &type, static_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS
               ? TRUE
               : FALSE;
}

BOOL CRegVar::WriteBinary(const char* name, const void* buffer, DWORD size)
{
    return RegSetValueExA(current(), name, 0, REG_BINARY, static_cast<const BYTE*>(buffer), size) == ERROR_SUCCESS
               ? TRUE
               : FALSE;
}

namespace {

// The field of a row as the default: a text up to its terminator, anything else as raw bytes.
void defaultFromField(CRegData& target, const CNameRegVar& row, const char* field)
{
    if (isText(row.type)) {
        target = CString(std::string(fieldText(field, row.size)));
    } else {
        target.Assign(field, row.size);
    }
    // Set last, because the assignments above set a type of their own (REG_SZ or REG_BINARY); a
    // REG_DWORD or REG_EXPAND_SZ row would lose its type otherwise.
    target.m_Type = row.type;
}

CString rowName(const CNameRegVar& row)
{
    return CString(std::string(fieldText(row.name)));
}

} // namespace

BOOL CRegVar::LoadVars(void* base, const CNameRegVar* table, int count)
{
    if (!base || !table)
        return TRUE;
    for (int i = 0; i < count; ++i) {
        const CNameRegVar& row = table[i];
        char* field = static_cast<char*>(base) + row.offset;
        // Overwrites m_Default for each row, so a default set by the caller does not survive the
        // call.
        defaultFromField(m_Default, row, field);
        SelectVar(rowName(row));
        // With a 10-byte text field, a stored "abc" gives n = 3 and a terminator at index 3. A
        // stored text of 20 characters gives n = 10, and the terminator replaces the tenth,
        // leaving 9. Other data shorter than the field leaves the remaining bytes as they were.
        const DWORD n = std::min<DWORD>(row.size, std::min<DWORD>(m_Value.m_Size, CRegData::DataSize));
        std::memcpy(field, m_Value.m_Data, n);
        // A text shorter than the field would otherwise end in the field's old content.
        if (isText(m_Value.m_Type) && row.size > 0)
            field[n < row.size ? n : row.size - 1] = '\0';
    }
    return TRUE;
}

BOOL CRegVar::SaveVars(void* base, const CNameRegVar* table, int count)
{
    if (!base || !table)
        return TRUE;
    for (int i = 0; i < count; ++i) {
        const CNameRegVar& row = table[i];
        const char* field = static_cast<const char*>(base) + row.offset;
        defaultFromField(m_Default, row, field);
        // Needed for the name, but it also loads an existing value into m_Value; without the
        // assignment that follows, Save would write the old value back.
        SelectVar(rowName(row));
        m_Value = m_Default;
        Save();
    }
    return TRUE;
}
