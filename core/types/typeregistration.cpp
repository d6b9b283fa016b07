// Registered when the library loads: the meta-types of the value types, so that queued signals
// and QVariant can carry them under their own names, and the texts of the identifiers, levels and
// permissions as their QVariant conversions to QString. The converters are removed again when the
// library is unloaded.
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#include "core/types/gidsource.h"
#include "core/types/levelaccess.h"
#include "core/types/permission.h"
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"
#include "core/types/valueevent.h"
#include "core/types/vectoreventptr.h"

#include <QMetaType>

namespace {

template <typename T>
void registerText()
{
    qRegisterMetaType<T>();
    if (!QMetaType::hasRegisteredConverterFunction<T, QString>())
        QMetaType::registerConverter<T, QString>([](const T& value) { return value.toString(); });
}

struct Registration {
    Registration()
    {
        registerText<GID_Algorithm>();
        registerText<GID_Archive>();
        registerText<GID_Folder>();
        registerText<GID_Device>();
        registerText<GID_Input>();
        registerText<GID_Module>();
        registerText<GID_Complex>();
        registerText<GID_Par>();
        registerText<GID_Station>();
        registerText<GID_UserGroup>();
        registerText<GID_List>();
        registerText<GID_Source>();
        registerText<LevelAccess>();
        registerText<Permission>();
        qRegisterMetaType<TimeUlvo>("TimeUlvo");
        qRegisterMetaType<TimeUlvoRange>("TimeUlvoRange");
        qRegisterMetaType<StateObject>("StateObject");
        qRegisterMetaType<VectorEventPtr>("VectorEventPtr");
        qRegisterMetaType<ValueEvent>("ValueEvent");
    }
};

const Registration registration;

} // namespace
