#pragma once
// The event source of a model-space component: an EventSource of its own type, bound to its
// parameter with setGID.
#include "core/plugin/values/eventsource.h"
#include "modelspace_mfc/generation.h"

PHM_BEGIN_NAMESPACE

class PHM_API PhEventSource : public EventSource {
public:
    PhEventSource();
    ~PhEventSource() override;
};

PHM_END_NAMESPACE
