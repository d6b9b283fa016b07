// Registered when the library loads: the record handles of stations, connections, user groups,
// devices, complexes, modules, inputs, folders, archives and algorithms as meta-types under their
// class names, and the type enumerations of those kinds with their keys as conversions to
// QString (so that a QVariant of a type code reads as "AnalogInput", "Server" and so on).
#include "core/model/describealgorithm.h"
#include "core/model/describearchive.h"
#include "core/model/describecomplex.h"
#include "core/model/describeconnection.h"
#include "core/model/describedevice.h"
#include "core/model/describefolder.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describestation.h"
#include "core/model/describeusergroup.h"

#include <QMetaType>

namespace {

template <typename Enum, QString (*text)(const Enum&)>
void registerTypeText()
{
    qRegisterMetaType<Enum>();
    if (!QMetaType::hasRegisteredConverterFunction<Enum, QString>())
        QMetaType::registerConverter<Enum, QString>([](const Enum& value) { return text(value); });
}

struct Registration {
    Registration()
    {
        qRegisterMetaType<DescribeStation>("DescribeStation");
        qRegisterMetaType<DescribeConnection>("DescribeConnection");
        qRegisterMetaType<DescribeUserGroup>("DescribeUserGroup");
        qRegisterMetaType<DescribeDevice>("DescribeDevice");
        qRegisterMetaType<DescribeComplex>("DescribeComplex");
        qRegisterMetaType<DescribeModule>("DescribeModule");
        qRegisterMetaType<DescribeInput>("DescribeInput");
        qRegisterMetaType<DescribeFolder>("DescribeFolder");
        qRegisterMetaType<DescribeArchive>("DescribeArchive");
        qRegisterMetaType<DescribeAlgorithm>("DescribeAlgorithm");
        registerTypeText<DescribeStation::Type, &DescribeStation::typeString>();
        registerTypeText<DescribeConnection::Type, &DescribeConnection::typeString>();
        registerTypeText<DescribeDevice::Type, &DescribeDevice::typeString>();
        registerTypeText<DescribeModule::Type, &DescribeModule::typeString>();
        registerTypeText<DescribeInput::Type, &DescribeInput::typeString>();
    }
};

const Registration registration;

} // namespace
