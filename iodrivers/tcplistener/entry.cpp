// IoTcpListener: receives messages that clients push to a listening TCP port.
#include "iodrivers/tcplistener/tcplistener.h"

#include "iodrivers/core/iodriverdevice.h"
#include "iodrivers/core/iodriverentry.h"

namespace tcplistener {

class Device : public IoDriverDevice {
    Q_OBJECT
public:
    explicit Device(CorePlugin* plugin) : IoDriverDevice(plugin) {}
    IoComplexBase* createComplex(const DescribeComplex& record) override { return new IoComplex(record, tracer()); }
};

} // namespace tcplistener

ULVO_IODRIVER_ENTRY(tcplistener::Device, "IoTcpListener")

#include "entry.moc"
