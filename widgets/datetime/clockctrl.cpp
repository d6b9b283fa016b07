#include "widgets/datetime/clockctrl.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace WTL {

namespace {

constexpr double Pi = 3.14159265358979323846;

int angularDistance(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 360.0);
    return static_cast<int>(d > 180 ? 360 - d : d);
}

} // namespace

void ClockHands::setTime(int hour, int minute, int second)
{
    m_hour = hour;
    m_minute = minute;
    m_second = second;
    anglesFromTime();
}

void ClockHands::anglesFromTime()
{
    m_secondAngle = m_second * 6;
    m_minuteAngle = m_minute * 6 + m_second * 6 / 60;
    m_hourAngle = m_hour * 30 + m_minute / 2;
}

double ClockHands::angleOf(double x, double y)
{
    double angle = std::atan2(x, -y) * 180.0 / Pi;
    if (angle < 0)
        angle += 360;
    return angle;
}

double ClockHands::distanceOf(double x, double y) { return std::sqrt(x * x + y * y); }

ClockHands::Hand ClockHands::hitTest(double angle, double distance) const
{
    if (angularDistance(angle, m_hourAngle % 360) <= 10 && distance < 50)
        return Hour;
    if (angularDistance(angle, m_minuteAngle) <= 7 && distance < 70)
        return Minute;
    if (angularDistance(angle, m_secondAngle) <= 15 && distance < 90)
        return Second;
    return None;
}

ClockHands::Hand ClockHands::press(double angle, double distance)
{
    m_lastAngle = angle;
    m_drag = hitTest(angle, distance);
    return m_drag;
}

void ClockHands::release() { m_drag = None; }

bool ClockHands::move(double angle)
{
    double d = angle - m_lastAngle;
    while (d > 180)
        d -= 360;
    while (d < -180)
        d += 360;
    m_lastAngle = angle;
    const int step = static_cast<int>(std::lround(d));
    switch (m_drag) {
    case Second: {
        int a = m_secondAngle + step;
        if (a < 0) {
            a += 360;
            if (--m_minute < 0) {
                m_minute = 59;
                if (--m_hour < 0)
                    m_hour = 23;
            }
        } else if (a >= 360) {
            a -= 360;
            if (++m_minute >= 60) {
                m_minute = 0;
                if (++m_hour > 23)
                    m_hour = 0;
            }
        }
        m_secondAngle = a;
        m_second = a / 6;
        m_minuteAngle = m_minute * 6 + m_second * 6 / 60;
        m_hourAngle = m_hour * 30 + m_minute / 2;
        return true;
    }
    case Minute: {
        int a = m_minuteAngle + step;
        if (a < 0) {
            a += 360;
            if (--m_hour < 0)
                m_hour = 23;
        } else if (a >= 360) {
            a -= 360;
            if (++m_hour > 23)
                m_hour = 0;
        }
        m_minuteAngle = a;
        m_minute = a / 6;
        m_hourAngle = m_minuteAngle / 12 + m_hour * 30;
        return true;
    }
    case Hour: {
        int a = m_hourAngle + step;
        while (a < 0)
            a += 720;
        while (a >= 720)
            a -= 720;
        m_hourAngle = a;
        m_hour = a / 30;
        return true;
    }
    case None:
        break;
    }
    return false;
}

CClockCtrl::CClockCtrl(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CClockCtrl::setTime(int hour, int minute, int second)
{
    m_hands.setTime(hour, minute, second);
    update();
}

QPointF CClockCtrl::fromCentre(const QPoint& point) const
{
    return QPointF(point.x() - width() / 2.0, point.y() - height() / 2.0);
}

void CClockCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF p = fromCentre(event->pos());
    m_hands.press(ClockHands::angleOf(p.x(), p.y()), ClockHands::distanceOf(p.x(), p.y()));
    grabMouse();
}

void CClockCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_hands.release();
    releaseMouse();
}

void CClockCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = fromCentre(event->pos());
    const double angle = ClockHands::angleOf(p.x(), p.y());
    if (m_hands.dragging() == ClockHands::None) {
        switch (m_hands.hitTest(angle, ClockHands::distanceOf(p.x(), p.y()))) {
        case ClockHands::Hour: setCursor(Qt::SizeAllCursor); break;
        case ClockHands::Minute: setCursor(Qt::OpenHandCursor); break;
        case ClockHands::Second: setCursor(Qt::PointingHandCursor); break;
        case ClockHands::None: setCursor(Qt::ArrowCursor); break;
        }
    }
    if (m_hands.move(angle)) {
        emit timeChanged(m_hands.hour(), m_hands.minute(), m_hands.second());
        update();
    }
}

void CClockCtrl::paintEvent(QPaintEvent*)
{
    QPixmap buffer(size());
    buffer.fill(palette().color(QPalette::Button));
    {
        QPainter p(&buffer);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        const double r = qMin(width(), height()) * 9 / 20;
        auto at = [&](double degrees, double length) {
            const double a = degrees * Pi / 180.0;
            return centre + QPointF(std::sin(a) * length, -std::cos(a) * length);
        };
        for (int a = 0; a < 360; a += 6) {
            const QPointF point = at(a, r);
            if (a % 30 == 0)
                p.fillRect(QRectF(point.x() - 2, point.y() - 2, 4, 4), QColor(192, 0, 0));
            else
                p.fillRect(QRectF(point.x() - 1, point.y() - 1, 2, 2), Qt::black);
        }
        p.setPen(QPen(Qt::black, 8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre, at(m_hands.hourAngle(), r * 5 / 10));
        p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre, at(m_hands.minuteAngle(), r * 7 / 10));
        p.setPen(QPen(QColor(255, 0, 0), 1));
        p.drawLine(centre, at(m_hands.secondAngle(), r * 9 / 10));

        static const QFont font = [] {
            // The family built at run time: the fonts cache keeps it for the application's life,
            // beyond an unload of this library (a literal's text stays in the library).
            QFont f(QString::fromLatin1("Courier New"));
            f.setStyleHint(QFont::TypeWriter);
            f.setBold(true);
            f.setPixelSize(25);
            return f;
        }();
        p.setFont(font);
        p.setPen(Qt::red);
        const QRectF band(0, height() * 0.4, width(), height() - height() * 0.4);
        p.drawText(band, Qt::AlignCenter | Qt::TextSingleLine,
                   QString::asprintf("%02d:%02d:%02d", m_hands.hour(), m_hands.minute(), m_hands.second()));
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

} // namespace WTL
