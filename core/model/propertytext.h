#pragma once
// The outflow-event and string views of a parameter's property block. The outflow view touches no
// byte of its block; the string view reads the block as a Windows-1251 text. Each holds one
// pointer into a parameter record (DescribeParameter::propertyOutflow, propertyString) and never
// owns it; each has an owning twin. Qt gadgets without properties, and meta-types.
#include "core/model/owningview.h"
#include "core/ulvocore_api.h"
#ifndef Q_MOC_RUN
#include "runtime/records/describeproperty.h"
#endif

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

class ULVOCORE_API PropertyOutflowParameter {
    Q_GADGET
public:
    PropertyOutflowParameter() = default;
    PropertyOutflowParameter(const PropertyOutflowParameter&) = default;
    PropertyOutflowParameter& operator=(const PropertyOutflowParameter&) = default;
    ~PropertyOutflowParameter() = default;

    CPropertyOutflowEventParameter* ptr() { return block_; }
    const CPropertyOutflowEventParameter* ptr() const { return block_; }

    // No properties: an empty list.
    static QStringList fields();

protected:
    PropertyOutflowParameter(CPropertyOutflowEventParameter& block) : block_(&block) {}
    PropertyOutflowParameter& operator=(CPropertyOutflowEventParameter& block)
    {
        block_ = &block;
        return *this;
    }
    friend class DescribeParameter;

private:
    CPropertyOutflowEventParameter* block_ = nullptr;
};

// The outflow view's twin holds no data: it is a null view.
class ULVOCORE_API PropertyOutflowParameterDummy : public PropertyOutflowParameter {
public:
    PropertyOutflowParameterDummy() = default;
    PropertyOutflowParameterDummy(const PropertyOutflowParameterDummy&) : PropertyOutflowParameter() {}
    PropertyOutflowParameterDummy(const PropertyOutflowParameter&) {}
    PropertyOutflowParameterDummy(const CPropertyOutflowEventParameter&) {}
    PropertyOutflowParameterDummy& operator=(const PropertyOutflowParameterDummy&) { return *this; }
    PropertyOutflowParameterDummy& operator=(const PropertyOutflowParameter&) { return *this; }
    ~PropertyOutflowParameterDummy() = default;
};

class ULVOCORE_API PropertyStringParameter {
    Q_GADGET
public:
    PropertyStringParameter() = default;
    PropertyStringParameter(const PropertyStringParameter&) = default;
    PropertyStringParameter& operator=(const PropertyStringParameter&) = default;
    ~PropertyStringParameter() = default;

    CPropertyStringParameter* ptr() { return block_; }
    const CPropertyStringParameter* ptr() const { return block_; }

    // The text of the block, up to its terminator (the whole 224 bytes when it has none); empty on
    // a null view.
    QString string() const;

    // No properties: an empty list.
    static QStringList fields();

protected:
    PropertyStringParameter(CPropertyStringParameter& block) : block_(&block) {}
    PropertyStringParameter& operator=(CPropertyStringParameter& block)
    {
        block_ = &block;
        return *this;
    }
    void bind(CPropertyStringParameter* block) { block_ = block; }
    friend class DescribeParameter;

private:
    CPropertyStringParameter* block_ = nullptr;
};

// A string view over a block of its own: all zero bytes (an empty text) by default; building or
// assigning it from a view, another Dummy or a block copies the whole block (a null view gives
// zeros).
class ULVOCORE_API PropertyStringParameterDummy : public model::OwningView<PropertyStringParameter, CPropertyStringParameter> {
public:
    using OwningView::OwningView;
    using OwningView::operator=;
};

Q_DECLARE_METATYPE(PropertyOutflowParameter)
Q_DECLARE_METATYPE(PropertyStringParameter)
