// StationRegistry: the registrator device of the configuration server on the device thread
// template. It follows the configuration's station list, reads the entry messages that arrive on
// the service point service "EntrySystem" (the sender's host as the router stamps it), lets the
// Registrar decide, sends its answers to their hosts with the extra text "CtrlAccess", and writes
// each station's liveness (0 alive, 1 lost, 2 late) into the station record's "active" field.
//
// When the device's local setting "Комплекс" names a complex of the configuration, its model
// (registrymodel.h) publishes each station's liveness into the station's module and the time
// master's figures into the module's inputs; without one, the figures are traced. Its module with
// id 0 takes the time packets that the configuration server's own station sends on the same service.
#include "platform/servicepoint/settings.h"
#include "station/gate/channel.h"
#include "station/gate/entrymessages.h"
#include "station/registry/registrar.h"
#include "station/registry/registrymodel.h"

#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvolistofitems.h"
#include "history/threaddevice/threaddevice.h"
#include "platform/win/time.h"
#include "runtime/aids/listclients.h"
#include "runtime/basetypes/elements.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/components/dllloaders.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"
#include "runtime/report.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <cstring>
#include <set>

namespace {

using namespace stationregistry;

constexpr UINT kDataReady = 1429;
constexpr UINT kStationsBase = 1430; // the station list's notices: +0 to +4
constexpr UINT_PTR kTickTimer = 2002;
constexpr auto kComplexKey = runtime::detail::cp1251(u8"Комплекс");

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
        if (message == kModelBase) {
            if (m_pModel)
                m_pModel->OnNotice(wParam, ParamProperty);
            return TRUE;
        }
        if (message == kDataReady) {
            ReadAll();
            return TRUE;
        }
        if (message >= kStationsBase && message <= kStationsBase + ListAttach) {
            if (message == kStationsBase + ListReattach)
                AddModelChildren(); // first: the registrator's states of a new station reach its module
            Rescan();
            if (message == kStationsBase + ListDelete)
                RemoveModelChildren();
            return TRUE;
        }
        if (message >= kModelListBase && message <= kModelListBase + ListAttach) {
            if (message == kModelListBase + ListReattach)
                AddModelChildren();
            else if (message == kModelListBase + ListDelete)
                RemoveModelChildren();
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
        BindModel();
        SetTimer(kTickTimer, 1000);
        m_bInitialized = true;
    }

    // The complex named by the device's setting, when it names one.
    void BindModel()
    {
        CString complex = "?"; // a missing setting is no fault
        if (!Device() || !Device()->GetLocalValue(kComplexKey.data(), complex) || complex.IsEmpty() || complex == "?")
            return;
        m_pModel = std::make_unique<CRegistryModel>(
            m_hWnd.load(), [this](const std::string& text, std::uint32_t colour) { Trace(text, colour); },
            Device() ? Device()->GetTracePage() : nullptr);
        if (!m_pModel->Bind(complex.GetString())) {
            Trace(std::string("complex not bound: ") + complex.GetString());
            m_pModel.reset();
            return;
        }
        if (m_pRegistrar)
            m_pRegistrar->setBareModules(m_pModel->BareModules());
    }

    void Stop()
    {
        KillTimer(kTickTimer);
        m_pModel.reset();
        m_Channel.unbind();
        m_Stations.Release();
        m_pRegistrar.reset();
    }

    void Trace(const std::string& text, std::uint32_t colour = 0)
    {
        if (ulvo::ITracePage* page = Device() ? Device()->GetTracePage() : nullptr)
            page->trace(text.c_str(), ulvo::TraceColor(colour));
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
            // The data server's record: copied under its lock, read from the copy (the address's
            // alias lookup may take its time).
            CDescribeOfStation copy;
            {
                CRecordLockGuard hold;
                std::memcpy(static_cast<void*>(&copy), d, sizeof copy);
            }
            StationInfo info;
            info.id = copy.gid;
            info.address = copy.GetRealIPAddress().GetString();
            info.port = static_cast<std::uint32_t>(copy.ipPort & 0xFFFF);
            info.name = std::string(fieldText(copy.name));
            info.started = copy.isEnableWork();
            if (info.id == 1) // the configuration server itself
                continue;
            seen.insert(info.id);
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

    // Records added to the model's lists or to the station list while it works: their modules and
    // inputs are made, and a module made for a known station takes the station's state.
    void AddModelChildren()
    {
        if (!m_pModel)
            return;
        const std::vector<std::int32_t> made = m_pModel->AddNewChildren();
        if (m_pRegistrar && !made.empty())
            m_pRegistrar->setBareModules(m_pModel->BareModules());
        const LONGLONG now = _Now().m_Ticks;
        for (std::int32_t id : made) {
            const int state = m_pRegistrar && id > 0 ? m_pRegistrar->state(static_cast<std::uint32_t>(id)) : -1;
            if (state >= 0)
                m_pModel->StationState(static_cast<std::uint32_t>(id), state, now);
        }
    }

    // Records deleted from those lists: their objects go.
    void RemoveModelChildren()
    {
        if (!m_pModel)
            return;
        m_pModel->RemoveGoneChildren(m_Known);
        if (m_pRegistrar)
            m_pRegistrar->setBareModules(m_pModel->BareModules());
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
            const LONGLONG received = _Now().m_Ticks;
            const std::string bytes(data.GetString(), data.GetLength());
            // A reference clock's time packets are the time module's, and only from the
            // configuration server's own station: nobody else may move what it publishes.
            if (m_pModel && from.host == servicepoint::kConfigServerHost && TimePacketEvaluator::isTimePacket(bytes) &&
                m_pModel->TimePacket(bytes, received))
                continue;
            m_pRegistrar->message(bytes, from.host.GetString(), received, out);
            Apply(out, received);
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
        const LONGLONG now = _Now().m_Ticks;
        Apply(out, now);
        if (m_pModel)
            m_pModel->Tick(now);
    }

    void Apply(const Actions& out, LONGLONG time = 0)
    {
        if (!time)
            time = _Now().m_Ticks;
        for (const Outgoing& o : out.send) {
            if (!m_Channel.router)
                break;
            m_Channel.router->SendMessage(o.host.c_str(), stationentry::kServiceName, o.bytes.data(),
                                          static_cast<int>(o.bytes.size()), "CtrlAccess", 10, nullptr, 0);
        }
        for (const Published& p : out.states) {
            WriteActive(p.station, p.state);
            if (m_pModel)
                m_pModel->StationState(p.station, p.state, time);
        }
        for (const TraceLine& t : out.traces) {
            switch (t.target) {
            case TraceLine::Page:
                if (!t.station || !m_pModel || !m_pModel->TraceStation(t.station, t.text, t.colour))
                    Trace(t.text, t.colour);
                break;
            case TraceLine::Common: ulvo::Tracer::traceCommonPage(t.text.c_str(), ulvo::TraceColor(t.colour)); break;
            case TraceLine::Error: // never a box: nothing may hold the device thread
                ReportUlvoError(t.text.c_str(), t.caption.c_str(), DirectThreadPage | DirectCommonPage);
                break;
            }
        }
        for (const InputValue& v : out.inputs) {
            if (m_pModel)
                m_pModel->StationInput(v.station, v.input, v.value, v.isFloat, time);
            else
                Trace("station " + std::to_string(v.station) + " input " + std::to_string(v.input) + " = " +
                      std::to_string(v.value));
        }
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
            CRecordLockGuard hold; // written in place: under the record lock, with its commit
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
    std::unique_ptr<CRegistryModel> m_pModel;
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
