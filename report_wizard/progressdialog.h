#pragma once
// The progress window of one report: the whole run on the upper bar, the current step's text and
// bar below it, and the abort button. It knows neither the task nor the builder: the task fills
// the report's name into the title ("Создание отчета <%1>..."), feeds the slots (queued from the
// pool thread) and decides what a press of "Прервать" does.
//
// The window has no parent and is window-modal, so it blocks no other window; its title bar has no
// system menu and no close button, and it stays on top. GUI thread only.
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace report {

class MyProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit MyProgressDialog(QWidget* parent = nullptr);
    ~MyProgressDialog() override;

    // The form's widgets, for the task and the tests.
    QProgressBar* commonBar() const { return m_common; }
    QProgressBar* currentBar() const { return m_current; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* abortButton() const { return m_abort; }

signals:
    // Each press of "Прервать"; the window neither closes nor disables anything.
    void abort();

public slots:
    void setStatus(QString status);
    void setRange(int minValue, int maxValue);
    void setPos(int pos);
    void stepIt();
    void setCommonRange(int minValue, int maxValue);
    void setCommonPos(int pos);
    void stepCommonIt();

private:
    QProgressBar* m_common = nullptr;
    QProgressBar* m_current = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_abort = nullptr;
};

} // namespace report
