#pragma once
// What the record store reads of its surroundings: this station's numbers, the project folder and
// registry key, the erase options and the synchronisation mode.
#include "dataserver/datanexus_api.h"
#include "platform/mfc/cstring.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/gid.h"

#include <cstdint>
#include <string>

namespace storeenv {

// The current user identity's station number (CGID_UserUlvo::CurUserUlvo).
inline std::uint16_t CurrentUser() { return static_cast<std::uint16_t>(CGID_UserUlvo::CurUserUlvo); }
// This station's number from its registration record (0xFFFF without one).
inline std::uint32_t ThisStation()
{
    return CGID_UserUlvo::sm_pInfoThis ? static_cast<std::uint32_t>(CGID_UserUlvo::sm_pInfoThis->Ид) : 0xFFFFu;
}
// This station's number as the project gives it (project::GetIdStation), or the current user's
// while the project names none.
inline std::uint16_t ProjectStation()
{
    const unsigned id = project::GetIdStation();
    return id == 0xFFFFFFFFu ? CurrentUser() : static_cast<std::uint16_t>(id);
}
// The project folder (no trailing separator).
inline std::string ProjectPath()
{
    const char* p = project::GetPath();
    return p && std::string(p) != "NULL" ? std::string(p) : std::string(".");
}

// The project's erase options text (project::GetErase), or the text a test set in its place.
DATANEXUS_API std::string EraseText();
DATANEXUS_API void SetEraseTextForTests(const char* text); // null: the project's again

} // namespace storeenv
