#include "explorer/tables/devicemodel.h"

#include "core/lists/filterdescribelist.h"
#include "core/model/describedevice.h"
#include "core/model/describeparameter.h"
#include "core/types/levelaccess.h"
#include "core/types/options.h"
#include "core/types/permission.h"
#include "platform/clipboard/clipboard.h"

#include <QColor>

namespace {

const QColor kGrey(240, 240, 240);
const QColor kRed(255, 211, 211);

} // namespace

DeviceDescribeModel::DeviceDescribeModel(AbstractFilterDescibeList* filter, QObject* parent)
    : BaseDescribeModel(parent), m_filter(filter)
{
    if (m_filter)
        m_filter->AddRef();
    setOwnColumns({QT_TR_NOOP("Library"), QT_TR_NOOP("Type"), QT_TR_NOOP("Access level"), QT_TR_NOOP("Permission"),
                   QT_TR_NOOP("Run"), QT_TR_NOOP("Deque run"), QT_TR_NOOP("Autorun"), QT_TR_NOOP("Delay exit"),
                   QT_TR_NOOP("Diag.parameter"), QT_TR_NOOP("Global options"), QT_TR_NOOP("Local options")});
    setClipboardKind(clipboardKind(&Clipboard::isDescribeDeviceAvailable, &Clipboard::putListDeviceFromClipboard,
                                   &Clipboard::putFromClipboardInsertToListDevice,
                                   &Clipboard::putFromFileInsertToListDevice));
}

DeviceDescribeModel::~DeviceDescribeModel()
{
    if (m_filter)
        m_filter->Release();
}

void DeviceDescribeModel::initializeRoot()
{
    appendListDevice(rootItem(), GID_List::gidListDevice(), m_filter);
    BaseDescribeModel::initializeRoot();
}

bool DeviceDescribeModel::isPlainLibraryName(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

QVariant DeviceDescribeModel::recordData(NodeModelDescribe& node, int column, int role) const
{
    const DescribeDevice d(node.describe());
    const bool text = role == Qt::DisplayRole || role == Qt::EditRole || role == NameRole;
    switch (column) {
    case ColumnId:
        if (role == Qt::DisplayRole)
            return d.gid().toString();
        if (role == NameRole)
            return d.gid().toNormUINT();
        break;
    case ColumnLibrary:
        if (text)
            return d.nameDevice();
        if (role == Qt::ToolTipRole && !d.existsDeviceDll())
            return QStringLiteral("<img source=':/Resources/exclamation.png'>") + tr("This module is not available");
        if (role == Qt::BackgroundRole && !d.existsDeviceDll())
            return kRed;
        break;
    case ColumnType:
        if (role == Qt::DisplayRole)
            return d.typeStringTr();
        if (role == Qt::EditRole)
            return QVariant::fromValue(d.type());
        if (role == NameRole)
            return int(d.type());
        break;
    case ColumnAccessLevel:
        if (role == Qt::DisplayRole)
            return d.levelAccess().toString();
        if (role == Qt::EditRole)
            return d.levelAccess().toVariant();
        if (role == NameRole)
            return int(ERTLevelAccess(d.levelAccess()));
        break;
    case ColumnPermission:
        if (role == Qt::DisplayRole)
            return d.permission().toStringHTML();
        if (role == Qt::EditRole)
            return QVariant::fromValue(d.permission());
        if (role == NameRole)
            return d.permission().toString();
        break;
    case ColumnRun:
        if (role == Qt::CheckStateRole)
            return d.isEnableExecute() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole)
            return d.isEnableExecute() ? tr("Enable") : tr("Disable");
        if (role == NameRole)
            return d.isEnableExecute();
        break;
    case ColumnDeque:
        if (text)
            return d.dequeExecute();
        break;
    case ColumnAutoRun:
        if (role == Qt::CheckStateRole)
            return d.isAutoRun() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole)
            return d.isAutoRun() ? tr("Yes") : tr("No");
        if (role == NameRole)
            return d.isAutoRun();
        break;
    case ColumnDelayExit:
        if (role == Qt::DisplayRole) {
            if (!d.isUserTool() && !d.isUserService())
                return {};
            const uint seconds = d.borderSleepingForExit();
            return seconds > 0 ? tr("%1 sec.").arg(seconds) : tr("Off");
        }
        if (role == Qt::EditRole || role == NameRole)
            return d.borderSleepingForExit();
        if (role == Qt::BackgroundRole && (d.isIoDriver() || d.isSystemService()))
            return kGrey;
        break;
    case ColumnDiagParameter:
        return parameterCell(d.gidDiagParameter(), role);
    case ColumnGlobalOptions:
        if (text)
            return d.globalOptions();
        break;
    case ColumnLocalOptions:
        if (text)
            return d.localOptions();
        break;
    default:
        break;
    }
    return {};
}

Qt::ItemFlags DeviceDescribeModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = BaseDescribeModel::flags(index);
    if (!index.isValid())
        return f;
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    const DescribeDevice d(node ? node->describe() : Describe());
    switch (index.column()) {
    case ColumnRun:
        if (d.gid().isLocal())
            f &= ~(Qt::ItemIsEditable | Qt::ItemIsEnabled);
        return f | Qt::ItemIsUserCheckable;
    case ColumnAutoRun:
        return f | Qt::ItemIsUserCheckable;
    case ColumnDelayExit:
        if (d.isIoDriver() || d.isSystemService())
            return f & ~(Qt::ItemIsSelectable | Qt::ItemIsEditable);
        return f | Qt::ItemIsEditable;
    case ColumnLibrary:
    case ColumnType:
    case ColumnAccessLevel:
    case ColumnPermission:
    case ColumnDeque:
    case ColumnDiagParameter:
    case ColumnGlobalOptions:
    case ColumnLocalOptions:
        return f | Qt::ItemIsEditable;
    default:
        return f;
    }
}

bool DeviceDescribeModel::writeRecord(const Describe& record, int column, const QVariant& value)
{
    DescribeDevice d(record);
    switch (column) {
    case ColumnName:
        d.setName(value.toString());
        break;
    case ColumnLibrary: {
        const QString library = value.toString();
        if (library == d.nameDevice())
            return false;
        // The name is looked up as a component in the programs' folder: never a path.
        if (!isPlainLibraryName(library)) {
            showRefusal(NodeModelDescribe::nameDescribe(record), tr("The library name \"%1\" is not a component name.").arg(library));
            return false;
        }
        d.setNameDevice(library);
        break;
    }
    case ColumnType: {
        const auto type = value.canConvert<DescribeDevice::Type>() ? value.value<DescribeDevice::Type>() : DescribeDevice::Type(0);
        if (type == d.type())
            return false;
        d.setType(type);
        break;
    }
    case ColumnAccessLevel: {
        const LevelAccess level = value.canConvert<LevelAccess>() ? value.value<LevelAccess>()
                                                                  : LevelAccess(ERTLevelAccess(value.toInt()));
        if (level == d.levelAccess())
            return false;
        d.setLevelAccess(level);
        break;
    }
    case ColumnPermission: {
        const Permission permission = value.canConvert<Permission>() ? value.value<Permission>() : Permission();
        if (permission == d.permission())
            return false;
        d.setPermission(permission);
        break;
    }
    case ColumnRun: {
        const bool on = value.toInt() == Qt::Checked;
        if (on == d.isEnableExecute())
            return false;
        d.setEnableExecute(on);
        break;
    }
    case ColumnDeque:
        if (value.toUInt() == d.dequeExecute())
            return false;
        d.setDequeExecute(value.toUInt());
        break;
    case ColumnAutoRun: {
        const bool on = value.toInt() == Qt::Checked;
        if (on == d.isAutoRun())
            return false;
        d.setAutoRun(on);
        break;
    }
    case ColumnDelayExit:
        if (value.toUInt() == d.borderSleepingForExit())
            return false;
        d.setBorderSleepingForExit(value.toUInt());
        break;
    case ColumnDiagParameter: {
        const GID_Par gid = value.canConvert<GID_Par>() ? value.value<GID_Par>() : GID_Par();
        if (gid == d.gidDiagParameter())
            return false;
        d.setGidDiagParameter(gid);
        break;
    }
    case ColumnGlobalOptions: {
        const Options wanted(value.toString());
        if (wanted == Options(d.globalOptions()))
            return false;
        d.setGlobalOptions(wanted.toString());
        break;
    }
    case ColumnLocalOptions: {
        const Options wanted(value.toString());
        if (wanted == Options(d.localOptions()))
            return false;
        d.setLocalOptions(wanted.toString());
        break;
    }
    default:
        return false;
    }
    return true;
}

QVariant DeviceDescribeModel::replaceValue(const Describe& record, int column) const
{
    const DescribeDevice s(record);
    switch (column) {
    case ColumnLibrary: return s.nameDevice();
    case ColumnType: return QVariant::fromValue(s.type());
    case ColumnAccessLevel: return s.levelAccess().toVariant();
    case ColumnPermission: return QVariant::fromValue(s.permission());
    case ColumnRun: return s.isEnableExecute() ? 2 : 0;
    case ColumnDeque: return s.dequeExecute();
    case ColumnAutoRun: return s.isAutoRun() ? 2 : 0;
    case ColumnDelayExit: return s.borderSleepingForExit();
    case ColumnDiagParameter: return s.gidDiagParameter().toVariant();
    case ColumnGlobalOptions: return s.globalOptions();
    case ColumnLocalOptions: return s.localOptions();
    default: return {};
    }
}
