#pragma once
// Records of the web server's value tests in the in-memory data server: folders and parameters of
// the four kinds on station 1, written through the record handles.
#include "core/model/describeparameter.h"
#include "runtime/records/describe.h"
#include "tests/support/inmemory.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>

namespace rttesting {

constexpr std::uint16_t kStation = 1;

inline DWORD parameterId(std::uint16_t number) { return CGID_Par(kStation, number).AsValue(); }

// A folder record with this identifier, parent (0xFFFFFFFF: top level) and name.
inline void addFolder(std::uint32_t gid, std::uint32_t parent, const char* name)
{
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfFolder);
    auto* folder = static_cast<CDescribeOfFolder*>(image);
    folder->gid = CGID_Folder(std::int32_t(gid));
    folder->gidParent = CGID_Folder(std::int32_t(parent));
    std::snprintf(folder->name, sizeof folder->name, "%s", name);
    inmemory::store().add(CGID_List::GID_ListOfFolder, *image);
    CDescribe::ReleaseDescribe(image);
}

// A parameter 1.<number> of the type, named `name` (UTF-8), enabled, in `folder`; `edit` may
// change the record further before it is added.
inline void addParameter(std::uint16_t number, DescribeParameter::Type type, const QString& name,
                         std::uint32_t folder = 0xFFFFFFFF,
                         const std::function<void(DescribeParameter&)>& edit = nullptr)
{
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* record = static_cast<CDescribeOfParameter*>(image);
    record->gid = CGID_Par(kStation, number);
    record->type = std::uint32_t(int(type));
    record->status |= CDescribe::StatusEnableWork;
    DescribeParameter handle(record);
    handle.setName(name);
    handle.setGidFolder(GID_Folder(folder));
    if (edit)
        edit(handle);
    inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
    CDescribe::ReleaseDescribe(image);
}

} // namespace rttesting
