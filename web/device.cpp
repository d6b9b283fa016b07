// HttpGate: the web server device. Its device object runs in the device thread and owns one
// StartUp while it is open.
#include "core/model/describedevice.h"
#include "core/plugin/coredevicethread.h"
#include "core/plugin/coreplugint.h"
#include "core/types/options.h"
#include "tracing/tracer.h"
#include "web/startup.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>

namespace httpgate {

// Between open and close the device holds one StartUp, and applyFolderOptions works on it without
// a null test, so it may run only after open has made it.
class Device : public CoreDeviceThread {
public:
    explicit Device(CorePlugin* plugin) : CoreDeviceThread(plugin) {}
    // Covers a device destroyed without close: the StartUp goes while the base part of the device
    // still exists.
    ~Device() override { m_startUp.reset(); }

    // The device options "root" and "path" move the application and project web folders.
    void applyFolderOptions();

protected:
    void open() override;
    void close() override;

private:
    std::unique_ptr<StartUp> m_startUp;
};

void Device::open()
{
    CoreDeviceThread::open();
    ulvo::Tracer::traceCommonPage(QStringLiteral("Open Device:"), clsid(), webtrace::kInfo2);
    // A second open without a close in between keeps the StartUp and only applies the folders and
    // reads the configuration again.
    if (!m_startUp)
        m_startUp = std::make_unique<StartUp>(tracer().get());
    // The folders are set first, so that the configuration is read with them already in place.
    applyFolderOptions();
    m_startUp->readConfig();
    ulvo::Tracer::traceCommonPage(QStringLiteral("Started Device:"), clsid(), webtrace::kInfo2);
}

void Device::close()
{
    ulvo::Tracer::traceCommonPage(QStringLiteral("Close Device:"), clsid(), webtrace::kInfo2);
    if (m_startUp) {
        // The server is stopped before its object is freed, and both happen before the base class
        // closes. The test lets close run when open never did.
        m_startUp->stop();
        m_startUp.reset();
    }
    CoreDeviceThread::close();
}

void Device::applyFolderOptions()
{
    Options options;
    if (CDescribeOfIUDevice* record = describeRecord()) {
        const DescribeDevice device(record);
        options = Options(device.globalOptions());
        // The device's local options are laid over the global ones, so they have to go in second.
        const Options local(device.localOptions());
        for (auto it = local.cbegin(); it != local.cend(); ++it)
            options.insert(it.key(), it.value());
    }
    // Starting from the present folders means that an option left empty changes nothing.
    QString appWeb = m_startUp->appWebFolder;
    QString prjWeb = m_startUp->prjWebFolder;
    QString root = options.option(QStringLiteral("root"));
    if (!root.isEmpty()) {
        // With the programs in "/opt/gate/bin", a root of "../www" becomes "/opt/gate/www", and
        // then gets its closing separator. An absolute root is taken as written.
        if (QDir::isRelativePath(root))
            root = QDir::cleanPath(QStringLiteral("%1/%2").arg(QCoreApplication::applicationDirPath(), root));
        appWeb = QDir::toNativeSeparators(root + QLatin1Char('/'));
    }
    QString path = options.option(QStringLiteral("path"));
    if (!path.isEmpty()) {
        if (QDir::isRelativePath(path)) {
            // Below the project folder; while no project is set, below the programs' folder
            // (never below a folder named "NULL").
            QString base = environmentProjectFolder();
            if (base.isEmpty())
                base = QCoreApplication::applicationDirPath();
            path = QDir::cleanPath(QStringLiteral("%1/%2").arg(base, path));
        }
        prjWeb = QDir::toNativeSeparators(path + QLatin1Char('/'));
    }
    m_startUp->setFolders(appWeb, prjWeb);
    // Read back from the StartUp after setFolders, so the trace shows the folders it really holds.
    if (tracer()) {
        tracer()->trace(QStringLiteral("root:"), m_startUp->appWebFolder, webtrace::kLog);
        tracer()->trace(QStringLiteral("path:"), m_startUp->prjWebFolder, webtrace::kLog);
    }
}

} // namespace httpgate

ULVO_CORE_PLUGIN_ENTRY(httpgate::Device, "HttpGate")
