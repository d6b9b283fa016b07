/*
 * Walks one libconfig option scheme and copies its meter groups into plain HardwareMeter values.
 * hardwareMeters() selects and fills the entries, and stringOf() reads their optional text keys.
 * The result holds copies, so it stays valid after the libconfig document is gone.
 */
#include "explorer/shell/hardware/hardwaremeters.h"

#include <libconfig.h++>

#include <string>

namespace {

// The string `name` of a group; false when absent or not a string.
bool stringOf(const libconfig::Setting& group, const char* name, QString* out)
{
    std::string value;
    // A failed lookup leaves *out untouched, so a caller's default survives.
    if (!group.lookupValue(name, value))
        return false;
    *out = QString::fromStdString(value);
    return true;
}

} // namespace

QList<HardwareMeter> hardwareMeters(const libconfig::Setting* scheme)
{
    QList<HardwareMeter> out;
    try {
        if (!scheme || !scheme->isGroup())
            return out;
        for (int i = 0, n = scheme->getLength(); i < n; ++i) {
            const libconfig::Setting& member = (*scheme)[i];
            const char* name = member.getName();
            // Elements without a name, as in a libconfig list, give a null pointer here.
            if (!name || !member.isGroup())
                continue;
            const QString key = QString::fromUtf8(name);
            if (!key.startsWith(QLatin1String("gidMeter"), Qt::CaseInsensitive))
                continue;
            HardwareMeter meter;
            meter.key = key;
            // The key stands as the caption until settings.name replaces it.
            meter.caption = key;
            if (member.exists("settings") && member["settings"].isGroup()) {
                const libconfig::Setting& settings = member["settings"];
                QString caption;
                if (stringOf(settings, "name", &caption))
                    meter.caption = caption;
                meter.hasUnits = stringOf(settings, "units", &meter.units);
                int precision = 0;
                // The flag tells a declared precision of 0 from a missing one, which also leaves
                // 0.
                if (settings.lookupValue("precision", precision)) {
                    meter.precision = precision;
                    meter.hasPrecision = true;
                }
            }
            out << meter;
        }
    } catch (...) {
        // A scheme that cannot be walked gives the meters found so far.
    }
    return out;
}
