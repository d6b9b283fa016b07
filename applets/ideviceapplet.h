#pragma once
// What other devices and applets see of the applet host: the script object of an applet
// window (IApplet) and the host's device interface (IDeviceApplet, interface id 0x4000001).
//
//     DeviceAppletService service;                  // the running "Applet" service
//     if (service.enumerate() && service.count() == 1 && service.at(0)) {
//         IApplet* applet = service.at(0)->executeApplet("trends", "argument", false);
//         QString answer = service.at(0)->executeDialog("picker", QString(), parentWidget);
//     }
//
// Both calls run in the GUI thread; executeDialog returns when its dialog closes. Connect to
// IApplet's signals by name (SIGNAL(result(QString))): the host's library and the caller each
// carry the class.
// The meta-object compiler cannot read the C++20 library headers the device layer brings in.
#ifndef Q_MOC_RUN
#include "core/plugin/deviceinterfaceenum.h"
#include "runtime/components/ulvounknown.h"
#endif

#include <QObject>
#include <QString>

class QWidget;

class IApplet : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The window read the manifest and asked for the start page.
    void started();
    // The page sent its result (a modal caller ends its dialog on it).
    void result(QString result);
    // The script object goes with its window.
    void finished();
};

#ifndef Q_MOC_RUN
struct IDeviceApplet : IUlvoUnknown {
    static constexpr DWORD kId = 0x4000001;
    // Opens (or reuses, unless `newInstance`) the window of `app`; its script object, or null.
    virtual IApplet* executeApplet(const QString& app, const QString& arg, bool newInstance) = 0;
    // Runs the applet in a modal dialog over `parent`: the text the applet sent, empty when none.
    virtual QString executeDialog(const QString& app, const QString& arg, QWidget* parent) = 0;

protected:
    ~IDeviceApplet() = default;
};

// The running devices that serve IDeviceApplet and whose record is a user service.
class DeviceAppletService : public ulvocore::DeviceInterfaceEnumT<IDeviceApplet, IDeviceApplet::kId> {
protected:
    bool select(const DescribeDevice& record) override { return record.isUserService(); }
};
#endif
