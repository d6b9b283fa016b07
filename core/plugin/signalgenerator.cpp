// The periodic test signal.
#include "core/plugin/signalgenerator.h"

#include "core/types/corelog.h"

#include <QDataStream>
#include <QIODevice>
#include <QRandomGenerator>
#include <QTimeLine>

#include <cmath>

namespace {

constexpr quint32 kMagic = 0x02E0C3AF;
// Version 2 added the period at the end of the saved form; version 1 stops after the maximum.
constexpr quint16 kVersion = 2;
// Fixed for both save and restore, so the byte layout does not follow the Qt version the program
// is built with.
constexpr int kStreamVersion = 17;
constexpr int kMinimalPeriodMSec = 100;

// Curves a saved form may name: the predefined ones (the spline and custom kinds need more than a
// number).
bool isStoredCurve(quint32 curve) { return curve < quint32(QEasingCurve::BezierSpline); }

const int typeRegistration = qRegisterMetaType<SignalGeneratorType>("SignalGeneratorType");

} // namespace

SignalGenerator::SignalGenerator(QObject* parent) : QObject(parent), timeLine_(new QTimeLine(10000, this))
{
    (void)typeRegistration;
    // An update about every 50 ms gives some 200 values over the initial 10-second period, but
    // only about 2 at the shortest period of 100 ms.
    timeLine_->setUpdateInterval(50);
    timeLine_->setDirection(QTimeLine::Forward);
    // Zero makes the time line repeat until it is stopped.
    timeLine_->setLoopCount(0);
    applyCurve();
    connect(timeLine_, &QTimeLine::valueChanged, this, &SignalGenerator::onTimeLine, Qt::DirectConnection);
}

SignalGenerator::~SignalGenerator() = default;

// Whole seconds, rounded down: 1500 ms answers 1.
int SignalGenerator::period() const { return periodMSec() / 1000; }

int SignalGenerator::periodMSec() const { return timeLine_->duration(); }

void SignalGenerator::start() { timeLine_->start(); }

void SignalGenerator::stop() { timeLine_->stop(); }

void SignalGenerator::applyCurve()
{
    // The other types shape the signal themselves in onTimeLine and need t to rise evenly;
    // QTimeLine's default curve eases in and out and would distort them.
    timeLine_->setEasingCurve(QEasingCurve(type_ == SignalShaped ? curve_ : QEasingCurve::Linear));
}

// Maps the progress t of one period to a value between the limits. With limits 0 and 10 and t =
// 0.25, the ramp gives 2.5, the sine 10, the triangle 5 and the square 0. The shaped type uses the
// ramp's formula because its curve is already applied to t; curves that overshoot can carry it
// beyond the limits.
void SignalGenerator::onTimeLine(qreal t)
{
    const double span = maximum_ - minimum_;
    double value = 0.0;
    switch (type_) {
    case SignalShaped:
    case SignalRamp: value = minimum_ + span * t; break;
    case SignalSine: value = minimum_ + span * 0.5 * (std::sin(2.0 * M_PI * t) + 1.0); break;
    case SignalTriangle: value = minimum_ + 2.0 * span * (t < 0.5 ? t : 1.0 - t); break;
    case SignalSquare: value = t > 0.5 ? maximum_ : minimum_; break;
    case SignalNoise:
        // Uniform over [min, max]: the 15-bit draw of the design's rand(), whatever RAND_MAX is here.
        value = minimum_ + span * QRandomGenerator::global()->bounded(32768) / 32767.0;
        break;
    default: ulvoCritical("SignalGenerator::onTimeLine") << "Unknown signal generator type"; break;
    }
    emit valueChanged(value);
}

void SignalGenerator::setType(SignalGeneratorType newType)
{
    if (newType == type_)
        return;
    type_ = newType;
    applyCurve();
    emit typeChanged();
}

void SignalGenerator::setCurve(QEasingCurve::Type newCurve)
{
    if (newCurve == curve_)
        return;
    // Choosing a new curve also switches the type to the shaped signal, since the curve has no
    // effect on the others.
    curve_ = newCurve;
    type_ = SignalShaped;
    applyCurve();
    emit curveChanged();
}

void SignalGenerator::setMaximum(double newMaximum)
{
    if (qFuzzyCompare(newMaximum, maximum_))
        return;
    maximum_ = newMaximum;
    emit maximumChanged();
}

void SignalGenerator::setMinimum(double newMinimum)
{
    if (qFuzzyCompare(newMinimum, minimum_))
        return;
    minimum_ = newMinimum;
    emit minimumChanged();
}

void SignalGenerator::setRange(double newMinimum, double newMaximum)
{
    // Two separate changes: a slot on minimumChanged still sees the old maximum.
    setMinimum(newMinimum);
    setMaximum(newMaximum);
}

void SignalGenerator::setPeriod(int newPeriod) { setPeriodMSec(newPeriod * 1000); }

void SignalGenerator::setPeriodMSec(int newPeriod)
{
    // Raised before the comparison, so asking for 40 ms when the period is already 100 ms changes
    // nothing and emits nothing.
    if (newPeriod < kMinimalPeriodMSec)
        newPeriod = kMinimalPeriodMSec;
    if (newPeriod == timeLine_->duration())
        return;
    timeLine_->setDuration(newPeriod);
    emit periodChanged();
}

QByteArray SignalGenerator::save() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    // restore() reads the fields in this same order. The casts fix the integer widths, making 34
    // bytes in all: 4 + 2 + 4 + 4 + 8 + 8 + 4.
    out << kMagic << kVersion << quint32(curve_) << quint32(type_) << minimum_ << maximum_ << qint32(periodMSec());
    return bytes;
}

bool SignalGenerator::restore(const QByteArray& bytes)
{
    if (bytes.size() < 4)
        return false;
    QDataStream in(bytes);
    in.setVersion(kStreamVersion);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic;
    if (magic != kMagic)
        return false;
    in >> version;
    // Older forms are accepted, newer ones refused because their layout is unknown here.
    if (version > kVersion)
        return false;
    quint32 curve = 0;
    quint32 type = 0;
    double minimum = 0.0;
    double maximum = 0.0;
    qint32 periodMSec = 0;
    in >> curve >> type >> minimum >> maximum;
    // Reading a period from a version 1 array would run past its end and fail the status check
    // below; such a form keeps the current period instead.
    if (version >= 2)
        in >> periodMSec;
    // A cut or damaged array changes nothing rather than applying zeros read past its end.
    if (in.status() != QDataStream::Ok || !isStoredCurve(curve))
        return false;
    // The curve goes first because setting it can force the shaped type; setType then puts the
    // stored type back. In the reverse order a saved sine with a different curve would come back
    // as shaped.
    setCurve(QEasingCurve::Type(curve));
    setType(SignalGeneratorType(type));
    setMinimum(minimum);
    setMaximum(maximum);
    if (version >= 2)
        setPeriodMSec(periodMSec);
    return true;
}
