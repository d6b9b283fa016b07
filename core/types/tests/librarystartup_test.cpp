// What the core library has made by the time a program's own code runs: no call of the program
// is needed for any of it.
#include "core/model/describe.h"
#include "core/model/describeconnection.h"
#include "core/model/describedevice.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/model/describestation.h"
#include "core/types/coremodule.h"
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#include "core/types/gidsource.h"
#include "core/types/inputexterndata.h"
#include "core/types/levelaccess.h"
#include "core/types/permission.h"
#include "core/types/projectenv.h"
#include "core/types/timeulvo.h"
#include "core/types/ulvoheap.h"
#include "core/types/valueevent.h"
#include "platform/win/threads.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QVariant>

#include <cstring>

namespace {

TEST(LibraryStartup, ProcessWideObjectsExist)
{
    // Compared as characters, since the test's own literal need not share an address with the
    // heap's id.
    EXPECT_STREQ(ulvo::Heap::HeapCommon().id(), "Common");
    EXPECT_EQ(IoExternalData::getItemCount(), 36);
    EXPECT_EQ(IoExternalData::typeString(0), "Bit0");
    // The project file name is shared by the whole process, so this holds only while no earlier
    // test in the same program has left a name set.
    EXPECT_TRUE(project::getProjectFileName().isEmpty());
    for (const DescribeParameter::Type type : {DescribeParameter::Type::Analog, DescribeParameter::Type::Discrete,
                                               DescribeParameter::Type::Outflow, DescribeParameter::Type::String}) {
        // Each type must get a placeholder of its own. One object shared by the four types would
        // pass the validity check but fail the type check for three of them.
        const DescribeParameter placeholder = DescribeParameter::getNullDescribe(type);
        EXPECT_TRUE(placeholder.isValid());
        EXPECT_EQ(placeholder.type(), type);
    }
}

TEST(LibraryStartup, TheModuleObjectIsInitialisedOnTheLoadingThread)
{
    // The test program links the library, so the loading thread is the main thread, this one.
    EXPECT_TRUE(ulvo::coreModule().isInitialised());
    EXPECT_EQ(ulvo::coreModule().loadingThread(), GetCurrentThreadId());
}

TEST(LibraryStartup, MetaTypesAreKnownByName)
{
    // The lookup goes by text on purpose. Calling qMetaTypeId for these types here could register
    // them on the spot and hide a missing registration at startup.
    for (const char* name : {"TimeUlvo", "TimeUlvoRange", "StateObject", "VectorEventPtr", "ValueEvent"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
}

// Wraps the value under its own meta-type and lets QVariant find the way to text. For a class
// without a converter to QString the result is an empty string, so comparing with a non-empty text
// also shows that the converter exists.
template <typename T>
QString variantText(const T& value)
{
    return QVariant::fromValue(value).toString();
}

TEST(LibraryStartup, IdentifiersAccessAndKindsConvertToText)
{
    // Kept in a variable because the module and the complex below are built from it and must give
    // the same text.
    const GID_Input input(3, 2, 17);
    EXPECT_EQ(variantText(GID_Par(3, 1507)), GID_Par(3, 1507).toString());
    EXPECT_EQ(variantText(GID_Device(2, 5)), GID_Device(2, 5).toString());
    EXPECT_EQ(variantText(input), input.toString());
    // Complexes and modules are written as inputs.
    EXPECT_EQ(variantText(GID_Module(input)), input.toString());
    EXPECT_EQ(variantText(GID_Complex(input)), input.toString());
    EXPECT_EQ(variantText(GID_UserGroup(4u)), GID_UserGroup(4u).toString());
    EXPECT_EQ(variantText(Describe::TypeDescribe::Complex), "Complex");
    EXPECT_EQ(variantText(DescribeParameter::Type::Analog), "Analog");
    EXPECT_EQ(variantText(DescribeInput::Type::AnalogInput), "AnalogInput");
    EXPECT_EQ(variantText(DescribeModule::Type::Universal), DescribeModule::typeString(DescribeModule::Type::Universal));

    // A type that was never declared to Qt as a meta-type stops the compilation here, while a
    // missing converter shows only in the loop below.
    const int types[] = {
        qMetaTypeId<GID_Algorithm>(),        qMetaTypeId<GID_Archive>(),
        qMetaTypeId<GID_Folder>(),           qMetaTypeId<GID_Device>(),
        qMetaTypeId<GID_Input>(),            qMetaTypeId<GID_Module>(),
        qMetaTypeId<GID_Complex>(),          qMetaTypeId<GID_Par>(),
        qMetaTypeId<GID_Station>(),          qMetaTypeId<GID_UserGroup>(),
        qMetaTypeId<GID_List>(),             qMetaTypeId<GID_Source>(),
        qMetaTypeId<LevelAccess>(),          qMetaTypeId<Permission>(),
        qMetaTypeId<Describe::TypeDescribe>(), qMetaTypeId<DescribeConnection::Type>(),
        qMetaTypeId<DescribeDevice::Type>(), qMetaTypeId<DescribeInput::Type>(),
        qMetaTypeId<DescribeModule::Type>(), qMetaTypeId<DescribeParameter::Type>(),
        qMetaTypeId<DescribeStation::Type>(),
    };
    // This asks only for converters registered explicitly. Conversions built into Qt, such as an
    // enumeration's own key names, do not count, so a type whose text comes out right above can
    // still fail here.
    for (const int type : types)
        EXPECT_TRUE(QMetaType::hasRegisteredConverterFunction(type, QMetaType::QString)) << QMetaType::typeName(type);
    // The registered name must carry its scope, because lookups by text need exactly this
    // spelling.
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<DescribeStation::Type>()), "DescribeStation::Type");
}

} // namespace
