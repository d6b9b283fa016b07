#pragma once
// Work on files and folders shared by the Qt-side components, and the texts of system errors.
// Failures are answered by the result and one critical line of Qt's message log.
#include "core/ulvocore_api.h"
#include "platform/win/wintypes.h"

#include <QChar>
#include <QString>

// Copies the folder tree `from` into `to` (created when missing; an existing tree is merged into
// and its files replaced). Hidden files and folders are not copied. False when `from` is no
// folder, when `to` is `from` or lies inside it, or when any file or folder could not be copied:
// every other file is still copied. A replaced file is written beside its target and renamed over
// it, so it is never lost half-way.
ULVOCORE_API bool copyDirectory(const QString& from, const QString& to);
// The same with hidden files and folders (names beginning with a dot) copied too.
ULVOCORE_API bool copyDirectoryWithHidden(const QString& from, const QString& to);

// Removes the folder with everything in it; true also when it does not exist.
ULVOCORE_API bool removeDirectory(const QString& path);

// `name` with each of \ / : * ? " < > ; and each line feed replaced by `rep`. `rep` must not be
// one of the characters of the pattern "(\\|/|\:|\*|\?|\"|<|>|;)" (a broken precondition stops
// the process).
ULVOCORE_API QString getSafeNameFile(const QString& name, const QChar& rep);

// Removes a leading UTF-8 byte order mark from the file: the rest is written to a temporary file
// that then replaces it. A file without the mark is not touched.
ULVOCORE_API void removeBOM(const QString& fileName);

// The text of a Windows error or result code, without a final line break.
ULVOCORE_API QString systemErrorToString(DWORD code);
// The text of the calling thread's last error.
ULVOCORE_API QString lastErrorToString();

// Shows `text` in a critical message box titled with the application's name and waits until it
// is closed (through the message-box service: on the GUI thread when there is one).
ULVOCORE_API void criticalMessage(const QString& text);
