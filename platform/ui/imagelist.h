#pragma once
// Image lists: a row of images of one size, loaded from a BMP or PNG strip of cx-wide images in
// which the mask colour becomes transparent. Handles are ids of the process-wide handle table; a
// list may be used from any thread. Images work without a display; pixmaps and icons need a
// QGuiApplication.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR = 0x0000;
constexpr UINT ILC_COLOR4 = 0x0004;
constexpr UINT ILC_COLOR8 = 0x0008;
constexpr UINT ILC_COLOR16 = 0x0010;
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_COLOR32 = 0x0020;

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_LOADTRANSPARENT = 0x0020;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;

constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;

constexpr COLORREF CLR_NONE = 0xFFFFFFFF;    // no mask colour
constexpr COLORREF CLR_DEFAULT = 0xFF000000; // the colour of the top-left pixel

PLATFORM_API HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
// Loads a strip from a file (LR_LOADFROMFILE; `name` a Windows-1251 path, "\" or "/" separated);
// images are cx wide (the strip's height when cx <= 0) and as high as the strip. Resources are not
// loaded this way (null, ERROR_RESOURCE_NAME_NOT_FOUND); a missing file gives ERROR_FILE_NOT_FOUND,
// an unreadable one ERROR_BAD_FORMAT.
PLATFORM_API HIMAGELIST ImageList_LoadImageA(HINSTANCE instance, LPCSTR name, int cx, int grow, COLORREF mask,
                                             UINT type, UINT flags);
inline HIMAGELIST ImageList_LoadImage(HINSTANCE i, LPCSTR n, int cx, int g, COLORREF m, UINT t, UINT f)
{
    return ImageList_LoadImageA(i, n, cx, g, m, t, f);
}
PLATFORM_API BOOL ImageList_Destroy(HIMAGELIST list);
// -1 for a bad handle.
PLATFORM_API int ImageList_GetImageCount(HIMAGELIST list);
PLATFORM_API BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Replaces image `index` by the icon (scaled to the list's size), or appends it for index -1;
// answers the image's index, -1 on failure.
PLATFORM_API int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return ImageList_ReplaceIcon(list, -1, icon); }
// Removes image `index`, or every image for -1.
PLATFORM_API BOOL ImageList_Remove(HIMAGELIST list, int index);
// A new icon of image `index` (the caller destroys it).
PLATFORM_API HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);

namespace win {
// The same as ImageList_LoadImageA with a path of the file system.
PLATFORM_API HIMAGELIST loadImageList(const QString& path, int cx, COLORREF mask);
// A list cut from a strip held in memory.
PLATFORM_API HIMAGELIST createImageList(const QImage& strip, int cx, COLORREF mask);
// Appends the images of a strip (each scaled to the list's size when it differs); answers the
// index of the first, -1 on failure.
PLATFORM_API int imageListAdd(HIMAGELIST list, const QImage& strip, COLORREF mask);
// Image `index` (ARGB32, transparent where the mask colour was); null when there is none.
PLATFORM_API QImage imageListImage(HIMAGELIST list, int index);
// The same as a pixmap, only where a QGuiApplication exists (Qt allows no pixmap without one).
PLATFORM_API QPixmap imageListPixmap(HIMAGELIST list, int index);
// The same as an icon; a null icon without a QGuiApplication.
PLATFORM_API QIcon imageListIcon(HIMAGELIST list, int index);
} // namespace win
