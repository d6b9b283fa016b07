#pragma once
// CDevice: the condition map as a device of the device runtime ("IncidentChart"): its main frame
// on a thread of its own (qthreaddevice.h), the map space it owns, and the interfaces 0x2000003
// (IncidentChartInterface) and 0x200000B (ContextJumperInterface), one face for both.
//
// jump (any thread): activates the device (opening it when needed, waiting up to 5000 ms for its
// initialisation, asking the owner), copies the request and posts it to the main frame as 1491
// with the count 5; the frame re-posts it four times before the present-space frame applies it.
// Without a frame the request is dropped.
//
// On the device thread the device is the thread's map host (mapcontext.h): the model, the
// components and the frames find the space, the frame's window and the trace page through it.
#include "condition_map/mainframe.h"
#include "condition_map/model/mapcontext.h"
#include "core/plugin/applicationconfig.h"
#include "core/plugin/contextjump.h"
#include "core/plugin/serverdataulvo.h"
#include "modelspace_mfc/space/space.h"
#include "param_wizard/uidevice/qthreaddevice.h"

#include <atomic>

namespace cmap {

constexpr DWORD IID_IncidentChartNumber = 0x2000003;

struct IncidentChartInterface : ContextJumperInterface {
protected:
    ~IncidentChartInterface() = default;
};

template <class TServer, class TFrame>
class IncidentChartDeviceT : public QThreadDeviceT<IncidentChartDeviceT<TServer, TFrame>, TServer, TFrame, 128>,
                             public IncidentChartInterface,
                             public IMapHost,
                             public IFrameWindowSink {
    using Base = QThreadDeviceT<IncidentChartDeviceT<TServer, TFrame>, TServer, TFrame, 128>;

public:
    IncidentChartDeviceT(IUlvoUnknown* outer, const char* clsid, LONG* instanceCounter = nullptr)
        : Base(outer, clsid, instanceCounter)
    {
        this->Install(ULVOIID{IID_IncidentChartNumber});
        this->Install(ULVOIID{IID_ContextJumperNumber});
    }
    IncidentChartDeviceT(IUlvoUnknown* outer, const char* clsid, HINSTANCE) : IncidentChartDeviceT(outer, clsid) {}

    // ---- the shared count and the interfaces
    int AddRef() override { return IIUDeviceImp::AddRef(); }
    int Release() override { return IIUDeviceImp::Release(); }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        if (!out)
            return 0;
        *out = nullptr;
        if (iid.number == IID_IncidentChartNumber || iid.number == IID_ContextJumperNumber) {
            *out = static_cast<IncidentChartInterface*>(this);
            IIUDeviceImp::AddRef();
            return 1;
        }
        return IIUDeviceImp::QueryInterface(iid, out);
    }
    using IIUDeviceImp::QueryInterface;

    // ---- ContextJumperInterface
    int jump(const ContextJump& request) override
    {
        const int answer = this->ActivateDevice();
        if (!answer)
            return answer;
        const HWND frame = m_frameWindow.load();
        if (!frame)
            return answer;
        auto* copy = new ContextJump(request);
        if (!PostMessageA(frame, UM_CONTEXT_JUMP, reinterpret_cast<WPARAM>(copy), kJumpPasses))
            delete copy;
        return answer;
    }

    // ---- IMapHost (device thread)
    phm::Space* Space() override { return &m_space; }
    HWND FrameWindow() override { return m_frameWindow.load(); }
    ulvo::TracePagePtr TracePage() override { return m_trace; }
    // ---- IFrameWindowSink
    void OnFrameWindow(HWND hwnd) override { m_frameWindow.store(hwnd); }

    phm::Space& MapSpace() { return m_space; }

protected:
    bool InitInstance() override
    {
        if (!this->Server().create(this))
            return false;
        m_trace = uidevice::detail::makeTracePage(this);
        // The map's space asks the application's settings for its commands: a host without
        // settings (the station's service) gets the defaults for as long as the map runs.
        m_settings.publishIfNone(OwnApplicationConfig::Source::Defaults, "IncidentChart");
        SetCurrentHost(this);
        return true;
    }
    void ExitInstance() override
    {
        SetCurrentHost(nullptr);
        m_settings.withdraw();
        m_trace.reset();
        this->Server().destroy();
    }

private:
    phm::Space m_space;
    ulvo::TracePagePtr m_trace;
    std::atomic<HWND> m_frameWindow{nullptr};
    OwnApplicationConfig m_settings;
};

using CDevice = IncidentChartDeviceT<ServerDataUlvo, CMainFrame>;

} // namespace cmap
