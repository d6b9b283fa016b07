// The defaults of the parameter types, and the parameter copy that applies them.
#include "core/model/describeparameterdummy.h"

#include <QStringLiteral>

// ---- the type defaults

void DescribeParameter::initializeDescribeParameterForType(const Type& type, DescribeParameter& describe)
{
    describe.setType(type);
    switch (type) {
    case Type::Analog: initializeAsDescribeParameterAnalog(describe); break;
    case Type::Discrete: initializeAsDescribeParameterDiscrete(describe); break;
    case Type::Outflow: initializeAsDescribeParameterOutflow(describe); break;
    case Type::String: initializeAsDescribeParameterString(describe); break;
    default: break;
    }
}

void DescribeParameter::initializeAsDescribeParameterAnalog(DescribeParameter& describe)
{
    PropertyAnalogParameter analog = describe.propertyAnalog();
    CPropertyAnalogParameter* block = analog.ptr();
    if (!block)
        return;
    analog.setPrecision(1);
    analog.setMinViewport(-1000.0);
    analog.setMaxViewport(1000.0);
    analog.setBorderLL(-800.0);
    analog.setBorderL(-600.0);
    analog.setBorderH(600.0);
    analog.setBorderHH(800.0);
    analog.setActivedBorders(PropertyAnalogParameter::BorderFlagAll, false);
    analog.bordersAlgorithm().setType(BorderAlgorithm::Type::Nothing);
    // No legacy code scaling.
    block->_min = 0.0f;
    block->_max = 0.0f;
    block->_offset = 0.0f;
    block->_base = 0;
}

void DescribeParameter::initializeAsDescribeParameterDiscrete(DescribeParameter& describe)
{
    PropertyDiscreteParameter discrete = describe.propertyDiscrete();
    if (!discrete.isValid())
        return;
    discrete.setCount(2);
    discrete.setItem(0, PropertyDiscreteParameter::StateItem{QStringLiteral("#0"), StateObject(StateObject::Normal)});
    discrete.setItem(1, PropertyDiscreteParameter::StateItem{QStringLiteral("#1"), StateObject(StateObject::Normal)});
}

void DescribeParameter::initializeAsDescribeParameterOutflow(DescribeParameter&) {}

void DescribeParameter::initializeAsDescribeParameterString(DescribeParameter&) {}

// ---- the copy

void DescribeParameterDummy::initDescribeAnalog()
{
    initializeDescribeParameterForType(Type::Analog, *this);
}

void DescribeParameterDummy::initDescribeDiscrete()
{
    initializeDescribeParameterForType(Type::Discrete, *this);
}

void DescribeParameterDummy::initDescribeOutflow()
{
    initializeDescribeParameterForType(Type::Outflow, *this);
}

void DescribeParameterDummy::initDescribeString()
{
    initializeDescribeParameterForType(Type::String, *this);
}

void DescribeParameterDummy::setType(const DescribeParameter::Type& type)
{
    switch (type) {
    case Type::Analog: initDescribeAnalog(); break;
    case Type::Discrete: initDescribeDiscrete(); break;
    case Type::Outflow: initDescribeOutflow(); break;
    case Type::String: initDescribeString(); break;
    default: break;
    }
}
