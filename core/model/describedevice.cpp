// The device handle.
#include "core/model/describedevice.h"
#include "core/model/describestation.h"
#include "core/model/describeusergroup.h"
#include "core/model/describet_p.h"
#include "core/model/modeltext_p.h"
#include "core/model/handlefields_p.h"

#include "core/types/corelog.h"
#include "dataserver/store/ulvoserverdata.h"
#include "platform/win/library.h"
#include "runtime/components/libraryicons.h"
#include "runtime/records/describe.h"

#include <QDir>
#include <QFile>
#include <QObject>

namespace {

// Gives typed access to a device record, locates the component library it names and explains why
// an enabled device does not work. Getters and setters go through the DescribeT accessors and work
// on the record itself. The library functions start from the component name: findLibrary returns a
// path or an empty string, and the existence test, the path and the icon all build on that result.
// The explanation joins the record's flags, the library search and this station's record, and
// reports the first cause that applies.
constexpr const char* kNull = "Describe device is null";

QIcon resourceIcon(const char* path)
{
    const QString file = QString::fromLatin1(path);
    return QFile::exists(file) ? QIcon(file) : QIcon();
}

// The component name of a library name: without ".dll" (the Windows design's suffix, which
// stands for ".so") or ".so", compared without regard to case.
QString componentName(const QString& library)
{
    // At most one suffix is removed, since the function returns at the first match. "Drv.DLL" has
    // seven characters and loses four, which leaves "Drv"; "Drv.so.dll" becomes "Drv.so".
    for (const QLatin1String suffix : {QLatin1String(".dll"), QLatin1String(".so")}) {
        if (library.endsWith(suffix, Qt::CaseInsensitive))
            return library.left(library.size() - suffix.size());
    }
    // A name without either suffix is already a component name.
    return library;
}

// The path of the library "<component>.so" where the platform's loader finds it; empty when there
// is none. A name read from a record never leads outside the trusted folders: the loader refuses
// a name with a separator or "..".
QString findLibrary(const QString& component)
{
    // The temporary byte array lives until the whole expression ends, so the pointer from
    // constData() is valid during the call.
    return QString::fromStdString(win::findComponent(component.toLocal8Bit().constData()));
}

// Record texts are put into rich text, where a "<" or "&" in a name would otherwise be read as
// markup.
QString escaped(const QString& text) { return text.toHtmlEscaped(); }

} // namespace

using Record = CDescribeOfIUDevice;

template <>
const model::KindTexts model::kindTexts<DescribeDevice>{kNull, __FILE__, __LINE__};
template class DescribeT<DescribeDevice, CDescribeOfIUDevice, Describe::TypeDescribe::Device,
                         model::NameField | model::DiagParameterField>;

// Takes over the pointer that find() obtained; an unknown identifier leaves the handle null.
DescribeDevice::DescribeDevice(const GID_Device& gid) : DescribeT(find(gid).ptr()) {}

DescribeDevice DescribeDevice::find(const GID_Device& gid)
{
    // The search is given both the identifier type and the expected record kind, so a record of
    // another kind is not wrapped as a device.
    return DescribeDevice(model::fields::findRecord(gid.toUINT(), UlvoGidIUDevice, IDI_EDescribeOfIUDevice));
}

// ---- fields

GID_Device DescribeDevice::gid() const { return value<GID_Device, &Record::gid>("gid"); }

void DescribeDevice::setGid(const GID_Device& gid) { setValue<&Record::gid>("setGid", gid.toCGID_IUDevice()); }

QString DescribeDevice::nameDevice() const { return text<&Record::nameDevice>("nameDevice"); }

void DescribeDevice::setNameDevice(const QString& name) { setText<&Record::nameDevice>("setNameDevice", name); }

QString DescribeDevice::localOptions() const { return text<&Record::localOptions>("localOptions"); }

void DescribeDevice::setLocalOptions(const QString& options)
{
    setText<&Record::localOptions>("setLocalOptions", options);
}

QString DescribeDevice::globalOptions() const { return text<&Record::globalOptions>("globalOptions"); }

void DescribeDevice::setGlobalOptions(const QString& options)
{
    setText<&Record::globalOptions>("setGlobalOptions", options);
}

LevelAccess DescribeDevice::levelAccess() const { return value<LevelAccess, &Record::levelAccess>("levelAccess"); }

void DescribeDevice::setLevelAccess(const LevelAccess& level)
{
    setValue<&Record::levelAccess>("setLevelAccess", static_cast<ERTLevelAccess>(level));
}

Permission DescribeDevice::permission() const { return value<Permission, &Record::permission>("permission"); }

void DescribeDevice::setPermission(const Permission& permission)
{
    setValue<&Record::permission>("setPermission", permission.toCGID_Location());
}

bool DescribeDevice::isEnableExecute() const { return value<bool, &Record::isEnableExecute>("isEnableExecute"); }

void DescribeDevice::setEnableExecute(bool enable)
{
    setValue<&Record::isEnableExecute>("setEnableExecute", enable ? 1 : 0);
}

// The explicit default separates a null handle from a record that really stores 0.
uint DescribeDevice::dequeExecute() const { return value<uint, &Record::dequeExecute>("dequeExecute", 0xFFFFFFFFu); }

void DescribeDevice::setDequeExecute(const unsigned& queue)
{
    setValue<&Record::dequeExecute>("setDequeExecute", queue);
}

DescribeDevice::Type DescribeDevice::type() const
{
    // Without the explicit default a null handle could pass for SystemService, whose value is 0.
    return value<DescribeDevice::Type, &Record::type>("type", Type::UnknownType);
}

void DescribeDevice::setType(const Type& type) { setValue<&Record::type>("setType", static_cast<ETypeIUDevice>(type)); }

bool DescribeDevice::isAutoRun() const { return value<bool, &Record::isAutoRun>("isAutoRun"); }

void DescribeDevice::setAutoRun(bool autoRun) { setValue<&Record::isAutoRun>("setAutoRun", autoRun ? 1 : 0); }

uint DescribeDevice::borderSleepingForExit() const
{
    return value<uint, &Record::borderSleepingForExit>("borderSleepingForExit");
}

void DescribeDevice::setBorderSleepingForExit(const unsigned& seconds)
{
    setValue<&Record::borderSleepingForExit>("setBorderSleepingForExit", seconds);
}

bool DescribeDevice::isRunning() const
{
    const auto* r = record("isRunning");
    // The null test must come first, because the status word is read straight from the record.
    return r && (r->status & StatusRunning);
}

void DescribeDevice::setRunning(bool running)
{
    if (auto* r = record("setRunning"))
        r->SetStatusBit(StatusRunning, running);
}

const char* DescribeDevice::rawNameDevice() const { return raw<&Record::nameDevice>("rawNameDevice"); }

const char* DescribeDevice::rawLocalOptions() const { return raw<&Record::localOptions>("rawLocalOptions"); }

const char* DescribeDevice::rawGlobalOptions() const { return raw<&Record::globalOptions>("rawGlobalOptions"); }

// ---- type

bool DescribeDevice::isType(Type type) const
{
    // The record kind is checked before the type field, which has this meaning only in a device
    // record. A handle on some other record therefore answers false to each type question.
    const CDescribeOfIUDevice* r = ptr();
    return r && r->typeDescribe == IDI_EDescribeOfIUDevice && static_cast<Type>(r->type) == type;
}

QString DescribeDevice::typeString(const Type& type) { return model::detail::enumKey(type); }

QString DescribeDevice::typeStringTr(const Type& type)
{
    // These texts are literals outside tr(), so they stay Russian whatever translation is loaded.
    switch (type) {
    case Type::SystemService: return QStringLiteral(u"Служба");
    case Type::UserTool: return QStringLiteral(u"Инструмент");
    case Type::UserService: return QStringLiteral(u"Сервис");
    case Type::OSService: return QStringLiteral(u"Служба операционной системы");
    case Type::IoDriver: return QStringLiteral(u"Драйвер ввода-вывода");
    default: return QStringLiteral(u"Неизвестный тип устройства");
    }
}

QIcon DescribeDevice::typeIcon(const Type& type)
{
    // OSService has no picture of its own and gets the same null icon as an unknown type.
    switch (type) {
    case Type::SystemService: return resourceIcon(":/Resources/cog.png");
    case Type::UserTool: return resourceIcon(":/Resources/cog_user.png");
    case Type::UserService: return resourceIcon(":/Resources/cog_wrench.png");
    case Type::IoDriver: return resourceIcon(":/Resources/cog_feed.png");
    default: return QIcon();
    }
}

const QList<DescribeDevice::Type>& DescribeDevice::types()
{
    // The order is not that of the enumeration values: IoDriver stands at index 0 but has the
    // value 4. A position in this list must not be cast to Type.
    static const QList<Type> list{Type::IoDriver, Type::OSService, Type::SystemService, Type::UserService,
                                  Type::UserTool};
    return list;
}

QStringList DescribeDevice::typesString() { return model::detail::enumKeys(types()); }

// ---- library

QString DescribeDevice::nameDeviceDll() const { return nameDevice() + QLatin1String(".so"); }

QString DescribeDevice::pathDeviceDll() const
{
    // The search result is preferred because the library may lie outside the program's folder.
    const QString found = findLibrary(nameDevice());
    if (!found.isEmpty())
        return found;
    // This path is only where the library would be expected, so a non-empty result does not prove
    // that the file exists. Use existsDeviceDll() for that question.
    return QString::fromStdString(win::moduleFolder()) + QDir::separator() + nameDeviceDll();
}

// The pointer is tested first because nameDevice() on a null handle returns the null text, which
// would then be searched for as if it were a component name.
bool DescribeDevice::existsDeviceDll() const { return ptr() && !findLibrary(nameDevice()).isEmpty(); }

QPixmap DescribeDevice::icon(const QString& library, bool small)
{
    // The suffix is removed before the search, so a caller may pass a bare component name or a
    // file name.
    const QString file = findLibrary(componentName(library));
    if (file.isEmpty())
        return QPixmap(QStringLiteral(":/Resources/stop-circle.png"));
    const int size = small ? 16 : 32;
    runtime::LibraryIcon found;
    QPixmap picture;
    // The picture is decoded only after the icon has been extracted into found. If either step
    // fails, control falls through to the empty picture below.
    if (runtime::libraryIcon(file.toStdString(), 0, size, found) &&
        picture.loadFromData(found.png.data(), static_cast<uint>(found.png.size()), "PNG")) {
        // The library may supply another size than requested. Scaling keeps the proportions, so a
        // 64 by 32 picture asked for at 32 becomes 32 by 16 and is not padded to a square.
        if (picture.width() != size || picture.height() != size)
            picture = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return picture;
    }
    return QPixmap(small ? QStringLiteral(":/Resources/empty-16.png") : QStringLiteral(":/Resources/empty-32.png"));
}

QPixmap DescribeDevice::icon() const
{
    // Without this test the null text would be taken for a library name and the stop picture
    // shown.
    if (isNull())
        return QPixmap();
    return icon(nameDevice(), true);
}

// ---- why a device does not work

QString DescribeDevice::reasonNotWorking() const
{
    constexpr const char* kFunction = "DescribeDevice::reasonNotWorking";
    const QString unknown = QObject::tr("Reason unknown");
    if (isNull())
        return unknown;
    // Asked only of a device that should work and does not.
    if (!isEnableWork() || (isWorking() && isRunning()))
        return unknown;
    // The causes are tested in turn and the first one found is returned. A missing library comes
    // before the flags and the permission, as nothing can run without it.
    if (!existsDeviceDll())
        return QObject::tr("Module <b>%1</b> is not available").arg(escaped(pathDeviceDll()));
    if (!isEnableExecute())
        return QObject::tr("Disable global run");

    // The permission can only be judged against the station this program runs on, so its record is
    // needed from here on.
    const DescribeStation station = DescribeStation::thisDescribeStation();
    if (station.isNull()) {
        ulvoCritical(kFunction) << "This describe station is null";
        return unknown + QLatin1String(". ") + QObject::tr("This describe station is null");
    }

    const Permission allowed = permission();
    // Each station or group reason below begins with the permission itself, so that the reader
    // sees the rule beside the fact that conflicts with it.
    const QString text = allowed.toStringHTML() + QLatin1String("<br>");
    // The group is looked up only when a branch needs its name. The lambda captures the local
    // station by reference and is not used after this function returns.
    const auto groupName = [&] { return escaped(DescribeUserGroup::find(station.gidUserGroup()).name()); };
    // A negative permission excludes those it names, so here a match is the cause. In the other
    // branch a mismatch is: a permission for group 5 blocks a station of group 7, while its
    // negative form blocks a station of group 5.
    if (allowed.isNegative()) {
        // An exclusion of everyone needs no fact about this station, so the permission text is
        // returned alone, without the line break.
        if (allowed.isAll())
            return allowed.toStringHTML();
        if (allowed.isUserGroup() && allowed.userGroup() == station.gidUserGroup())
            return text + QObject::tr("This station is belong user group <b>%1</b>").arg(groupName());
        if (allowed.isStation() && allowed.station() == station.gid())
            return text + QObject::tr("This station is <b>%1</b>").arg(escaped(station.name()));
    } else {
        // A positive permission for all matches neither test and goes on to the final answer.
        if (allowed.isUserGroup() && allowed.userGroup() != station.gidUserGroup())
            return text + QObject::tr("This station is not belong user group <b>%1</b>").arg(groupName());
        if (allowed.isStation() && allowed.station() != station.gid())
            return text + QObject::tr("This station is <b>%1</b>").arg(escaped(station.name()));
    }
    // No cause was found in the library, the flag or the permission. A device marked as running
    // but not working stays unexplained; one without the running mark is reported as not running.
    return isRunning() ? unknown : QObject::tr("Device is not running");
}
