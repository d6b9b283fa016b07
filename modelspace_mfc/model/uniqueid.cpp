#include "modelspace_mfc/model/uniqueid.h"

#include "platform/com/guid.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

PHM_BEGIN_NAMESPACE

UniqueId UniqueId::Generate()
{
    GUID g{};
    CoCreateGuid(&g);
    DWORD w[4];
    static_assert(sizeof w == sizeof g);
    std::memcpy(w, &g, sizeof w);
    return {w[2] ^ w[0], w[3] ^ w[1]};
}

CString UniqueId::Text() const
{
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, value());
    return CString(text);
}

PHM_END_NAMESPACE
