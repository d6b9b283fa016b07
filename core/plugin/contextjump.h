#pragma once
// The context jump: one device hands a selection of parameters (with a title and a time range) to
// another running device that serves the context-jump interface (an oscilloscope, a report
// builder, another viewer).
//
//   ContextJump              the request, in field order: title (8-bit Windows-1251 text),
//                            parameters, two 64-bit time values whose meaning belongs to the
//                            receiver
//   ContextJumperInterface   device interface 0x200000B; jump hands the request over, the
//                            receiver copies it before jump returns
//   DeviceInterfaceEnumT     the running devices that serve one interface, found through the
//                            device runtime (UlvoQueryInterface, or an owner's four-argument
//                            QueryInterface when one is set), at most 20, each kept with its
//                            IOwnerIUDevice and the interface until the next enumeration or the end
//   DeviceContextJump        every device that serves the context jump (enumerates once when made)
//   DeviceContextJumpByGID   only the device whose record has one GID_Device
//
// Usage (the sender's GUI thread; the enumeration lives only for one menu or one request):
//
//     DeviceContextJumpByGID target(gid);
//     for (const auto& device : target.devices())
//         if (device.jumper)
//             device.jumper->jump(&request);
//
// The selector is asked by the device runtime's creator from the thread that enumerates; the kept
// interfaces hold one reference each and are released by clear() and the destructor.
#include "core/model/describedevice.h"
#include "core/model/describeparameter.h"
#include "platform/mfc/cstring.h"
#include "runtime/components/components.h"
#include "runtime/components/iudevice.h"
#include "runtime/records/describe.h"

#include <QList>

#include <cstdint>
#include <vector>

struct ContextJump {
    CString title;
    QList<DescribeParameter> parameters;
    std::int64_t firstTime = 0;
    std::int64_t secondTime = 0;
};

constexpr DWORD IID_ContextJumperNumber = 0x200000B;

// The operation after AddRef, QueryInterface and Release.
struct ContextJumperInterface : IUlvoUnknown {
    virtual void jump(ContextJump* request) = 0;

protected:
    ~ContextJumperInterface() = default;
};

namespace ulvocore {

template <class Interface, DWORD Id>
class DeviceInterfaceEnumT : protected ISelectorDevice {
public:
    // The most devices one enumeration keeps.
    static constexpr unsigned kMaxDevices = 20;

    struct Device {
        IOwnerIUDevice* owner = nullptr; // the device object's owner interface (id 2), or null
        Interface* jumper = nullptr;     // the interface of `Id`, or null
        // The device's record as its owner keeps it; an empty handle without an owner interface.
        DescribeDevice describe() const
        {
            CDescribeOfIUDevice* record = nullptr;
            if (owner && owner->GetMyDescribe(&record) && record)
                return DescribeDevice(record);
            return {};
        }
    };

    DeviceInterfaceEnumT() = default;
    virtual ~DeviceInterfaceEnumT() { clear(); }
    DeviceInterfaceEnumT(const DeviceInterfaceEnumT&) = delete;
    DeviceInterfaceEnumT& operator=(const DeviceInterfaceEnumT&) = delete;

    // Asks through this owner instead of the device runtime (null: the runtime).
    void setOwner(IOwnerIUDevice* owner) { m_owner = owner; }

    // Clears the list, finds the running devices the selector accepts and keeps them; true when
    // at least one is kept.
    bool enumerate()
    {
        clear();
        m_enumerated = true;
        IUlvoUnknown* found[kMaxDevices] = {};
        unsigned count = kMaxDevices;
        const ULVOIID iid{Id};
        const int answered = m_owner ? m_owner->QueryInterface(iid, found, &count, this)
                                     : UlvoQueryInterface(iid, found, &count, this);
        if (!answered)
            count = 0;
        for (unsigned i = 0; i < count && i < kMaxDevices; ++i) {
            IUlvoUnknown* device = found[i];
            if (!device)
                continue;
            Device entry;
            IUlvoUnknown* owner = nullptr;
            if (device->QueryInterface(ULVOIID{IID_IOwnerIUDeviceNumber}, &owner) && owner)
                entry.owner = static_cast<IOwnerIUDevice*>(owner);
            IUlvoUnknown* jumper = nullptr;
            if (device->QueryInterface(iid, &jumper) && jumper)
                entry.jumper = static_cast<Interface*>(jumper);
            device->Release();
            if (entry.owner || entry.jumper)
                m_devices.push_back(entry);
        }
        return !m_devices.empty();
    }

    // Releases every kept interface.
    void clear()
    {
        for (Device& device : m_devices) {
            if (device.jumper)
                device.jumper->Release();
            if (device.owner)
                device.owner->Release();
        }
        m_devices.clear();
    }

    const std::vector<Device>& devices() const { return m_devices; }
    bool isEnumerated() const { return m_enumerated; }

protected:
    // Whether to keep the device of this record; the base keeps every device.
    virtual bool select(const DescribeDevice& device)
    {
        (void)device;
        return true;
    }

private:
    int IsSelect(CDescribe* record, int* goOn) override
    {
        (void)goOn;
        return select(DescribeDevice(record)) ? 1 : 0;
    }

    IOwnerIUDevice* m_owner = nullptr;
    std::vector<Device> m_devices;
    bool m_enumerated = false;
};

using ContextJumperEnum = DeviceInterfaceEnumT<ContextJumperInterface, IID_ContextJumperNumber>;

} // namespace ulvocore

// Every running device that serves the context jump; made, it has enumerated once.
class DeviceContextJump : public ulvocore::ContextJumperEnum {
public:
    DeviceContextJump() { enumerate(); }
};

// Only the device whose record has `gid`: made over DeviceContextJump (one enumeration of every
// device), it enumerates again with its own selection once it holds the identifier.
class DeviceContextJumpByGID : public DeviceContextJump {
public:
    explicit DeviceContextJumpByGID(const GID_Device& gid) : m_gid(gid) { enumerate(); }

protected:
    bool select(const DescribeDevice& device) override { return !device.isNull() && device.gid() == m_gid; }

private:
    GID_Device m_gid;
};
