#pragma once
// The registrator's tests seed the configuration server's side in their own process: a fresh
// in-memory data server behind the device runtime, one server component held, this process as
// station 1 of a project, and station 5's record, enabled. Records are added from an image of
// their kind, filled by the test.
#include "platform/mfc/codepage.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/components/components.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"
#include "tests/support/inmemory.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace registrytest {

// A record of `kind` with its creation values, filled by `fill`, added to `list`: its identifier.
template <class Record, class Fill>
DWORD addRecord(const CGID_List& list, EInterface kind, Fill&& fill)
{
    auto* r = static_cast<Record*>(CDescribe::CreateDescribe(kind));
    fill(*r);
    const DWORD id = inmemory::store().add(list, *r);
    CDescribe* d = r;
    CDescribe::ReleaseDescribe(d);
    return id;
}

struct ConfigServer {
    IUlvoServerData* server = nullptr; // held until leave()
    DWORD station = 0;                 // station 5's record

    // The setting `/prj="<project>"` for this process (station 1, port 1001); station 5 at `address`.
    void enter(const char* project, const char* address)
    {
        inmemory::store().reset();
        DevRuntimeInstall();
        inmemory::registerWithRuntime();
        server = inmemory::createServer();
        CRegInfoStation config{};
        config.Ид = 1;
        config.m_Port = 1001;
        std::snprintf(config.m_Name, sizeof config.m_Name, "/prj=\"%s\"", project);
        CGID_UserUlvo::SetUser(1, &config, &config);
        station = addRecord<CDescribeOfStation>(CGID_List::GID_ListOfStation, IDI_EDescribeOfStation,
                                                [&](CDescribeOfStation& s) {
                                                    s.gid = 5;
                                                    s.SetIPAddress(address);
                                                    std::strcpy(s.name, "Station5");
                                                    s.SetStatusBit(CDescribe::StatusEnableWork, true);
                                                });
    }
    // After the registrator is gone.
    void leave()
    {
        server->Release();
        server = nullptr;
        inmemory::registerWithRuntime(false);
        runtime::forgetProcessUser();
        DevRuntimeUninstall();
    }
};

// The registrator's setting that names its complex.
inline void nameComplex(CUlvoComDevice& holder, unsigned complex)
{
    const std::string setting = "/" + cp1251::fromUtf8("Комплекс") + "=" + std::to_string(complex);
    std::snprintf(holder.Describe().localOptions, sizeof holder.Describe().localOptions, "%s", setting.c_str());
}

} // namespace registrytest
