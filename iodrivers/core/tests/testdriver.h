#pragma once
// The test driver's objects: a complex that builds its modules when it starts, modules that build
// their inputs, inputs that gather events in a vector and record what is written to them. Used by
// the component "IoTestDriver" and, directly, by the framework's tests.
#include "iodrivers/core/iocomplexbase.h"
#include "iodrivers/core/iodriverdevice.h"
#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/iolists.h"
#include "iodrivers/core/iomodulebase.h"

#include <atomic>

namespace testdriver {

// Live objects and calls, for the tests (the component's copy is reached through its probe).
struct Counters {
    std::atomic<int> complexes{0};
    std::atomic<int> modules{0};
    std::atomic<int> inputs{0};
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
    std::atomic<int> writes{0};
    void reset()
    {
        complexes = modules = inputs = started = stopped = writes = 0;
    }
};
Counters& counters();

class TestInput : public IoInputBase {
public:
    TestInput(const DescribeInput& record, IoModuleBase* module);
    ~TestInput() override;
    bool writeData() override;
    QByteArray lastWrite;

protected:
    void onStarted() override;
    void onStoped() override;
};

class TestModule : public IoModuleBase {
    Q_OBJECT
public:
    TestModule(const DescribeModule& record, IoComplexBase* complex);
    ~TestModule() override;
    IoInputBase* createInput(const DescribeInput& record) override;
    IoInputList* inputList() override { return &m_inputs; }
    void fillDiagStates(PropertyDiscreteParameter& property) override;
    QString statusText(int code) override;
    bool scriptOk = true;

protected:
    void onStarted() override;
    void onStoped() override;

private:
    IoInputList m_inputs;
};

class TestComplex : public IoComplexBase {
    Q_OBJECT
public:
    TestComplex(const DescribeComplex& record, ulvo::TracePagePtr page);
    ~TestComplex() override;
    IoModuleBase* createModule(const DescribeModule& record) override;
    void fillDiagStates(PropertyDiscreteParameter& property) override;
    IoModuleList& modules() { return m_modules; }

protected:
    void onStarted() override;
    void onStoped() override;

private:
    IoModuleList m_modules;
};

class TestDevice : public IoDriverDevice {
    Q_OBJECT
public:
    explicit TestDevice(CorePlugin* plugin) : IoDriverDevice(plugin) {}
    IoComplexBase* createComplex(const DescribeComplex& record) override { return new TestComplex(record, tracer()); }
};

} // namespace testdriver
