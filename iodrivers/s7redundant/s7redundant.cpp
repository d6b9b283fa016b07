// IoS7Redundant: data areas of a redundant (H-system) S7 controller pair on the driver framework.
#include "iodrivers/s7redundant/s7complex.h"

#include "iodrivers/core/iodriverdevice.h"
#include "iodrivers/core/iodriverentry.h"

namespace s7redundant {

// The sockets need no layer started on this system: the device's open and close are the
// framework's.
class Device : public IoDriverDevice {
    Q_OBJECT
public:
    explicit Device(CorePlugin* plugin) : IoDriverDevice(plugin) {}
    IoComplexBase* createComplex(const DescribeComplex& record) override { return new IoComplex(record, tracer()); }
};

} // namespace s7redundant

ULVO_IODRIVER_ENTRY(s7redundant::Device, "IoS7Redundant")

#include "s7redundant.moc"
