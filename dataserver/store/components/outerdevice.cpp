// The data server's outer device object.
#include "dataserver/store/components/outerdevice.h"

#include "runtime/components/components.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kShortRoom = 79;
constexpr std::size_t kLongRoom = 511;

// Copies at most `room` characters of the zero-terminated text at `offset` of the record (never
// beyond the record) and terminates the field.
void CopyField(char* field, std::size_t fieldSize, const CDescribe* record, std::size_t offset, std::size_t room)
{
    const char* text = reinterpret_cast<const char*>(record) + offset;
    const std::size_t limit = std::min(room, sizeof(CDescribeOfIUDevice) - offset);
    std::size_t n = 0;
    while (n < limit && n + 1 < fieldSize && text[n])
        ++n;
    std::memcpy(field, text, n);
    field[n] = 0;
}

} // namespace

CDataServerComDevice::~CDataServerComDevice() { ReleaseInner(); }

int CDataServerComDevice::CreateInstance(const CString& name)
{
    IUlvoUnknown* created = nullptr;
    EStateCLSID failure = EStateCLSID(0);
    const int ok = UlvoCreateInstance(name, ULVOIID{IID_IIUDeviceNumber}, static_cast<IOwnerIUDevice*>(this), &created,
                                      &failure);
    if (ok && created) {
        ReleaseInner();
        m_pInner = static_cast<IIUDevice*>(created);
        m_Clsid = name;
        return 1;
    }
    if (created)
        static_cast<IIUDevice*>(created)->Release();
    return 0;
}

int CDataServerComDevice::Create(const CDescribe* record)
{
    if (!record || record->typeDescribe != IDI_EDescribeOfIUDevice)
        return 0;
    CopyField(m_Describe.nameDevice, sizeof m_Describe.nameDevice, record, 220, kShortRoom);
    CopyField(m_Describe.name, sizeof m_Describe.name, record, 220, kShortRoom);
    CopyField(m_Describe.globalOptions, sizeof m_Describe.globalOptions, record, 332, kLongRoom);
    CopyField(m_Describe.localOptions, sizeof m_Describe.localOptions, record, 36, kShortRoom);
    const CString name(m_Describe.nameDevice);
    UlvoRegister(name);
    return CreateInstance(name);
}

int CDataServerComDevice::CreateByName(const char* name)
{
    const CString component(name ? name : "");
    CString instance = "rt:";
    instance += component;
    std::memset(m_Describe.name, 0, sizeof m_Describe.name);
    std::memset(m_Describe.nameDevice, 0, sizeof m_Describe.nameDevice);
    std::strncpy(m_Describe.name, instance.GetString(), kShortRoom);
    std::strncpy(m_Describe.nameDevice, component.GetString(), kShortRoom);
    return CreateInstance(component);
}

int CDataServerComDevice::QueryInner(const char* name, const ULVOIID& iid, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    const bool createdNow = !m_pInner;
    if (createdNow && !CreateByName(name))
        return 0;
    IIUDevice* inner = m_pInner.load();
    const int answer = inner ? inner->QueryInterface(iid, out) : 0;
    if (createdNow)
        ReleaseInner();
    return answer && *out ? 1 : 0;
}

int CDataServerComDevice::ReleaseInner()
{
    IIUDevice* inner = m_pInner.exchange(nullptr);
    if (!inner)
        return 1;
    try {
        inner->Release();
    } catch (...) {
        // The inner device failed in its own release: it is forgotten all the same.
    }
    return 1;
}
