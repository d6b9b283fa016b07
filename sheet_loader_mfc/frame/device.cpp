#include "sheet_loader_mfc/frame/device.h"

#include "platform/ui/messagebox.h"

#include "platform/mfc/qcodepage.h"
#include "runtime/cp1251literal.h"
#include "sheet_loader_mfc/model/model.h"
#include "tracing/tracer.h"

namespace sheetloader {

namespace {

constexpr auto kWrongClass = runtime::detail::cp1251(u8"Неудачная попытка создания <%s>, должно быть <%s>.");
constexpr auto kCreating = runtime::detail::cp1251(u8"Создание устройства <%s>...");
constexpr auto kWrongInterface = runtime::detail::cp1251(u8"Ошибка запроса интерфейса ULVOIID <%u> для clsid <%s>");

constexpr ulvo::TraceColor kBlack = ulvo::TraceColor(0);
constexpr ulvo::TraceColor kRed = ulvo::TraceColor(255);

} // namespace

CDevice::CDevice(IUlvoUnknown* outer, const char* clsid, LONG* instanceCounter)
    : CThreadDeviceT(outer, clsid, instanceCounter)
{
}

CDevice::~CDevice() = default;

CDevice* CDevice::current() { return dynamic_cast<CDevice*>(CThreadDeviceBase::GetThreadDevice()); }

bool CDevice::InitInstance()
{
    if (!CThreadDeviceT::InitInstance())
        return false;
    m_settings.publishIfNone(OwnApplicationConfig::Source::Defaults, kDeviceName);
    Model::setThreadTracePage(GetTracePage());
    // The loader's questions and file dialogs come from this thread: in a service shown on a
    // user's display they wait for that user like those of the GUI thread.
    win::setThreadAttended();
    return true;
}

void CDevice::ExitInstance()
{
    Model::setThreadTracePage(nullptr);
    CThreadDeviceT::ExitInstance();
    m_settings.withdraw();
}

int createDeviceObject(const char* name, const CString& clsid, const ULVOIID& iid, IUlvoUnknown* outer, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    // Unicode case folding, so that the Windows-1251 letters of any class id compare as letters.
    const QString wanted = cp1251::toQString(std::string_view(name));
    const QString asked = cp1251::toQString(clsid.view());
    if (wanted.compare(asked, Qt::CaseInsensitive) != 0) {
        CString text;
        text.Format(kWrongClass.data(), clsid.GetString(), name);
        ulvo::Tracer::traceCommonPage(text.GetString(), kRed);
        return 0;
    }
    CString text;
    text.Format(kCreating.data(), name);
    ulvo::Tracer::traceCommonPage(text.GetString(), kBlack);
    static LONG instances = 0;
    // The device keeps the device name as its class id: the trace caption and the reports
    // compare and show that name, whatever letter case the caller wrote.
    auto* device = new CDevice(outer, name, &instances);
    *out = nullptr;
    if (const int answer = device->QueryInterface(iid, out))
        return answer;
    *out = nullptr;
    delete device;
    text.Format(kWrongInterface.data(), static_cast<unsigned>(iid.number), clsid.GetString());
    ulvo::Tracer::traceCommonPage(text.GetString(), kRed);
    return 0;
}

} // namespace sheetloader
