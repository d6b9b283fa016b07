/*
 * Keeps each image list as an object of the shared handle table: a fixed cell size plus a vector
 * of separate images. Strips from a file or from memory are masked and cut into cells by cut,
 * while later additions are also scaled to the cell size by fitted. Calls resolve the handle with
 * lookup, do the slow image work on local data, then take the list's lock to touch the vector.
 * Readers get QImage values, from which the icon and pixmap variants are built.
 */
#include "platform/ui/imagelist.h"

#include "platform/ui/cp1251.h"
#include "platform/ui/guithread_p.h"
#include "platform/ui/icons.h"
#include "platform/win/errors.h"
#include "platform/win/handletable.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr DWORD kErrorResourceNameNotFound = 1814;

// The cell size is const and positive, as both creators check, so it is read without the lock;
// once the handle is published, images is accessed under the lock.
class ImageListObject final : public win::HandleObject {
public:
    ImageListObject(int cx, int cy) : cx(cx), cy(cy) {}
    win::ObjectKind kind() const override { return win::ObjectKind::Other; }

    const int cx;
    const int cy;
    std::mutex lock;
    std::vector<QImage> images;
};

// The returned shared_ptr keeps the list alive for the running call even if another thread
// destroys the handle meanwhile.
std::shared_ptr<ImageListObject> lookup(HIMAGELIST list)
{
    const DWORD id = win::handleId(reinterpret_cast<HANDLE>(list));
    auto object = id ? std::dynamic_pointer_cast<ImageListObject>(win::HandleTable::get(id, win::ObjectKind::Other))
                     : nullptr;
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

HIMAGELIST add(std::shared_ptr<ImageListObject> object)
{
    const DWORD id = win::HandleTable::add(std::move(object));
    if (!id) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return reinterpret_cast<HIMAGELIST>(win::toHandle(id));
}

QImage fitted(const QImage& image, int cx, int cy)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    // Width and height are stretched independently, so an image of other proportions is distorted
    // to fill the cell.
    if (result.width() != cx || result.height() != cy)
        result = result.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return result;
}

// The images of a strip, `width` wide and as high as the strip, with the mask colour made
// transparent.
std::vector<QImage> cut(const QImage& strip, int width, COLORREF mask)
{
    // Works on a converted value, so the caller's strip stays untouched, and gives the 32-bit
    // pixels that the QRgb access below relies on.
    QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
    if (mask != CLR_NONE && !argb.isNull()) {
        // Alpha is masked off on both sides, so pixels match by colour alone. A COLORREF holds red
        // in its low byte and QRgb holds it in the third, hence the rebuild: 0x000000FF becomes
        // key 0x00FF0000. The match is exact; a nearly equal shade stays opaque.
        const QRgb key = mask == CLR_DEFAULT ? (argb.pixel(0, 0) & RGB_MASK)
                                             : qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask)) & RGB_MASK;
        for (int y = 0; y < argb.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
            for (int x = 0; x < argb.width(); ++x) {
                if ((line[x] & RGB_MASK) == key)
                    line[x] = 0;
            }
        }
    }
    std::vector<QImage> images;
    // A zero width would keep the loop below from advancing.
    if (width <= 0)
        return images;
    // A remainder narrower than one cell is dropped: a strip 70 wide with width 16 is cut at 0,
    // 16, 32 and 48, and the last 6 columns are left out.
    for (int x = 0; x + width <= argb.width(); x += width)
        images.push_back(argb.copy(x, 0, width, argb.height()));
    return images;
}

} // namespace

// The flags, initial and grow arguments have no effect; the vector grows as needed. A positive cy
// matters later, as imageListAdd divides by it.
HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int)
{
    if (cx <= 0 || cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return add(std::make_shared<ImageListObject>(cx, cy));
}

HIMAGELIST ImageList_LoadImageA(HINSTANCE, LPCSTR name, int cx, int, COLORREF mask, UINT, UINT flags)
{
    // Tested before the name is converted, so a null or empty name is reported like a resource
    // that was not found.
    if (!(flags & LR_LOADFROMFILE) || !name || !*name) {
        SetLastError(kErrorResourceNameNotFound);
        return nullptr;
    }
    QString path = win::detail::fromCp1251(name);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return win::loadImageList(path, cx, mask);
}

BOOL ImageList_Destroy(HIMAGELIST list)
{
    if (!lookup(list))
        return FALSE;
    return win::HandleTable::remove(win::handleId(reinterpret_cast<HANDLE>(list))) ? TRUE : FALSE;
}

int ImageList_GetImageCount(HIMAGELIST list)
{
    auto object = lookup(list);
    if (!object)
        return -1;
    std::lock_guard guard(object->lock);
    return static_cast<int>(object->images.size());
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy)
{
    auto object = lookup(list);
    if (!object || !cx || !cy)
        return FALSE;
    *cx = object->cx;
    *cy = object->cy;
    return TRUE;
}

// The icon is fetched and scaled before the lock is taken, which keeps other users of the list
// from waiting on it. An unusable icon therefore fails before the index is looked at.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon)
{
    auto object = lookup(list);
    if (!object)
        return -1;
    const QImage image = win::iconImage(icon);
    if (image.isNull())
        return -1;
    QImage scaled = fitted(image, object->cx, object->cy);
    std::lock_guard guard(object->lock);
    // Handled ahead of the range check, which would reject -1.
    if (index == -1) {
        object->images.push_back(std::move(scaled));
        return static_cast<int>(object->images.size()) - 1;
    }
    if (index < 0 || index >= static_cast<int>(object->images.size())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    object->images[static_cast<std::size_t>(index)] = std::move(scaled);
    return index;
}

BOOL ImageList_Remove(HIMAGELIST list, int index)
{
    auto object = lookup(list);
    if (!object)
        return FALSE;
    std::lock_guard guard(object->lock);
    if (index == -1) {
        object->images.clear();
        return TRUE;
    }
    if (index < 0 || index >= static_cast<int>(object->images.size())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Later images move down by one: after removing index 1 of three, the former index 2 is index
    // 1, so indexes kept by callers must be adjusted.
    object->images.erase(object->images.begin() + index);
    return TRUE;
}

// The icon gets its own handle and image value, so it outlives changes to the list or its
// destruction.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT)
{
    const QImage image = win::imageListImage(list, index);
    return image.isNull() ? nullptr : win::createIcon(image);
}

namespace win {

HIMAGELIST loadImageList(const QString& path, int cx, COLORREF mask)
{
    // Checked apart from decoding so that a missing file, or a directory, gets a different error
    // from a file that cannot be decoded.
    if (!QFileInfo(path).isFile()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    QImageReader reader(path);
    const QImage strip = reader.read();
    if (strip.isNull()) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    return createImageList(strip, cx, mask);
}

HIMAGELIST createImageList(const QImage& strip, int cx, COLORREF mask)
{
    if (strip.isNull() || strip.height() <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Without a width the cells are square: a 64x16 strip gives four 16x16 images. A strip
    // narrower than cx still yields a valid list, with no images.
    const int width = cx > 0 ? cx : strip.height();
    auto object = std::make_shared<ImageListObject>(width, strip.height());
    // No lock is needed yet, because add has not published the object.
    object->images = cut(strip, width, mask);
    return add(std::move(object));
}

int imageListAdd(HIMAGELIST list, const QImage& strip, COLORREF mask)
{
    auto object = lookup(list);
    if (!object || strip.isNull())
        return -1;
    // A strip of another height keeps the list's proportion: images as wide as cx scaled.
    const int width = strip.height() == object->cy ? object->cx
                                                   : std::max(1, object->cx * strip.height() / object->cy);
    // Masking comes before scaling because smooth scaling blends neighbouring colours, after which
    // an exact match on the mask would miss the edges. For a 16x16 list, a 96x32 strip is cut 16 *
    // 32 / 16 = 32 wide, giving three images that are then scaled to 16x16.
    auto images = cut(strip, width, mask);
    for (auto& image : images)
        image = fitted(image, object->cx, object->cy);
    // One lock spans reading the size and appending, so the new images get consecutive indexes
    // from first even when threads add at once.
    std::lock_guard guard(object->lock);
    const int first = static_cast<int>(object->images.size());
    for (auto& image : images)
        object->images.push_back(std::move(image));
    // Moving the elements out leaves the vector's length as it was, so empty() still tells whether
    // the strip held a whole cell.
    return images.empty() ? -1 : first;
}

QImage imageListImage(HIMAGELIST list, int index)
{
    auto object = lookup(list);
    if (!object)
        return {};
    std::lock_guard guard(object->lock);
    if (index < 0 || index >= static_cast<int>(object->images.size()))
        return {};
    // The caller receives a QImage value; replacing or removing the list's entry later does not
    // change it.
    return object->images[static_cast<std::size_t>(index)];
}

QPixmap imageListPixmap(HIMAGELIST list, int index)
{
    const QImage image = imageListImage(list, index);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QIcon imageListIcon(HIMAGELIST list, int index)
{
    // Must precede the pixmap call, since imageListPixmap makes no such check itself.
    if (!detail::hasGuiApplication())
        return {};
    const QPixmap pixmap = imageListPixmap(list, index);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

} // namespace win
