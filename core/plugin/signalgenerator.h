#pragma once
// A periodic test signal between a minimum and a maximum, emitted as valueChanged(double) about
// twenty times a second, for tools that feed a parameter with simulated values. Its settings are
// saved to and restored from a 34-byte array (see save()).
#include "core/ulvocore_api.h"

#include <QByteArray>
#include <QEasingCurve>
#include <QMetaType>
#include <QObject>

class QTimeLine;

// The shape of the signal; t is the time line's position in [0, 1].
enum SignalGeneratorType : int {
    SignalShaped = 0,   // min + (max - min) * t, t shaped by the easing curve
    SignalSine = 1,     // min + (max - min) * (sin(2 pi t) + 1) / 2
    SignalRamp = 2,     // min + (max - min) * t
    SignalTriangle = 3, // up to max at t = 0.5, back down to min
    SignalSquare = 4,   // max when t > 0.5, else min
    SignalNoise = 5,    // uniformly random in [min, max]
};
Q_DECLARE_METATYPE(SignalGeneratorType)

class ULVOCORE_API SignalGenerator : public QObject {
    Q_OBJECT
public:
    explicit SignalGenerator(QObject* parent = nullptr);
    ~SignalGenerator() override;

    SignalGeneratorType type() const { return type_; }
    QEasingCurve::Type curve() const { return curve_; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    // Seconds (milliseconds / 1000, truncated).
    int period() const;
    int periodMSec() const;

    void start();
    void stop();

    // Magic 0x02E0C3AF, format version 2, curve, type, minimum, maximum, period in milliseconds,
    // as a QDataStream of version 17 (big-endian).
    QByteArray save() const;
    // Applies a saved form of version 1 (no period) or 2 through the setters. False, with nothing
    // changed, for a short or damaged array, another magic or a later version.
    bool restore(const QByteArray& bytes);

public slots:
    void setType(SignalGeneratorType newType);
    // Also makes the type SignalShaped, without typeChanged().
    void setCurve(QEasingCurve::Type newCurve);
    void setMaximum(double newMaximum);
    void setMinimum(double newMinimum);
    void setRange(double newMinimum, double newMaximum);
    // Seconds.
    void setPeriod(int newPeriod);
    // Milliseconds, at least 100.
    void setPeriodMSec(int newPeriod);

signals:
    void typeChanged();
    void curveChanged();
    void periodChanged();
    void minimumChanged();
    void maximumChanged();
    void valueChanged(double value);

private:
    void onTimeLine(qreal t);
    void applyCurve();

    QTimeLine* timeLine_;
    QEasingCurve::Type curve_ = QEasingCurve::InOutElastic;
    SignalGeneratorType type_ = SignalShaped;
    double minimum_ = 0.0;
    double maximum_ = 100.0;
};
