// The device base: identity, owner binding, library lock, the open and activate protocol, option
// values, and the device as owner of inner devices.
#include "platform/win/time.h"
#include "runtime/basetypes/elements.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/components/iudevice.h"
#include "runtime/environment/projectenv.h"
#include "runtime/report.h"
#include "runtime/events/valueeventreport.h"

#include <algorithm>
#include <cstring>

namespace {

using runtime::detail::cp1251;

constexpr auto kKeyNotDefined = cp1251(u8"Ключ %s не определен !");
constexpr auto kInitWaited = cp1251(u8"Дождался инициализации.");
constexpr auto kInitNotWaited = cp1251(u8"Не дождался инициализации.");
constexpr auto kNotOpen = cp1251(u8"Не открыто.");

constexpr DWORD kInitLimitMs = 20000;
constexpr DWORD kInitStepMs = 500;
constexpr DWORD kPollMs = 5;
constexpr unsigned kMaxIds = 10;

LONG atomicAdd(LONG* counter, LONG delta) { return std::atomic_ref<LONG>(*counter).fetch_add(delta) + delta; }

} // namespace

IIUDeviceImp::IIUDeviceImp(IUlvoUnknown* outer, const char* clsid, LONG* instanceCounter)
    : m_Clsid(clsid), m_pInstanceCounter(instanceCounter)
{
    if (outer && instanceCounter) {
        m_InstanceNumber = atomicAdd(instanceCounter, 1);
        m_Counted = true;
    }
    Install(ULVOIID{IID_IUlvoUnknownNumber});
    Install(ULVOIID{IID_IIUDeviceNumber});
    if (outer) {
        IUlvoUnknown* owner = nullptr;
        if (outer->QueryInterface(ULVOIID{IID_IOwnerIUDeviceNumber}, &owner) && owner) {
            m_pOwner = static_cast<IOwnerIUDevice*>(owner);
            m_pOwner->GetMyDescribe(&m_pDescribe);
            UlvoLockInstance(m_Clsid);
            m_Locked = true;
        }
    }
}

// A copy shares the original's lock and count: it neither takes nor gives them back.
IIUDeviceImp::IIUDeviceImp(const IIUDeviceImp& other)
    : IIUDevice(), IOwnerIUDevice(), m_Refs(other.m_Refs.load()), m_pOwner(other.m_pOwner),
      m_pDescribe(other.m_pDescribe), m_IdCount(other.m_IdCount), m_Clsid(other.m_Clsid),
      m_InstanceNumber(other.m_InstanceNumber), m_pInstanceCounter(other.m_pInstanceCounter)
{
    std::copy(std::begin(other.m_Ids), std::end(other.m_Ids), m_Ids);
}

IIUDeviceImp& IIUDeviceImp::operator=(const IIUDeviceImp& other)
{
    if (this != &other) {
        m_Refs.store(other.m_Refs.load());
        m_pOwner = other.m_pOwner;
        m_pDescribe = other.m_pDescribe;
        std::copy(std::begin(other.m_Ids), std::end(other.m_Ids), m_Ids);
        m_IdCount = other.m_IdCount;
        m_Clsid = other.m_Clsid;
        m_InstanceNumber = other.m_InstanceNumber;
        m_pInstanceCounter = other.m_pInstanceCounter;
    }
    return *this;
}

IIUDeviceImp::~IIUDeviceImp()
{
    if (m_pOwner) {
        m_pOwner = nullptr;
        m_pDescribe = nullptr;
        m_IdCount = 0;
    }
    if (m_Locked) {
        m_Locked = false;
        UlvoFreeInstance(m_Clsid);
    }
    if (m_Counted && m_InstanceNumber != 0)
        atomicAdd(m_pInstanceCounter, -1);
}

int IIUDeviceImp::Install(const ULVOIID& id)
{
    if (m_IdCount >= kMaxIds)
        return 0;
    m_Ids[m_IdCount++] = id;
    return 1;
}

int IIUDeviceImp::AddRef() { return ++m_Refs; }

int IIUDeviceImp::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (iid.number != IID_IUlvoUnknownNumber && iid.number != IID_IIUDeviceNumber)
        return 0;
    *out = static_cast<IIUDevice*>(this);
    AddRef();
    return 1;
}

int IIUDeviceImp::QueryULVOIID(ULVOIID* ids, unsigned* count)
{
    if (!ids || !count)
        return 0;
    const unsigned n = std::min(*count, m_IdCount);
    std::copy(m_Ids, m_Ids + n, ids);
    if (*count > m_IdCount)
        *count = m_IdCount;
    return 1;
}

int IIUDeviceImp::GetDescribe(CDescribeOfIUDevice** out)
{
    if (!out)
        return 0;
    if (!m_pOwner) {
        *out = nullptr;
        return 0;
    }
    *out = m_pDescribe;
    return m_pDescribe != nullptr;
}

int IIUDeviceImp::GetRegEntry(CString& key)
{
    const CString device = m_pDescribe ? m_pDescribe->gid.String() : CString("Default");
    key.Format("%s\\CLSID_%s\\GID_%s", project::GetPathRegistry().GetString(), m_Clsid.GetString(),
               device.GetString());
    return 1;
}

bool IIUDeviceImp::GetLocalValue(const CString& name, CString& value)
{
    const bool mayMiss = value == "?";
    value.Empty();
    if (!m_pDescribe)
        return false;
    const CDescribeOfIUDevice& d = *m_pDescribe;
    CString options(std::string(fieldText(d.localOptions)) + " " + std::string(fieldText(d.globalOptions)));
    char buffer[513] = {};
    if (GetValueString(options, name, buffer, sizeof buffer, 0))
        value = buffer;
    if (value.IsEmpty() && !mayMiss) {
        CString text;
        text.Format(kKeyNotDefined.data(), name.GetString());
        runtime::events::reportError(text, m_Clsid, 3);
    }
    return !value.IsEmpty();
}

void IIUDeviceImp::GetLastError(CString&) {}

void IIUDeviceImp::SetLastError(CString)
{
    if (!m_pOwner)
        return;
    try {
        IUlvoUnknown* answer = nullptr;
        if (m_pOwner->QueryInterface(ULVOIID{IID_IOwnerLastErrorNumber}, &answer) && answer)
            answer->Release();
    } catch (...) {
        m_pOwner = nullptr;
        throw 1;
    }
}

// ---- Open, activate, initialise

int IIUDeviceImp::OpenDevice()
{
    if (!m_pOwner || DeviceIsOpen())
        return 0;
    int result = 0;
    IUlvoUnknown* self = nullptr;
    if (QueryInterface(ULVOIID{IID_IUlvoUnknownNumber}, &self) && self) {
        NtfOwner_WantOpen(self, &result);
        self->Release();
    }
    return result;
}

int IIUDeviceImp::ActivateDevice()
{
    if (!m_pOwner)
        return 0;
    if (!DeviceIsOpen())
        OpenDevice();
    int stop = 0;
    if (!WaitDeviceInitialize(5000, stop))
        return 0;
    IUlvoUnknown* self = nullptr;
    if (!QueryInterface(ULVOIID{IID_IUlvoUnknownNumber}, &self) || !self)
        return 0;
    int result = 0;
    NtfOwner_WantActivate(self, &result);
    self->Release();
    return result;
}

int IIUDeviceImp::WaitDeviceInitialize(unsigned, int& stop)
{
    const ULONGLONG start = GetTickCount64();
    int open = DeviceIsOpen();
    int initialised = DeviceIsInitialize();
    if (initialised)
        return initialised;
    const auto stopped = [&stop] { return std::atomic_ref<int>(stop).load() != 0; };
    DWORD limit = kInitLimitMs;
    DWORD budget = kInitLimitMs;
    do {
        while (!stopped() && !initialised && GetTickCount64() - start < win::scaled(limit)) {
            Sleep(kPollMs);
            open = DeviceIsOpen();
            initialised = DeviceIsInitialize();
        }
        budget -= kInitStepMs;
        limit += kInitStepMs;
    } while (!initialised && open && budget != 0 && !stopped());

    CString message(initialised ? kInitWaited.data() : open ? kInitNotWaited.data() : kNotOpen.data());
    message.AppendFormat("(%llu", static_cast<unsigned long long>(GetTickCount64() - start));
    message += "mc)";
    if (!initialised && !open)
        runtime::events::reportError(message, m_Clsid, 3);
    return initialised;
}

// ---- The device as owner of inner devices

template <class Call>
void IIUDeviceImp::Notify(Call call)
{
    IOwnerIUDevice* owner = m_pOwner;
    if (!owner)
        return;
    try {
        call(owner);
    } catch (...) {
        m_pOwner = nullptr; // an owner that fails is dropped
    }
}

int IIUDeviceImp::GetMyDescribe(CDescribeOfIUDevice** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    Notify([out](IOwnerIUDevice* owner) { owner->GetMyDescribe(out); });
    return *out != nullptr;
}

int IIUDeviceImp::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector)
{
    return m_pOwner ? m_pOwner->QueryInterface(iid, out, count, selector) : 0;
}

void IIUDeviceImp::NtfOwner_WantOpen(IUlvoUnknown* device, int* result)
{
    Notify([&](IOwnerIUDevice* owner) { owner->NtfOwner_WantOpen(device, result); });
}

void IIUDeviceImp::NtfOwner_WantActivate(IUlvoUnknown* device, int* result)
{
    Notify([&](IOwnerIUDevice* owner) { owner->NtfOwner_WantActivate(device, result); });
}

void IIUDeviceImp::NtfOwner_Opened()
{
    Notify([](IOwnerIUDevice* owner) { owner->NtfOwner_Opened(); });
}

void IIUDeviceImp::NtfOwner_Initialized()
{
    Notify([](IOwnerIUDevice* owner) { owner->NtfOwner_Initialized(); });
}

void IIUDeviceImp::NtfOwner_Hiding()
{
    Notify([](IOwnerIUDevice* owner) { owner->NtfOwner_Hiding(); });
}

void IIUDeviceImp::NtfOwner_Sleeping()
{
    Notify([](IOwnerIUDevice* owner) { owner->NtfOwner_Sleeping(); });
}

void IIUDeviceImp::NtfOwner_Executing()
{
    IOwnerIUDevice* owner = m_pOwner;
    if (!owner)
        return;
    try {
        owner->NtfOwner_Executing();
    } catch (...) {
        m_pOwner = nullptr;
        throw 1;
    }
}

void IIUDeviceImp::NtfOwner_Error()
{
    Notify([](IOwnerIUDevice* owner) { owner->NtfOwner_Error(); });
}

void IIUDeviceImp::NtfOwner_CriticalError()
{
    Notify([](IOwnerIUDevice* owner) { owner->NtfOwner_CriticalError(); });
}

void IIUDeviceImp::NtfOwner_WantClose()
{
    Notify([](IOwnerIUDevice* owner) { owner->NtfOwner_WantClose(); });
}

void IIUDeviceImp::NtfOwner_Closed()
{
    Notify([](IOwnerIUDevice* owner) { owner->NtfOwner_Closed(); });
}
