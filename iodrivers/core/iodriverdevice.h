#pragma once
// IoDriverDevice: the device of an I/O driver, on its own device thread (CoreDeviceThread). It
// builds the complexes bound to it when it opens (IoComplexList) and tears the whole tree down
// when it closes; each complex builds its modules when it starts, each module its inputs (or, for
// drivers that connect first, when the link comes up).
//
// A device whose record still carries the retired local value "Комплекс" opens without complexes
// and says so on its root page.
#include "core/plugin/coredevicethread.h"

class IoComplexBase;
class IoComplexList;
class DescribeComplex;

class IoDriverDevice : public CoreDeviceThread {
    Q_OBJECT
public:
    explicit IoDriverDevice(CorePlugin* plugin);
    ~IoDriverDevice() override;

    // The driver's complex for the record (owned by the complex list from then on).
    virtual IoComplexBase* createComplex(const DescribeComplex& record) = 0;

protected:
    void open() override;
    void close() override;

private:
    IoComplexList* m_complexes = nullptr;
};
