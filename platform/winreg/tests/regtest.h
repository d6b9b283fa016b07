/*
 * Wraps the ANSI registry calls so that tests can pass names and data as std::string, with the
 * byte count taken from the string and zeros inside the data kept. Source text goes through cp to
 * Windows-1251 bytes and through sz to REG_SZ data, which set stores and get returns byte for
 * byte. The list from typedValues depends only on its tag, so a reader that knows the writer's tag
 * can rebuild the expected data. Keys from create belong to the caller, who closes them.
 */
#pragma once
// Helpers shared by the registry tests and their second process.
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>

#include <string>
#include <vector>

namespace regtest {

// A name or text in Windows-1251 from UTF-8 source text.
inline std::string cp(const char* utf8)
{
    return QTextCodec::codecForName("Windows-1251")->fromUnicode(QString::fromUtf8(utf8)).toStdString();
}

// The closing zero counts as data: "a" is stored as two bytes.
inline std::string sz(const std::string& text) { return text + std::string(1, '\0'); }

// One value of each type, with data marked by `tag` so that each writer's values differ.
struct Typed {
    const char* name;
    DWORD type;
    std::string data;
};
inline std::vector<Typed> typedValues(const std::string& tag)
{
    // Literals with zeros inside need their length, or they would end at the first zero.
    // "one\\0two\\0" is 3 + 1 + 3 + 1 = 8 bytes; the tag follows as the third string, then its own
    // zero and the one that ends the list.
    return {
        {"Text", REG_SZ, sz("text " + tag + " " + cp("Ёлка"))},
        {"Path", REG_EXPAND_SZ, sz("%HOME%\\" + tag)},
        {"List", REG_MULTI_SZ, std::string("one\0two\0", 8) + tag + std::string("\0\0", 2)},
        {"Number", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
        {"Big", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {"Blob", REG_BINARY, std::string("\0\xff\0", 3) + tag},
        {"Empty", REG_BINARY, std::string()},
        {"Nothing", REG_NONE, std::string()},
        {"", REG_SZ, sz("default " + tag)},
    };
}

inline LSTATUS set(HKEY key, const std::string& name, DWORD type, const std::string& data)
{
    return RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
}

inline LSTATUS setDword(HKEY key, const char* name, DWORD v)
{
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// Reads a whole value; the status, with type and data filled on success.
inline LSTATUS get(HKEY key, const std::string& name, DWORD& type, std::string& data)
{
    DWORD size = 0;
    // With no buffer the call reports only type and size, which sets the room for the second call.
    LSTATUS rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    data.assign(size, '\0');
    rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size);
    data.resize(size);
    return rc;
}

inline HKEY create(HKEY parent, const std::string& path)
{
    // Stays null when the call fails, as the status is not passed on.
    HKEY key = nullptr;
    RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
}

inline std::vector<std::string> subKeys(HKEY key)
{
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // Set again on each pass, because the call replaces the buffer size with the length of the
        // name.
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

inline std::vector<std::string> valueNames(HKEY key)
{
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD size = sizeof name;
        // Any status but success ends the list, be it the end of the values or a name too long for
        // the buffer.
        if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

} // namespace regtest
