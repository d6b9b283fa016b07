// StationRegistry: the registrator device of the configuration server on the device thread
// template. It follows the configuration's station list, reads the entry messages that arrive on
// the service point service "EntrySystem" (the sender's host as the router stamps it), lets the
// Registrar decide, sends its answers to their hosts with the extra text "CtrlAccess", and writes
// each station's liveness (0 alive, 1 lost, 2 late) into the station record's "active" field.
//
// This shell follows the stations only; the complex of module and input records through which the
// time master's values would be published is not bound (the values are traced instead).
#include "station/gate/channel.h"
#include "station/gate/entrymessages.h"
#include "station/registry/registrar.h"

#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvolistofitems.h"
#include "history/threaddevice/threaddevice.h"
#include "platform/win/time.h"
#include "runtime/aids/listclients.h"
#include "runtime/basetypes/elements.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"
#include "tracing/itracepage.h"

#include <cstring>
#include <set>

namespace {

using namespace stationregistry;

constexpr UINT kDataReady = 1429;
constexpr UINT kStationsBase = 1430; // the station list's notices: +0 to +4
constexpr UINT_PTR kTickTimer = 2002;

ServerInfo serverInfo()
{
    ServerInfo info;
    if (const CRegInfoStation* config = CGID_UserUlvo::sm_pInfoConfig) {
        info.port = static_cast<std::uint32_t>(config->m_Port);
        info.project = std::string(fieldText(config->m_Name));
    }
    return info;
}

class CMainFrame : public CDeviceFrameWindowImpl<CMainFrame>, public IServicePointClient {
public:
    BOOL ProcessDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        if (message == WM_DEVICE_INITIALIZED) {
            Start();
            return FALSE; // the template starts its heartbeat
        }
        if (message == kDataReady) {
            ReadAll();
            return TRUE;
        }
        if (message >= kStationsBase && message <= kStationsBase + ListAttach) {
            Rescan();
            return TRUE;
        }
        if (message == WM_TIMER && wParam == kTickTimer) {
            Tick();
            return TRUE;
        }
        if (message == WM_DESTROY)
            Stop();
        return FALSE;
    }

    // IServicePointClient: called on the router's threads.
    void GetServiceName(char* buffer, unsigned size) override
    {
        if (buffer && size)
            std::snprintf(buffer, size, "%s", stationentry::kServiceName);
    }
    void DataReady() override { PostMessage(kDataReady); }
    void ReleaseFromRouter() override { m_Channel.router = nullptr; }

private:
    void Start()
    {
        m_pRegistrar = std::make_unique<Registrar>(serverInfo());
        m_Stations.Create(CGID_List::GetGID_ListOfStation(), m_hWnd.load(), kStationsBase);
        Rescan();
        m_Channel.bind("StationRegistry", this);
        SetTimer(kTickTimer, 1000);
        m_bInitialized = true;
    }

    void Stop()
    {
        KillTimer(kTickTimer);
        m_Channel.unbind();
        m_Stations.Release();
        m_pRegistrar.reset();
    }

    void Trace(const std::string& text)
    {
        if (ulvo::ITracePage* page = Device() ? Device()->GetTracePage() : nullptr)
            page->trace(text.c_str(), ulvo::TraceColor(0));
    }

    // Takes the station list as it is now.
    void Rescan()
    {
        if (!m_pRegistrar || !m_Stations.m_pList)
            return;
        Actions out;
        std::set<std::uint32_t> seen;
        int count = 0;
        m_Stations.m_pList->GetCount(&count);
        for (int i = 0; i < count; ++i) {
            CDescribe* d = nullptr;
            if (m_Stations.m_pList->GetAt(i, &d) != 0 || !d || d->typeDescribe != IDI_EDescribeOfStation)
                continue;
            auto* s = static_cast<CDescribeOfStation*>(d);
            if (s->gid == 1) // the configuration server itself
                continue;
            seen.insert(s->gid);
            StationInfo info;
            info.id = s->gid;
            info.address = s->GetRealIPAddress().GetString();
            info.port = static_cast<std::uint32_t>(s->ipPort & 0xFFFF);
            info.name = std::string(fieldText(s->name));
            info.started = s->isEnableWork();
            m_pRegistrar->setStation(info, out);
            m_Known.insert(info.id);
        }
        for (auto it = m_Known.begin(); it != m_Known.end();) {
            if (seen.count(*it)) {
                ++it;
                continue;
            }
            m_pRegistrar->removeStation(*it, out);
            it = m_Known.erase(it);
        }
        Apply(out);
    }

    void ReadAll()
    {
        if (!m_pRegistrar)
            return;
        CString data, context, body;
        ServicePointSender from;
        int more = 1;
        while (m_Channel.router && more) {
            if (!m_Channel.router->ReadFrom(data, context, body, more, from))
                break;
            if (data.IsEmpty() || from.routerEvent)
                continue;
            Actions out;
            m_pRegistrar->message(std::string(data.GetString(), data.GetLength()), from.host.GetString(),
                                  _Now().m_Ticks, out);
            Apply(out);
        }
    }

    void Tick()
    {
        if (!m_Channel.router)
            m_Channel.bind("StationRegistry", this);
        if (!m_pRegistrar)
            return;
        Actions out;
        m_pRegistrar->tick(out);
        Apply(out);
    }

    void Apply(const Actions& out)
    {
        for (const Outgoing& o : out.send) {
            if (!m_Channel.router)
                break;
            m_Channel.router->SendMessage(o.host.c_str(), stationentry::kServiceName, o.bytes.data(),
                                          static_cast<int>(o.bytes.size()), "CtrlAccess", 10, nullptr, 0);
        }
        for (const Published& p : out.states)
            WriteActive(p.station, p.state);
        for (const std::string& t : out.traces)
            Trace(t);
        for (const InputValue& v : out.inputs)
            Trace("station " + std::to_string(v.station) + " input " + std::to_string(v.input) + " = " +
                  std::to_string(v.value));
    }

    // The station record's "active" field holds its liveness.
    void WriteActive(std::uint32_t station, int state)
    {
        if (!m_Stations.m_pList)
            return;
        int count = 0;
        m_Stations.m_pList->GetCount(&count);
        CListRecordCursor cursor(m_Stations.m_pList);
        for (int i = 0; i < count; ++i) {
            if (!cursor.ReadItem(static_cast<std::uint32_t>(i)) || !cursor.m_pDescribe ||
                cursor.m_pDescribe->typeDescribe != IDI_EDescribeOfStation)
                continue;
            auto* s = static_cast<CDescribeOfStation*>(cursor.m_pDescribe);
            if (s->gid != station)
                continue;
            if (s->isActive != static_cast<std::uint32_t>(state)) {
                s->isActive = static_cast<std::uint32_t>(state);
                cursor.Update();
            }
            return;
        }
    }

    std::unique_ptr<Registrar> m_pRegistrar;
    stationentry::ServicePointChannel m_Channel;
    CListItems m_Stations;
    std::set<std::uint32_t> m_Known;
};

class CDevice : public CThreadDeviceT<CDevice, CServerAdaptor<CServerDataUlvo>, CMainFrame, 4002> {
public:
    using CThreadDeviceT::CThreadDeviceT;
};

} // namespace

ULVO_THREAD_DEVICE_ENTRY(CDevice, "StationRegistry")
