/*
 * Holds two display widgets. The first derives its texts, warning and restart button from two
 * status bits and a restarting flag; a click announces a restart, runs an animation for a fixed
 * time and then announces the end. The second opens a parameter or an input on its diagnostic
 * source, shows that there is no data, and then turns each event into a text, an icon and a pale
 * background. In the first, every change goes through refresh(); in the second, events arrive
 * through dataChanged().
 */
#include "explorer/controls/statuswidgets.h"

#include "explorer/controls/editorfocus_p.h"

#include "explorer/controls/diagnosticsource_p.h"
#include "core/model/describeparameter.h"
#include "core/types/corelog.h"
#include "core/types/stateobject.h"
#include "core/types/valueevent.h"
#include "platform/win/time.h"
#include "widgets/statusicons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QSpacerItem>
#include <QTimer>
#include <QToolButton>

namespace {

// The two bits are tested separately, so they may disagree: 0x30000000 has both, 0x20000000 only
// the second. The display ignores all other bits.
constexpr std::uint32_t kWorking = 0x10000000u;
constexpr std::uint32_t kEnableWork = 0x20000000u;
// How long the restart is shown (a long fixed wait: it follows the time scale).
constexpr DWORD kRestartMs = 5003;

} // namespace

DescribeStatusWidget::DescribeStatusWidget(QWidget* parent)
    : QWidget(parent)
{
    controls::useImages();
    // Parented to the widget because a label does not take ownership of its movie. It stands still
    // until restart() starts it.
    m_animation = new QMovie(QStringLiteral(":/Resources/restarting.gif"), QByteArray(), this);
    resize(503, 22);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(3, 0, 0, 0);
    // Holds the widget at the size its layout asks for, so its width follows the labels that
    // refresh() shows and hides.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_warning = new QLabel(this);
    m_warning->setPixmap(QPixmap(QStringLiteral(":/Resources/warning.png")));
    auto* caption = new QLabel(tr("Состояние:"), this);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_statusLabel->setMinimumSize(80, 20);
    m_statusLabel->setFrameShape(QFrame::NoFrame);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setMargin(0);
    m_statusLabel->setIndent(10);
    m_statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                           Qt::LinksAccessibleByMouse);
    m_restartImage = new QLabel(this);
    m_restartImage->setMovie(m_animation);
    m_restartLabel = new QLabel(tr("Restarting..."), this);
    m_restartLabel->setMinimumWidth(70);
    m_restartLabel->setAlignment(Qt::AlignCenter);
    m_restartLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_restartButton = new QToolButton(this);
    m_restartButton->setIcon(QIcon(QStringLiteral(":/Resources/restart.png")));
    m_restartButton->setAutoRaise(true);
    m_restartButton->setToolTip(tr("Restart"));
    layout->addWidget(m_warning);
    layout->addWidget(caption);
    layout->addWidget(m_statusLabel);
    layout->addItem(new QSpacerItem(234, 19, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(m_restartImage);
    layout->addWidget(m_restartLabel);
    layout->addWidget(m_restartButton);
    connect(m_restartButton, &QToolButton::clicked, this, &DescribeStatusWidget::restart);
    // Sets the first visibility of the warning and the restart labels, which setStatus would skip
    // for a status equal to the initial one.
    refresh();
}

DescribeStatusWidget::~DescribeStatusWidget() = default;

void DescribeStatusWidget::setStatus(std::uint32_t status)
{
    if (status == m_status)
        return;
    m_status = status;
    refresh();
}

// Only announces the restart: the work itself is up to whoever receives beginRestart. The end is
// timed and not reported back, so endRestart says that the time is over, not that the restart
// succeeded.
void DescribeStatusWidget::restart()
{
    if (m_restarting)
        return;
    // Set before the signal, so a slot that calls restart() again returns at the check above and
    // no second timer is started.
    m_restarting = true;
    m_animation->start();
    refresh();
    emit beginRestart();
    // With the widget as context the pending call is dropped if the widget is destroyed first.
    QTimer::singleShot(int(win::scaled(kRestartMs)), this, &DescribeStatusWidget::restarted);
}

void DescribeStatusWidget::restarted()
{
    // Cleared before refresh(), which would otherwise keep the button disabled and the restart
    // labels visible.
    m_restarting = false;
    m_animation->stop();
    refresh();
    emit endRestart();
}

void DescribeStatusWidget::refresh()
{
    const bool working = m_status & kWorking;
    const bool enabled = m_status & kEnableWork;
    // Shown when exactly one bit is set, but not during a restart, when a passing disagreement is
    // expected. With 0x20000000 it appears with the first tip; with 0x30000000 or 0 it is hidden,
    // and so the tip left from before does not matter.
    m_warning->setVisible(!m_restarting && working != enabled);
    if (enabled && !working)
        m_warning->setToolTip(tr("Work is enabled, but do not working"));
    else if (working && !enabled)
        m_warning->setToolTip(tr("Work is disabled, but do working"));
    // Text and colours follow the working bit alone; the other bit shows up only in the warning
    // and in the button.
    if (working) {
        m_statusLabel->setText(tr("Enabled"));
        m_statusLabel->setStyleSheet(QStringLiteral("background-color: rgb(170, 255, 127);color: rgb(0, 96, 0);"));
    } else {
        m_statusLabel->setText(tr("Disabled"));
        m_statusLabel->setStyleSheet(QStringLiteral("background-color: rgb(255, 170, 127);color: rgb(96, 0, 0);"));
    }
    m_restartImage->setVisible(m_restarting);
    m_restartLabel->setVisible(m_restarting);
    // A restart is offered only when both bits are set and none is running.
    m_restartButton->setEnabled(working && enabled && !m_restarting);
}

// ---- diagnostic value

namespace {

constexpr const char* kTimeFormat = "hh:mm:ss.zzz dd.MM.yyyy";

} // namespace

DiagnosticParameterStatusWidget::DiagnosticParameterStatusWidget(QWidget* parent)
    : QFrame(parent), m_source(new controls::DiagnosticSource(this))
{
    setAutoFillBackground(true);
    m_icon = new QLabel(this);
    m_text = new QLabel(this);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_text->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_icon);
    layout->addWidget(m_text);
    connect(m_source, &controls::DiagnosticSource::dataChanged, this,
            [this](const ValueEvent& event, unsigned) { dataChanged(event); });
}

DiagnosticParameterStatusWidget::~DiagnosticParameterStatusWidget() = default;

// Builds the background from the state's front colour, moved a tenth of the way from white so that
// the text on it stays readable. Pure red (1, 0, 0) becomes (1, 0.9, 0.9), written as
// rgb(255,229,229) because the conversion cuts off the fraction.
QString DiagnosticParameterStatusWidget::stateStyleSheet(int stateCode)
{
    // Keeps the low five bits, 0 to 31, as the status: a code of 0x25 is looked up as 5.
    const QColor front = StateObject(StateObject::Status(stateCode & 0x1f)).colorFront();
    auto tenth = [](double white, double to) { return white + (to - white) / 10.0; };
    const double r = tenth(1.0, front.redF());
    const double g = tenth(1.0, front.greenF());
    const double b = tenth(1.0, front.blueF());
    const double a = tenth(1.0, front.alphaF());
    const int ri = int(r * 255), gi = int(g * 255), bi = int(b * 255);
    // An opaque front colour keeps a at exactly 1 and takes the short form; a fully transparent
    // one gives 0.9 and needs rgba.
    const QString colour = a < 1.0 ? QStringLiteral("rgba(%1,%2,%3,%4)").arg(ri).arg(gi).arg(bi).arg(a)
                                   : QStringLiteral("rgb(%1,%2,%3)").arg(ri).arg(gi).arg(bi);
    return QStringLiteral("background:%1").arg(colour);
}

void DiagnosticParameterStatusWidget::waiting()
{
    m_icon->clear();
    m_text->setText(tr("No data"));
    setStyleSheet(QString());
}

// There is no check for an equal identifier: setting the same one opens the source again and
// resets the display.
void DiagnosticParameterStatusWidget::setGidParameter(GID_Par gid)
{
    if (gid.isEmpty())
        m_source->close();
    else
        m_source->openParameter(gid, 0, AbstractValueSource::Value | AbstractValueSource::Vector |
                                            AbstractValueSource::ReflectFireEvent);
    // Runs for the empty identifier too, so the value of the previous source never stays on view
    // as if it belonged to the new one.
    waiting();
}

void DiagnosticParameterStatusWidget::setGidInput(GID_Input gid)
{
    if (gid.isEmpty())
        m_source->close();
    else
        m_source->openInput(gid, 0, AbstractValueSource::Value | AbstractValueSource::Vector |
                                        AbstractValueSource::ReflectFireEvent);
    waiting();
}

void DiagnosticParameterStatusWidget::dataChanged(ValueEvent event)
{
    // The event carries no kind of record, so it is asked from the source. Without a valid record
    // the display is left as it was.
    const Describe record = m_source->describe();
    if (!record.isValid()) {
        ulvo::log::CriticalLine(__FILE__, __LINE__, Q_FUNC_INFO) << "describe is nullptr";
        return;
    }
    const StateObject state = event.state();
    // Set before the kind of record is known; the branch for a parameter that is not discrete
    // replaces it.
    setStyleSheet(stateStyleSheet(state.code()));
    const QString time = event.time().toString(QLatin1String(kTimeFormat));
    const QString longName = state.toString(CStateObjectBase::EStateView(4));
    if (record.isDescribeParameter()) {
        const DescribeParameter parameter(record);
        if (parameter.isDiscrete()) {
            // Shows the value's text, its number and the time, for example "Open (#1) (time)", so
            // that two values with the same text can be told apart.
            m_text->setText(QStringLiteral("%1 (#%2) (%3)")
                                .arg(event.toString(QStringLiteral("{value}"), parameter))
                                .arg(event.dataDiscrete())
                                .arg(time));
            // The same five bits as in stateStyleSheet, so icon and background stand for the same
            // status.
            m_icon->setPixmap(getPixmapStatus(state.code() & 0x1f, false));
            m_icon->setToolTip(longName);
            m_text->setToolTip(longName);
        } else {
            m_icon->setPixmap(QPixmap(QStringLiteral(":/Resources/warning.png")));
            m_text->setText(tr("Diagnostic parameter must be discrete"));
            // Overrides the colour of the event's own state, which would suggest a valid reading,
            // with that of status 4.
            setStyleSheet(stateStyleSheet(4));
        }
        return;
    }
    // These kinds are shown by the state's name and the time only; the event's value is not used.
    if (record.isDescribeInput() || record.isDescribeModule() || record.isDescribeComplex()) {
        m_text->setText(QStringLiteral("%1 (%2)").arg(state.toString(CStateObjectBase::EStateView(1)), time));
        m_icon->setPixmap(getPixmapStatus(state.code() & 0x1f, false));
        m_icon->setToolTip(longName);
        m_text->setToolTip(longName);
        return;
    }
    ulvo::log::CriticalLine(__FILE__, __LINE__, Q_FUNC_INFO) << "Unsupported describe" << record.typeDescribeString();
}
