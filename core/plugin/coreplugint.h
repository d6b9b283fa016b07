#pragma once
// CorePluginT and createPlugin: the plug-in object of a Qt device component with one device class,
// and the body of its library entry. Every Qt device component includes this header and writes
//
//     class Device : public CoreDeviceThread {          // its device, in a thread of its own
//     public:
//         explicit Device(CorePlugin* plugin) : CoreDeviceThread(plugin) {}
//     protected:
//         void open() override;                         // CoreDeviceThread::open() first
//         void close() override;                        // CoreDeviceThread::close() last
//     };
//     ULVO_CORE_PLUGIN_ENTRY(Device, "Outflows")
//
// ULVO_CORE_PLUGIN_ENTRY defines the exported CreateObject, which answers createPlugin with the
// component's name and the library's module handle.
//
// createPlugin, in this order:
//   1. a null out pointer: a critical line "ppI == null", result 0, nothing traced;
//   2. the out pointer is cleared;
//   3. the class id and the component's name (both Windows-1251) are compared ignoring case only;
//   4. they differ: "Неудачная попытка создания <clsid>, должно быть <name>" as a critical line
//      and as an error on the common trace page; result 0, no object;
//   5. "Создание устройства <name>..." on the common page (log level); a new CorePluginT is asked
//      for the interface through its IIUDevice part;
//   6. refused: the object is deleted and "Ошибка запроса интерфейса ULVOIID <number> для clsid
//      <clsid>" (number in decimal) goes out as in 4; result 0;
//   7. otherwise QueryInterface's answer; the reference in *out belongs to the caller.
// Critical lines end with "(file: coreplugint.h line: <n> func: createPlugin )" (corelog.h).
#include "core/plugin/coreplugin.h"
#include "core/types/corelog.h"
#include "core/types/stringconvert.h"
#include "platform/win/library.h"
#include "runtime/components/components.h"
#include "tracing/tracer.h"

#include <QString>

template <class Device>
class CorePluginT : public CorePlugin {
public:
    // The arguments go unchanged to CorePlugin: the class id text as the host gave it.
    CorePluginT(IUlvoUnknown* outer, const char* clsid, HINSTANCE instance) : CorePlugin(outer, clsid, instance) {}

protected:
    // Called by ContinueOpenDevice after the root trace page exists; the plug-in keeps the device.
    CoreDevice* createDevice() override { return new Device(this); }
};

// Plugin is the plug-in object's class: CorePluginT<Device> unless the component serves further
// interfaces through a class of its own (constructed from the same three arguments).
template <class Device, class Plugin = CorePluginT<Device>>
int createPlugin(const char* name, const CString& clsid, const ULVOIID& iid, IUlvoUnknown* outer, IUlvoUnknown** out,
                 HINSTANCE instance)
{
    if (!out) {
        ulvoCritical("createPlugin") << "ppI == null";
        return 0;
    }
    *out = nullptr;
    const TextCodecWindows1251* codec = TextCodecWindows1251::instance();
    const QString component = codec->toUnicode(name, -1);
    const QString asked = codec->toUnicode(clsid.GetString(), clsid.GetLength());
    if (component.compare(asked, Qt::CaseInsensitive) != 0) {
        const QString text = QStringLiteral("Неудачная попытка создания <%1>, должно быть <%2>").arg(asked, component);
        ulvoCritical("createPlugin") << text;
        ulvo::TracerCommonPage::error(text);
        return 0;
    }
    ulvo::TracerCommonPage::log(QStringLiteral("Создание устройства <%1>...").arg(component));
    auto* plugin = new Plugin(outer, clsid.GetString(), instance);
    const int answer = static_cast<IIUDevice*>(plugin)->QueryInterface(iid, out);
    if (!answer) {
        *out = nullptr;
        delete plugin;
        const QString text =
            QStringLiteral("Ошибка запроса интерфейса ULVOIID <%1> для clsid <%2>").arg(iid.number).arg(asked);
        ulvoCritical("createPlugin") << text;
        ulvo::TracerCommonPage::error(text);
        return 0;
    }
    return answer;
}

namespace coreplugin::detail {
// The module handle of the library named `name`, looked up once (the library is loaded by then:
// its CreateObject is running).
inline HINSTANCE moduleInstance(const char* name)
{
    static HINSTANCE instance = GetModuleHandleA(name);
    return instance;
}
} // namespace coreplugin::detail

// The exported CreateObject of a Qt device component whose device class is DEVICE and whose name
// is NAME (a byte text).
#define ULVO_CORE_PLUGIN_ENTRY(DEVICE, NAME)                                                                   \
    ULVO_CREATE_OBJECT_EXPORT                                                                                  \
    {                                                                                                          \
        return createPlugin<DEVICE>(NAME, clsid, iid, outer, out, ::coreplugin::detail::moduleInstance(NAME)); \
    }
