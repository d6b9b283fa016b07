// IoDomvar: data blocks of the Domvar process server.
#include "iodrivers/domvar/domvar.h"

#include "iodrivers/core/iodriverdevice.h"
#include "iodrivers/core/iodriverentry.h"

namespace domvar {

class Device : public IoDriverDevice {
    Q_OBJECT
public:
    explicit Device(CorePlugin* plugin) : IoDriverDevice(plugin) {}
    IoComplexBase* createComplex(const DescribeComplex& record) override { return new IoComplex(record, tracer()); }
};

} // namespace domvar

ULVO_IODRIVER_ENTRY(domvar::Device, "IoDomvar")

#include "entry.moc"
