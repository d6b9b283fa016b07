#pragma once
// The clipboard: one service callable from any thread. With a QGuiApplication it is the system
// clipboard (QClipboard, used on the GUI thread); without one it is a clipboard inside the
// process. Formats: CF_TEXT (Windows-1251 text), CF_UNICODETEXT (UTF-16 text) and CF_OEMTEXT, all
// three the same text ("text/plain"), and formats registered by name, each carried as the MIME
// type of its name (clipboardMimeType). Data goes in and out in global memory blocks
// (platform/ui/globalmem.h); text blocks end with a zero character.
//
// As on Windows: one thread at a time holds the clipboard open; data set while it is open is
// published when it is closed (after EmptyClipboard in place of the whole content, else in place of
// the same formats); a block given to SetClipboardData belongs to the clipboard from then on; a
// block answered by GetClipboardData belongs to the clipboard and stays valid until the clipboard
// is next opened. Delayed rendering (SetClipboardData with no block) is not supported.
#include "platform/platform_api.h"
#include "platform/ui/globalmem.h"
#include "platform/win/wintypes.h"

#include <QString>

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_OEMTEXT = 7;
constexpr UINT CF_UNICODETEXT = 13;

constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

// The same name (without regard to case) always answers the same number, from 0xC000 up; 0 for
// an empty name.
PLATFORM_API UINT RegisterClipboardFormatA(LPCSTR name);
// The registered name of a format (Windows-1251), truncated to the buffer; answers its length, 0
// for a format that was not registered.
PLATFORM_API int GetClipboardFormatNameA(UINT format, LPSTR buffer, int bufferChars);

// FALSE (ERROR_ACCESS_DENIED) while another thread holds the clipboard open.
PLATFORM_API BOOL OpenClipboard(HWND owner);
PLATFORM_API BOOL CloseClipboard();
PLATFORM_API BOOL EmptyClipboard();
// The block on success; null when the clipboard is not open for this thread
// (ERROR_CLIPBOARD_NOT_OPEN), the block is bad (ERROR_INVALID_HANDLE) or the format cannot be
// carried (ERROR_NOT_SUPPORTED).
PLATFORM_API HANDLE SetClipboardData(UINT format, HANDLE data);
// Null when the clipboard is not open for this thread or holds no such format.
PLATFORM_API HANDLE GetClipboardData(UINT format);
PLATFORM_API BOOL IsClipboardFormatAvailable(UINT format);

namespace win {
// The MIME type that carries a clipboard format: "text/plain" for the text formats; for a
// registered name its entry in a fixed table ("Rich Text Format" text/rtf, "PNG" image/png, "CSV"
// text/csv), the name itself when it begins with "application/ulvo:", else "application/x-ulvo-" and the name in lower case with the bytes of its UTF-8
// form outside [a-z0-9._+-] percent-encoded. Empty for a format that cannot be carried.
PLATFORM_API QString clipboardMimeType(UINT format);
} // namespace win
