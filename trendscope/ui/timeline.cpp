/*
 * Draws a time axis on the local clock and turns mouse input on it into scrolling, marker moves
 * and zooming of a group. The widget keeps no time of its own: origin, scale and pixel offset are
 * read from the group whenever it paints or handles input, and the group's signals ask for a
 * repaint or reset the step button. Input goes the other way, to the group or its model. The
 * common line rebinds itself through setGroup when the model's current group changes. Without a
 * group only the background is painted.
 */
#include "trendscope/ui/timeline.h"

#include "trendscope/model/bookmark.h"
#include "trendscope/model/group.h"
#include "trendscope/model/timeaxis.h"
#include "trendscope/ui/timestepwidget.h"
#include "trendscope/ui/tiplabel.h"
#include "trendscope/ui/windowlink.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

namespace trendscope {

namespace {
// One day in ticks of 100 ns; a local time divisible by it is a midnight.
constexpr qint64 kDay = 24LL * 3600 * 10'000'000;
} // namespace

QString TimelineBase::labelText(const TimeUlvo& t, qint64 step)
{
    const QString f0 = timeFormatForScale(step);
    QString format = f0;
    // The date goes on a second line, for which the constructor has reserved height.
    if (t.toLocal().value() % kDay == 0 && !f0.contains(QLatin1String("dd/MM/yy")))
        format += QStringLiteral("\ndd/MM/yyyy");
    return t.toString(format);
}

// Only one side is corrected, the left one first. With left = 0, a box 60 wide starting at -10 is
// short by 15 pixels, so it moves to 5 with opacity 1 - 30/60 = 0.5; short by 30 or more it is
// fully transparent.
QRect TimelineBase::placeLabel(QRect box, int left, int right, double* opacity)
{
    *opacity = 1.0;
    // An empty box must not lead to a division by zero below.
    const int w = std::max(1, box.width());
    if (box.left() - 5 < left) {
        const int o = left - box.left() + 5;
        *opacity = 1.0 - std::clamp(2.0 * o / w, 0.0, 1.0);
        box.moveLeft(left + 5);
    } else if (box.right() > right) {
        const int o = box.right() - right;
        *opacity = 1.0 - std::clamp(2.0 * o / w, 0.0, 1.0);
        box.moveRight(right);
    }
    return box;
}

TimelineBase::TimelineBase(QWidget* parent) : QWidget(parent), m_markerImage(QPixmap::fromImage(Bookmark::markerImage()))
{
    m_stepWidget = new TimeStepWidget(this);
    // Tips are wanted in an inactive window too, and mouse tracking delivers moves with no button
    // down, which the marker and the bookmark tips depend on.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setMouseTracking(true);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const int text = fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), 0, QStringLiteral("00:00:00.000\n00.00.0000")).height();
    // Room for the 5-pixel tick and two lines of text, or for the step button if that is taller;
    // minimum and maximum are equal, so layouts cannot change it.
    const int h = std::max(m_stepWidget->sizeHint().height(), 6 + text);
    setMinimumHeight(h);
    setMaximumHeight(h);
    m_stepWidget->setObjectName(QStringLiteral("widgetTimeScale"));
    m_stepWidget->setFixedHeight(h);
    m_stepWidget->move(0, 1);
    connect(m_stepWidget, &TimeStepWidget::timeStepChanged, this, &TimelineBase::timeStepChanged);
}

TimelineBase::~TimelineBase() = default;

Model* TimelineBase::model() const { return m_group ? m_group->model() : nullptr; }

void TimelineBase::setGroup(Group* group)
{
    if (group == m_group.data())
        return;
    Model* newModel = group ? group->model() : nullptr;
    // Groups of one model share its signals, so these connections are renewed only when the model
    // changes; otherwise each switch of groups would add a duplicate.
    const bool otherModel = newModel != m_model.data();
    if (m_group) {
        // Only what this class connected: the common time line keeps its own connection.
        if (otherModel && m_model) {
            disconnect(m_model, &Model::bookmarksChanged, this, nullptr);
            disconnect(m_model, &Model::paletteChanged, this, nullptr);
        }
        m_group->disconnect(this);
    }
    m_group = group;
    if (group) {
        connect(group, &Group::scrolled, this, &TimelineBase::modelScrolled);
        connect(group, &Group::markerTimeChanged, this, &TimelineBase::repaint);
        connect(group, &Group::scaleTimeChanged, this, &TimelineBase::scaleTimeChanged);
        connect(group, &Group::spanTimeChanged, this, &TimelineBase::spanTimeChanged);
        if (otherModel && newModel) {
            connect(newModel, &Model::bookmarksChanged, this, &TimelineBase::repaint);
            connect(newModel, &Model::paletteChanged, this, &TimelineBase::repaint);
        }
        m_stepWidget->setStepTime(group->labelStep());
    }
    m_model = newModel;
    // The hovered bookmark was found in the old group's model, so the pointer must not outlive the
    // switch.
    m_hovered = nullptr;
    update();
}

// The distances are not needed, since painting starts again from the group's origin and offset.
void TimelineBase::modelScrolled(int, int) { update(); }
void TimelineBase::spanTimeChanged() { update(); }

void TimelineBase::scaleTimeChanged()
{
    if (m_group)
        m_stepWidget->setStepTime(m_group->labelStep());
    update();
}

void TimelineBase::timeStepChanged(qlonglong timeStep)
{
    if (!m_group || !model())
        return;
    // The group becomes current before the model gets the step. The button is set again from the
    // group's label step in scaleTimeChanged, so it shows the step in use and not just the one
    // chosen.
    m_group->makeCurrent();
    model()->setStepTime(timeStep);
}

// Adds the group's scroll offset to the graph column, then scales. At 100,000 ticks per pixel and
// an offset of 40, x = 118 is column 118 + 40 - 18 = 140, which is 14,000,000 ticks or 1.4 s after
// the origin.
TimeUlvo TimelineBase::timeAt(int x) const
{
    if (!m_group)
        return {};
    return TimeUlvo(m_group->origin().value() + m_group->scaleTime() * qint64(x + m_group->pixelOffset() - kAxisLeft));
}

// The inverse of timeAt, divided as doubles so that times between two pixels keep their fraction.
double TimelineBase::xOf(const TimeUlvo& t) const
{
    if (!m_group)
        return 0;
    return double(t.value() - m_group->origin().value()) / double(m_group->scaleTime()) - m_group->pixelOffset() + kAxisLeft;
}

void TimelineBase::paintEvent(QPaintEvent* e)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    Model* m = model();
    if (!m_group || !m)
        return;
    painter.setPen(m->palette()[3]);
    painter.setBrush(Qt::NoBrush);
    const int offset = m_group->pixelOffset();
    const QRect r = e->rect().translated(offset - kAxisLeft, 0);
    const int left = r.left() + m_stepWidget->width();
    // From here on x counts columns from the group's origin, so a time's x is (time - origin) /
    // scale with no further offset. The repainted rectangle was shifted the same way above.
    painter.setWindow(offset - kAxisLeft, 0, width(), height());
    painter.setViewport(0, 0, width(), height());

    const qint64 scale = std::max<qint64>(1, m_group->scaleTime());
    const qint64 origin = m_group->origin().value();
    const qint64 s = m_group->labelStep();
    // A step of zero would divide by zero below, and the loop would not advance.
    if (s <= 0)
        return;
    const qint64 half = s / 2;
    const qint64 local = TimeUlvo(origin + scale * qint64(left)).toLocal().value();
    // Rounding is done on the local clock, so that hour and day ticks fall on local hours and
    // midnights: with a step of one hour, 10:37 gives 10:00. The first tick thus lies at or before
    // the left edge, and its half tick may still be visible.
    qint64 t = TimeUlvo((local / s) * s).toUniversal().value();
    const qint64 end = origin + scale * qint64(r.right());
    const QFontMetrics metrics = painter.fontMetrics();
    QPainterPath path;
    // The guard bounds the work when the step is tiny compared with the visible span.
    for (int guard = 0; t < end && guard < 100000; t += s, ++guard) {
        const double x = double(t - origin) / double(scale);
        if (left <= x && x <= r.right()) {
            path.moveTo(x, 0);
            path.lineTo(x, 5);
            const QString text = labelText(TimeUlvo(t), s);
            const QSize size = metrics.size(0, text);
            double opacity = 1.0;
            const QRect box = placeLabel(QRect(QPoint(int(x) - size.width() / 2, 5), size), left, r.right(), &opacity);
            // Saved and restored so that a faded label does not make the next drawing faint too.
            painter.save();
            painter.setOpacity(opacity);
            painter.drawText(box, Qt::AlignCenter, text);
            painter.restore();
        }
        // The half-step tick is tested on its own, as it can be in view when its main tick is not.
        const double x2 = double(t + half - origin) / double(scale);
        if (left <= x2 && x2 <= r.right()) {
            path.moveTo(x2, 0);
            path.lineTo(x2, 2);
        }
    }
    path.moveTo(r.left(), 0);
    path.lineTo(r.right(), 0);
    painter.drawPath(path);
    QRectF marks(r);
    marks.setLeft(left);
    // The bookmarks are painted in the same origin-based columns, clear of the step button's
    // width.
    m->bookmarks().paint(&painter, marks, m_group);
}

// Answers tool tip requests itself: over the marker image centred on the present it shows the
// current time, elsewhere it hides the tip. It returns true either way, so the base class adds no
// tip.
bool TimelineBase::event(QEvent* e)
{
    if (e->type() != QEvent::ToolTip)
        return QWidget::event(e);
    auto* help = static_cast<QHelpEvent*>(e);
    if (m_group && m_group->isNowVisible()) {
        // The corrected clock, as the views draw the present.
        const TimeUlvo now = TimeUlvo::systemTime();
        const double x = double(now.value() - m_group->origin().value()) / double(m_group->scaleTime());
        const QRectF box(x - m_markerImage.width() / 2.0, 0, m_markerImage.width(), m_markerImage.height());
        // The cursor is brought into the columns in which the box was computed.
        const QPointF p(help->pos().x() - kAxisLeft + m_group->pixelOffset(), help->pos().y());
        if (box.contains(p)) {
            QToolTip::showText(help->globalPos(), tr("Now %1").arg(now.toString(QStringLiteral("<b>hh:mm:ss dd/MM/yyyy</b>"))), this);
            return true;
        }
    }
    QToolTip::hideText();
    e->ignore();
    return true;
}

void TimelineBase::mousePressEvent(QMouseEvent* event)
{
    Model* m = model();
    // A model is only found through a live group, so this test covers m_group as well; the other
    // handlers rely on the same.
    if (m && m->mode() != Model::kAnimationMode && event->button() == Qt::LeftButton) {
        m_group->makeCurrent();
        m_dragging = true;
        m_mousePoint = m_dragPoint = event->pos();
        // Must be read before drag mode is set. Follow mode is not restored, as it would undo the
        // scroll just made.
        m_modeBeforeDrag = m->mode() == Model::kFollowMode ? Model::kStandingMode : m->mode();
        m->setMode(Model::kDragMode);
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void TimelineBase::mouseReleaseEvent(QMouseEvent* event)
{
    Model* m = model();
    // The flag and the cursor are reset even if the model has gone during the drag.
    if (m_dragging) {
        if (m)
            m->setMode(m_modeBeforeDrag);
        setCursor(Qt::ArrowCursor);
        m_dragging = false;
    }
    event->accept();
}

void TimelineBase::mouseMoveEvent(QMouseEvent* event)
{
    Model* m = model();
    if (m && m->mode() != Model::kAnimationMode) {
        m_mousePoint = event->pos();
        if (m_dragging) {
            const int dx = m_mousePoint.x() - m_dragPoint.x();
            // Each move scrolls by the distance since the last one, not since the press.
            m_dragPoint = m_mousePoint;
            if (m->fastenTime())
                m->scroll(dx, 0);
            else
                m_group->scroll(dx, 0);
        } else if (m->mode() != Model::kFollowMode) {
            m_group->moveMarkerTo(m_mousePoint.x() - kAxisLeft);
            // The qualified call paints at once; this class's own repaint() only queues an update.
            QWidget::repaint();
        }
        const Bookmark* found = m->bookmarks().findAt(m_group, timeAt(m_mousePoint.x()));
        // The tip changes only when the bookmark under the mouse does, so moving within one does
        // not show it again.
        if (found != m_hovered) {
            m_hovered = found;
            if (found)
                QToolTip::showText(event->globalPos(), found->caption(), this);
            else
                QToolTip::hideText();
        }
    }
    event->accept();
}

// Qt sends this event in place of the second press, so no drag starts here. Mode, marker and
// current time are set before the action is triggered, so that it finds the clicked time in place.
// On an existing bookmark nothing happens.
void TimelineBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    Model* m = model();
    if (m && !m_hovered) {
        const QPoint p = event->pos() - QPoint(kAxisLeft, 0);
        m->setMode(Model::kStandingMode);
        m_group->setMarkerPoint(p);
        m->setCurrentTime(TimeUlvo(m_group->origin().value() + m_group->scaleTime() * qint64(p.x() + m_group->pixelOffset())));
        if (QAction* append = windowActionOf(this, "actionAppendBookmark"))
            append->trigger();
    }
    event->accept();
}

void TimelineBase::wheelEvent(QWheelEvent* event)
{
    Model* m = model();
    if (m) {
        // The group under the mouse becomes current first, as the zoom is asked of the model and
        // not of the group.
        m_group->makeCurrent();
        const QPoint global = event->globalPosition().toPoint();
        if (event->angleDelta().y() > 0) {
            if (m_group->isMinScale())
                TipLabel::showText(global, tr("The time axis is not stretched more"), this);
            else
                m->zoomInTime();
        } else {
            if (m_group->isMaxScale())
                QToolTip::showText(global, tr("The time axis is not compressed more"), this);
            else
                m->zoomOutTime();
        }
    }
    event->accept();
}

void TimelineBase::leaveEvent(QEvent* event)
{
    QToolTip::hideText();
    // Forgetting the bookmark lets its tip appear again when the mouse comes back to it.
    m_hovered = nullptr;
    event->accept();
}

void TimelineBase::contextMenuEvent(QContextMenuEvent* event)
{
    // The actions belong to the main window, so without one there is no menu.
    const ValuesWindow* window = findMainWindow(this);
    if (!m_group || !window)
        return;
    QMenu menu;
    addWindowActions(&menu, window,
                     {"actionChangeCurrentTime", "actionZoomIn", "actionZoomOut", "", "actionAppendBookmark", "actionEditBookmark",
                      "actionRemoveBookmark", "actionRemoveAllBookmark", "", "actionGotoNearLeftBookmark", "actionGotoNearRightBookmark",
                      "actionGotoBookmark"});
    menu.exec(event->globalPos());
}

// ---- the common time line ------------------------------------------------------------------

TimelineCommon::TimelineCommon(QWidget* parent) : TimelineBase(parent) {}

// This class keeps its own model pointer, because the base class's pointer follows the group and
// is null while there is none. The connection to the model therefore outlasts a time without a
// current group.
void TimelineCommon::setModel(Model* model)
{
    if (model == m_model.data())
        return;
    if (m_model)
        disconnect(m_model, &Model::currentGroupChanged, this, &TimelineCommon::currentGroupChanged);
    m_model = model;
    setGroup(model ? model->currentGroup() : nullptr);
    if (model)
        connect(model, &Model::currentGroupChanged, this, &TimelineCommon::currentGroupChanged);
}

void TimelineCommon::currentGroupChanged(Group* currentGroup, Group*) { setGroup(currentGroup); }

// ---- a panel's time line -------------------------------------------------------------------

TimelinePanel::TimelinePanel(QWidget* parent) : TimelineBase(parent) {}

void TimelinePanel::mousePressEvent(QMouseEvent* event)
{
    // The base class does this only when a left-button drag starts; here any button selects the
    // panel's group, so a context menu opened by a right click finds it current.
    if (group())
        group()->makeCurrent();
    TimelineBase::mousePressEvent(event);
}

} // namespace trendscope
