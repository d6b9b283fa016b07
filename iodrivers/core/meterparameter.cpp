/*
 * Publishes a driver's measurements as events of a bound analog parameter. bindAnalog picks the
 * parameter, and each setValue on an open meter goes through m_door, which decides whether an
 * event is fired. m_forceSend overrides that decision once after open and after each unknown
 * event, so the first measurement after a gap is sent even if the door would hold it back.
 * periodFromString stands apart and turns period texts into milliseconds.
 */
#include "iodrivers/core/meterparameter.h"

#include "core/model/describeparameter.h"
#include "runtime/events/valueevent.h"

#include <QRegularExpression>

#include <limits>

MeterParameter::MeterParameter()
{
    m_door.deadband = 0.01;
    m_door.period = 10'000'000;
}

MeterParameter::~MeterParameter() = default;

bool MeterParameter::bindAnalog(const GID_Par& gid)
{
    const DescribeParameter parameter = gid.isEmpty() ? DescribeParameter() : DescribeParameter::find(gid);
    if (!parameter.isValid() || !parameter.isAnalog())
        return false;
    setGID(gid);
    return true;
}

bool MeterParameter::open(const QFlags<Post>& posts)
{
    if (isOpened())
        return false;
    if (!ValueSourceParameter::open(posts))
        return false;
    m_door.reset();
    m_forceSend = true;
    return true;
}

void MeterParameter::publishUnknown()
{
    m_door.reset();
    m_forceSend = true;
    fireEvent(CValueEvent(TimeUlvo::systemTime().value(), 0, 0, 0));
}

bool MeterParameter::close()
{
    if (!isOpened())
        return false;
    // Fired before the base class closes, while the parameter can still send.
    publishUnknown();
    return ValueSourceParameter::close();
}

void MeterParameter::clear()
{
    if (isOpened())
        publishUnknown();
}

void MeterParameter::setValue(const double& milliseconds)
{
    if (!isOpened())
        return;
    TimeUlvo t = TimeUlvo::systemTime();
    double v = milliseconds;
    bool periodic = false;
    // The door is asked even when m_forceSend is set, so that it is also given the measurement
    // that is forced through.
    const bool accepted = m_door.accept(t, v, periodic);
    if (!accepted && !m_forceSend)
        return;
    CValueEvent event(t.value(), 0, 1, 0);
    event.SetFloat(static_cast<float>(v));
    fireEvent(event);
    m_forceSend = false;
}

int periodFromString(const QString& text)
{
    QString t = text.toLower();
    int multiplier = 0;
    if (t.contains(QRegularExpression(QStringLiteral("^\\d+$"))))
        multiplier = 1;
    else if (t.contains(QRegularExpression(QStringLiteral("\\d+s$"))))
        multiplier = 1000;
    else if (t.contains(QRegularExpression(QStringLiteral("^\\d+m$"))))
        multiplier = 60000;
    else if (t.contains(QRegularExpression(QStringLiteral("^\\d+h$"))))
        multiplier = 3600000;
    t.remove(QRegularExpression(QStringLiteral("[smh]")));
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    if (!ok)
        return 0;
    const qint64 product = n * multiplier;
    // "596h" gives 2145600000, which fits an int; "600h" gives 2160000000 and so 0. A number in no
    // known form has the multiplier 0.
    if (n > std::numeric_limits<int>::max() || product > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(product);
}
