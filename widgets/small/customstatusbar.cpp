#include "widgets/small/customstatusbar.h"

#include "core/types/timeulvo.h"
#include "widgets/small/opacityanimation.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QTimerEvent>

namespace {

QFrame* makeField(QWidget* parent, const QString& tip)
{
    auto* frame = new QFrame(parent);
    frame->setToolTip(tip);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(3, 1, 3, 1);
    layout->setSpacing(3);
    return frame;
}

QLabel* addPicture(QFrame* field, const QString& resource)
{
    auto* label = new QLabel(field);
    label->setPixmap(QPixmap(resource));
    field->layout()->addWidget(label);
    return label;
}

QString clockTip(const QString& caption, const QString& value)
{
    return QStringLiteral("<table cellpadding='1'><tr><td align=center valign=middle>%1</td></tr><tr><td align=center "
                          "valign=middle>%2</td></tr></table>")
        .arg(caption, QStringLiteral(" <b>%1</b>").arg(value));
}

} // namespace

CustomStatusBar::CustomStatusBar(QWidget* parent) : QStatusBar(parent)
{
    m_autosave = makeField(this, tr("Autosaving"));
    QLabel* disk = addPicture(m_autosave, QStringLiteral(":/Resources/red_disk.png"));
    Q_UNUSED(disk);
    m_autosave->hide();
    m_animation = new OpacityAnimation(m_autosave);
    // The field appears when a pulse starts fading in and disappears after the last fade-out.
    connect(m_animation, &QAbstractAnimation::stateChanged, this,
            [this](QAbstractAnimation::State now, QAbstractAnimation::State before) {
                if (now == QAbstractAnimation::Running && m_animation->direction() == QAbstractAnimation::Forward)
                    m_autosave->setVisible(true);
                else if (now == QAbstractAnimation::Stopped && before == QAbstractAnimation::Running &&
                         m_animation->direction() == QAbstractAnimation::Backward && !m_animation->isStarted())
                    m_autosave->setVisible(false);
            },
            Qt::DirectConnection);
    addPermanentWidget(m_autosave);

    m_timeField = makeField(this, tr("Current time"));
    addPicture(m_timeField, QStringLiteral(":/Resources/clock.png"));
    m_time = new QLabel(m_timeField);
    m_timeField->layout()->addWidget(m_time);
    addPermanentWidget(m_timeField);

    m_dateField = makeField(this, tr("Current date"));
    addPicture(m_dateField, QStringLiteral(":/Resources/calendar.png"));
    m_date = new QLabel(m_dateField);
    m_dateField->layout()->addWidget(m_date);
    addPermanentWidget(m_dateField);

    setSizeGripEnabled(true);
    showMessage(tr("Waiting"));
    m_timerId = startTimer(1000, Qt::CoarseTimer);
}

// The fade's animation is a grandchild: the widget base deletes it after this object has stopped
// being a status bar, and a stopping animation announces its state change. The reaction, which
// reads this object's members, is cut first.
CustomStatusBar::~CustomStatusBar() { disconnect(m_animation, nullptr, this, nullptr); }

void CustomStatusBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId) {
        QStatusBar::timerEvent(event);
        return;
    }
    refreshClock();
}

void CustomStatusBar::refreshClock()
{
    const QDateTime now = TimeUlvo::systemTime().toQDateTime().toLocalTime();
    m_time->setText(now.toString(m_timeFormat));
    m_timeField->setToolTip(clockTip(tr("System time:"), m_time->text()));
    m_date->setText(QLocale().toString(now.date(), m_dateFormat));
    m_dateField->setToolTip(clockTip(tr("System date:"), m_date->text()));
}

void CustomStatusBar::setClockFormats(const QString& time, const QString& date)
{
    m_timeFormat = time;
    m_dateFormat = date;
}

void CustomStatusBar::showSave()
{
    m_animation->setStarted(true);
    m_autosave->show();
}

void CustomStatusBar::hideSave(int msec)
{
    if (msec <= 0) {
        m_animation->setStarted(false);
        return;
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        m_animation->setStarted(false);
        timer->deleteLater();
    });
    timer->start(msec);
}
