/*
 * Wraps a QImage or a QIcon in an object of the shared handle table and passes its id around as an
 * HICON. Creation and copying go through add, and the functions that take a handle resolve it
 * through lookup first, so a stale or foreign handle ends in ERROR_INVALID_HANDLE. Reading
 * converts between the two forms on demand, which needs a QGuiApplication.
 */
#include "platform/ui/icons.h"

#include "platform/ui/guithread_p.h"
#include "platform/win/errors.h"
#include "platform/win/handletable.h"

#include <QPixmap>

#include <memory>

namespace {

// Carries either an image or a QIcon, the other being null. Both are const, so threads may read
// them without a lock.
class IconObject final : public win::HandleObject {
public:
    IconObject(QImage image, QIcon icon) : image(std::move(image)), icon(std::move(icon)) {}
    win::ObjectKind kind() const override { return win::ObjectKind::Other; }
    const QImage image;
    const QIcon icon;
};

std::shared_ptr<IconObject> lookup(HICON icon)
{
    const DWORD id = win::handleId(reinterpret_cast<HANDLE>(icon));
    // Image lists are also registered as ObjectKind::Other, so the cast is what refuses an image
    // list's handle here.
    auto object = id ? std::dynamic_pointer_cast<IconObject>(win::HandleTable::get(id, win::ObjectKind::Other))
                     : nullptr;
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

HICON add(std::shared_ptr<IconObject> object)
{
    const DWORD id = win::HandleTable::add(std::move(object));
    if (!id) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return reinterpret_cast<HICON>(win::toHandle(id));
}

} // namespace

BOOL DestroyIcon(HICON icon)
{
    // Without this check, removing by id could delete another kind of object.
    if (!lookup(icon))
        return FALSE;
    return win::HandleTable::remove(win::handleId(reinterpret_cast<HANDLE>(icon))) ? TRUE : FALSE;
}

HICON CopyIcon(HICON icon)
{
    auto object = lookup(icon);
    return object ? add(std::make_shared<IconObject>(object->image, object->icon)) : nullptr;
}

namespace win {

HICON createIcon(const QImage& image)
{
    if (image.isNull()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return add(std::make_shared<IconObject>(image, QIcon()));
}

HICON createIcon(const QIcon& icon)
{
    if (icon.isNull()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return add(std::make_shared<IconObject>(QImage(), icon));
}

QImage iconImage(HICON icon)
{
    auto object = lookup(icon);
    if (!object)
        return {};
    if (!object->image.isNull() || !detail::hasGuiApplication())
        return object->image;
    // Requests at least 32x32; sizes 16x16 and 48x48 give 48x48.
    QSize largest(32, 32);
    for (const QSize& size : object->icon.availableSizes())
        if (size.width() * size.height() > largest.width() * largest.height())
            largest = size;
    return object->icon.pixmap(largest).toImage();
}

QIcon iconOf(HICON icon)
{
    auto object = lookup(icon);
    if (!object || !detail::hasGuiApplication())
        return {};
    if (!object->icon.isNull())
        return object->icon;
    return QIcon(QPixmap::fromImage(object->image));
}

} // namespace win
