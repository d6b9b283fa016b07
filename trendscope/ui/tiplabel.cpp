/*
 * Shows one process-wide tip window whose opacity follows a time line. showText either reuses the
 * visible tip or creates a new one, and the constructor destroys the one before. Two timers and an
 * application-wide event filter lead to fadeOut, after which the tip closes and deletes itself.
 */
#include "trendscope/ui/tiplabel.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QStylePainter>
#include <QTextDocument>
#include <QTimeLine>
#include <QTimerEvent>

namespace trendscope {

namespace {
// The one tip of the process (GUI thread only).
TipLabel* g_tip = nullptr;
} // namespace

TipLabel* TipLabel::instance() { return g_tip; }

TipLabel::TipLabel(const QString& text, QWidget* widget)
    : QLabel(widget, Qt::ToolTip | Qt::BypassGraphicsProxyWidget)
{
    m_fade = new QTimeLine(kFadeMs, this);
    m_fade->setUpdateInterval(20);
    connect(m_fade, &QTimeLine::valueChanged, this, [this](qreal v) { setWindowOpacity(v); });
    // The time line finishes after fading in as well; only the end of a fade-out may destroy the
    // tip.
    connect(m_fade, &QTimeLine::finished, this, [this] {
        if (m_fadingOut) {
            close();
            deleteLater();
        }
    });
    // A tip that is fading out may still exist here. Its destructor clears g_tip, so the new
    // pointer is stored afterwards.
    delete g_tip;
    g_tip = this;

    // The style must be applied before its metrics and the font are used for sizing.
    ensurePolished();
    setMargin(1 + style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this));
    setFrameStyle(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft);
    setIndent(1);
    qApp->installEventFilter(this);
    setMouseTracking(true);

    reuseTip(text);
    // Transparent before it is shown, so nothing flashes up before the fade, nor before showText
    // has moved the tip into place.
    setWindowOpacity(0);
    show();
    m_fade->setDirection(QTimeLine::Forward);
    m_fade->start();
}

TipLabel::~TipLabel()
{
    if (g_tip == this)
        g_tip = nullptr;
}

void TipLabel::showText(const QPoint& globalPos, const QString& text, QWidget* widget)
{
    if (g_tip && g_tip->isVisible() && !g_tip->m_fadingOut) {
        if (text.isEmpty()) {
            // A running timer is left alone, so repeated empty texts do not put off the hiding.
            if (!g_tip->m_hideTimer.isActive())
                g_tip->m_hideTimer.start(kHideMs, g_tip);
            return;
        }
        if (text != g_tip->text() || widget != g_tip->m_widget) {
            g_tip->reuseTip(text);
            g_tip->m_widget = widget;
            g_tip->placeTip(globalPos, widget);
        }
        return;
    }
    if (text.isEmpty())
        return;
    auto* tip = new TipLabel(text, widget);
    tip->m_widget = widget;
    tip->placeTip(globalPos, widget);
    tip->setObjectName(QStringLiteral("qtooltip_label"));
}

void TipLabel::reuseTip(const QString& text)
{
    setWordWrap(Qt::mightBeRichText(text));
    setText(text);
    const QFontMetrics fm(font());
    QSize extra(1, 0);
    // Some fonts leave the descent clipped without a pixel more (as Qt's own tip does).
    if (fm.descent() == 2 && fm.ascent() >= 11)
        ++extra.rheight();
    resize(sizeHint() + extra);
    // New text gets the full 15 s and cancels a pending hide.
    m_expireTimer.start(kExpireMs, this);
    m_hideTimer.stop();
}

// Prefers a place below and right of the point, else flips to the other side. On a 1920 x 1080
// screen at the origin, a 100 x 20 tip for (1900, 1070) starts at (1902, 1086) and flips to (1798,
// 1042). The checks after that push it back inside if flipping was not enough.
void TipLabel::placeTip(const QPoint& globalPos, QWidget* widget)
{
    QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (!screen && widget)
        screen = widget->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1 << 16, 1 << 16);
    QPoint p = globalPos + QPoint(2, 16);
    if (p.x() + width() > area.x() + area.width())
        p.rx() -= 4 + width();
    if (p.y() + height() > area.y() + area.height())
        p.ry() -= 24 + height();
    if (p.y() < area.y())
        p.setY(area.y());
    if (p.x() + width() > area.x() + area.width())
        p.setX(area.x() + area.width() - width());
    // Checked after the right edge, so a tip wider than the screen keeps its beginning visible.
    if (p.x() < area.x())
        p.setX(area.x());
    if (p.y() + height() > area.y() + area.height())
        p.setY(area.y() + area.height() - height());
    move(p);
}

void TipLabel::fadeOut()
{
    m_hideTimer.stop();
    m_expireTimer.stop();
    // Several events of one click arrive here; only the first may start the fade, or it would
    // begin again each time.
    if (m_fadingOut)
        return;
    m_fadingOut = true;
    m_fade->stop();
    m_fade->setDirection(QTimeLine::Backward);
    // A backward start runs from the end of the time line, so the fade-out begins at full opacity
    // even if the tip was still fading in.
    m_fade->start();
}

bool TipLabel::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Leave:
        // The filter sees Leave for any object of the application. The delay gives a new showText
        // time to reuse the tip.
        if (!m_hideTimer.isActive() && !m_fadingOut)
            m_hideTimer.start(kHideMs, this);
        break;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Wheel:
        fadeOut();
        break;
    default:
        break;
    }
    // The events are only watched, and go on to their receivers.
    return false;
}

void TipLabel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_hideTimer.timerId() || event->timerId() == m_expireTimer.timerId())
        fadeOut();
    else
        QLabel::timerEvent(event);
}

void TipLabel::mouseMoveEvent(QMouseEvent* event) { QLabel::mouseMoveEvent(event); }

void TipLabel::paintEvent(QPaintEvent* event)
{
    QStylePainter p(this);
    QStyleOptionFrame opt;
    opt.initFrom(this);
    p.drawPrimitive(QStyle::PE_PanelTipLabel, opt);
    // The label opens a painter of its own on this widget, so this one must be closed first.
    p.end();
    QLabel::paintEvent(event);
}

void TipLabel::resizeEvent(QResizeEvent* event)
{
    QStyleHintReturnMask frameMask;
    QStyleOption option;
    option.initFrom(this);
    // Styles with non-rectangular tips supply a mask, which has to be renewed for each size.
    if (style()->styleHint(QStyle::SH_ToolTip_Mask, &option, this, &frameMask))
        setMask(frameMask.region);
    QLabel::resizeEvent(event);
}

} // namespace trendscope
