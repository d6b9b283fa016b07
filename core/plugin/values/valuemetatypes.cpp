// Registered when the library loads: the types that the value sources' queued signals carry.
#include "core/plugin/values/abstractvaluesource.h"
#include "core/plugin/values/valuemetatypes.h"
#include "core/types/vectoreventptr.h"

#include <QMetaType>

namespace {

struct Registration {
    Registration()
    {
        qRegisterMetaType<CValueEvent>("CValueEvent");
        qRegisterMetaType<VectorEventPtr>("VectorEventPtr");
        qRegisterMetaType<UINT>("UINT");
        qRegisterMetaType<AbstractValueSource::Posts>("AbstractValueSource::Posts");
    }
};

const Registration registration;

} // namespace
