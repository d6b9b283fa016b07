#include "explorer/controls/statuswidgets.h"

#include "platform/win/time.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QSpacerItem>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr std::uint32_t kWorking = 0x10000000u;
constexpr std::uint32_t kEnableWork = 0x20000000u;
// How long the restart is shown (a long fixed wait: it follows the time scale).
constexpr DWORD kRestartMs = 5003;

} // namespace

DescribeStatusWidget::DescribeStatusWidget(QWidget* parent)
    : QWidget(parent), m_animation(new QMovie(QStringLiteral(":/Resources/restarting.gif"), QByteArray(), this))
{
    resize(503, 22);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(3, 0, 0, 0);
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

void DescribeStatusWidget::restart()
{
    if (m_restarting)
        return;
    m_restarting = true;
    m_animation->start();
    refresh();
    emit beginRestart();
    QTimer::singleShot(int(win::scaled(kRestartMs)), this, &DescribeStatusWidget::restarted);
}

void DescribeStatusWidget::restarted()
{
    m_restarting = false;
    m_animation->stop();
    refresh();
    emit endRestart();
}

void DescribeStatusWidget::refresh()
{
    const bool working = m_status & kWorking;
    const bool enabled = m_status & kEnableWork;
    m_warning->setVisible(!m_restarting && working != enabled);
    if (enabled && !working)
        m_warning->setToolTip(tr("Work is enabled, but do not working"));
    else if (working && !enabled)
        m_warning->setToolTip(tr("Work is disabled, but do working"));
    if (working) {
        m_statusLabel->setText(tr("Enabled"));
        m_statusLabel->setStyleSheet(QStringLiteral("background-color: rgb(170, 255, 127);color: rgb(0, 96, 0);"));
    } else {
        m_statusLabel->setText(tr("Disabled"));
        m_statusLabel->setStyleSheet(QStringLiteral("background-color: rgb(255, 170, 127);color: rgb(96, 0, 0);"));
    }
    m_restartImage->setVisible(m_restarting);
    m_restartLabel->setVisible(m_restarting);
    m_restartButton->setEnabled(working && enabled && !m_restarting);
}
