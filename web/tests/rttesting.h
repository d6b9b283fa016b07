#pragma once
// Records of the web server's value tests: folders and parameters of the four kinds on station 1,
// written through the record handles, into the real station while one lives (realstation.h,
// linked through ulvo_webstation) and into the in-memory data server otherwise.
#include "core/model/describeparameter.h"
#include "runtime/records/describe.h"
#include "tests/support/inmemory.h"
#include "web/tests/realstation.h"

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
    if (RecordSink* station = recordSink())
        return station->addFolder(gid, parent, name);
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
    if (RecordSink* station = recordSink())
        return station->addParameter(number, type, name, folder, edit, nullptr);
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
