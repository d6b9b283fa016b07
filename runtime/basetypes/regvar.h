#pragma once
// CRegVar: a registry navigator holding a main key, at most one open topic (a sub-key of the main
// key) and one selected value. Components read their tuning values with it: open the project's
// registry path, select a topic, put the default into m_Default, SelectVar(name) and read m_Value.
// A value that does not exist yet is written with the default, so every value a component ever
// asked for can be seen and edited in the registry afterwards.
//
// The current key is the topic key while a topic is open, otherwise the main key. Registry errors
// are answered as FALSE and never reported otherwise; nothing throws. Names and texts are 8-bit
// (Windows-1251).
//
// One object belongs to one thread at a time. Copies share the key handles of their source: only
// one of them may close the keys, so a copy is used and dropped while its source stays open.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "platform/winreg/winreg.h" // HKEY_CURRENT_USER and the other roots
#include "runtime/basetypes/basetypes_api.h"
#include "runtime/basetypes/regdata.h"

class BASETYPES_API CRegVar {
public:
    // Root m_StartKeyDef and the main path GetStartTopicDef(); opens nothing.
    CRegVar();
    // Sets root and path and opens the main key (creating it when missing).
    CRegVar(HKEY root, const CString& path);
    CRegVar(HKEY root, const char* path);
    CRegVar(const CRegVar&) = default;
    CRegVar& operator=(const CRegVar&) = default;
    // Closes the topic and the main key.
    ~CRegVar();

    // Closes both keys and opens m_MainPath below m_hRoot, creating it when missing. Answers TRUE
    // even when neither worked: the main key then stays null and later reads and writes fail.
    BOOL OpenMain();
    BOOL OpenMain(HKEY root, const CString& path);
    BOOL OpenMain(HKEY root, const char* path);
    // HKEY_CURRENT_USER\Software\ulvo.
    BOOL OpenMainDefault();
    // Closes the main key and forgets the value name and the default. Always TRUE.
    BOOL CloseMain();
    // FALSE when no topic is open; otherwise closes it, empties m_Value and remembers its name in
    // m_LastTopic.
    BOOL CloseTopic();

    // Closes the open topic and opens the named sub-key of the main key, creating it when missing.
    BOOL SelectTopic(const CString& name);
    BOOL SelectTopic(const char* name);
    // With `descend`: selects the topic and makes it the new main key (no topic open afterwards;
    // m_MainPath keeps its text). Without: reopens the main path from the root (undoing earlier
    // descents) and selects the topic there.
    BOOL EnterTopic(const CString& name, BOOL descend);
    BOOL EnterTopic(const char* name, BOOL descend);
    // Deletes the named sub-key (one without sub-keys of its own) of the main key; an open topic
    // is closed first. FALSE for an empty name or when nothing was deleted.
    BOOL DeleteTopic(const CString& name);
    BOOL DeleteTopic(const char* name);
    // Closes the open topic and deletes it; FALSE when none is open.
    BOOL DeleteTopic();

    // The name of the sub-key of the main key with that index (into *name when given).
    BOOL GoKey(DWORD index, CString* name);
    // The value of the current key with that index: its name into m_VarName (and *name), its type,
    // data and size into m_Value.
    BOOL GoVar(DWORD index, CString* name);
    // Counts the sub-keys and values of the main key; answers the sub-key count.
    DWORD LoadCountSubKey();
    // Counts the values of the open topic (0 without one); answers the count.
    DWORD LoadCountVal();

    // Selects a value of the current key and reads it into m_Value. When it does not exist,
    // m_Default becomes m_Value and is written under the name; when it cannot be read otherwise
    // (a broken or locked registry, no key), m_Value is the default and nothing is written.
    // Always TRUE.
    BOOL SelectVar(const CString& name);
    BOOL SelectVar(const char* name);
    // Writes m_Value under m_VarName into the current key.
    BOOL Save();
    // Reads the named value of the current key into the caller's buffer (size in and out).
    BOOL ReadBinary(const char* name, void* buffer, DWORD& size);
    // Writes the bytes as REG_BINARY.
    BOOL WriteBinary(const char* name, const void* buffer, DWORD size);

    // For each row of the table, in order: the field's current content is the default; the value
    // is selected (read, or written when missing) and copied back into the field (at most the
    // field's size; a text is kept terminated within its field). Always TRUE.
    BOOL LoadVars(void* base, const CNameRegVar* table, int count);
    // Writes every field of the table with its current content. Always TRUE.
    BOOL SaveVars(void* base, const CNameRegVar* table, int count);

    // "SoftWare\Unknown": the main path of the default constructor.
    static const char* GetStartTopicDef();
    // "Customize".
    static const char* SectionCustomize();

    // The root of the default constructor; initially HKEY_CURRENT_USER.
    static HKEY m_StartKeyDef;

protected:
    // Root only, empty path, nothing open.
    explicit CRegVar(HKEY root);

public:
    BOOL m_IsTopic = FALSE;   // a topic key is open
    BOOL m_IsMain = FALSE;    // the main key counts as open
    HKEY m_hMain = nullptr;   // the open main key (null when none)
    HKEY m_hTopic = nullptr;  // the open topic key (null when none)
    CString m_VarName;        // the selected value's name
    HKEY m_hRoot = nullptr;   // the root below which the main path is opened
    CString m_MainPath;       // the main key's path below the root
    DWORD m_CountSubKey = 0;  // sub-keys of the main key, as last counted
    DWORD m_CountVal = 0;     // values, as last counted
    CRegData m_Value;         // the selected value as read (or about to be written)
    CRegData m_Default;       // what SelectVar writes when the value does not exist
    CString m_LastTopic;      // the topic closed last
    CString m_Topic;          // the open topic

private:
    HKEY current() const { return m_IsTopic ? m_hTopic : m_hMain; }
};
