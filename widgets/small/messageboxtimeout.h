#pragma once
// A message box that answers itself: once shown it counts down from its timeout, one step a
// second, writing the remaining count after the default button's text, and presses the default
// button when the count has passed 0. A box with no default button (no default given and no
// accept-role button among the buttons, say Yes and No alone) runs no countdown and waits for the
// user. GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include <QMessageBox>
#include <QString>

class QTimer;

class ULVOWIDGETS_API MessageBoxTimeout : public QMessageBox {
    Q_OBJECT
public:
    // `defaultButton` outside `buttons` counts as none: the first accept-role button becomes the
    // default then.
    MessageBoxTimeout(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                      QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                      int timeout);
    ~MessageBoxTimeout() override;

    // Run a box modally and answer the button that closed it.
    static QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                                   int timeout, QMessageBox::StandardButtons buttons = Ok,
                                                   QMessageBox::StandardButton defaultButton = NoButton);
    static QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                               int timeout, QMessageBox::StandardButtons buttons = Ok,
                                               QMessageBox::StandardButton defaultButton = NoButton);
    static QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                                int timeout, QMessageBox::StandardButtons buttons = Ok,
                                                QMessageBox::StandardButton defaultButton = NoButton);
    static QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                int timeout,
                                                QMessageBox::StandardButtons buttons = StandardButtons(Yes | No),
                                                QMessageBox::StandardButton defaultButton = NoButton);

    // Starts (again) from the timeout; nothing without a default button.
    void startCountdown();
    // Stops the count and gives the default button its own text back.
    void stopCountdown();
    void setTimeout(int seconds);
    int timeout() const;

signals:
    void linkActivated(QString link);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void tick();
    static QMessageBox::StandardButton run(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, int timeout, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton);

    int m_timeout;
    QTimer* m_timer;
    int m_remaining = 0;
    QString m_defaultText;
    bool m_textSaved = false;
};
