#pragma once
// DeviceInterfaceEnumT: finds the running devices of the station that serve one interface, as
// tools that talk to another device (the applet host, the oscilloscope jump) need them.
//
//     DeviceInterfaceEnumT<OscillographInterface, OscillographInterface::kId> finder;
//     if (finder.enumerate())
//         for (int i = 0; i < finder.count(); ++i)
//             finder.at(i)->jump(&request);
//
// enumerate() releases what an earlier enumeration found, asks the owner given at construction
// (its four-argument QueryInterface) or, without one, the process's device creator
// (UlvoQueryInterface) for at most 20 devices that select() accepts, and keeps for each its
// interface and its IIUDevice. It answers whether anything was found. The list is released on
// the next enumeration and on destruction; the pointers are valid until then.
//
// select() sees each candidate's device record; the base accepts every device. Call from one
// thread at a time (the object holds no lock).
#include "core/model/describedevice.h"
#include "runtime/components/iudevice.h"

#include <QList>

template <class Interface, DWORD Id>
class DeviceInterfaceEnumT : public ISelectorDevice {
public:
    static constexpr unsigned kMaxDevices = 20;

    explicit DeviceInterfaceEnumT(IOwnerIUDevice* owner = nullptr) : m_owner(owner) {}
    virtual ~DeviceInterfaceEnumT() { release(); }
    DeviceInterfaceEnumT(const DeviceInterfaceEnumT&) = delete;
    DeviceInterfaceEnumT& operator=(const DeviceInterfaceEnumT&) = delete;

    bool enumerate()
    {
        release();
        m_enumerated = true;
        IUlvoUnknown* found[kMaxDevices] = {};
        unsigned count = kMaxDevices;
        const ULVOIID iid{Id};
        const int ok = m_owner ? m_owner->QueryInterface(iid, found, &count, this)
                               : UlvoQueryInterface(iid, found, &count, this);
        if (!ok)
            count = 0;
        for (unsigned i = 0; i < count && i < kMaxDevices; ++i) {
            IUlvoUnknown* answer = found[i];
            if (!answer)
                continue;
            // The answer may stand for the device (its owner's object) rather than be the
            // interface: both are asked the same way.
            IUlvoUnknown* face = nullptr;
            IUlvoUnknown* device = nullptr;
            if (answer->QueryInterface(iid, &face) && face) {
                answer->QueryInterface(ULVOIID{1}, &device);
                m_items.append({static_cast<Interface*>(face), static_cast<IIUDevice*>(device)});
            }
            answer->Release();
        }
        return !m_items.isEmpty();
    }

    bool isEnumerated() const { return m_enumerated; }
    int count() const { return m_items.size(); }
    Interface* at(int i) const { return m_items.at(i).face; }
    IIUDevice* deviceAt(int i) const { return m_items.at(i).device; }

protected:
    // Whether to keep the device of `record`.
    virtual bool select(const DescribeDevice& record)
    {
        (void)record;
        return true;
    }

private:
    int IsSelect(CDescribe* record, int* goOn) override
    {
        (void)goOn;
        return select(DescribeDevice(record)) ? 1 : 0;
    }
    void release()
    {
        for (const Item& item : m_items) {
            if (item.face)
                item.face->Release();
            if (item.device)
                item.device->Release();
        }
        m_items.clear();
    }

    struct Item {
        Interface* face;
        IIUDevice* device;
    };
    IOwnerIUDevice* m_owner;
    QList<Item> m_items;
    bool m_enumerated = false;
};
