// IoOpcClient: values from OPC DA servers, outputs written back to them.
#include "iodrivers/opcclient/opccomplex.h"

#include "iodrivers/core/iodriverdevice.h"
#include "iodrivers/core/iodriverentry.h"
#include "iodrivers/core/tracecolors.h"

namespace opcclient {

class Device : public IoDriverDevice {
    Q_OBJECT
public:
    explicit Device(CorePlugin* plugin) : IoDriverDevice(plugin) {}
    IoComplexBase* createComplex(const DescribeComplex& record) override { return new IoComplex(record, tracer()); }

protected:
    // The device thread is already a COM apartment (the data server's binding made it); the
    // driver adds its own count and takes it back when it closes.
    void open() override
    {
        try {
            initializeCom();
            m_comInitialized = true;
        } catch (const OPCException& e) {
            iotrace::error(tracer(), e.reasonString());
        }
        IoDriverDevice::open();
    }
    void close() override
    {
        IoDriverDevice::close();
        if (m_comInitialized)
            CoUninitialize();
        m_comInitialized = false;
    }

private:
    bool m_comInitialized = false;
};

} // namespace opcclient

ULVO_IODRIVER_ENTRY(opcclient::Device, "IoOpcClient")

#include "ioopcclient.moc"
