#pragma once
// Paths from browsers and peers, confined to the folders they are meant for.
//
// A path from a request is outside input: it may be raw or percent-decoded already, carry
// backslashes (the Windows clients send "Mnemoscheme4\plan.xml"), ".." segments, an absolute or a
// drive-letter form, or lead through a symbolic link out of its folder. `confine` answers the
// link-resolved absolute form of a path when that form lies inside one of the given roots (the
// root itself counts), else an empty text; a path that does not exist yet is judged by its
// nearest existing folder (resolved) followed by the rest. Any ".." segment, NUL or empty input
// is refused before the file system is looked at.
//
// A link created inside a root between the check and the use can still lead out; the roots are
// folders of the station that only accounts allowed to write change.
//
// Files a user relies on are never written in place: `saveCopy` writes beside the target and
// renames over it (win::replaceFile), so a reader or a crash sees the old file or the new one.
#include "web/httpgate_api.h"

#include <QString>
#include <QStringList>

class QIODevice;

namespace webpaths {

// "\" becomes "/" (the first step of every key and argument).
HTTPGATE_API QString slashed(const QString& path);
// Whether a text is a plain file name: not empty, no "/", "\", NUL, and neither "." nor "..".
HTTPGATE_API bool isPlainName(const QString& name);
// Whether a text has a ".." segment (either separator) or a NUL.
HTTPGATE_API bool hasParentSegment(const QString& path);
// Whether a text has a segment (either separator) that begins with a dot, "." itself aside: the
// hidden files and folders (profiles, caches, tools' settings) that no page needs.
HTTPGATE_API bool hasHiddenSegment(const QString& path);
// The link-resolved form of an existing folder, empty when it does not exist.
HTTPGATE_API QString canonicalFolder(const QString& folder);
// See above. `roots` are canonical folders (canonicalFolder); `path` is absolute.
HTTPGATE_API QString confine(const QString& path, const QStringList& roots);
// Whether the canonical `path` is `root` or lies below it.
HTTPGATE_API bool isInside(const QString& path, const QString& root);

// Copies the rest of `source` (from its start) to `target` through a temporary file beside it and
// a rename; false (errno set) on failure, the old target left whole.
HTTPGATE_API bool saveCopy(QIODevice& source, const QString& target);
// The same from a file; the copy gets the file's mode (a file only its owner reads stays so).
HTTPGATE_API bool copyFile(const QString& from, const QString& target);

} // namespace webpaths
