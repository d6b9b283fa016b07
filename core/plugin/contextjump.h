#pragma once
// The context jump: one device hands a selection of parameters (with a text and a time range) to
// another running device that serves the context-jump interface (an oscilloscope, a report
// builder, another viewer).
//
//   ContextJump              the request, in field order: text (8-bit Windows-1251) naming its
//                            context, parameters, a time range whose meaning belongs to the
//                            receiver
//   ContextJumperInterface   device interface 0x200000B; jump hands the request over, the
//                            receiver copies what it keeps before jump returns; nonzero: accepted
//   OscillographInterface    device interface 0x2000001: the same face; its id marks the device
//                            as an oscilloscope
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
//             device.jumper->jump(request);
//
// The selector is asked by the device runtime's creator from the thread that enumerates; the kept
// interfaces hold one reference each and are released by clear() and the destructor.
#include "core/model/describedevice.h"
#include "core/model/describeparameter.h"
#include "core/plugin/deviceinterfaceenum.h"
#include "platform/mfc/cstring.h"
#include "runtime/basetypes/timeulvo.h"

#include <QList>

struct ContextJump {
    CString text;
    QList<DescribeParameter> parameters;
    CTimeUlvoRange range;
};

constexpr DWORD IID_ContextJumperNumber = 0x200000B;
constexpr DWORD IID_OscillographNumber = 0x2000001;

// The operation after AddRef, QueryInterface and Release.
struct ContextJumperInterface : IUlvoUnknown {
    virtual int jump(const ContextJump& request) = 0;

protected:
    ~ContextJumperInterface() = default;
};

struct OscillographInterface : ContextJumperInterface {
    static constexpr DWORD kId = IID_OscillographNumber;

protected:
    ~OscillographInterface() = default;
};

namespace ulvocore {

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
