#include "dataserver/supervision/serverdevice.h"

#include "runtime/cp1251literal.h"

using runtime::detail::cp1251;

inline namespace datanexus {

const char* CIUProxyDevice::Name()
{
    static constexpr auto kName = cp1251(u8"Мнемосхемы");
    return kName.data();
}

CIUProxyDevice::CIUProxyDevice() : CIdleDevice(nullptr, Name(), nullptr)
{
    // The embedding thread's own reference: the identity lives as long as its thread.
    AddRef();
}

CIUProxyDevice::~CIUProxyDevice() = default;

int CIUProxyDevice::GetDescribe(CDescribeOfIUDevice** out)
{
    if (out)
        *out = &m_record;
    return 1;
}

} // namespace datanexus
