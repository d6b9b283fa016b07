#include "platform/ui/clipboard.h"

#include "platform/ui/cp1251.h"
#include "platform/ui/globalmem_p.h"
#include "platform/ui/guithread_p.h"
#include "platform/win/errors.h"
#include "platform/win/percentcode.h"
#include "platform/win/threads.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

// A GUI thread that does not answer within this time is taken as gone.
constexpr std::chrono::seconds kGuiTimeout{10};
constexpr UINT kFirstRegistered = 0xC000;
constexpr UINT kLastRegistered = 0xFFFF;

QString textMime() { return QStringLiteral("text/plain"); }

bool isText(UINT format) { return format == CF_TEXT || format == CF_OEMTEXT || format == CF_UNICODETEXT; }

// ---- registered names ----

std::mutex g_namesLock;
std::map<QString, UINT> g_formatsByName; // by case-folded name
std::vector<QString> g_names;            // by format - kFirstRegistered

QString registeredName(UINT format)
{
    std::lock_guard guard(g_namesLock);
    if (format < kFirstRegistered || format - kFirstRegistered >= g_names.size())
        return {};
    return g_names[format - kFirstRegistered];
}

QString mimeForName(const QString& name)
{
    static const std::map<QString, QString> kKnown = {
        {QStringLiteral("rich text format"), QStringLiteral("text/rtf")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
    };
    const QString key = name.toCaseFolded();
    if (auto it = kKnown.find(key); it != kKnown.end())
        return it->second;
    // Our own MIME types, which other processes of the suite look for by these very names (the
    // model spaces' "application/ulvo:phModel-<device class>"), are carried as they are.
    if (key.startsWith(QLatin1String("application/ulvo:")))
        return name;
    // Other programs see these types: the form stays as it is.
    constexpr win::text::PercentForm kMimeForm{
        [](unsigned char u, bool) {
            return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_' || u == '+' || u == '-';
        },
        true};
    const QByteArray utf8 = key.toUtf8();
    return QStringLiteral("application/x-ulvo-") +
           QString::fromStdString(win::text::percentEncode(std::string_view(utf8.constData(), utf8.size()), kMimeForm));
}

// ---- conversions between a format's block and what its MIME type carries ----

QByteArray toMime(UINT format, const QByteArray& block)
{
    if (format == CF_UNICODETEXT) {
        const int chars = block.size() / 2;
        const auto* units = reinterpret_cast<const char16_t*>(block.constData());
        int length = 0;
        while (length < chars && units[length] != 0)
            ++length;
        return QString::fromUtf16(units, length).toUtf8();
    }
    if (isText(format)) {
        const int end = block.indexOf('\0');
        const QByteArray bytes = end < 0 ? block : block.left(end);
        return win::detail::fromCp1251({bytes.constData(), static_cast<std::size_t>(bytes.size())}).toUtf8();
    }
    return block;
}

QByteArray fromMime(UINT format, const QByteArray& carried)
{
    if (format == CF_UNICODETEXT) {
        const QString text = QString::fromUtf8(carried);
        QByteArray block(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        block.append(2, '\0');
        return block;
    }
    if (isText(format)) {
        const std::string text = win::detail::toCp1251(QString::fromUtf8(carried));
        QByteArray block(text.data(), static_cast<int>(text.size()));
        block.append('\0');
        return block;
    }
    return carried;
}

// ---- the clipboard ----

using Content = std::map<QString, QByteArray>; // by MIME type

struct State {
    DWORD openThread = 0;
    bool emptied = false; // EmptyClipboard in this session
    Content added;        // set in this session
    std::vector<HGLOBAL> owned;     // blocks given by SetClipboardData
    std::vector<HGLOBAL> handedOut; // blocks answered by GetClipboardData
    Content local;                  // the clipboard when there is no display
};
std::mutex g_lock;
State g_state;

void freeAll(std::vector<HGLOBAL> blocks)
{
    for (HGLOBAL block : blocks)
        GlobalFree(block);
}

// The present content of one MIME type (not what an open session has set).
std::optional<QByteArray> readCurrent(const QString& mime)
{
    if (win::detail::hasGuiApplication()) {
        auto result = win::detail::callOnGui<std::optional<QByteArray>>(
            [mime]() -> std::optional<QByteArray> {
                const QMimeData* data = QGuiApplication::clipboard()->mimeData();
                if (!data)
                    return std::nullopt;
                if (mime == textMime())
                    return data->hasText() ? std::optional(data->text().toUtf8()) : std::nullopt;
                return data->hasFormat(mime) ? std::optional(data->data(mime)) : std::nullopt;
            },
            kGuiTimeout);
        if (!result)
            SetLastError(ERROR_TIMEOUT);
        return result ? *result : std::nullopt;
    }
    std::lock_guard guard(g_lock);
    if (auto it = g_state.local.find(mime); it != g_state.local.end())
        return it->second;
    return std::nullopt;
}

bool publish(bool replace, const Content& content)
{
    if (win::detail::hasGuiApplication()) {
        const auto done = win::detail::callOnGui<bool>(
            [replace, content] {
                QClipboard* clipboard = QGuiApplication::clipboard();
                auto* data = new QMimeData;
                if (const QMimeData* present = clipboard->mimeData(); present && !replace) {
                    for (const QString& format : present->formats())
                        data->setData(format, present->data(format));
                }
                for (const auto& [mime, bytes] : content) {
                    if (mime == textMime())
                        data->setText(QString::fromUtf8(bytes));
                    else
                        data->setData(mime, bytes);
                }
                clipboard->setMimeData(data);
                return true;
            },
            kGuiTimeout);
        if (!done)
            SetLastError(ERROR_TIMEOUT);
        return done.has_value();
    }
    std::lock_guard guard(g_lock);
    if (replace)
        g_state.local.clear();
    for (const auto& [mime, bytes] : content)
        g_state.local[mime] = bytes;
    return true;
}

bool holdsClipboardLocked()
{
    if (g_state.openThread != GetCurrentThreadId()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return false;
    }
    return true;
}

} // namespace

namespace win {
QString clipboardMimeType(UINT format)
{
    if (isText(format))
        return textMime();
    const QString name = registeredName(format);
    return name.isEmpty() ? QString() : mimeForName(name);
}
} // namespace win

UINT RegisterClipboardFormatA(LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const QString text = win::detail::fromCp1251(name);
    const QString key = text.toCaseFolded();
    std::lock_guard guard(g_namesLock);
    if (auto it = g_formatsByName.find(key); it != g_formatsByName.end())
        return it->second;
    if (g_names.size() > kLastRegistered - kFirstRegistered) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const UINT format = kFirstRegistered + static_cast<UINT>(g_names.size());
    g_names.push_back(text);
    g_formatsByName.emplace(key, format);
    return format;
}

int GetClipboardFormatNameA(UINT format, LPSTR buffer, int bufferChars)
{
    const QString name = registeredName(format);
    if (name.isEmpty() || !buffer || bufferChars <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string text = win::detail::toCp1251(name);
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(bufferChars - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

BOOL OpenClipboard(HWND)
{
    std::vector<HGLOBAL> stale;
    {
        std::lock_guard guard(g_lock);
        const DWORD self = GetCurrentThreadId();
        if (g_state.openThread && g_state.openThread != self) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (g_state.openThread != self) {
            g_state.openThread = self;
            g_state.emptied = false;
            g_state.added.clear();
            stale.swap(g_state.handedOut);
        }
    }
    freeAll(std::move(stale));
    return TRUE;
}

BOOL CloseClipboard()
{
    bool replace = false;
    Content content;
    {
        std::lock_guard guard(g_lock);
        if (!holdsClipboardLocked())
            return FALSE;
        replace = g_state.emptied;
        // Taken now: a reader woken by the publication below (a dataChanged handler on this
        // thread) that opens and closes the clipboard must not publish the same change again.
        g_state.emptied = false;
        content.swap(g_state.added);
    }
    // Published while this thread still holds the clipboard, so no other opener sees it half done.
    const bool published = !replace && content.empty() ? true : publish(replace, content);
    std::lock_guard guard(g_lock);
    g_state.openThread = 0;
    g_state.emptied = false;
    g_state.added.clear();
    return published ? TRUE : FALSE;
}

BOOL EmptyClipboard()
{
    std::vector<HGLOBAL> owned;
    {
        std::lock_guard guard(g_lock);
        if (!holdsClipboardLocked())
            return FALSE;
        g_state.emptied = true;
        g_state.added.clear();
        owned.swap(g_state.owned);
    }
    freeAll(std::move(owned));
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
    {
        std::lock_guard guard(g_lock);
        if (!holdsClipboardLocked())
            return nullptr;
    }
    const QString mime = win::clipboardMimeType(format);
    if (mime.isEmpty()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto bytes = win::detail::globalBytes(data);
    if (!bytes) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard guard(g_lock);
    if (!holdsClipboardLocked())
        return nullptr;
    g_state.added[mime] = toMime(format, *bytes);
    g_state.owned.push_back(data);
    return data;
}

HANDLE GetClipboardData(UINT format)
{
    const QString mime = win::clipboardMimeType(format);
    std::optional<QByteArray> carried;
    {
        std::lock_guard guard(g_lock);
        if (!holdsClipboardLocked() || mime.isEmpty())
            return nullptr;
        if (auto it = g_state.added.find(mime); it != g_state.added.end())
            carried = it->second;
        else if (g_state.emptied)
            return nullptr;
    }
    if (!carried)
        carried = readCurrent(mime);
    if (!carried)
        return nullptr;
    HGLOBAL block = win::detail::globalFromBytes(fromMime(format, *carried));
    if (!block)
        return nullptr;
    std::lock_guard guard(g_lock);
    g_state.handedOut.push_back(block);
    return block;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    const QString mime = win::clipboardMimeType(format);
    if (mime.isEmpty())
        return FALSE;
    {
        std::lock_guard guard(g_lock);
        if (g_state.openThread) {
            if (g_state.added.count(mime))
                return TRUE;
            if (g_state.emptied)
                return FALSE;
        }
    }
    return readCurrent(mime) ? TRUE : FALSE;
}
