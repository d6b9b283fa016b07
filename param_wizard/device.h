#pragma once
// CDevice: the parameter wizard as a device of the device runtime, on a thread of its own with
// its main frame (qthreaddevice.h), serving the link interface 0x2000000 (paramfinderinterface.h).
//
// Create(owner) asks the owner to activate the wizard and waits at most 5 s (on the time scale)
// for the frame's initialisation; null when it did not come. CloseDevice tells a linked owner
// OnClosed before the frame goes.
#include "param_wizard/mainframe.h"
#include "param_wizard/paramfinderlink.h"
#include "param_wizard/uidevice/qthreaddevice.h"

#include "core/plugin/serverdataulvo.h"
#include "platform/win/time.h"

template <class TServer, class TFrame>
class ParamFinderDeviceT : public QThreadDeviceT<ParamFinderDeviceT<TServer, TFrame>, TServer, TFrame, 128>,
                           public ParamFinderInterface,
                           public ParamFinderHost {
    using Base = QThreadDeviceT<ParamFinderDeviceT<TServer, TFrame>, TServer, TFrame, 128>;

public:
    static constexpr DWORD CreateWait = 5000; // milliseconds, on the time scale

    ParamFinderDeviceT(IUlvoUnknown* outer, const char* clsid, LONG* instanceCounter = nullptr)
        : Base(outer, clsid, instanceCounter)
    {
        this->Install(ULVOIID{IID_ParamFinderNumber});
    }
    // createPlugin's form (the module handle is not needed).
    ParamFinderDeviceT(IUlvoUnknown* outer, const char* clsid, HINSTANCE) : ParamFinderDeviceT(outer, clsid) {}

    // ---- the shared count and the interfaces
    int AddRef() override { return IIUDeviceImp::AddRef(); }
    int Release() override { return IIUDeviceImp::Release(); }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        if (!out)
            return 0;
        *out = nullptr;
        if (iid.number == IID_ParamFinderNumber) {
            *out = static_cast<ParamFinderInterface*>(this);
            IIUDeviceImp::AddRef();
            return 1;
        }
        return IIUDeviceImp::QueryInterface(iid, out);
    }
    using IIUDeviceImp::QueryInterface;

    // ---- ParamFinderInterface
    IParamFinder* Create(IOwnerParamFinder* owner) override
    {
        int answer = 0;
        this->NtfOwner_WantActivate(static_cast<IIUDevice*>(this), &answer);
        const auto deadline = win::scaled(CreateWait);
        for (DWORD waited = 0; !this->DeviceIsInitialize() && waited < deadline; waited += 5)
            Sleep(5);
        if (!this->DeviceIsInitialize())
            return nullptr;
        m_Link.Open(owner);
        return &m_Link;
    }

    // ---- IIUDevice
    int CloseDevice() override
    {
        m_Link.CloseNotifying("DeviceParamFinder::CloseDevice()");
        return Base::CloseDevice();
    }

    ParamFinderLink& Link() override { return m_Link; }

private:
    ParamFinderLink m_Link;
};

using CDevice = ParamFinderDeviceT<ServerDataUlvo, CMainFrame>;
