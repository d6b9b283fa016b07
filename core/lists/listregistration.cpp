// Registered when the library loads: the types the list signals carry across threads.
#include "core/lists/describelist.h"
#include "platform/win/wintypes.h"

#include <QMetaType>

namespace {

struct Registration {
    Registration()
    {
        qRegisterMetaType<DescribeList*>("DescribeList*");
        qRegisterMetaType<UINT>("UINT");
    }
};

const Registration registration;

} // namespace
