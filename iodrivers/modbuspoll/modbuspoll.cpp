// IoModbusPoll: a Modbus master (RTU on a serial line or TCP) on the driver framework.
#include "iodrivers/modbuspoll/modbuscomplex.h"

#include "iodrivers/core/iodriverdevice.h"
#include "iodrivers/core/iodriverentry.h"

namespace modbuspoll {

class Device : public IoDriverDevice {
    Q_OBJECT
public:
    explicit Device(CorePlugin* plugin) : IoDriverDevice(plugin) {}
    IoComplexBase* createComplex(const DescribeComplex& record) override { return new IoComplex(record, tracer()); }
};

} // namespace modbuspoll

ULVO_IODRIVER_ENTRY(modbuspoll::Device, "IoModbusPoll")

#include "modbuspoll.moc"
