#pragma once
// Work on the libconfig documents of the settings files (app.cfg, the project files): settings
// added with their defaults, settings of an unusable type replaced, and whole documents written
// to a temporary file that then replaces the file, so a failed write never damages it.
//
// Texts are UTF-8 in the documents and QString here.
#include <QByteArray>
#include <QString>

#include <libconfig.h++>

namespace ulvo::settings {

QString text(const libconfig::Setting& setting);

// The member `name` of `parent`: added when missing (with `changed` set), replaced by the default
// when its type cannot serve (a critical log line names it). Numbers convert among themselves.
libconfig::Setting& group(libconfig::Setting& parent, const char* name, bool& changed);
libconfig::Setting& ensureString(libconfig::Setting& parent, const char* name, const QString& fallback, bool& changed);
libconfig::Setting& ensureBool(libconfig::Setting& parent, const char* name, bool fallback, bool& changed);
libconfig::Setting& ensureInt(libconfig::Setting& parent, const char* name, int fallback, bool& changed);

void setString(libconfig::Setting& setting, const QString& value);
// Removes the member when present; true when it was there.
bool remove(libconfig::Setting& parent, const char* name);

// The document as the text libconfig writes.
QByteArray documentText(const libconfig::Config& config);
// Writes `bytes` to `path` through a temporary file in the same folder; false (errno set) when it
// could not.
bool writeFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace ulvo::settings
