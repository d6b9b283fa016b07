// The image lists, drawn once per process.
#include "modelspace_mfc/images/imagelib.h"

#include "platform/ui/imagelist.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <mutex>

PHM_BEGIN_NAMESPACE

namespace {

// As a function-local static, the mutex is constructed on first use, so it is ready even for a
// caller running during static initialisation.
std::mutex& libraryLock()
{
    static std::mutex m;
    return m;
}

const QColor kTransparent(0, 128, 128);

// The cells lie side by side: 3 cells of size 16 give a 48 by 16 image. The format carries no
// alpha, so the background can only be told apart by its colour.
QImage blankStrip(int count, int size)
{
    QImage strip(count * size, size, QImage::Format_RGB32);
    strip.fill(kTransparent);
    return strip;
}

// Model pictures: a few shapes in a few colours, one per index.
QImage pictureStrip(int size)
{
    QImage strip = blankStrip(CImageLib::kPictures, size);
    QPainter p(&strip);
    // Smoothed edges would blend with the background into colours that no longer equal the
    // transparent one.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor colours[] = {QColor(30, 90, 200), QColor(40, 160, 60), QColor(200, 120, 20), QColor(150, 40, 160),
                              QColor(90, 90, 90)};
    for (int i = 0; i < CImageLib::kPictures; ++i) {
        const QRect cell(i * size, 0, size, size);
        // For size 16 the margins are 2 and -3, so r spans 2 to 12; the outline adds one pixel,
        // leaving 2 free on each side.
        const QRect r = cell.adjusted(size / 8, size / 8, -size / 8 - 1, -size / 8 - 1);
        p.setPen(Qt::black);
        p.setBrush(colours[i % 5]);
        // The colour changes fastest and the shape every five indices: picture 7 is an ellipse (7
        // / 5 = 1) in colours[2]. From 15 on all are diamonds.
        switch (i / 5) {
        case 0: p.drawRect(r); break;
        case 1: p.drawEllipse(r); break;
        case 2:
            p.drawPolygon(QPolygon({QPoint(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()}));
            break;
        default:
            p.drawPolygon(QPolygon({QPoint(r.center().x(), r.top()), QPoint(r.right(), r.center().y()),
                                    QPoint(r.center().x(), r.bottom()), QPoint(r.left(), r.center().y())}));
            break;
        }
    }
    return strip;
}

// Parameter kinds: a bar of a colour of its own.
QImage parameterStrip(int size)
{
    QImage strip = blankStrip(CImageLib::kParameters, size);
    QPainter p(&strip);
    const QColor colours[] = {QColor(0, 0, 160), QColor(0, 140, 0), QColor(160, 0, 0), QColor(120, 120, 0),
                              QColor(100, 0, 120)};
    for (int i = 0; i < CImageLib::kParameters; ++i) {
        p.setPen(Qt::black);
        // Indexed without a modulo, so a further kind needs its own entry in the table first.
        p.setBrush(colours[i]);
        p.drawRect(QRect(i * size + size / 4, size / 8, size / 2 - 1, size * 3 / 4 - 1));
    }
    return strip;
}

// States: a disc per state code; 0 (unknown) grey.
QImage stateStrip(int size)
{
    QImage strip = blankStrip(CImageLib::kStates, size);
    QPainter p(&strip);
    const QColor colours[] = {QColor(160, 160, 160), QColor(0, 170, 0),   QColor(230, 200, 0),
                              QColor(240, 130, 0),   QColor(220, 0, 0),   QColor(200, 0, 200),
                              QColor(0, 80, 220),    QColor(0, 190, 210), QColor(20, 20, 20)};
    for (int i = 0; i < CImageLib::kStates; ++i) {
        // At size 8 the disc is only 5 pixels wide, so it gets no outline and the state colour
        // fills it.
        p.setPen(size > 8 ? QPen(Qt::black) : QPen(Qt::NoPen));
        p.setBrush(colours[i]);
        p.drawEllipse(QRect(i * size + 1, 1, size - 3, size - 3));
    }
    return strip;
}

// One set of handles for the whole process, filled on demand; nothing here destroys them.
struct Lists {
    HIMAGELIST pictures16 = nullptr, pictures32 = nullptr, parameters16 = nullptr;
    HIMAGELIST states8 = nullptr, states16 = nullptr, states32 = nullptr, custom = nullptr;
};

Lists& lists()
{
    static Lists l;
    return l;
}

// The list in `slot`, made from `strip` on first use; a failure is retried on the next request.
HIMAGELIST get(HIMAGELIST& slot, QImage (*strip)(int), int size)
{
    // Held over both the test and the drawing, so two threads asking at once cannot create the
    // same list twice.
    std::lock_guard<std::mutex> lock(libraryLock());
    if (!slot)
        slot = win::createImageList(strip(size), size, CImageLib::GetTransparentColor());
    return slot;
}

} // namespace

HIMAGELIST CImageLib::GetImagePicture(int size)
{
    // Any size other than size32 gets the 16-pixel list, unlike the parameter and state lists,
    // which answer null for sizes they lack.
    if (size == size32)
        return get(lists().pictures32, pictureStrip, 32);
    return get(lists().pictures16, pictureStrip, 16);
}

HIMAGELIST CImageLib::GetImageParameters(int size)
{
    return size == size16 ? get(lists().parameters16, parameterStrip, 16) : nullptr;
}

HIMAGELIST CImageLib::GetImageState(int size)
{
    switch (size) {
    case size8: return get(lists().states8, stateStrip, 8);
    case size16: return get(lists().states16, stateStrip, 16);
    case size32: return get(lists().states32, stateStrip, 32);
    default: return nullptr;
    }
}

HIMAGELIST CImageLib::GetCustomImagePicture(int width)
{
    // Fetched before locking: get() takes the same non-recursive mutex and would deadlock under
    // it.
    HIMAGELIST pictures = GetImagePicture(size16);
    std::lock_guard<std::mutex> lock(libraryLock());
    // The first list made is kept whatever width is asked for later; null comes back only while
    // none exists.
    if (lists().custom || !pictures || width <= 0)
        return lists().custom;
    const int count = ImageList_GetImageCount(pictures);
    QImage strip(count * width, 16, QImage::Format_RGB32);
    strip.fill(kTransparent);
    QPainter p(&strip);
    // Each picture starts at the middle of its cell: with width 32, picture 2 is drawn at x = 80,
    // the right half of cell 64 to 95.
    for (int i = 0; i < count; ++i)
        p.drawImage(QPoint(i * width + width / 2, 0), win::imageListImage(pictures, i));
    p.end();
    lists().custom = win::createImageList(strip, width, GetTransparentColor());
    return lists().custom;
}

PHM_END_NAMESPACE
