// IoCanBusNode: frequency converters on a CAN bus behind a network CAN adapter.
#include "iodrivers/canbus/canbuscomplex.h"

#include "iodrivers/core/iodriverdevice.h"
#include "iodrivers/core/iodriverentry.h"

namespace canbus {

class Device : public IoDriverDevice {
    Q_OBJECT
public:
    explicit Device(CorePlugin* plugin) : IoDriverDevice(plugin) {}
    IoComplexBase* createComplex(const DescribeComplex& record) override { return new IoComplex(record, tracer()); }
};

} // namespace canbus

ULVO_IODRIVER_ENTRY(canbus::Device, "IoCanBusNode")

#include "canbusnode.moc"
