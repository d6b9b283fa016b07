#pragma once
// Private helpers of the zip utilities: names of temporary files and folders beside their
// targets, the check of entry names, and the staged writing of an extraction.
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QTextCodec;
class QuaZip;

namespace ulvo::zipdetail {

// Code page 866, the coding of entry names and comments; null when Qt has no such codec.
QTextCodec* ibm866();
// Gives a QuaZip the codecs of code page 866; false when there is none.
bool setNameCodecs(QuaZip& zip);
// Whether code page 866 holds every character of an entry name.
bool encodable(const QString& name);

// A new empty file ".<base>.<random>" in `dir` (mode 0666 less the umask); empty on failure.
QString createUniqueFile(const QString& dir, const QString& base);
// A new empty folder ".<base>.<random>" in `dir` (mode 0777 less the umask); empty on failure.
QString createUniqueFolder(const QString& dir, const QString& base);
// Renames `from` over `to` (which may exist; on the same file system).
bool renameOver(const QString& from, const QString& to);
// The canonical path of an existing file, else its clean absolute path.
QString canonicalOrAbsolute(const QString& path);

// Whether an entry name stays inside the folder it is unpacked into and names something below
// it: not empty, relative ("/x" and a drive "C:" are not), no backslash (a Windows separator
// that would hide "..\x"), no NUL, and no part "." or ".." (a final "/" marks a folder).
bool isSafeEntryName(const QString& name);
// The names of all entries of an archive open for reading, in their order. False, with a log line
// under `func`, when a name cannot be read: QuaZip gives up its list at the first name it cannot
// read (an empty one, say), so a shorter list would leave later entries unchecked.
bool readEntryNames(QuaZip& zip, QStringList& names, const char* func);
// Whether the archive opens and has entries beginning with `prefix` whose rest of the name stays
// inside the folder it is unpacked into; a failure is logged under `func` (except an archive that
// does not open).
bool checkPrefixEntries(const QString& archive, const QString& prefix, const char* func);
// Whether the entry `name`, which begins with `prefix`, is unpacked inside the folder when the
// prefix is cut off: the rest is a safe entry name, or nothing at all when the prefix names the
// entry itself (never an entry without a name).
bool isSafePrefixedName(const QString& name, const QString& prefix);
// `folder` and a relative name joined with one "/" (a name ending in "/" keeps it; no folder is
// the working folder, "./"). Entry names are always joined so, never through QDir, which leaves
// a name beginning with ":" as it is (Qt's resource paths).
QString joinPath(const QString& folder, const QString& name);

// One extraction: files are written to temporary files beside their targets and renamed into
// place by commit; rollback removes the temporary files, what commit renamed and the folders the
// extraction created. Destroying an extraction that was not committed rolls it back.
class Extraction {
public:
    Extraction() = default;
    ~Extraction();
    Extraction(const Extraction&) = delete;
    Extraction& operator=(const Extraction&) = delete;

    // Creates a folder with its missing parents, noting each one it creates.
    bool makeFolder(const QString& path);
    // Writes the current entry of `zip` (open for reading) to a temporary file for `target`, or
    // makes the folder when `target` ends with "/". Permissions stored in the entry are applied
    // on commit.
    bool stageCurrent(QuaZip* zip, const QString& target, const char* func);
    bool commit(const char* func);
    void rollback();

private:
    struct Staged {
        QString temp;
        QString target;
        QFile::Permissions permissions;
        bool renamed = false;
    };
    QStringList createdFolders_;
    QList<Staged> staged_;
    QList<QPair<QString, QFile::Permissions>> folderPermissions_;
    bool done_ = false;
};

} // namespace ulvo::zipdetail
