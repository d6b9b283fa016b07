// The outer object of one inner device.
#include "runtime/components/ulvocomdevice.h"

#include "runtime/basetypes/elements.h"
#include "runtime/cp1251literal.h"
#include "runtime/events/valueeventreport.h"

#include <cstring>

namespace {

using runtime::detail::cp1251;

constexpr auto kCreatedOwn = cp1251(u8"Создал собственный интерфейс");
constexpr auto kConnected = cp1251(u8"Подключился к интерфейсу вызывающего");
constexpr auto kDisconnected = cp1251(u8"Отключился от интерфейса вызывающего");
constexpr auto kReleasingOwn = cp1251(u8"Освобождаю собственный интерфейс");
constexpr auto kStopException = cp1251(u8"Искл сит при остановке");
constexpr auto kCreateFailed = cp1251(u8"CreateInstance==FALSE для ");
constexpr std::uint32_t kErrorColor = 0x008080FF;
constexpr int kNameRoom = 79;

} // namespace

CUlvoComDevice::CUlvoComDevice(Flavor flavor) : m_Flavor(flavor)
{
    std::memset(static_cast<void*>(&m_Describe), 0, sizeof m_Describe);
    CDescribeOfIUDevice::InitDescribe(&m_Describe);
    m_Describe.permission.Empty();
    std::memset(static_cast<void*>(&m_Describe.gid), 0xFF, sizeof m_Describe.gid);
    std::memset(static_cast<void*>(&m_Describe.gidDiagParameter), 0xFF, sizeof m_Describe.gidDiagParameter);
}

CUlvoComDevice::~CUlvoComDevice()
{
    if (m_pInner)
        ReleaseInnerDevice();
}

int CUlvoComDevice::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    switch (iid.number) {
    case IID_IUlvoUnknownNumber:
    case IID_IOwnerIUDeviceNumber: *out = static_cast<IOwnerIUDevice*>(this); break;
    case IID_IOutterCreatorNumber: *out = static_cast<IOutterCreator*>(this); break;
    default: return 0;
    }
    return 1;
}

int CUlvoComDevice::GetMyDescribe(CDescribeOfIUDevice** out)
{
    if (out)
        *out = &m_Describe;
    return 1;
}

int CUlvoComDevice::QueryInterface(const ULVOIID&, IUlvoUnknown**, unsigned*, ISelectorDevice*) { return 0; }

void CUlvoComDevice::NtfOwner_WantOpen(IUlvoUnknown* device, int* result)
{
    bool takenNow = false;
    if (!m_pInner && device) {
        IUlvoUnknown* taken = nullptr;
        if (device->QueryInterface(ULVOIID{IID_IIUDeviceNumber}, &taken) && taken) {
            m_pInner = static_cast<IIUDevice*>(taken);
            takenNow = true;
            if (m_Flavor == Flavor::Core)
                runtime::events::report(kConnected.data(), nullptr, 3);
        }
    }
    IIUDevice* held = m_pInner.load();
    int answer = held ? held->ContinueOpenDevice() : 0;
    if (!answer && takenNow) {
        if (IIUDevice* inner = m_pInner.exchange(nullptr))
            inner->Release();
        if (m_Flavor == Flavor::Core)
            runtime::events::report(kDisconnected.data(), nullptr, 3);
    }
    if (result)
        *result = answer;
}

void CUlvoComDevice::NtfOwner_Opened()
{
    if (IIUDevice* inner = m_pInner.load())
        inner->Initialize();
}

void CUlvoComDevice::NtfOwner_WantClose() { ReleaseInnerDevice(); }

void CUlvoComDevice::ReleaseInnerDevice()
{
    // Taken in one step: the device's thread (NtfOwner_WantClose) and the owner may both release.
    IIUDevice* inner = m_pInner.exchange(nullptr);
    if (!inner)
        return;
    if (m_Flavor == Flavor::Core)
        runtime::events::report(kReleasingOwn.data(), nullptr, 3);
    try {
        inner->Release();
    } catch (...) {
        runtime::events::reportError(kStopException.data(), m_Clsid, 3);
    }
}

int CUlvoComDevice::CreateInner(const char* clsid, EStateCLSID* state)
{
    const CString name(clsid);
    if (m_Flavor == Flavor::Runtime) {
        CString instance;
        instance.Format("%s:%s", m_HostName.GetString(), name.GetString());
        CharXCopy(m_Describe.name, instance, kNameRoom);
        CharXCopy(m_Describe.nameDevice, name, kNameRoom);
    } else {
        if (!m_Describe.nameDevice[0])
            CharXCopy(m_Describe.nameDevice, name, kNameRoom);
        if (!m_Describe.name[0])
            CharXCopy(m_Describe.name, name, kNameRoom);
    }
    IUlvoUnknown* created = nullptr;
    EStateCLSID failure = EStateCLSID(0);
    const int ok = UlvoCreateInstance(name, ULVOIID{IID_IIUDeviceNumber}, static_cast<IOwnerIUDevice*>(this),
                                      &created, &failure);
    if (ok && created) {
        if (m_pInner)
            ReleaseInnerDevice();
        m_pInner = static_cast<IIUDevice*>(created);
        m_Clsid = name;
        if (m_Flavor == Flavor::Core)
            runtime::events::report(kCreatedOwn.data(), nullptr, 3);
        return 1;
    }
    if (m_Flavor == Flavor::Runtime)
        runtime::events::traceCommon(CString(kCreateFailed.data()) + name, kErrorColor);
    if (created)
        static_cast<IIUDevice*>(created)->Release();
    if (state)
        *state = failure;
    return 0;
}

int CUlvoComDevice::OpenInner(const char* clsid, EStateCLSID* state)
{
    if (!CreateInner(clsid, state))
        return 0;
    IIUDevice* inner = m_pInner.load();
    if (inner && inner->ContinueOpenDevice())
        return 1;
    ReleaseInnerDevice();
    return 0;
}

int CUlvoComDevice::CloseInner()
{
    IIUDevice* inner = m_pInner.load();
    return inner ? inner->CloseDevice() : 1;
}

int CUlvoComDevice::QueryInner(const char* clsid, const ULVOIID& iid, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    const bool createdNow = !m_pInner;
    if (createdNow && !CreateInner(clsid))
        return 0;
    IIUDevice* inner = m_pInner.load();
    const int answer = inner ? inner->QueryInterface(iid, out) : 0;
    if (createdNow)
        ReleaseInnerDevice();
    return answer && *out ? 1 : 0;
}

bool CUlvoComDevice::ServesInterface(const char* clsid, const ULVOIID& iid)
{
    ULVOIID ids[10] = {};
    unsigned count = 10;
    if (!UlvoQueryIID(clsid, ids, &count, nullptr))
        return false;
    for (unsigned i = 0; i < count; ++i) {
        if (ids[i] == iid)
            return true;
    }
    return false;
}
