#pragma once
// QSettings on the registry, so that Qt code and the registry calls of the MFC layer see the same
// values. Open a settings object with openRegistrySettings(path) or
// QSettings(registrySettingsFile(path), registrySettingsFormat()), path being
// "HKEY_CURRENT_USER\\Software\\..." (also HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_USERS;
// "\\" or "/" between keys).
//
// Mapping: a settings key "a/b/c" is the value "c" of the subkey "a\\b"; "a/." is the default
// (unnamed) value of "a". Values are stored as:
//   QString             REG_SZ in Windows-1251 (with its terminator) when every character has a
//                        Windows-1251 form and none is NUL; else as below for other types
//   QStringList         REG_MULTI_SZ likewise, when no item is empty
//   integers, bool      REG_DWORD when the value fits 32 bits, else REG_QWORD (64 bits)
//   QByteArray          REG_BINARY, its bytes as they are
//   invalid QVariant    REG_NONE
//   anything else       REG_BINARY: the 8 bytes "\0QVarnt\1" then the value in QDataStream form
//                        (Qt_5_15); it needs the type's stream operators
// and read back as: REG_SZ and REG_EXPAND_SZ a QString, REG_MULTI_SZ a QStringList, REG_DWORD an
// int (as Qt on Windows does; toUInt() gives back an unsigned number), REG_QWORD a qlonglong,
// REG_BINARY a QByteArray (or the value it holds in QDataStream form), REG_NONE an invalid
// QVariant. Names of keys or values that contain "/", and values named ".", are not visible
// through QSettings and are left alone.
//
// Case: the registry ignores it, QSettings does not (off Windows it compares keys with case for
// every format): a value stored as "Width" is found as "Width" only, while writing "WIDTH" changes
// that same registry value.
//
// Behaviour: a settings object reads the key's whole subtree when it is created (a read of an
// unchanged registry is answered from what this process read before); sync() (and the
// destructor) writes the values it changed, added or removed, all in one transaction, leaving
// values that others changed meanwhile untouched. It does not pick up later changes made by
// others: create a settings object for each use, as one does with the registry itself. The
// registry stays the store; each path has a small marker file next to the database that QSettings
// needs for its file-based formats (it holds the path, never values).
#include "platform/platform_api.h"

#include <QSettings>
#include <QString>

#include <memory>

namespace win {

// The registered format (registered once, on first use).
PLATFORM_API QSettings::Format registrySettingsFormat();
// The file name to give QSettings together with registrySettingsFormat() for a registry path.
// Calling it again makes QSettings read the registry again for a new settings object when the
// registry changed (in any process) since QSettings last read it.
PLATFORM_API QString registrySettingsFile(const QString& registryPath);
// A settings object on the registry path. An unknown root or a name without a Windows-1251 form
// gives an object whose status() is FormatError and that never writes.
PLATFORM_API std::unique_ptr<QSettings> openRegistrySettings(const QString& registryPath);

} // namespace win
