// The template text of parameters and its way to the clipboard.
#include "param_wizard/clipboardformats.h"

#include "core/types/stringconvert.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/globalmem.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"

#include <cstring>
#include <vector>

namespace clipboardformats {

namespace {

constexpr const char* kValue = "FormatClipboard";

// A clipboard block of `bytes`, grown to whole pages as the block of the Windows design.
HGLOBAL block(const void* data, std::size_t bytes)
{
    // Rounds up to a multiple of 4096: 100 bytes give 4096 and 4097 give 8192. Zero bytes stay 0,
    // hence the fallback in the next line. The unused tail is zero from GMEM_ZEROINIT.
    const std::size_t size = (bytes + 4095) / 4096 * 4096;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size ? size : 4096);
    if (!memory)
        return nullptr;
    // A movable block is a handle, not an address, so it has to be locked for the copy and
    // unlocked before it is handed on.
    void* at = GlobalLock(memory);
    if (!at) {
        GlobalFree(memory);
        return nullptr;
    }
    std::memcpy(at, data, bytes);
    GlobalUnlock(memory);
    return memory;
}

} // namespace

QString copyTemplate() { return QStringLiteral("GID:{Gid} Type:{Type} Name:{Name} ShortName:{SName}"); }

QString dialogTemplate() { return QStringLiteral("Gid'{Gid}' Name'{Name}' ShortName'{SName}'"); }

QString upgradeTemplate(const QString& stored)
{
    QString text = stored;
    if (!text.contains(QLatin1Char('%')))
        return text;
    // The order of the three does not matter, as "%SName" does not contain "%Name". A stored "%Gid
    // - %SName" becomes "{Gid} - {SName}".
    text.replace(QStringLiteral("%Gid"), QStringLiteral("{Gid}"));
    text.replace(QStringLiteral("%Name"), QStringLiteral("{Name}"));
    text.replace(QStringLiteral("%SName"), QStringLiteral("{SName}"));
    return text;
}

QString readTemplate(const char* custom, const QString& builtin)
{
    HKEY key = nullptr;
    // A null path or a key that cannot be opened gives the built-in text, as does each later
    // failure.
    if (!custom || RegOpenKeyExA(HKEY_CURRENT_USER, custom, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return builtin;
    DWORD type = 0;
    DWORD size = 0;
    QString result = builtin;
    // The first query passes no buffer and just learns the type and size, which the buffer below
    // is made from.
    if (RegQueryValueExA(key, kValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        std::vector<char> data(size);
        // The second query sets size to the bytes really read. The registry does not ensure that a
        // string ends in a zero, so that is checked before the last byte is cut off. A value of
        // just the zero byte gives an empty template, not the built-in one.
        if (RegQueryValueExA(key, kValue, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size) ==
                ERROR_SUCCESS &&
            size > 0 && size <= data.size() && data[size - 1] == '\0')
            result = upgradeTemplate(TextCodecWindows1251::instance()->toUnicode(data.data(), static_cast<int>(size - 1)));
    }
    RegCloseKey(key);
    return result;
}

bool writeTemplate(const char* custom, const QString& text)
{
    HKEY key = nullptr;
    if (!custom || RegCreateKeyExA(HKEY_CURRENT_USER, custom, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
                       ERROR_SUCCESS)
        return false;
    QByteArray bytes = TextCodecWindows1251::instance()->fromUnicode(text);
    // The size of a REG_SZ value includes its terminator, and readTemplate refuses a value without
    // one.
    bytes.append('\0');
    const bool written = RegSetValueExA(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.constData()),
                                        static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

QString expand(const QString& pattern, const DescribeParameterContainer& parameters)
{
    QString out;
    for (int i = 0; i < parameters.count(); ++i) {
        const DescribeParameter parameter = parameters.at(i);
        // Replacements run one after another on the same line, so a key inside a parameter's own
        // text is expanded as well: the name "P{SName}" with the short name "x" comes out as "Px".
        QString line = pattern;
        // Each key in the line the earlier keys left, exact case only.
        if (line.contains(QStringLiteral("{Gid}")))
            line.replace(QStringLiteral("{Gid}"), parameter.gid().toString());
        if (line.contains(QStringLiteral("{Type}")))
            line.replace(QStringLiteral("{Type}"), parameter.typeString());
        if (line.contains(QStringLiteral("{Name}")))
            line.replace(QStringLiteral("{Name}"), parameter.name());
        if (line.contains(QStringLiteral("{SName}")))
            line.replace(QStringLiteral("{SName}"), parameter.shortName());
        out += line;
        out += QStringLiteral("\r\n");
    }
    return out;
}

bool putText(const QString& text, bool keepOthers)
{
    // False means that the clipboard could not be opened; the result does not tell whether each
    // format was placed.
    if (!OpenClipboard(nullptr))
        return false;
    if (!keepOthers)
        EmptyClipboard();
    // size() leaves out the terminator, which is added by hand. "AB" makes 3 units, so 6 bytes go
    // into the block.
    std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
    wide.push_back(u'\0');
    // Once SetClipboardData succeeds the system owns the block and it must not be freed here; if
    // it fails, the block is still ours to free.
    if (HGLOBAL unicode = block(wide.data(), wide.size() * sizeof(char16_t)))
        if (!SetClipboardData(CF_UNICODETEXT, unicode))
            GlobalFree(unicode);
    QByteArray narrow = TextCodecWindows1251::instance()->fromUnicode(text);
    narrow.append('\0');
    if (HGLOBAL ansi = block(narrow.constData(), static_cast<std::size_t>(narrow.size())))
        if (!SetClipboardData(CF_TEXT, ansi))
            GlobalFree(ansi);
    // Each path after the opening comes through here, as other programs cannot open the clipboard
    // until it is closed.
    CloseClipboard();
    return true;
}

} // namespace clipboardformats
