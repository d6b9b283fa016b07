#pragma once
// Zip archives of folders and files (QuaZip). Entry names are relative to the packed folder with
// "/" between their parts; every sub-folder has a stored entry of its own ending in "/"; files are
// deflated. Names and comments are in code page 866, which peers and stored archives rely on: a
// name that code page 866 cannot hold is refused, never changed.
//
// Packing writes a temporary file beside the archive and renames it over the archive once it is
// complete, so a failure never harms an archive that was there before, and an archive never packs
// itself. Unpacking checks every entry name it is going to write, in the list first and again as
// each entry is unpacked: an archive with a name that leads outside the target folder ("../x",
// "/etc/x", "..\x", "C:\x") or names the folder itself (an empty name, ".") is refused, and so is
// one whose names cannot all be read.
// Each file is written to a temporary file beside its target and all of them are renamed into
// place at the end, so a failed extraction leaves no trace (the folders it made are removed too)
// and loses no file that was there before.
#include "core/ulvocore_api.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QIODevice;
class QuaZip;

class ULVOCORE_API ZipUtils : public QObject {
    Q_OBJECT
public:
    ZipUtils();
    ~ZipUtils() override;

    // Packs the folder into a new archive (all sub-folders when `recursive`).
    bool compressDir(QString archive, QString folder, bool recursive);
    // Adds `folder` (its entry unless it is `rootFolder`, then its sub-folders and files) to an
    // archive open for writing; names relative to `rootFolder`.
    bool compressSubDir(QuaZip* zip, QString folder, QString rootFolder, bool recursive);
    // Adds one file as the entry `entryName` to an archive open for writing.
    bool compressFile(QuaZip* zip, QString sourcePath, QString entryName);
    // A new archive holding the one file, named with its file name alone.
    bool compressFile(QString archive, QString sourcePath);
    // A new archive holding the files, each named with its file name alone.
    bool compressFiles(QString archive, QStringList sourcePaths);

    // Unpacks every entry into `folder`; the absolute paths written (folders with a final "/"),
    // empty on failure and for an archive without entries.
    QStringList extractDir(QString archive, QString folder);
    // Unpacks the entries whose names begin with `prefix`, the prefix cut off, into `folder`.
    // False when none begins with it.
    bool extractDir(QString archive, const QString& prefix, const QString& folder);
    // Unpacks the entry `entryName` (the current entry when empty) of an archive open for reading
    // to `targetPath` (a folder when it ends with "/").
    bool extractFile(QuaZip* zip, QString entryName, QString targetPath);
    // Unpacks one entry to `targetPath` (`entryName` when empty); its absolute path, empty on
    // failure.
    QString extractFile(QString archive, QString entryName, QString targetPath);
    // Unpacks the named entries into `folder`; the paths written, empty on failure.
    QStringList extractFiles(QString archive, QStringList names, QString folder);
    // The names of all entries; empty when the archive does not open.
    QStringList entryNames(QString archive);

    // Whether packing also takes hidden files and folders (on this platform: names beginning with
    // a dot, which some archive formats require, e.g. packed model files). Off by default.
    void setPackHidden(bool on) { packHidden_ = on; }

    // Removes the paths in order until one cannot be removed; true when all were.
    bool removeFileList(QStringList paths);
    // Copies the rest of `from` to `to` in blocks of 4096 bytes.
    static bool copyDeviceData(QIODevice& from, QIODevice& to);

signals:
    // The last path component of the file or folder about to be packed or unpacked.
    void aboutToProcessFile(QString name);

private:
    bool compressTree(QuaZip* zip, const QString& folder, const QString& rootFolder, bool recursive,
                      QStringList& chain);

    // Paths (canonical) that packing never adds: the archive being written and its temporary file.
    QStringList notPacked_;
    bool packHidden_ = false;
};
