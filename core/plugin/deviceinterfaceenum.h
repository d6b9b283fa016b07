#pragma once
// DeviceInterfaceEnumT: the running devices of the station that serve one device interface, as
// tools that hand work to another device need them (the context jump, the oscilloscope, the
// applet host).
//
//     ulvocore::DeviceInterfaceEnumT<IDeviceApplet, IDeviceApplet::kId> finder;
//     if (finder.enumerate())
//         for (const auto& device : finder.devices())
//             if (device.jumper)
//                 ...
//
// enumerate() releases what an earlier enumeration kept, asks the owner set with setOwner (its
// four-argument QueryInterface) or, without one, the device runtime (UlvoQueryInterface) for at
// most 20 devices that select() accepts, and keeps for each its IOwnerIUDevice and the interface,
// one reference each, until the next enumeration, clear() or the end. It answers whether anything
// was kept.
// The answer object itself is kept as long as those two: the device supervisor answers with an
// owner object whose owner part counts no reference of its own and which, made for the lookup,
// holds the only link between the device and its owner. Released at once, it could end (on the
// supervisor's thread) while the interface kept here still reaches the device, which would then
// call an owner that is gone. select() sees each candidate's device record; the base accepts every device. The
// selector is asked from the enumerating thread; the object holds no lock.
#include "core/model/describedevice.h"
#include "runtime/components/components.h"
#include "runtime/components/iudevice.h"
#include "runtime/records/describe.h"

#include <vector>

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
            if (entry.owner || entry.jumper) {
                m_devices.push_back(entry);
                m_answers.push_back(device);
            } else {
                device->Release();
            }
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
        // The answers last: what was taken from them goes first.
        for (IUlvoUnknown* answer : m_answers)
            answer->Release();
        m_answers.clear();
    }

    const std::vector<Device>& devices() const { return m_devices; }
    int count() const { return static_cast<int>(m_devices.size()); }
    // The interface of the i-th device kept (null when it answered only as an owner).
    Interface* at(int i) const { return m_devices.at(static_cast<std::size_t>(i)).jumper; }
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
    std::vector<IUlvoUnknown*> m_answers; // the answer of each kept device, one reference each
    bool m_enumerated = false;
};

} // namespace ulvocore
