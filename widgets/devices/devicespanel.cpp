#include "widgets/devices/devicespanel.h"

#include "core/model/describedevice.h"
#include "core/types/stringconvert.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/aids/notices.h"
#include "runtime/records/describe.h"

#include <QAction>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <mutex>

// The hidden message-only window of the command device.
class DevicesWindowHandler {
public:
    explicit DevicesWindowHandler(BaseDeviceObject* owner);
    ~DevicesWindowHandler() { destroy(); }
    bool IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
    void destroy()
    {
        if (m_hWnd) {
            SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
            DestroyWindow(m_hWnd);
            m_hWnd = nullptr;
        }
    }
    HWND m_hWnd = nullptr;

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

namespace {
std::once_flag g_classOnce;
constexpr const char* kClass = "WTL_DevicesWindowHandler";
} // namespace

DevicesWindowHandler::DevicesWindowHandler(BaseDeviceObject* owner)
{
    std::call_once(g_classOnce, [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &DevicesWindowHandler::procedure;
        wc.lpszClassName = kClass;
        RegisterClassExA(&wc);
    });
    m_hWnd = CreateWindowExA(0, kClass, "DevicesWindowHandler", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, owner);
}

LRESULT CALLBACK DevicesWindowHandler::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    auto* owner = reinterpret_cast<BaseDeviceObject*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // The window's own messages (creation among them) never reach the owner: it is still being
    // built while CreateWindowExA runs, and its handler pointer is not yet set.
    if (!owner || message < WM_USER)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    return owner->route(message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
BaseDeviceObject::BaseDeviceObject() : m_deviceWindowHandler(new DevicesWindowHandler(this))
{
    Q_ASSERT_X(m_deviceWindowHandler->IsWindow(), "BaseDeviceObject", "::IsWindow(m_hWnd)");
    if (!m_deviceWindowHandler->IsWindow())
        qCritical("BaseDeviceObject: ::IsWindow(m_hWnd)");
}

BaseDeviceObject::~BaseDeviceObject() { destroyHandler(); }

void BaseDeviceObject::destroyHandler()
{
    if (!m_deviceWindowHandler)
        return;
    if (m_deviceWindowHandler->m_hWnd)
        deviceaids::DrainParameterNotices(m_deviceWindowHandler->m_hWnd, DeviceMessage);
    delete m_deviceWindowHandler;
    m_deviceWindowHandler = nullptr;
}

HWND BaseDeviceObject::handlerWindow() const { return m_deviceWindowHandler ? m_deviceWindowHandler->m_hWnd : nullptr; }

namespace {
BOOL channel(DevicesWindowHandler* handler, ICmdDevice::CNotifyInformation& info, UINT message)
{
    if (!handler || !handler->IsWindow()) {
        qCritical("BaseDeviceObject: m_deviceWindowHandler->IsWindow()");
        return FALSE;
    }
    info.m_hWnd = handler->m_hWnd;
    info.m_Message = message;
    return TRUE;
}
} // namespace

BOOL BaseDeviceObject::GetNotifyChanalListDevice(CNotifyInformation& info)
{
    return channel(m_deviceWindowHandler, info, ListMessage);
}
BOOL BaseDeviceObject::GetNotifyChanalDevice(CNotifyInformation& info)
{
    return channel(m_deviceWindowHandler, info, DeviceMessage);
}
BOOL BaseDeviceObject::GetNotifyChanalStation(CNotifyInformation& info)
{
    return channel(m_deviceWindowHandler, info, StationMessage);
}

LRESULT BaseDeviceObject::route(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case ListMessage:
    case ListMessage + 4:
        return OnListDevAdd(reinterpret_cast<CListDevice*>(wParam), static_cast<unsigned>(lParam));
    case ListMessage + 1:
        return OnListDevChg(reinterpret_cast<CListDevice*>(wParam), static_cast<unsigned>(lParam));
    case ListMessage + 2:
    case ListMessage + 3:
        return OnListDevDel(reinterpret_cast<CListDevice*>(wParam), static_cast<unsigned>(lParam));
    case DeviceMessage:
        return OnDeviceChgProperty(reinterpret_cast<CPDevice*>(wParam), reinterpret_cast<CDescribeOfIUDevice*>(lParam));
    case DeviceMessage + 3:
        return OnDeviceEvent(reinterpret_cast<CPDevice*>(wParam), reinterpret_cast<CValueEvent*>(lParam));
    case StationMessage:
        return OnStationChgProperty(reinterpret_cast<CPStation*>(wParam), reinterpret_cast<CDescribeOfStation*>(lParam));
    default:
        return DefWindowProcA(handlerWindow(), message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------------------------
DeviceItemWidget::DeviceItemWidget(DeviceAids_ICmdDevice::CPDevice* device, QObject* parent)
    : QObject(parent), m_device(device), m_action(new QAction(this))
{
    const DescribeDevice record = DescribeDevice::find(GID_Device(device->m_Gid));
    m_action->setIcon(QIcon(record.icon()));
    m_action->setEnabled(record.existsDeviceDll());
    modify(3);
    connect(m_action, &QAction::triggered, this, &DeviceItemWidget::runDevice);
}

DeviceItemWidget::~DeviceItemWidget() = default;

int DeviceItemWidget::compareName(const DeviceItemWidget& other) const
{
    static const QByteArray configurator = TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("Конфигуратор"));
    const char* a = m_device->m_Name.GetString();
    const char* b = other.m_device->m_Name.GetString();
    const bool firstA = configurator == a;
    const bool firstB = configurator == b;
    if (firstA != firstB)
        return firstA ? -1 : 1;
    const int c = std::strcmp(a, b); // bytes as unsigned characters
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void DeviceItemWidget::modify(unsigned flags)
{
    if (!(flags & 3))
        return;
    const QString name = TextCodecWindows1251::instance()->toUnicode(m_device->m_Name.GetString(), m_device->m_Name.GetLength());
    m_action->setText(name);
    QString tip;
    if (m_action->isEnabled()) {
        tip = QStringLiteral("Запустить <%1>").arg(name);
    } else {
        const DescribeDevice record = DescribeDevice::find(GID_Device(m_device->m_Gid));
        tip = QStringLiteral("Устройство <%1> не возможно запустить. Модуль %2 не доступен").arg(name, record.pathDeviceDll());
    }
    m_action->setToolTip(tip);
    m_action->setStatusTip(tip);
}

void DeviceItemWidget::runDevice() { m_device->CommandActivateDevice(); }

// ---------------------------------------------------------------------------------------------
DevicesWidget::DevicesWidget(const GID_Device& own, QObject* parent) : QObject(parent), m_own(own)
{
    m_GidThis = own.toCGID_IUDevice();
    QTimer::singleShot(0, this, [this] { CreateCmdDeviceImp(); });
}

DevicesWidget::DevicesWidget(QObject* parent) : DevicesWidget(GID_Device(), parent) {}

DevicesWidget::~DevicesWidget()
{
    ReleaseCmdDeviceImp();
    m_beingDestroyed = true;
    m_items.clear();
    destroyHandler();
}

void DevicesWidget::followDeviceActivation(QWidget* window)
{
    connect(this, &DevicesWidget::deviceActivated, window, [window] {
        if (window->isMinimized())
            window->showNormal();
        else
            window->show();
        window->raise();
        window->activateWindow();
    });
    connect(this, &DevicesWidget::deviceDeactivated, window, &QWidget::hide);
}

QList<QAction*> DevicesWidget::actions() const
{
    QList<QAction*> list;
    for (DeviceItemWidget* item : m_items)
        list << item->action();
    return list;
}

bool DevicesWidget::destroyed(const char* operation) const
{
    if (m_beingDestroyed)
        qWarning("call DevicesWidget::%s() for destroyed object", operation);
    return m_beingDestroyed;
}

bool DevicesWidget::isOwn(const DeviceAids_ICmdDevice::CPDevice* device) const
{
    return m_own.toUINT() != 0 && device->m_Gid.AsValue() == m_own.toUINT();
}

DeviceItemWidget* DevicesWidget::itemOf(const DeviceAids_ICmdDevice::CPDevice* device) const
{
    for (DeviceItemWidget* item : m_items)
        if (item->device() == device)
            return item;
    return nullptr;
}

void DevicesWidget::sortItems()
{
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const DeviceItemWidget* a, const DeviceItemWidget* b) { return a->compareName(*b) < 0; });
}

void DevicesWidget::CreateDeviceItem(DeviceAids_ICmdDevice::CPDevice* device)
{
    if (destroyed("CreateDeviceItem") || !device || isOwn(device))
        return;
    m_items << new DeviceItemWidget(device, this);
    sortItems();
    emit deviceChanged();
}

void DevicesWidget::ModifyDeviceItem(DeviceAids_ICmdDevice::CPDevice* device, const unsigned& flags)
{
    if (destroyed("ModifyDeviceItem") || !device || isOwn(device))
        return;
    DeviceItemWidget* item = itemOf(device);
    if (!item) {
        qWarning("DevicesWidget::ModifyDeviceItem: a device the panel does not list");
        return;
    }
    item->modify(flags);
    if (flags & 1)
        sortItems();
    emit deviceChanged();
}

void DevicesWidget::ReleaseDeviceItem(DeviceAids_ICmdDevice::CPDevice* device)
{
    if (destroyed("ReleaseDeviceItem") || !device || isOwn(device))
        return;
    DeviceItemWidget* item = itemOf(device);
    if (!item) {
        qWarning("DevicesWidget::ReleaseDeviceItem: a device the panel does not list");
        return;
    }
    m_items.removeAll(item);
    delete item;
    emit deviceChanged();
}

BOOL DevicesWidget::ActivateDevice(DeviceAids_ICmdDevice::CPDevice* device)
{
    if (destroyed("ActivateDevice") || !device)
        return 0;
    if (!isOwn(device))
        return 0;
    emit deviceActivated();
    return 1;
}

BOOL DevicesWidget::DeactivateDevice(DeviceAids_ICmdDevice::CPDevice* device)
{
    if (destroyed("DeactivateDevice") || !device)
        return 0;
    if (!isOwn(device))
        return 0;
    emit deviceDeactivated();
    return 1;
}

void DevicesWidget::OnModifyLevelAccess(ERTLevelAccess level)
{
    ICmdDeviceImp::OnModifyLevelAccess(level);
    const LevelAccess changed(level);
    if (changed != m_level) {
        m_level = changed;
        emit levelAccessChanged(m_level);
    }
}
