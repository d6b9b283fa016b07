#include "condition_map/view/mapwidget.h"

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
#include <QTextDocument>
#include <QUrl>

namespace cmap {

namespace {

QString unicode(const CString& text) { return TextCodecWindows1251::instance()->toUnicode(text.GetString(), -1); }

// A menu text shows an ampersand of a parameter's name as it is, not as a mnemonic mark.
QString menuText(const CString& text) { return unicode(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

void prepareDocument(QTextDocument& doc, const QString& html)
{
    for (int code = 0; code < 9; ++code)
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("state:%1").arg(code)), StateImage(code));
    doc.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    doc.setHtml(html);
    doc.setDocumentMargin(0);
}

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
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
}

ConditionMapWidget::~ConditionMapWidget()
{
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
}

void ConditionMapWidget::post(UINT msg, QMouseEvent* event)
{
    const QPoint p = event->pos();
    PostMessageA(m_view, msg, keyFlags(event), MAKELPARAM(WORD(p.x()), WORD(p.y())));
}

void ConditionMapWidget::mousePressEvent(QMouseEvent* event)
{
    m_tip->hide();
    if (event->button() == Qt::LeftButton)
        post(WM_LBUTTONDOWN, event);
    else if (event->button() == Qt::RightButton)
        post(WM_RBUTTONDOWN, event);
}

void ConditionMapWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        post(WM_LBUTTONUP, event);
    else if (event->button() == Qt::RightButton)
        post(0x0205 /* right button up */, event);
}

void ConditionMapWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_tip->hide();
    if (event->button() == Qt::LeftButton)
        post(WM_LBUTTONDBLCLK, event);
}

void ConditionMapWidget::mouseMoveEvent(QMouseEvent* event)
{
    post(WM_MOUSEMOVE, event);
    if (m_tip->isVisible())
        showTip(event->pos());
}

bool ConditionMapWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        showTip(static_cast<QHelpEvent*>(event)->pos());
        return true;
    }
    if (event->type() == QEvent::Leave)
        m_tip->hide();
    return QWidget::event(event);
}

void ConditionMapWidget::showTip(const QPoint& local)
{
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
    m_popupAnswered = false;
    for (const PopupLine& line : lines) {
        if (line.kind == kPopupHeader) {
            m_popup->addSection(unicode(line.text));
            continue;
        }
        QAction* action = m_popup->addAction(QIcon(QPixmap::fromImage(StateImage(line.image))), menuText(line.text));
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
    m_popup->popup(mapToGlobal(QPoint(client.x, client.y)));
}

void ConditionMapWidget::updatePopupLine(UINT id, const CString& text)
{
    if (!m_popup)
        return;
    for (QAction* action : m_popup->actions())
        if (action->data().toUInt() == id && !action->isSeparator())
            action->setText(menuText(text));
}

void ConditionMapWidget::dragEnterEvent(QDragEnterEvent* event)
{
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
