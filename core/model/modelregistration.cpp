// Registered when the library loads: the meta-types of the parameter handle, its property views
// and their rules, so that QVariant and queued signals carry them under their own names. (The
// placeholder parameter records are made by the library's start-up, in its order.)
#include "core/model/borderalgorithm.h"
#include "core/model/conversiondiscrete.h"
#include "core/model/describe.h"
#include "core/model/describeparameter.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/model/propertytext.h"

#include <QMetaType>

namespace {

struct Registration {
    Registration()
    {
        qRegisterMetaType<Describe::TypeDescribe>("Describe::TypeDescribe");
        qRegisterMetaType<DescribeParameter>("DescribeParameter");
        qRegisterMetaType<DescribeParameter::Type>("DescribeParameter::Type");
        qRegisterMetaType<BorderAlgorithm>("BorderAlgorithm");
        qRegisterMetaType<BorderAlgorithm::Type>("BorderAlgorithm::Type");
        qRegisterMetaType<PropertyAnalogParameter>("PropertyAnalogParameter");
        qRegisterMetaType<PropertyDiscreteParameter>("PropertyDiscreteParameter");
        qRegisterMetaType<PropertyDiscreteParameter::StateItem>("PropertyDiscreteParameter::StateItem");
        qRegisterMetaType<PropertyDiscreteParameter::StateItems>("StateItems");
        qRegisterMetaType<PropertyOutflowParameter>("PropertyOutflowParameter");
        qRegisterMetaType<PropertyStringParameter>("PropertyStringParameter");
        qRegisterMetaType<ConversionDiscreteParameter>("ConversionDiscreteParameter");
        qRegisterMetaType<ConversionDiscreteParameter::Type>("ConversionDiscreteParameter::Type");
        qRegisterMetaType<ConversionDiscreteParameter::NumberWidth>("ConversionDiscreteParameter::NumberWidth");
    }
};

const Registration registration;

} // namespace
