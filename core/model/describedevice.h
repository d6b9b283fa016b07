#pragma once
// The handle of a device record (kind 118): one configured instance of a device component (a
// system service, a user tool, a user service, an operating-system service or an I/O driver) with
// its display name, the name of the component library that implements it, its option strings,
// its start-up flags, its level of access and its permission.
//
// A component named "Name" lives in the library "Name.so" in the suite's trusted folders (the
// folder of the platform library, the program's folder and those of ULVO_PLUGIN_PATH, found
// without regard to case), as the device runtime loads it.
#include "core/model/describet.h"
// The meta-object compiler cannot read the C++20 library headers the MFC layer brings in, and
// needs none of them.
#ifndef Q_MOC_RUN
#include "core/types/levelaccess.h"
#include "core/types/permission.h"
#endif

#include <QIcon>
#include <QList>
#include <QPixmap>

#include <cstdint>

class CDescribeOfIUDevice;

class ULVOCORE_API DescribeDevice
    : public DescribeT<DescribeDevice, CDescribeOfIUDevice, Describe::TypeDescribe::Device,
                       model::NameField | model::DiagParameterField> {
    Q_GADGET
    Q_PROPERTY(GID_Device gid READ gid)
    Q_PROPERTY(GID_Par gidDiagParameter READ gidDiagParameter)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString nameDevice READ nameDevice)
    Q_PROPERTY(QString localOptions READ localOptions)
    Q_PROPERTY(QString globalOptions READ globalOptions)
    Q_PROPERTY(LevelAccess levelAccess READ levelAccess)
    Q_PROPERTY(Permission permission READ permission)
    Q_PROPERTY(bool isEnableExecute READ isEnableExecute)
    Q_PROPERTY(uint dequeExecute READ dequeExecute)
    Q_PROPERTY(DescribeDevice::Type type READ type)
    Q_PROPERTY(bool isAutoRun READ isAutoRun)
    Q_PROPERTY(uint borderSleepingForExit READ borderSleepingForExit)
public:
    enum class Type : std::int32_t {
        SystemService = 0,
        UserTool = 1,
        UserService = 2,
        OSService = 3,
        IoDriver = 4,
        UnknownType = -1,
    };
    Q_ENUM(Type)

    using DescribeT::DescribeT;
    using DescribeT::operator=;
    DescribeDevice() = default;
    // The device with that identifier (find).
    explicit DescribeDevice(const GID_Device& gid);

    // The device record with that identifier; a null handle when there is none.
    static DescribeDevice find(const GID_Device& gid);

    // ---- fields (null handle: empty identifiers, "Describe device is null", level 0, the default
    // permission, false, 0xFFFFFFFF for the queue, UnknownType, 0)
    GID_Device gid() const;
    void setGid(const GID_Device& gid);
    // The component name, without extension.
    QString nameDevice() const;
    void setNameDevice(const QString& name);
    QString localOptions() const;
    void setLocalOptions(const QString& options);
    QString globalOptions() const;
    void setGlobalOptions(const QString& options);
    LevelAccess levelAccess() const;
    void setLevelAccess(const LevelAccess& level);
    Permission permission() const;
    void setPermission(const Permission& permission);
    bool isEnableExecute() const;
    void setEnableExecute(bool enable);
    uint dequeExecute() const;
    void setDequeExecute(const unsigned& queue);
    Type type() const;
    void setType(const Type& type);
    bool isAutoRun() const;
    void setAutoRun(bool autoRun);
    // Seconds; 0 means off.
    uint borderSleepingForExit() const;
    void setBorderSleepingForExit(const unsigned& seconds);

    // The running mark of the status word (bit 10); the other bits stay.
    bool isRunning() const;
    void setRunning(bool running);
    bool isStopping() const { return !isRunning(); }
    void setStopping(bool stopping) { setRunning(!stopping); }

    const char* rawNameDevice() const;
    const char* rawLocalOptions() const;
    const char* rawGlobalOptions() const;

    static int lenName() { return 80; }
    static int lenNameDevice() { return 80; }
    static int lenLocalOptions() { return 80; }
    static int lenGlobalOptions() { return 512; }

    // ---- type (false on a null handle or a record of another kind)
    bool isSystemService() const { return isType(Type::SystemService); }
    bool isUserTool() const { return isType(Type::UserTool); }
    bool isUserService() const { return isType(Type::UserService); }
    bool isIoDriver() const { return isType(Type::IoDriver); }
    static QString typeString(const Type& type);
    QString typeString() const { return typeString(type()); }
    // The Russian name of the type; "Неизвестный тип устройства" for any other value.
    static QString typeStringTr(const Type& type);
    QString typeStringTr() const { return typeStringTr(type()); }
    static QIcon typeIcon(const Type& type);
    QIcon typeIcon() const { return typeIcon(type()); }
    // IoDriver, OSService, SystemService, UserService, UserTool.
    static const QList<Type>& types();
    static QStringList typesString();

    // ---- library
    // The file name of the component library: nameDevice() and ".so".
    QString nameDeviceDll() const;
    // Where the library is: its path in the trusted folders; when it is in none of them, the path
    // it would have in the program's folder.
    QString pathDeviceDll() const;
    bool existsDeviceDll() const;
    // The picture of a library ("Name", "Name.dll" or "Name.so"): ":/Resources/stop-circle.png"
    // when it is not present; otherwise the library's first icon (index 0) as its file carries it
    // (runtime/components/libraryicons.h), 16 pixels when `small`, else 32; a library without an
    // icon shows the empty picture of the size (":/Resources/empty-16.png" or "empty-32.png").
    static QPixmap icon(const QString& library, bool small);
    // icon(nameDevice(), true); an empty pixmap on a null handle.
    QPixmap icon() const;

    // Why a device that should work (enabled for work, not both working and running) does not: a
    // short rich text; record names in it are escaped. "Reason unknown" on a null handle and for
    // a device that is not asked about.
    QString reasonNotWorking() const;

private:
    bool isType(Type type) const;
};

// Instantiated once, in the kind's own source.
#ifndef Q_MOC_RUN
extern template class DescribeT<DescribeDevice, CDescribeOfIUDevice, Describe::TypeDescribe::Device,
                                model::NameField | model::DiagParameterField>;
#endif

Q_DECLARE_METATYPE(DescribeDevice)
