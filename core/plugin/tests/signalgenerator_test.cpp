// The signal generator: shapes of the signal, settings, and the saved form byte for byte.
#include "core/plugin/signalgenerator.h"
#include "core/plugin/tests/qtapplication.h"
#include "core/types/tests/msgcapture.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimeLine>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using qttesting::application;

// The value the generator emits at position `t` of its time line.
double valueAt(SignalGenerator& generator, double t)
{
    // The time line is a child object of the generator, which lets the tests drive it directly
    // instead of waiting for real time.
    QTimeLine* line = generator.findChild<QTimeLine*>();
    EXPECT_NE(line, nullptr);
    // NaN fails every comparison, so a generator that emits nothing cannot pass by accident.
    double value = std::nan("");
    const auto connection = QObject::connect(&generator, &SignalGenerator::valueChanged, [&](double v) { value = v; });
    const int duration = line->duration();
    // The time line emits only when its value changes: go elsewhere first.
    line->setCurrentTime(t < 0.5 ? duration - 1 : 1);
    // Position as a fraction of the period: t = 0.3 with a period of 1000 ms gives 300 ms. The
    // direct connection has stored the value by the time this call returns.
    line->setCurrentTime(static_cast<int>(std::lround(t * duration)));
    // The lambda refers to a local variable, so the connection must not outlive this function.
    QObject::disconnect(connection);
    return value;
}

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

} // namespace

TEST(SignalGeneratorTest, NewGeneratorSettings)
{
    SignalGenerator g;
    EXPECT_EQ(g.type(), SignalShaped);
    EXPECT_EQ(g.curve(), QEasingCurve::InOutElastic);
    EXPECT_EQ(int(g.curve()), 31);
    EXPECT_EQ(g.minimum(), 0.0);
    EXPECT_EQ(g.maximum(), 100.0);
    EXPECT_EQ(g.periodMSec(), 10000);
    EXPECT_EQ(g.period(), 10);
    QTimeLine* line = g.findChild<QTimeLine*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->updateInterval(), 50);
    // For QTimeLine a loop count of 0 means looping without end.
    EXPECT_EQ(line->loopCount(), 0);
    EXPECT_EQ(line->direction(), QTimeLine::Forward);
    EXPECT_EQ(line->easingCurve().type(), QEasingCurve::InOutElastic);
}

TEST(SignalGeneratorTest, ShapesOfTheSignal)
{
    struct Case {
        SignalGeneratorType type;
        double t;
        double expected;
    };
    // With the range 10 to 110 each value is 10 + 100 * f. The ramp at 0.25 gives 10 + 25 = 35;
    // the triangle climbs twice as fast, so it gives 60 there and peaks at 0.5. The square is
    // still low at exactly 0.5 and high at 0.75.
    const Case cases[] = {
        {SignalShaped, 0.3, 10.0 + 100.0 * QEasingCurve(QEasingCurve::InOutElastic).valueForProgress(0.3)},
        {SignalSine, 0.25, 110.0},  // the crest
        {SignalSine, 0.75, 10.0},   // the trough
        {SignalRamp, 0.25, 35.0},
        {SignalTriangle, 0.25, 60.0},
        {SignalTriangle, 0.5, 110.0},
        {SignalTriangle, 0.75, 60.0},
        {SignalSquare, 0.25, 10.0},
        {SignalSquare, 0.5, 10.0},
        {SignalSquare, 0.75, 110.0},
    };
    SignalGenerator g;
    g.setRange(10.0, 110.0);
    // With 1000 ms the positions used in the table fall on whole milliseconds, so rounding adds no
    // error.
    g.setPeriodMSec(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " t " << c.t);
        g.setType(c.type);
        EXPECT_NEAR(valueAt(g, c.t), c.expected, 1e-9);
    }
    // Noise stays within the range.
    g.setType(SignalNoise);
    for (int i = 1; i < 50; ++i) {
        const double v = valueAt(g, i / 50.0);
        EXPECT_GE(v, 10.0);
        EXPECT_LE(v, 110.0);
    }
}

TEST(SignalGeneratorTest, UnknownTypeGivesZeroAndALogLine)
{
    SignalGenerator g;
    // The range leaves out 0, so the 0.0 expected below cannot be mistaken for the minimum.
    g.setRange(10.0, 20.0);
    g.setType(SignalGeneratorType(9));
    MessageCapture capture;
    EXPECT_EQ(valueAt(g, 0.3), 0.0);
    EXPECT_TRUE(capture.anyContains("Unknown signal generator type"));
}

TEST(SignalGeneratorTest, SettersEmitOnlyOnChange)
{
    SignalGenerator g;
    QSignalSpy type(&g, &SignalGenerator::typeChanged);
    QSignalSpy curve(&g, &SignalGenerator::curveChanged);
    QSignalSpy period(&g, &SignalGenerator::periodChanged);
    QSignalSpy minimum(&g, &SignalGenerator::minimumChanged);
    QSignalSpy maximum(&g, &SignalGenerator::maximumChanged);

    // Each setter gets the value a new generator already has, so none may emit.
    g.setType(SignalShaped);
    g.setCurve(QEasingCurve::InOutElastic);
    g.setMinimum(0.0);
    g.setMaximum(100.0 + 1e-13); // equal under Qt's fuzzy comparison
    g.setPeriodMSec(10000);
    EXPECT_EQ(type.count() + curve.count() + period.count() + minimum.count() + maximum.count(), 0);

    g.setType(SignalTriangle);
    EXPECT_EQ(type.count(), 1);
    // Only the shaped signal uses the easing curve; for the triangle the time line has to run
    // linearly.
    EXPECT_EQ(g.findChild<QTimeLine*>()->easingCurve().type(), QEasingCurve::Linear);
    // A new curve makes the signal shaped again, without typeChanged.
    g.setCurve(QEasingCurve::InQuad);
    EXPECT_EQ(curve.count(), 1);
    EXPECT_EQ(type.count(), 1);
    EXPECT_EQ(g.type(), SignalShaped);
    EXPECT_EQ(g.findChild<QTimeLine*>()->easingCurve().type(), QEasingCurve::InQuad);

    g.setRange(-5.0, 5.0);
    EXPECT_EQ(minimum.count(), 1);
    EXPECT_EQ(maximum.count(), 1);

    // Periods below 100 ms are raised to 100. The change from 10000 still counts as one.
    g.setPeriodMSec(50);
    EXPECT_EQ(g.periodMSec(), 100);
    EXPECT_EQ(period.count(), 1);
    // 0 seconds is raised to 100 ms as well, which is already the current period, so no signal
    // follows.
    g.setPeriod(0);
    EXPECT_EQ(g.periodMSec(), 100);
    EXPECT_EQ(period.count(), 1);
    g.setPeriod(3);
    EXPECT_EQ(g.periodMSec(), 3000);
    EXPECT_EQ(g.period(), 3);
    EXPECT_EQ(period.count(), 2);
}

TEST(SignalGeneratorTest, SavedFormByteForByte)
{
    SignalGenerator g;
    // Big-endian fields in the order magic, version, curve, type, minimum, maximum, period: 4 + 2
    // + 4 + 4 + 8 + 8 + 4 = 34 bytes. The last one, 0x2710, is 10000 ms.
    EXPECT_EQ(g.save(), hex("02e0c3af"
                            "0002"
                            "0000001f"
                            "00000000"
                            "0000000000000000"
                            "4059000000000000"
                            "00002710"));
    EXPECT_EQ(g.save().size(), 34);

    g.setType(SignalSquare);
    g.setRange(-1.5, 2.25);
    g.setPeriodMSec(1234);
    // The curve is still 0x1f although a square signal does not use it: setType leaves the chosen
    // curve alone and it is saved with the rest.
    EXPECT_EQ(g.save(), hex("02e0c3af"
                            "0002"
                            "0000001f"
                            "00000004"
                            "bff8000000000000"
                            "4002000000000000"
                            "000004d2"));
}

TEST(SignalGeneratorTest, RestoreVersionsAndDamage)
{
    SignalGenerator source;
    // The curve comes before the type, because setCurve would turn the type back to shaped.
    source.setCurve(QEasingCurve::OutBounce);
    source.setType(SignalSine);
    source.setRange(3.0, 7.0);
    source.setPeriodMSec(2500);
    const QByteArray saved = source.save();

    SignalGenerator g;
    QSignalSpy type(&g, &SignalGenerator::typeChanged);
    ASSERT_TRUE(g.restore(saved));
    EXPECT_EQ(g.curve(), QEasingCurve::OutBounce);
    EXPECT_EQ(g.type(), SignalSine);
    EXPECT_EQ(g.minimum(), 3.0);
    EXPECT_EQ(g.maximum(), 7.0);
    EXPECT_EQ(g.periodMSec(), 2500);
    // Going from shaped to sine is reported once, even though the curve is restored too.
    EXPECT_EQ(type.count(), 1);

    // Version 1 has no period: the period stays.
    QByteArray v1;
    {
        QDataStream out(&v1, QIODevice::WriteOnly);
        // A fixed stream version keeps the encoding independent of the Qt version in use.
        out.setVersion(17);
        out << quint32(0x02E0C3AF) << quint16(1) << quint32(QEasingCurve::Linear) << quint32(SignalRamp) << 1.0 << 2.0;
    }
    ASSERT_TRUE(g.restore(v1));
    EXPECT_EQ(g.type(), SignalRamp);
    // 2500 comes from the restore before, not from the 10000 of a new generator.
    EXPECT_EQ(g.periodMSec(), 2500);

    // Refused arrays change nothing.
    QByteArray v3 = saved;
    // Bytes 4 and 5 hold the version, high byte first, so this makes it 3.
    v3[5] = 3;
    QByteArray otherMagic = saved;
    otherMagic[0] = 0x03;
    QByteArray badCurve = saved;
    // Bytes 6 to 9 hold the curve; 0xfff is no easing curve type.
    badCurve.replace(6, 4, hex("00000fff"));
    // The cut at 3 bytes ends inside the magic, the cut at 20 inside the minimum.
    const QByteArray refused[] = {QByteArray(), saved.left(3), v3, otherMagic, saved.left(20), badCurve};
    // The whole saved form is compared, so a restore that sets some fields before it fails would
    // be noticed.
    const QByteArray before = g.save();
    for (const QByteArray& bytes : refused) {
        EXPECT_FALSE(g.restore(bytes)) << bytes.toHex().constData();
        EXPECT_EQ(g.save(), before);
    }
}

TEST(SignalGeneratorTest, RunsWithoutEnd)
{
    // The time line runs on timer events, which need an application object and its event loop;
    // values.wait() below turns that loop.
    application();
    SignalGenerator g;
    g.setType(SignalRamp);
    g.setRange(0.0, 100.0);
    g.setPeriodMSec(200);
    QSignalSpy values(&g, &SignalGenerator::valueChanged);
    g.start();
    QElapsedTimer clock;
    clock.start();
    // More than two periods: the time line loops on.
    while (clock.elapsed() < 700)
        values.wait(50);
    EXPECT_EQ(g.findChild<QTimeLine*>()->state(), QTimeLine::Running);
    g.stop();
    ASSERT_GT(values.count(), 3);
    bool wrapped = false;
    // Below the minimum, so the first value never counts as a fall.
    double previous = -1.0;
    for (const QList<QVariant>& call : values) {
        const double v = call.at(0).toDouble();
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 100.0);
        // A ramp only rises within one period, so a smaller value means that the next loop has
        // begun.
        if (v < previous)
            wrapped = true;
        previous = v;
    }
    EXPECT_TRUE(wrapped);
}

TEST(SignalGeneratorTest, TypeTravelsInQueuedCalls)
{
    application();
    // QMetaType::type returns 0 for a name that is not registered, and a queued call needs the
    // type registered to copy its argument.
    EXPECT_NE(QMetaType::type("SignalGeneratorType"), 0);
    SignalGenerator g;
    ASSERT_TRUE(QMetaObject::invokeMethod(&g, "setType", Qt::QueuedConnection, Q_ARG(SignalGeneratorType, SignalSquare)));
    // The call is only posted so far; processEvents below delivers it.
    EXPECT_EQ(g.type(), SignalShaped);
    QCoreApplication::processEvents();
    EXPECT_EQ(g.type(), SignalSquare);
}
