#pragma once
// MeterParameter: publishes a driver's own measurement (how often data arrives, how long a read
// takes; milliseconds) as the value of the analog parameter an option names ("gidMeter..."),
// thinned by a SwingingDoor with deadband 0.01 and a one-second refresh.
//
//     meter.bindAnalog(gid);             // applyOptions: the parameter an option names
//     meter.open(AbstractValueSource::OnlyForFireEvent);  // when the link starts
//     meter.setValue(ms);                // at each measurement
//     meter.clear();                     // link silent or dropped: 0 with the state Unknown
//     meter.close();                     // module stopped
//
// periodFromString: the period texts of options to milliseconds ("500", "2s", "5m", "1h"; anything
// else, and a number that overflows an int, 0).
#include "iodrivers/core/swingingdoor.h"

#include "core/plugin/values/valuesourceparameter.h"

class MeterParameter : public ValueSourceParameter {
    Q_OBJECT
public:
    MeterParameter();
    ~MeterParameter() override;

    // Takes `gid` when it names an analog parameter and answers true; otherwise the meter is left
    // as it was and the answer is false (the caller says why).
    bool bindAnalog(const GID_Par& gid);

    using ValueSourceParameter::open;
    // False when already open or when the source does not open.
    bool open(const QFlags<Post>& posts) override;
    // Publishes 0 with the state Unknown when open, then closes.
    bool close() override;
    // The same event without closing.
    void clear();
    void setValue(const double& milliseconds);

private:
    void publishUnknown();

    SwingingDoor m_door;
    bool m_forceSend = true;
};

int periodFromString(const QString& text);
