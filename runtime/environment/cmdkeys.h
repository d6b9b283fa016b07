#pragma once
// Keys of the command line and of option strings: "/key=value", also written "--key=value"; a
// key without a value is a flag. Keys match without regard to case (Windows-1251 letters too);
// values keep their case. The first argument (command line) or the first occurrence (option
// string) that holds the key wins.
//
// Search rules:
// - A pattern may begin anywhere in the searched text: an argument "x/station=5" also yields
//   the key station.
// - A flag ends at a key boundary: the end of the text, "=", a blank, a tab, "/" or "--" must
//   follow it, so "/hidden" is not the flag "hide". In an option string the slash form of a
//   flag needs a trailing blank ("/c" at the very end is not found; "--c" is).
// - Command-line values: "##" becomes "%", then percent escapes are decoded ("/name=a##20b" is
//   "a b"). The length answered is that of the value as written.
// - Option-string values end before the next blank; a value beginning with a double quote runs
//   to the next double quote (the quotes are not part of it). A value "null" reads as empty
//   (the length answered stays 4). No escapes are decoded.
//
// The raw forms fill a caller's buffer (at most size - 1 characters and a zero) and report an
// absent key, an empty value or a value too long for the buffer to `target` (0: no report);
// a too-long value is cut and the call still succeeds. A null buffer or a size of 0 makes the
// call a flag test. The convenience forms use 256 bytes (command line) or 512 bytes (option
// strings) and never report.
//
// Reports quote the command line or the option string with the values of secret keys (see
// IsSecretKey) replaced by "***".
#include "platform/mfc/cstring.h"
#include "runtime/devruntime_api.h"
#include "runtime/report.h"

// ---- Command line (the arguments after the program name, as the C runtime splits them)

// Nonzero when the key was found with a value (the length of the value as written) or, in the
// flag form, 1 when the flag is present; 0 otherwise.
DEVRUNTIME_API int GetValueEnvironment(const char* key, char* buffer, unsigned size, EDirectReport target);
inline int GetValueEnvironment(const char* key, char* buffer, unsigned size, int target)
{
    return GetValueEnvironment(key, buffer, size, static_cast<EDirectReport>(target));
}
// `value` is assigned only when the answer is nonzero.
DEVRUNTIME_API int GetValueEnvironment(const char* key, CString& value);
// The text read as a decimal number (leading blanks skipped, an optional minus sign, digits up
// to the first other character). An absent key, an empty value or a value that does not begin
// with a number leave `value` unchanged.
DEVRUNTIME_API int GetValueEnvironment(const char* key, unsigned& value);
// The value, or an empty text.
DEVRUNTIME_API CString GetStringEnvironment(const char* key);

// ---- Option strings

// Nonzero when found with a value (the length of the value), 1 for a present flag, 0 otherwise.
DEVRUNTIME_API int GetValueString(const char* source, const char* key, char* buffer, unsigned size,
                                  EDirectReport target);
inline int GetValueString(const char* source, const char* key, char* buffer, unsigned size, int target)
{
    return GetValueString(source, key, buffer, size, static_cast<EDirectReport>(target));
}
DEVRUNTIME_API int GetValueString(const char* source, const char* key, CString& value);
DEVRUNTIME_API int GetValueString(const char* source, const char* key, unsigned& value);
// Reads through the unsigned form: "-1" gives -1.
DEVRUNTIME_API int GetValueString(const char* source, const char* key, int& value);
DEVRUNTIME_API CString GetStringString(const char* source, const char* key);

// ---- Secrets in quoted texts

// True for a key whose value is a secret: its name contains "pass", "pwd", "secret", "token"
// or "key" (case ignored).
DEVRUNTIME_API bool IsSecretKey(const char* key);
// An option string fit to be traced, logged or shown: the value of every secret key (slash or
// hyphen form, quoted or not) becomes "***".
DEVRUNTIME_API CString MaskSecretValues(const char* options);
