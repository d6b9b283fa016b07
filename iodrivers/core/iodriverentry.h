#pragma once
// The library entry of an I/O driver: its two exports and its name. Every driver's component
// writes, once, in one source file:
//
//     class Device : public IoDriverDevice {
//     public:
//         explicit Device(CorePlugin* plugin) : IoDriverDevice(plugin) {}
//         IoComplexBase* createComplex(const DescribeComplex& record) override;
//     };
//     ULVO_IODRIVER_ENTRY(Device, "IoModbusPoll")
//
// which defines
//   - CreateObject: createPlugin (core/plugin/coreplugint.h) with the driver's name as the only
//     class id it accepts (letter case ignored), making an IoDriverPluginT<Device>;
//   - getConfig: the configuration text, the resource ":/<name>.cfg" that ulvo_add_iodriver
//     compiles in (UTF-8, zero-terminated, alive while the library is loaded); null, with the
//     critical line "No resource file :/<name>.cfg", when the resource is missing;
//   - iodrivers::driverName(): the name, which the framework gives to what must not be shared
//     between two drivers in one process (the notification window's class).
#include "core/plugin/coreplugint.h"

#include <QByteArray>
#include <QString>

namespace iodrivers {
// The driver's name, defined by ULVO_IODRIVER_ENTRY (or by a test program linking the framework).
const char* driverName();
// The zero-terminated text of the resource at `path`, or null (a critical line) when there is none.
const char* getIoDriverConfig(const QString& path);
} // namespace iodrivers

// The driver's plug-in object: the core plug-in for its device class.
template <class Device>
using IoDriverPluginT = CorePluginT<Device>;

#define ULVO_IODRIVER_ENTRY(DEVICE, NAME)                                                    \
    const char* iodrivers::driverName() { return NAME; }                                     \
    ULVO_CORE_PLUGIN_ENTRY(DEVICE, NAME)                                                     \
    extern "C" __attribute__((visibility("default"))) const char* getConfig()                \
    {                                                                                        \
        return ::iodrivers::getIoDriverConfig(QStringLiteral(":/%1.cfg").arg(QLatin1String(NAME))); \
    }
