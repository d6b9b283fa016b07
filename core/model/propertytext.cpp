// The outflow-event and string property views.
#include "core/model/propertytext.h"
#include "core/model/modeltext_p.h"

#include <cstring>

QStringList PropertyOutflowParameter::fields()
{
    return model::detail::ownPropertyNames(staticMetaObject);
}

QString PropertyStringParameter::string() const
{
    return block_ ? model::detail::fieldText(block_->string) : QString();
}

QStringList PropertyStringParameter::fields()
{
    return model::detail::ownPropertyNames(staticMetaObject);
}

PropertyStringParameterDummy::PropertyStringParameterDummy()
{
    PropertyStringParameter::operator=(block_);
}

PropertyStringParameterDummy::PropertyStringParameterDummy(const PropertyStringParameterDummy& other)
    : PropertyStringParameter(), block_(other.block_)
{
    PropertyStringParameter::operator=(block_);
}

PropertyStringParameterDummy::PropertyStringParameterDummy(const PropertyStringParameter& view)
{
    copyFrom(view.ptr());
    PropertyStringParameter::operator=(block_);
}

PropertyStringParameterDummy::PropertyStringParameterDummy(const CPropertyStringParameter& block) : block_(block)
{
    PropertyStringParameter::operator=(block_);
}

PropertyStringParameterDummy& PropertyStringParameterDummy::operator=(const PropertyStringParameterDummy& other)
{
    copyFrom(&other.block_);
    return *this;
}

PropertyStringParameterDummy& PropertyStringParameterDummy::operator=(const PropertyStringParameter& view)
{
    copyFrom(view.ptr());
    return *this;
}

void PropertyStringParameterDummy::copyFrom(const CPropertyStringParameter* block)
{
    if (block == &block_)
        return;
    if (block)
        std::memcpy(&block_, block, sizeof block_);
    else
        std::memset(&block_, 0, sizeof block_);
}
