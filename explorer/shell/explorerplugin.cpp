// TreeStudio.so: the configuration explorer as a device component and as a Qt plug-in.
//
// As a device (CreateObject, class id "TreeStudio"): DevicePlugin is the core plug-in object with
// the explorer's marker interface 0x200000C; its device object DeviceUI lives in the GUI thread
// and its whole life is the main window: opening shows the window, closing closes it, and when
// the window is gone the device asks its owner to close.
//
// As a Qt plug-in (interface "org.ulvo.tyvela.propertyparameter"): PropertyParameterImpl opens
// the explorer's property dialogs for any tool of the process.
#include "explorer/shell/mainwindow.h"
#include "explorer/shell/propertyparameterimpl.h"

#include "core/plugin/coredeviceui.h"
#include "core/plugin/coreplugint.h"
#include "core/types/corelog.h"

#include <QApplication>
#include <QPointer>
#include <QThread>

namespace explorer {

// A pointer to it only proves that the device is the explorer.
struct ExplorerInterface : IUlvoUnknown {
    static constexpr DWORD kId = 0x200000C;

protected:
    ~ExplorerInterface() = default;
};

class DeviceUI : public CoreDeviceUI {
    Q_OBJECT
public:
    explicit DeviceUI(CorePlugin* plugin) : CoreDeviceUI(plugin) {}

    bool isValid() const override { return !m_window.isNull(); }
    bool isExecuting() const override { return m_window && m_window->isVisible(); }

protected:
    void open() override
    {
        CoreDeviceUI::open();
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            // A program without a GUI cannot show the explorer: the device ends at once.
            ulvoCritical("DeviceUI::open") << "the explorer needs a QApplication";
            QMetaObject::invokeMethod(this, "releaseDevice", Qt::QueuedConnection);
            return;
        }
        m_window = new MainWindow(this, nullptr);
        m_window->show();
        connect(m_window.data(), &QObject::destroyed, this, &DeviceUI::releaseDevice);
    }
    void close() override
    {
        if (m_window)
            m_window->close();
        CoreDeviceUI::close();
    }

private:
    QPointer<MainWindow> m_window;
};

class DevicePlugin : public CorePluginT<DeviceUI>, public ExplorerInterface {
public:
    DevicePlugin(IUlvoUnknown* outer, const char* clsid, HINSTANCE instance)
        : CorePluginT<DeviceUI>(outer, clsid, instance)
    {
        Install(ULVOIID{ExplorerInterface::kId});
    }
    int AddRef() override { return CorePluginT<DeviceUI>::AddRef(); }
    int Release() override { return CorePluginT<DeviceUI>::Release(); }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        if (!out)
            return 0;
        *out = nullptr;
        if (iid.number == ExplorerInterface::kId) {
            *out = static_cast<ExplorerInterface*>(this);
            AddRef();
            return 1;
        }
        return CorePluginT<DeviceUI>::QueryInterface(iid, out);
    }
    void DeleteObject() override { delete this; }
};

} // namespace explorer

ULVO_CREATE_OBJECT_EXPORT
{
    return createPlugin<explorer::DeviceUI, explorer::DevicePlugin>(
        "TreeStudio", clsid, iid, outer, out, ::coreplugin::detail::moduleInstance("TreeStudio"));
}

// ---- the Qt plug-in

void MainThreadWrapper::slotShowProperty(const Describe& describe, QWidget* parent)
{
    MainWindow::showPropertyDialog(describe, parent);
}

void MainThreadWrapper::slotShowPropertyGuarded(const Describe& describe, QPointer<QWidget> parent, bool hadParent)
{
    if (hadParent && !parent)
        qWarning().noquote() << "PropertyParameterImpl::showProperty: the parent widget is gone; the dialog is shown on its own";
    MainWindow::showPropertyDialog(describe, parent.data());
}

void MainThreadWrapper::slotCloseAll() { MainWindow::closeAllPropertyDialogs(); }

PropertyParameterImpl::PropertyParameterImpl() : QObject(nullptr), m_wrapper(new MainThreadWrapper())
{
    qRegisterMetaType<Describe>("Describe");
    qRegisterMetaType<QPointer<QWidget>>("QPointer<QWidget>");
    if (QCoreApplication::instance())
        m_wrapper->moveToThread(QCoreApplication::instance()->thread());
    connect(m_wrapper, &MainThreadWrapper::signalShowProperty, m_wrapper, &MainThreadWrapper::slotShowProperty,
            Qt::AutoConnection);
    connect(m_wrapper, &MainThreadWrapper::signalCloseAll, m_wrapper, &MainThreadWrapper::slotCloseAll,
            Qt::AutoConnection);
}

PropertyParameterImpl::~PropertyParameterImpl() { delete m_wrapper; }

void PropertyParameterImpl::showProperty(const Describe& describe, QWidget* parent)
{
    if (QThread::currentThread() == m_wrapper->thread()) {
        emit m_wrapper->signalShowProperty(describe, parent);
        return;
    }
    // Across threads the parent travels guarded, so that a widget deleted before the GUI thread
    // serves the request is never used.
    QMetaObject::invokeMethod(m_wrapper, "slotShowPropertyGuarded", Qt::QueuedConnection, Q_ARG(Describe, describe),
                              Q_ARG(QPointer<QWidget>, QPointer<QWidget>(parent)), Q_ARG(bool, parent != nullptr));
}

void PropertyParameterImpl::closeAll() { emit m_wrapper->signalCloseAll(); }

#include "explorerplugin.moc"
