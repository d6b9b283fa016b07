#pragma once
// The COM subset of the platform in one include.
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/memory.h"
#include "platform/com/runtime.h"
#include "platform/com/server.h"
#include "platform/com/unknown.h"
