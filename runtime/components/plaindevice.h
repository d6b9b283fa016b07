#pragma once
// A device that needs no opening of its own and serves one interface beside the device's (the
// router's entry, a test device's probe): the runtime's open and initialise steps only set its
// state and tell the owner, as a device that opens would; closing tells the owner once.
//
// `Entry` is that interface (an IUlvoUnknown), answered by QueryInterface for `EntryNumber` while
// ServesEntry says so; both bases count the same object. The subclass installs the number among
// its ids (Install) and gives OnDestroyObject and DeleteObject.
#include "runtime/components/iudevice.h"

#include <atomic>

template <class Entry, DWORD EntryNumber>
class CPlainDevice : public IIUDeviceImp, public Entry {
public:
    CPlainDevice(IUlvoUnknown* outer, const char* clsid, LONG* instanceCounter)
        : IIUDeviceImp(outer, clsid, instanceCounter)
    {
    }

    // ---- IUlvoUnknown
    int AddRef() override { return IIUDeviceImp::AddRef(); }
    int Release() override { return IIUDeviceImp::Release(); }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        if (out && iid.number == EntryNumber && ServesEntry()) {
            *out = static_cast<Entry*>(this);
            IIUDeviceImp::AddRef();
            return 1;
        }
        return IIUDeviceImp::QueryInterface(iid, out);
    }
    using IIUDeviceImp::QueryInterface;

    // ---- IIUDevice
    int DeviceIsOpen() override { return m_open.load(); }
    int DeviceIsInitialize() override { return m_initialised.load(); }
    int ContinueOpenDevice() override
    {
        m_open = 1;
        NtfOwner_Opened();
        return 1;
    }
    int Initialize() override
    {
        m_initialised = 1;
        NtfOwner_Initialized();
        NtfOwner_Executing();
        return 1;
    }
    int CloseDevice() override
    {
        if (!m_open.exchange(0))
            return 1;
        m_initialised = 0;
        NtfOwner_Closed();
        return 1;
    }

protected:
    // Whether QueryInterface answers the entry interface now.
    virtual bool ServesEntry() const { return true; }

private:
    std::atomic<int> m_open{0};
    std::atomic<int> m_initialised{0};
};
