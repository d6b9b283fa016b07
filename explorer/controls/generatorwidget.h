#pragma once
// GeneratorWidget: the generator page of the input and parameter property dialogs. It drives a
// SignalGenerator of its own (curve, period, minimum, maximum, on/off), shows the current value on
// a seven-segment display and a dial, and lets the user set a value by hand with the dial. Every
// value shown is reported by valueChanged, every switch by statusChanged(bool); save/restore carry
// the generator's settings (not the on/off state) between openings of the dialog.
//
// The boxes hand what they show back to the generator: a restored minimum or maximum ends at one
// decimal within +-999999, a period in whole seconds. GUI thread only (the generator's steps come
// from this thread's event loop every 50 ms while it runs).
#include <QByteArray>
#include <QWidget>

class ComboBoxCurve;
class QDial;
class QDoubleSpinBox;
class QLCDNumber;
class QPushButton;
class QSpinBox;
class SignalGenerator;

class GeneratorWidget : public QWidget {
    Q_OBJECT
public:
    explicit GeneratorWidget(QWidget* parent = nullptr);
    ~GeneratorWidget() override;

    QByteArray save() const;
    bool restore(const QByteArray& bytes);
    // Bounded to 0..6.
    void setDecimals(int decimals);
    int decimals() const { return m_decimals; }
    bool status() const;

    SignalGenerator* generator() const { return m_generator; }

signals:
    void valueChanged(double value);
    void statusChanged(bool status);

public slots:
    void updateUI();

private:
    void switched(bool on);
    void showGenerated(double value);
    void showManual(int position);
    void showValue(double value);

    SignalGenerator* m_generator;
    int m_decimals = -1;
    double m_shown = 0;
    QLCDNumber* m_display;
    QDial* m_dial;
    ComboBoxCurve* m_curve;
    QSpinBox* m_period;
    QDoubleSpinBox* m_minimum;
    QDoubleSpinBox* m_maximum;
    QPushButton* m_onOff;
};
