#pragma once
// The meta-types that the value sources' queued signals carry: CValueEvent ("CValueEvent"),
// VectorEventPtr ("VectorEventPtr", declared with the handle), UINT ("UINT") and the post flags.
// They are registered when the library loads.
#include <QMetaType>

#ifndef Q_MOC_RUN
#include "runtime/events/valueevent.h"
#endif

Q_DECLARE_METATYPE(CValueEvent)
