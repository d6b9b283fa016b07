#include "widgets/small/messageboxtimeout.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

MessageBoxTimeout::MessageBoxTimeout(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton, int timeout)
    : QMessageBox(icon, title, text, QMessageBox::NoButton, parent), m_timeout(timeout), m_timer(new QTimer(this))
{
    if (!(buttons & defaultButton))
        defaultButton = QMessageBox::NoButton;
    QPushButton* chosen = nullptr;
    for (unsigned value = QMessageBox::Ok; value <= QMessageBox::RestoreDefaults; value <<= 1) {
        const auto button = static_cast<QMessageBox::StandardButton>(value);
        if (!(buttons & button))
            continue;
        QPushButton* added = addButton(button);
        if (chosen)
            continue;
        if (defaultButton != QMessageBox::NoButton ? button == defaultButton
                                                   : buttonRole(added) == QMessageBox::AcceptRole)
            chosen = added;
    }
    if (chosen)
        setDefaultButton(chosen);

    if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                       Qt::LinksAccessibleByKeyboard);
        connect(label, &QLabel::linkActivated, this, &MessageBoxTimeout::linkActivated);
    }
    connect(m_timer, &QTimer::timeout, this, &MessageBoxTimeout::tick);
}

MessageBoxTimeout::~MessageBoxTimeout() = default;

void MessageBoxTimeout::showEvent(QShowEvent* event)
{
    // The base sizes and places the box; the count starts once it is up.
    QMessageBox::showEvent(event);
    if (QPushButton* button = defaultButton()) {
        m_defaultText = button->text();
        m_textSaved = true;
    }
    startCountdown();
}

void MessageBoxTimeout::startCountdown()
{
    if (!defaultButton())
        return;
    if (!m_textSaved) {
        m_defaultText = defaultButton()->text();
        m_textSaved = true;
    }
    m_remaining = m_timeout;
    m_timer->start(1000);
}

void MessageBoxTimeout::stopCountdown()
{
    m_timer->stop();
    if (QPushButton* button = defaultButton(); button && m_textSaved)
        button->setText(m_defaultText);
}

void MessageBoxTimeout::setTimeout(int seconds) { m_timeout = seconds; }

int MessageBoxTimeout::timeout() const { return m_timeout; }

void MessageBoxTimeout::tick()
{
    QPushButton* button = defaultButton();
    if (!button) {
        m_timer->stop();
        return;
    }
    const int shown = m_remaining;
    button->setText(QStringLiteral("%1 (%2)").arg(m_defaultText).arg(shown));
    --m_remaining;
    if (shown <= 0) {
        m_timer->stop();
        button->animateClick(100);
    }
}

QMessageBox::StandardButton MessageBoxTimeout::run(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                   const QString& text, int timeout,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    // Guarded: the parent may take the box with it while it runs.
    QPointer<MessageBoxTimeout> box = new MessageBoxTimeout(parent, icon, title, text, buttons, defaultButton, timeout);
    const int answer = box->exec();
    const auto result = box ? box->standardButton(box->clickedButton()) : QMessageBox::NoButton;
    delete box.data();
    return result != QMessageBox::NoButton ? result : static_cast<QMessageBox::StandardButton>(answer);
}

QMessageBox::StandardButton MessageBoxTimeout::information(QWidget* parent, const QString& title, const QString& text,
                                                           int timeout, QMessageBox::StandardButtons buttons,
                                                           QMessageBox::StandardButton defaultButton)
{
    return run(parent, Information, title, text, timeout, buttons, defaultButton);
}

QMessageBox::StandardButton MessageBoxTimeout::warning(QWidget* parent, const QString& title, const QString& text,
                                                       int timeout, QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton)
{
    return run(parent, Warning, title, text, timeout, buttons, defaultButton);
}

QMessageBox::StandardButton MessageBoxTimeout::critical(QWidget* parent, const QString& title, const QString& text,
                                                        int timeout, QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton)
{
    return run(parent, Critical, title, text, timeout, buttons, defaultButton);
}

QMessageBox::StandardButton MessageBoxTimeout::question(QWidget* parent, const QString& title, const QString& text,
                                                        int timeout, QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton)
{
    return run(parent, Question, title, text, timeout, buttons, defaultButton);
}
