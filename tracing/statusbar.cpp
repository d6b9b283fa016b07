/*
 * Builds a row of labelled panes and keeps them current from two timers. The clock timer rewrites
 * date and time, while the count timer only acts when messagesPending has set a flag since its
 * last tick, so a burst of messages costs one text change. The figures then come from the function
 * given to setCountSource. setCounts and setMessageCount bypass the timers and write at once.
 */
#include "tracing/statusbar.h"

#include "tracing/localclock.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QStyle>

namespace traceulvo {

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("statusBar"));
    setSizeGripEnabled(true);
    m_pages = pane(QStringLiteral("pages"), QString::fromUtf8("Страниц: 999"), {});
    m_tables = pane(QStringLiteral("tables"), QString::fromUtf8("Таблиц: 999"), {});
    // The second argument is never shown: it is a sample of a long text that sets the pane's
    // minimum width, so the panes do not shift as digits change.
    m_count = pane(QStringLiteral("messages"), QStringLiteral(" 15000/15000 "), {});
    m_date = pane(QStringLiteral("date"), QStringLiteral(" 00.00.0000 "), QStringLiteral(":/traceulvo/date.png"));
    m_time = pane(QStringLiteral("time"), QStringLiteral(" 00:00:00 "), QStringLiteral(":/traceulvo/time.png"));
    // Both calls write through the label pointers, so they must follow the pane calls that set
    // them.
    setCounts(0, 0);
    updateClock();
    m_clock.setInterval(kClockPeriod);
    connect(&m_clock, &QTimer::timeout, this, &StatusBar::updateClock);
    m_clock.start();
    m_countTimer.setInterval(kCountPeriod);
    connect(&m_countTimer, &QTimer::timeout, this, [this] {
        if (!m_pending)
            return;
        // Cleared before the checks, so a mark set while no page is active is dropped, not kept
        // for later. Testing m_read matters because calling an empty std::function throws.
        m_pending = false;
        if (m_active && m_read) {
            const auto [messages, capacity] = m_read();
            m_count->setText(QStringLiteral(" %1/%2").arg(messages).arg(capacity));
        }
    });
    m_countTimer.start();
}

QLabel* StatusBar::pane(const QString& name, const QString& widthTemplate, const QString& icon)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(2);
    // Every pane has room for a small icon, shown or not.
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    if (!icon.isEmpty()) {
        auto* picture = new QLabel;
        picture->setPixmap(QIcon(icon).pixmap(iconSize, iconSize));
        layout->addWidget(picture);
    } else {
        // Takes the place of the picture, so panes with and without one line up alike.
        layout->addSpacing(iconSize);
    }
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widthTemplate));
    layout->addWidget(label);
    // Hands the box, and with it the layout and labels, to the status bar, which deletes them.
    // Permanent widgets sit on the right and are not hidden by temporary messages.
    addPermanentWidget(box);
    return label;
}

void StatusBar::setCounts(int pages, int tables)
{
    m_pages->setText(QString::fromUtf8("Страниц: %1").arg(pages));
    m_tables->setText(QString::fromUtf8("Таблиц: %1").arg(tables));
}

void StatusBar::setMessageCount(bool active, int messages, int capacity)
{
    m_active = active;
    // The figures written here are current, so an update still waiting for the next tick is
    // dropped.
    m_pending = false;
    m_count->setText(active ? QStringLiteral(" %1/%2").arg(messages).arg(capacity) : QString());
}

void StatusBar::messagesPending() { m_pending = true; }

void StatusBar::updateClock()
{
    // One reading serves both panes, so date and time belong to the same instant even around
    // midnight. Padding with zeros turns day 5 of month 3 into "05.03.".
    const LocalFields now = splitTicks(localNow());
    m_date->setText(QStringLiteral("%1.%2.%3")
                        .arg(now.day, 2, 10, QLatin1Char('0'))
                        .arg(now.month, 2, 10, QLatin1Char('0'))
                        .arg(now.year, 4, 10, QLatin1Char('0')));
    m_time->setText(QStringLiteral("%1:%2:%3")
                        .arg(now.hour, 2, 10, QLatin1Char('0'))
                        .arg(now.minute, 2, 10, QLatin1Char('0'))
                        .arg(now.second, 2, 10, QLatin1Char('0')));
}

} // namespace traceulvo
