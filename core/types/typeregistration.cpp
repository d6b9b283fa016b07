// The meta-types of the value types, so that queued signals and QVariant carry them under their
// own names, and the texts of the identifiers, levels, permissions and record kinds as their
// QVariant conversions to QString (so item models and JSON show them as text). Run by the library
// start-up (librarystartup.cpp) in its order; each registration is made once per process, also
// when another part of the library asked for the type first. Qt removes the converters again when
// the library is unloaded.
#include "core/model/describe.h"
#include "core/model/describeconnection.h"
#include "core/model/describedevice.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/model/describestation.h"
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#include "core/types/gidsource.h"
#include "core/types/librarystartup_p.h"
#include "core/types/levelaccess.h"
#include "core/types/permission.h"
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"
#include "core/types/valueevent.h"
#include "core/types/vectoreventptr.h"

#include <QMetaType>

namespace {

template <typename T, typename Text>
void registerText(Text text)
{
    qRegisterMetaType<T>();
    if (!QMetaType::hasRegisteredConverterFunction<T, QString>())
        QMetaType::registerConverter<T, QString>(text);
}

template <typename T>
void registerOwnText()
{
    registerText<T>([](const T& value) { return value.toString(); });
}

// Complexes and modules are written as inputs are.
template <typename T>
void registerInputText()
{
    registerText<T>([](const T& value) { return GID_Input(value).toString(); });
}

} // namespace

namespace ulvo::startup {

void registerTextConversions()
{
    registerOwnText<GID_Algorithm>();
    registerOwnText<GID_Archive>();
    registerOwnText<GID_Folder>();
    registerOwnText<GID_Device>();
    registerOwnText<GID_Input>();
    registerInputText<GID_Module>();
    registerInputText<GID_Complex>();
    registerOwnText<GID_Par>();
    registerOwnText<GID_Station>();
    registerOwnText<GID_UserGroup>();
    registerOwnText<GID_List>();
    registerOwnText<GID_Source>();
    registerOwnText<LevelAccess>();
    registerOwnText<Permission>();
    registerText<Describe::TypeDescribe>(
        [](const Describe::TypeDescribe& value) { return Describe::typeDescribeString(value); });
    registerText<DescribeConnection::Type>(
        [](const DescribeConnection::Type& value) { return DescribeConnection::typeString(value); });
    registerText<DescribeDevice::Type>(
        [](const DescribeDevice::Type& value) { return DescribeDevice::typeString(value); });
    registerText<DescribeInput::Type>([](const DescribeInput::Type& value) { return DescribeInput::typeString(value); });
    registerText<DescribeModule::Type>(
        [](const DescribeModule::Type& value) { return DescribeModule::typeString(value); });
    registerText<DescribeParameter::Type>(
        [](const DescribeParameter::Type& value) { return DescribeParameter::typeString(value); });
    registerText<DescribeStation::Type>(
        [](const DescribeStation::Type& value) { return DescribeStation::typeString(value); });
}

void registerTimeMetaTypes()
{
    qRegisterMetaType<TimeUlvo>("TimeUlvo");
    qRegisterMetaType<TimeUlvoRange>("TimeUlvoRange");
}

void registerValueMetaTypes()
{
    qRegisterMetaType<StateObject>("StateObject");
    qRegisterMetaType<VectorEventPtr>("VectorEventPtr");
    qRegisterMetaType<ValueEvent>("ValueEvent");
}

} // namespace ulvo::startup
