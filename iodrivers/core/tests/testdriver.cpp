/*
 * Builds a tree of complex, modules and inputs from the top down: a parent's onStarted runs the
 * base start, applies its options and then fills its list of children. Stopping goes the other
 * way, the list being cleared before the base stop. Both steps, like construction, destruction and
 * writes, update one shared set of counters, where started and stopped sum all three levels: a
 * complex, a module and two inputs, each started once, give 4.
 */
#include "iodrivers/core/tests/testdriver.h"

#include "core/types/stringconvert.h"

namespace testdriver {

Counters& counters()
{
    static Counters c;
    return c;
}

TestInput::TestInput(const DescribeInput& record, IoModuleBase* module) : IoInputBase(record, module)
{
    ++counters().inputs;
}

TestInput::~TestInput() { --counters().inputs; }

void TestInput::onStarted()
{
    IoInputBase::onStarted();
    ++counters().started;
    createEventVector();
    applyOptions();
}

void TestInput::onStoped()
{
    ++counters().stopped;
    IoInputBase::onStoped();
}

bool TestInput::writeData()
{
    ++counters().writes;
    // An analog output is encoded from the value as a float, other inputs from the raw m_Value; an
    // empty buffer makes the write fail, though it is still counted.
    if (describeInput().isAnalogOutput())
        lastWrite = toBuffer(writtenValue().GetFloat(), address().type());
    else
        lastWrite = toBuffer(writtenValue().m_Value, address().type());
    return !lastWrite.isEmpty();
}

TestModule::TestModule(const DescribeModule& record, IoComplexBase* complex) : IoModuleBase(record, complex)
{
    ++counters().modules;
}

TestModule::~TestModule()
{
    // Covers a module destroyed without onStoped; after a stop the list has already been cleared.
    m_inputs.clear();
    --counters().modules;
}

IoInputBase* TestModule::createInput(const DescribeInput& record) { return new TestInput(record, this); }

void TestModule::fillDiagStates(PropertyDiscreteParameter& property)
{
    property.setCount(3);
    property.setItem(0u, StateObject(StateObject::Unknown), "-");
    property.setItem(1u, StateObject(StateObject::Normal), "OK");
    property.setItem(2u, StateObject(StateObject::Refusal), "FAIL");
}

QString TestModule::statusText(int code)
{
    // Code 1 is the normal state, as in fillDiagStates; another code is put in the text, so 2
    // gives "Отказ 2".
    return code == 1 ? QStringLiteral("Норма") : QStringLiteral("Отказ %1").arg(code);
}

void TestModule::onStarted()
{
    IoModuleBase::onStarted();
    ++counters().started;
    scriptOk = applyOptions();
    m_inputs.create(this);
}

void TestModule::onStoped()
{
    ++counters().stopped;
    m_inputs.clear();
    IoModuleBase::onStoped();
}

TestComplex::TestComplex(const DescribeComplex& record, ulvo::TracePagePtr page)
    : IoComplexBase(record, std::move(page))
{
    ++counters().complexes;
}

TestComplex::~TestComplex()
{
    m_modules.clear();
    --counters().complexes;
}

IoModuleBase* TestComplex::createModule(const DescribeModule& record) { return new TestModule(record, this); }

void TestComplex::fillDiagStates(PropertyDiscreteParameter& property)
{
    // Here 0 is already a refusal, while a module's 0 means unknown.
    property.setCount(2);
    property.setItem(0u, StateObject(StateObject::Refusal), "no link");
    property.setItem(1u, StateObject(StateObject::Normal), "link");
}

void TestComplex::onStarted()
{
    IoComplexBase::onStarted();
    ++counters().started;
    applyOptions();
    m_modules.create(this);
}

void TestComplex::onStoped()
{
    ++counters().stopped;
    m_modules.clear();
    IoComplexBase::onStoped();
}

} // namespace testdriver
