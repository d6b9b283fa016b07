/*
 * Shows the map view's finished picture in a Qt widget and turns Qt's mouse, scroll bar, tooltip,
 * menu and drag events into window messages for the view. Images, bar states and popup lines are
 * handed in from outside; the answers and requests go out through the view's window handle. Mouse
 * and scroll input is posted and not waited for, while tips and drags are sent and block until the
 * view answers. The scroll bars are drawn and hit-tested here with the widget's style, so their
 * area is checked before a mouse event is passed on.
 */
#include "condition_map/view/mapwidget.h"

#include "condition_map/menus.h"
#include "condition_map/view/cellpaint.h"
#include "condition_map/view/conditionview.h"
#include "core/types/stringconvert.h"
#include "platform/ui/syscolors.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextDocument>
#include <QUrl>

namespace cmap {

namespace {

QString unicode(const CString& text) { return TextCodecWindows1251::instance()->toUnicode(text.GetString(), -1); }

// A menu text shows an ampersand of a parameter's name as it is, not as a mnemonic mark.
QString menuText(const CString& text) { return unicode(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

// Measuring and painting both build their document here, so the size computed for a tip matches
// the text drawn in it. The images are registered before the html is set, so that `state:0` to
// `state:8` in the text can be resolved.
void prepareDocument(QTextDocument& doc, const QString& html)
{
    for (int code = 0; code < 9; ++code)
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("state:%1").arg(code)), StateImage(code));
    // Not a literal: the fonts cache outlives this library (see mapFont in conditionviewport.cpp).
    doc.setDefaultFont(QFont(QString::fromLatin1("DejaVu Sans"), 9));
    doc.setHtml(html);
    doc.setDocumentMargin(0);
}

// Builds the key flags of a Win32 mouse message: the left button with Control gives 0x0001 |
// 0x0008 = 0x0009. On a release, Qt's buttons() no longer contains the released button, so its bit
// is absent.
UINT keyFlags(const QMouseEvent* e)
{
    UINT flags = 0;
    if (e->buttons() & Qt::LeftButton)
        flags |= 0x0001;
    if (e->buttons() & Qt::RightButton)
        flags |= 0x0002;
    if (e->modifiers() & Qt::ShiftModifier)
        flags |= 0x0004;
    if (e->modifiers() & Qt::ControlModifier)
        flags |= 0x0008;
    return flags;
}

} // namespace

QImage StateImage(int code)
{
    QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::black);
    p.setBrush(colorOf(stateFrontColor(code)));
    // An outline drawn with a one-pixel pen covers one pixel more than the given size, here pixels
    // 1 to 11. Row 0 and column 0 stay transparent.
    p.drawRect(1, 1, 10, 10);
    return image;
}

// ---- tooltip

MapTipWindow::MapTipWindow() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void MapTipWindow::setRichText(const QString& html)
{
    m_html = html;
    // Leaves 3 pixels around the text on each side; paintEvent shifts the text by the same 3.
    resize(textSize() + QSize(6, 6));
    update();
}

QSize MapTipWindow::textSize() const
{
    QTextDocument doc;
    prepareDocument(doc, m_html);
    return doc.size().toSize();
}

void MapTipWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), colorOf(win::GetSysColor(win::COLOR_INFOBK)));
    p.setPen(Qt::black);
    // The outline would reach one pixel past the right and bottom edges, so the rectangle is
    // shrunk by one to keep it visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    QTextDocument doc;
    prepareDocument(doc, m_html);
    p.translate(3, 3);
    doc.drawContents(&p);
}

// ---- widget

ConditionMapWidget::ConditionMapWidget(HWND view, QWidget* parent)
    : QWidget(parent), m_view(view), m_holder(view), m_drop(&m_holder), m_tip(std::make_unique<MapTipWindow>())
{
    // Without tracking, Qt reports moves only while a button is held, and neither the view nor a
    // visible tip would follow the pointer.
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
}

ConditionMapWidget::~ConditionMapWidget()
{
    // The menu is a child of this widget. Deleting it here ends it while the members its handlers
    // use still exist; QObject's own cleanup of children would come after they are gone.
    if (m_popup)
        delete m_popup;
}

void ConditionMapWidget::showImage(const QImage& image)
{
    m_image = image;
    update();
}

void ConditionMapWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_image);
    for (int which = 0; which < 2; ++which) {
        if (!m_bars[which].visible)
            continue;
        QStyleOptionSlider option;
        scrollOption(which, option);
        if (option.rect.isEmpty())
            continue;
        // The style lays a bar out from its own corner, as a scroll bar widget of its own.
        p.save();
        p.translate(m_bars[which].rect.left, m_bars[which].rect.top);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &p, this);
        p.restore();
    }
}

// ---- scroll bars

void ConditionMapWidget::showScrollBars(const mvc::ScrollBarState& horizontal, const mvc::ScrollBarState& vertical)
{
    m_bars[0] = horizontal;
    m_bars[1] = vertical;
    // A bar that disappears during its drag ends the drag; otherwise further moves would keep
    // scrolling a hidden bar.
    if (m_dragBar >= 0 && !m_bars[m_dragBar].visible)
        m_dragBar = -1;
    // What a test or an accessibility tool may read of the bars without the view's thread.
    for (int which = 0; which < 2; ++which) {
        const char* prefix = which == 0 ? "hScroll" : "vScroll";
        setProperty((QByteArray(prefix) + "Visible").constData(), m_bars[which].visible);
        setProperty((QByteArray(prefix) + "Pos").constData(), m_bars[which].pos);
        setProperty((QByteArray(prefix) + "AddPage").constData(), scrollBarPart(which, QStyle::SC_ScrollBarAddPage));
        setProperty((QByteArray(prefix) + "SubPage").constData(), scrollBarPart(which, QStyle::SC_ScrollBarSubPage));
        setProperty((QByteArray(prefix) + "Slider").constData(), scrollBarPart(which, QStyle::SC_ScrollBarSlider));
    }
    update();
}

void ConditionMapWidget::scrollOption(int which, QStyleOptionSlider& option) const
{
    const mvc::ScrollBarState& bar = m_bars[which];
    option.initFrom(this);
    // In the bar's own coordinates (see barOrigin).
    option.rect = QRect(0, 0, std::max<int>(0, bar.rect.right - bar.rect.left), std::max<int>(0, bar.rect.bottom - bar.rect.top));
    option.orientation = which == 0 ? Qt::Horizontal : Qt::Vertical;
    option.subControls = QStyle::SC_All;
    option.minimum = bar.min;
    // The last position leaves one page in sight: min 0, max 960 and page 400 give a maximum of
    // 560. A page larger than the range gives maximum = minimum, which also keeps the clamp below
    // valid.
    option.maximum = std::max(bar.min, bar.max - bar.page);
    option.pageStep = std::max(1, bar.page);
    option.singleStep = 10;
    // During a drag the thumb is drawn where the pointer has put it, without waiting for the view
    // to report a new position.
    const int shown = m_dragBar == which ? bar.trackPos : bar.pos;
    option.sliderPosition = std::clamp(shown, option.minimum, option.maximum);
    option.sliderValue = option.sliderPosition;
    option.upsideDown = false;
    option.state |= QStyle::State_Enabled;
    if (which == 0)
        option.state |= QStyle::State_Horizontal;
}

// Gives a part's rectangle in widget coordinates: the style answers in the bar's own coordinates,
// so the bar's corner is added. A hidden bar has an empty rectangle, and a `which` other than 1 is
// taken as the horizontal bar.
QRect ConditionMapWidget::scrollBarPart(int which, int subControl) const
{
    const int w = which == 1 ? 1 : 0;
    if (!m_bars[w].visible)
        return QRect();
    QStyleOptionSlider option;
    scrollOption(w, option);
    return style()
        ->subControlRect(QStyle::CC_ScrollBar, &option, static_cast<QStyle::SubControl>(subControl), this)
        .translated(m_bars[w].rect.left, m_bars[w].rect.top);
}

// Right and bottom edges are exclusive: a bar from 100 to 120 contains 119 but not 120. The answer
// is the index into `m_bars`, or -1 when the point is on neither visible bar.
int ConditionMapWidget::barAt(const QPoint& p) const
{
    for (int which = 0; which < 2; ++which) {
        const mvc::ScrollBarState& bar = m_bars[which];
        if (bar.visible && p.x() >= bar.rect.left && p.x() < bar.rect.right && p.y() >= bar.rect.top && p.y() < bar.rect.bottom)
            return which;
    }
    return -1;
}

void ConditionMapWidget::postScroll(int which, UINT code, int position)
{
    const mvc::ScrollBarState& bar = m_bars[which];
    if (!bar.hwnd)
        return;
    // The scroll message below carries 0 in place of a position, so the full int travels ahead in
    // a message of its own. It has to be posted first for the view to know the position when the
    // scroll code arrives.
    if (code == mvc::SB_THUMBTRACK_CODE || code == mvc::SB_THUMBPOSITION_CODE)
        PostMessageA(m_view, UM_SCROLL_TRACK, WPARAM(which), LPARAM(position));
    PostMessageA(m_view, which == 0 ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(WORD(code), 0), reinterpret_cast<LPARAM>(bar.hwnd));
}

void ConditionMapWidget::post(UINT msg, QMouseEvent* event)
{
    const QPoint p = event->pos();
    // Coordinates are packed into 16 bits each. With a button held the pointer may leave the
    // widget, and x = -5 then travels as 0xFFFB, so the receiver has to read the words as signed.
    PostMessageA(m_view, msg, keyFlags(event), MAKELPARAM(WORD(p.x()), WORD(p.y())));
}

void ConditionMapWidget::mousePressEvent(QMouseEvent* event)
{
    m_tip->hide();
    if (const int which = barAt(event->pos()); which >= 0) {
        // The bars belong to the widget: the view only hears what they ask of it.
        if (event->button() != Qt::LeftButton)
            return;
        QStyleOptionSlider option;
        scrollOption(which, option);
        const QPoint inBar = event->pos() - QPoint(m_bars[which].rect.left, m_bars[which].rect.top);
        switch (style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, inBar, this)) {
        case QStyle::SC_ScrollBarSubLine: postScroll(which, mvc::SB_LINEUP_CODE); break;
        case QStyle::SC_ScrollBarAddLine: postScroll(which, mvc::SB_LINEDOWN_CODE); break;
        case QStyle::SC_ScrollBarSubPage: postScroll(which, mvc::SB_PAGEUP_CODE); break;
        case QStyle::SC_ScrollBarAddPage: postScroll(which, mvc::SB_PAGEDOWN_CODE); break;
        // Taking the thumb sends nothing yet; it only records where the drag began. `trackPos` is
        // set to the current position so that the thumb does not jump when scrollOption switches
        // to it.
        case QStyle::SC_ScrollBarSlider:
            m_dragBar = which;
            m_dragStart = m_bars[which].pos;
            m_bars[which].trackPos = m_dragStart;
            m_dragFrom = event->pos();
            break;
        default: break;
        }
        return;
    }
    if (event->button() == Qt::LeftButton)
        post(WM_LBUTTONDOWN, event);
    else if (event->button() == Qt::RightButton)
        post(WM_RBUTTONDOWN, event);
}

void ConditionMapWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // A running drag is tested before the bar areas, because the pointer may be anywhere when the
    // button is let go. The release of another button is swallowed and the drag goes on. The left
    // release sends the final position to the view.
    if (m_dragBar >= 0) {
        if (event->button() == Qt::LeftButton) {
            const int which = m_dragBar;
            m_dragBar = -1;
            postScroll(which, mvc::SB_THUMBPOSITION_CODE, m_bars[which].trackPos);
        }
        return;
    }
    if (barAt(event->pos()) >= 0)
        return;
    if (event->button() == Qt::LeftButton)
        post(WM_LBUTTONUP, event);
    else if (event->button() == Qt::RightButton)
        post(0x0205 /* right button up */, event);
}

void ConditionMapWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_tip->hide();
    if (barAt(event->pos()) >= 0)
        return;
    // Qt delivers a double click in place of the second press, so the view receives down, up,
    // double click, up, the sequence Win32 windows get.
    if (event->button() == Qt::LeftButton)
        post(WM_LBUTTONDBLCLK, event);
}

void ConditionMapWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragBar >= 0) {
        // The thumb follows the pointer: pixels along the groove scaled to the bar's range.
        const int which = m_dragBar;
        const mvc::ScrollBarState& bar = m_bars[which];
        QStyleOptionSlider option;
        scrollOption(which, option);
        const QRect groove = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
        const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
        const int span = which == 0 ? groove.width() - slider.width() : groove.height() - slider.height();
        const int moved = which == 0 ? event->pos().x() - m_dragFrom.x() : event->pos().y() - m_dragFrom.y();
        const int range = std::max(bar.min, bar.max - bar.page) - bar.min;
        // With a free groove of 200 pixels, a range of 560 and a thumb moved by 50 pixels, the
        // position changes by 50 * 560 / 200 = 140. The distance is measured from the press, so
        // rounding does not add up over many moves, and the product is formed in 64 bits so that
        // it cannot overflow. Without free groove the position stays at its start.
        const int wanted = span > 0 ? m_dragStart + int(qint64(moved) * range / span) : m_dragStart;
        const int position = std::clamp(wanted, bar.min, bar.min + range);
        // Moves too small to change the position send nothing, which keeps the view's message
        // queue short.
        if (position != bar.trackPos) {
            m_bars[which].trackPos = position;
            postScroll(which, mvc::SB_THUMBTRACK_CODE, position);
            update();
        }
        return;
    }
    if (barAt(event->pos()) >= 0) {
        m_tip->hide();
        return;
    }
    post(WM_MOUSEMOVE, event);
    // A move only updates a tip that is already showing; the first one comes from Qt's ToolTip
    // event after the pointer has rested.
    if (m_tip->isVisible())
        showTip(event->pos());
}

bool ConditionMapWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        showTip(static_cast<QHelpEvent*>(event)->pos());
        // The event is reported as handled, so Qt's default tooltip handling does not run.
        return true;
    }
    if (event->type() == QEvent::Leave)
        m_tip->hide();
    return QWidget::event(event);
}

void ConditionMapWidget::showTip(const QPoint& local)
{
    // The request lives on this stack and the view fills it in, so it must be sent and not posted.
    // The GUI thread stands still until the answer, so the view must not wait for this thread
    // while it handles the message.
    TipRequest request;
    request.client = {local.x(), local.y()};
    SendMessageA(m_view, UM_MAP_GET_TIP, 0, reinterpret_cast<LPARAM>(&request));
    if (!request.show || request.richText.isEmpty()) {
        m_tip->hide();
        return;
    }
    m_tip->setRichText(request.richText);
    const QPoint global = mapToGlobal(local);
    const QScreen* screen = QGuiApplication::screenAt(global + QPoint(0, 32));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize size = m_tip->textSize();
    // QRect's right() is the last pixel inside, while the edge passed here is one past it: an area
    // at 0 with width 1920 passes 1920, not 1919.
    const RECT placed = PlaceTip(global.x(), global.y(), size.width(), size.height(),
                                 {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()});
    m_tip->setGeometry(placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top);
    m_tip->show();
}

void ConditionMapWidget::showPopup(const std::vector<PopupLine>& lines, POINT client)
{
    if (m_popup)
        delete m_popup;
    m_popup = new QMenu(this);
    // Reset for the new menu. The flag keeps a chosen line, already answered with its id, from
    // being answered again with 0 when the menu hides.
    m_popupAnswered = false;
    for (const PopupLine& line : lines) {
        if (line.kind == kPopupHeader) {
            m_popup->addSection(unicode(line.text));
            continue;
        }
        QAction* action = m_popup->addAction(QIcon(QPixmap::fromImage(StateImage(line.image))), menuText(line.text));
        // The id stored with the action is both the answer posted on a choice and the key by which
        // updatePopupLine finds the line.
        action->setData(line.id);
        action->setEnabled(line.enabled);
    }
    connect(m_popup, &QMenu::triggered, this, [this](QAction* action) {
        m_popupAnswered = true;
        PostMessageA(m_view, UM_POPUP_DONE, action->data().toUInt(), 0);
    });
    connect(m_popup, &QMenu::aboutToHide, this, [this] {
        // A chosen line is answered by triggered, which comes after; a popup closed without a
        // choice is answered here, once the event loop had the chance to deliver a choice.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_popupAnswered)
                    PostMessageA(m_view, UM_POPUP_DONE, 0, 0);
                m_popupAnswered = true;
            },
            Qt::QueuedConnection);
    });
    // popup() returns at once, unlike exec(), so the event loop goes on and lines can be rewritten
    // while the menu is open.
    m_popup->popup(mapToGlobal(QPoint(client.x, client.y)));
}

void ConditionMapWidget::updatePopupLine(UINT id, const CString& text)
{
    if (!m_popup)
        return;
    // The header was added as a section, which is a separator action, so it is passed over. An id
    // without a line changes nothing.
    for (QAction* action : m_popup->actions())
        if (action->data().toUInt() == id && !action->isSeparator())
            action->setText(menuText(text));
}

void ConditionMapWidget::dragEnterEvent(QDragEnterEvent* event)
{
    // The key state is passed as 0, so the view decides without knowing the modifier keys. Its
    // effect serves only as yes or no here: an accepted drag is shown as a link.
    const DWORD effect = m_drop.DragEnter(event->mimeData(), 0, {event->pos().x(), event->pos().y()});
    if (effect != kDropEffectNone) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ConditionMapWidget::dragMoveEvent(QDragMoveEvent* event)
{
    const DWORD effect = m_drop.DragOver(0, {event->pos().x(), event->pos().y()});
    if (effect != kDropEffectNone) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ConditionMapWidget::dragLeaveEvent(QDragLeaveEvent*) { m_drop.DragLeave(); }

void ConditionMapWidget::dropEvent(QDropEvent* event)
{
    const POINT p{event->pos().x(), event->pos().y()};
    // The view is asked once more at the drop point, since the effects of earlier moves are not
    // kept. This has to come before Drop, which clears the parameter list whatever the effect is.
    const DWORD effect = m_drop.DragOver(0, p);
    m_drop.Drop(event->mimeData(), 0, p, effect);
    if (effect != kDropEffectNone) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace cmap
