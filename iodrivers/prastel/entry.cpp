// IoPrastel: S7 data blocks through the Prastel service.
#include "iodrivers/prastel/prastel.h"

#include "iodrivers/core/iodriverdevice.h"
#include "iodrivers/core/iodriverentry.h"

namespace prastel {

class Device : public IoDriverDevice {
    Q_OBJECT
public:
    explicit Device(CorePlugin* plugin) : IoDriverDevice(plugin) {}
    IoComplexBase* createComplex(const DescribeComplex& record) override { return new IoComplex(record, tracer()); }
};

} // namespace prastel

ULVO_IODRIVER_ENTRY(prastel::Device, "IoPrastel")

#include "entry.moc"
