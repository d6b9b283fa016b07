#pragma once
// The meters an I/O driver declares in its configuration text (ConfigIoDriver's complexOptions and
// moduleOptions): every member of the option scheme that is a group whose name begins with
// "gidMeter", letters compared without regard to case. Its optional group `settings` gives `name`
// (the caption; the key when missing), `units` and `precision`; the descriptor's other keys are
// the option editor's business. A member of the wrong type counts as absent; nothing is thrown.
#include <QList>
#include <QString>

namespace libconfig {
class Setting;
}

struct HardwareMeter {
    QString key;     // the option key, e.g. "gidMeterPeriodRead"
    QString caption; // `settings.name`, else the key
    QString units;   // `settings.units` when hasUnits
    bool hasUnits = false;
    int precision = 0; // `settings.precision` when hasPrecision
    bool hasPrecision = false;
};

// The meters of a scheme, in the scheme's order; none for a null scheme or one that is no group.
QList<HardwareMeter> hardwareMeters(const libconfig::Setting* scheme);
