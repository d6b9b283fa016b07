#pragma once
// The wizard's text forms of parameters on the clipboard: one line per parameter made from a
// template with the keys {Gid}, {Type}, {Name} and {SName} (exact case), each line ended by CRLF,
// put on the clipboard as CF_UNICODETEXT and CF_TEXT (Windows-1251).
//
// The template is the string value "FormatClipboard" under the frame's "\Custom" key; it counts
// only as a string (REG_SZ, REG_EXPAND_SZ) that ends with its NUL, else the built-in template of
// the reader holds. Legacy keys "%Gid", "%Name", "%SName" read as the new ones.
//
// Any thread (the clipboard is a service callable from any thread).
#include "core/model/describeparametercontainer.h"
#include "platform/win/wintypes.h"

#include <QString>

namespace clipboardformats {

// The built-in templates of copying and of the template dialog.
QString copyTemplate();
QString dialogTemplate();

// The stored template under the key `custom` (a path below HKEY_CURRENT_USER), or `builtin`.
QString readTemplate(const char* custom, const QString& builtin);
// Writes `text` as "FormatClipboard" (Windows-1251 with its NUL); false when it could not.
bool writeTemplate(const char* custom, const QString& text);
// Legacy keys to the new ones (only when the text has a "%").
QString upgradeTemplate(const QString& stored);

// The lines for the parameters: each key replaced in the order Gid, Type, Name, SName.
QString expand(const QString& pattern, const DescribeParameterContainer& parameters);

// Puts `text` on the clipboard in both text formats, emptying it first unless `keepOthers` (then
// the other formats stay); false when the clipboard would not open (nothing is written then).
bool putText(const QString& text, bool keepOthers = false);

} // namespace clipboardformats
