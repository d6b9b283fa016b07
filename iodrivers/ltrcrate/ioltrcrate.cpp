// IoLtrCrate: LTR11 ADC modules in LTR crates reached through the LTR server.
#include "iodrivers/ltrcrate/ltrcomplex.h"

#include "iodrivers/core/iodriverdevice.h"
#include "iodrivers/core/iodriverentry.h"

namespace ltrcrate {

class Device : public IoDriverDevice {
    Q_OBJECT
public:
    explicit Device(CorePlugin* plugin) : IoDriverDevice(plugin) {}
    IoComplexBase* createComplex(const DescribeComplex& record) override { return new IoComplex(record, tracer()); }
};

} // namespace ltrcrate

ULVO_IODRIVER_ENTRY(ltrcrate::Device, "IoLtrCrate")

#include "ioltrcrate.moc"
