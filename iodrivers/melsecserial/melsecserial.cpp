// IoMelsecSerial: data registers of MELSEC controllers on serial lines.
#include "iodrivers/melsecserial/melsec.h"

#include "iodrivers/core/iodriverdevice.h"
#include "iodrivers/core/iodriverentry.h"

namespace melsec {

class Device : public IoDriverDevice {
    Q_OBJECT
public:
    explicit Device(CorePlugin* plugin) : IoDriverDevice(plugin) {}
    IoComplexBase* createComplex(const DescribeComplex& record) override { return new IoComplex(record, tracer()); }
};

} // namespace melsec

ULVO_IODRIVER_ENTRY(melsec::Device, "IoMelsecSerial")

#include "melsecserial.moc"
