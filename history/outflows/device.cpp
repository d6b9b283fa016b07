// The Outflows device component: one running device per process holds the OutflowManager; a
// second device in the same process says so and stays idle until it is closed.
#include "core/plugin/coredevicethread.h"
#include "core/plugin/coreplugint.h"
#include "history/outflows/outflows.h"
#include "tracing/tracer.h"

#include <atomic>

namespace outflows {

namespace {

std::atomic<int> g_running{0};

// The path is fixed with the library's load.
const bool g_pathFixed = (parametersFilePath(), outflowName(), true);

class Device : public CoreDeviceThread {
public:
    explicit Device(CorePlugin* plugin) : CoreDeviceThread(plugin) {}

protected:
    void open() override
    {
        CoreDeviceThread::open();
        ulvo::Tracer::traceCommonPage(QStringLiteral("Open Device:"), clsid(), colorGreen());
        int expected = 0;
        if (g_running.compare_exchange_strong(expected, 1)) {
            m_manager = new OutflowManager(this, tracer().get());
            ulvo::Tracer::traceCommonPage(QStringLiteral("Started Device:"), clsid(), colorGreen());
            return;
        }
        const QString refusal = QStringLiteral("Allow on instance of Device!");
        if (ulvo::ITracePage* page = tracer().get())
            page->trace(refusal, colorWarning());
        ulvo::Tracer::traceCommonPage(refusal, clsid(), colorError());
    }

    void close() override
    {
        ulvo::Tracer::traceCommonPage(QStringLiteral("Close Device:"), clsid(), colorGreen());
        if (m_manager) {
            delete m_manager;
            m_manager = nullptr;
            --g_running;
        }
        CoreDeviceThread::close();
    }

private:
    OutflowManager* m_manager = nullptr;
};

} // namespace

} // namespace outflows

ULVO_CORE_PLUGIN_ENTRY(outflows::Device, "Outflows")
