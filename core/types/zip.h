#pragma once
// Packing folders into zip archives and unpacking them (see ziputils.h for the archive layout and
// the guarantees). The forms with an argument record report each file about to be processed to
// `receiver`'s `member` (a slot or signal taking a QString, as SLOT() or SIGNAL() write it).
#include "core/ulvocore_api.h"

#include <QString>
#include <QStringList>

class QObject;

struct CompressDirectoryArgs {
    QString pathDirectory; // the folder to pack
    QString pathZip;       // the archive; empty: "<folder name>.zip" in the private temporary folder
    QObject* receiver = nullptr;
    const char* member = nullptr;
    bool packHidden = false; // also hidden files and folders (ZipUtils::setPackHidden)
};

struct ExtractDirectoryArgs {
    QString pathZip;
    QString pathDirectory; // the folder to unpack into
    QObject* receiver = nullptr;
    const char* member = nullptr;
};

struct ExtractSubDirectoryArgs {
    QString pathZip;
    QString subDirectory;  // the leading part of the entry names to unpack, as a rule "folder/"
    QString pathDirectory; // the folder the entries replace; must not be empty
    QObject* receiver = nullptr;
    const char* member = nullptr;
};

// The archive's path, empty on failure.
ULVOCORE_API QString compressDirectory(const CompressDirectoryArgs& args);
ULVOCORE_API QString compressDirectory(const QString& pathDirectory, const QString& pathZip);

// The absolute paths written, empty on failure.
ULVOCORE_API QStringList extractDirectory(const ExtractDirectoryArgs& args);
ULVOCORE_API QStringList extractDirectory(const QString& pathZip, const QString& pathDirectory);

// Replaces the folder `pathDirectory` with the entries below `subDirectory`: they are unpacked
// into a new folder beside it, which takes its place only when everything was written. False,
// with the folder untouched, when the archive does not open, when no entry lies below
// `subDirectory` or when any entry fails.
ULVOCORE_API bool extractSubDirectory(const ExtractSubDirectoryArgs& args);
// Unpacks the entries below `subDirectory` into the folder (merged into what is there).
ULVOCORE_API bool extractSubDirectory(const QString& pathZip, const QString& subDirectory,
                                      const QString& pathDirectory);

// Unpacks the entry `fileName` into the private temporary folder under its last name component;
// the copy's absolute path, empty on failure.
ULVOCORE_API QString extractFile(const QString& pathZip, const QString& fileName);
