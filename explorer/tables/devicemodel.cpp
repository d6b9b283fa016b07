#include "explorer/tables/devicemodel.h"

#include "core/lists/filterdescribelist.h"
#include "core/model/describedevice.h"
#include "core/model/describeparameter.h"
#include "core/types/levelaccess.h"
#include "core/types/options.h"
#include "core/types/permission.h"
#include "platform/clipboard/clipboard.h"

#include <QColor>
#include <QMap>

namespace {

const QColor kGrey(240, 240, 240);
const QColor kRed(255, 211, 211);

} // namespace

DeviceDescribeModel::DeviceDescribeModel(AbstractFilterDescibeList* filter, QObject* parent)
    : BaseDescribeModel(parent), m_filter(filter)
{
    if (m_filter)
        m_filter->AddRef();
}

DeviceDescribeModel::~DeviceDescribeModel()
{
    if (m_filter)
        m_filter->Release();
}

int DeviceDescribeModel::columnCount(const QModelIndex&) const { return 14; }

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

QVariant DeviceDescribeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QVariant frame = BaseDescribeModel::headerData(section, orientation, role);
    if (frame.isValid() || orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return frame;
    static const char* const texts[] = {nullptr,
                                        nullptr,
                                        nullptr,
                                        QT_TR_NOOP("Library"),
                                        QT_TR_NOOP("Type"),
                                        QT_TR_NOOP("Access level"),
                                        QT_TR_NOOP("Permission"),
                                        QT_TR_NOOP("Run"),
                                        QT_TR_NOOP("Deque run"),
                                        QT_TR_NOOP("Autorun"),
                                        QT_TR_NOOP("Delay exit"),
                                        QT_TR_NOOP("Diag.parameter"),
                                        QT_TR_NOOP("Global options"),
                                        QT_TR_NOOP("Local options")};
    if (section < 3 || section >= 14)
        return {};
    return tr(texts[section]);
}

QVariant DeviceDescribeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= 14)
        return {};
    if (role == NodeRole || role == TypeRole || role == DescribeRole || index.column() == 1 || index.column() == 2)
        return BaseDescribeModel::data(index, role);
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node || node->describe().isNull())
        return {};
    const DescribeDevice d(node->describe());
    const bool text = role == Qt::DisplayRole || role == Qt::EditRole || role == NameRole;
    switch (index.column()) {
    case 0:
        if (role == Qt::DisplayRole)
            return d.gid().toString();
        if (role == NameRole)
            return d.gid().toNormUINT();
        break;
    case 3:
        if (text)
            return d.nameDevice();
        if (role == Qt::ToolTipRole && !d.existsDeviceDll())
            return QStringLiteral("<img source=':/Resources/exclamation.png'>") + tr("This module is not available");
        if (role == Qt::BackgroundRole && !d.existsDeviceDll())
            return kRed;
        break;
    case 4:
        if (role == Qt::DisplayRole)
            return d.typeStringTr();
        if (role == Qt::EditRole)
            return QVariant::fromValue(d.type());
        if (role == NameRole)
            return int(d.type());
        break;
    case 5:
        if (role == Qt::DisplayRole)
            return d.levelAccess().toString();
        if (role == Qt::EditRole)
            return d.levelAccess().toVariant();
        if (role == NameRole)
            return int(ERTLevelAccess(d.levelAccess()));
        break;
    case 6:
        if (role == Qt::DisplayRole)
            return d.permission().toStringHTML();
        if (role == Qt::EditRole)
            return QVariant::fromValue(d.permission());
        if (role == NameRole)
            return d.permission().toString();
        break;
    case 7:
        if (role == Qt::CheckStateRole)
            return d.isEnableExecute() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole)
            return d.isEnableExecute() ? tr("Enable") : tr("Disable");
        if (role == NameRole)
            return d.isEnableExecute();
        break;
    case 8:
        if (text)
            return d.dequeExecute();
        break;
    case 9:
        if (role == Qt::CheckStateRole)
            return d.isAutoRun() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole)
            return d.isAutoRun() ? tr("Yes") : tr("No");
        if (role == NameRole)
            return d.isAutoRun();
        break;
    case 10:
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
    case 11: {
        const GID_Par diag = d.gidDiagParameter();
        if (role == Qt::DisplayRole)
            return diag.toString();
        if (role == Qt::EditRole)
            return diag.toVariant();
        if (role == NameRole)
            return diag.toNormUINT();
        if (role == Qt::ToolTipRole) {
            if (diag.isEmpty())
                return tr("Parameter is undefined");
            const DescribeParameter parameter = DescribeParameter::find(diag);
            if (parameter.isNull())
                return tr("Unknown parameter <%1>").arg(diag.toString()).toHtmlEscaped();
            return tr("GID: <b>%1</b><br>Name: <b>%2</b>").arg(diag.toString().toHtmlEscaped(), parameter.name().toHtmlEscaped());
        }
        break;
    }
    case 12:
        if (text)
            return d.globalOptions();
        break;
    case 13:
        if (text)
            return d.localOptions();
        break;
    default:
        break;
    }
    return BaseDescribeModel::data(index, role);
}

Qt::ItemFlags DeviceDescribeModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = BaseDescribeModel::flags(index);
    if (!index.isValid())
        return f;
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    const DescribeDevice d(node ? node->describe() : Describe());
    switch (index.column()) {
    case 7:
        if (d.gid().isLocal())
            f &= ~(Qt::ItemIsEditable | Qt::ItemIsEnabled);
        return f | Qt::ItemIsUserCheckable;
    case 9:
        return f | Qt::ItemIsUserCheckable;
    case 10:
        if (d.isIoDriver() || d.isSystemService())
            return f & ~(Qt::ItemIsSelectable | Qt::ItemIsEditable);
        return f | Qt::ItemIsEditable;
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 11:
    case 12:
    case 13:
        return f | Qt::ItemIsEditable;
    default:
        return f;
    }
}

bool DeviceDescribeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (BaseDescribeModel::setData(index, value, role))
        return true;
    if (!index.isValid() || index.row() < 0 || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return false;
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node || node->describe().isNull())
        return false;
    DescribeDevice d(node->describe());
    switch (index.column()) {
    case 1:
        if (value.toString() == d.name())
            return false;
        d.setName(value.toString());
        break;
    case 3: {
        const QString library = value.toString();
        if (library == d.nameDevice())
            return false;
        // The name is looked up as a component in the programs' folder: never a path.
        if (!isPlainLibraryName(library)) {
            showRefusal(node->name(), tr("The library name \"%1\" is not a component name.").arg(library));
            return false;
        }
        d.setNameDevice(library);
        break;
    }
    case 4: {
        const auto type = value.canConvert<DescribeDevice::Type>() ? value.value<DescribeDevice::Type>() : DescribeDevice::Type(0);
        if (type == d.type())
            return false;
        d.setType(type);
        break;
    }
    case 5: {
        const LevelAccess level = value.canConvert<LevelAccess>() ? value.value<LevelAccess>()
                                                                  : LevelAccess(ERTLevelAccess(value.toInt()));
        if (level == d.levelAccess())
            return false;
        d.setLevelAccess(level);
        break;
    }
    case 6: {
        const Permission permission = value.canConvert<Permission>() ? value.value<Permission>() : Permission();
        if (permission == d.permission())
            return false;
        d.setPermission(permission);
        break;
    }
    case 7: {
        const bool on = value.toInt() == Qt::Checked;
        if (on == d.isEnableExecute())
            return false;
        d.setEnableExecute(on);
        break;
    }
    case 8:
        if (value.toUInt() == d.dequeExecute())
            return false;
        d.setDequeExecute(value.toUInt());
        break;
    case 9: {
        const bool on = value.toInt() == Qt::Checked;
        if (on == d.isAutoRun())
            return false;
        d.setAutoRun(on);
        break;
    }
    case 10:
        if (value.toUInt() == d.borderSleepingForExit())
            return false;
        d.setBorderSleepingForExit(value.toUInt());
        break;
    case 11: {
        const GID_Par gid = value.canConvert<GID_Par>() ? value.value<GID_Par>() : GID_Par();
        if (gid == d.gidDiagParameter())
            return false;
        d.setGidDiagParameter(gid);
        break;
    }
    case 12: {
        const Options wanted(value.toString());
        if (wanted == Options(d.globalOptions()))
            return false;
        d.setGlobalOptions(wanted.toString());
        break;
    }
    case 13: {
        const Options wanted(value.toString());
        if (wanted == Options(d.localOptions()))
            return false;
        d.setLocalOptions(wanted.toString());
        break;
    }
    default:
        return false;
    }
    if (!updateDescribe(d))
        return false;
    emit dataChanged(index, index);
    return true;
}

bool DeviceDescribeModel::isPasteAvailable() const { return Clipboard::isDescribeDeviceAvailable(); }

bool DeviceDescribeModel::isReplaceAvailable() const
{
    return Clipboard::isDescribeDeviceAvailable() && Clipboard::putListDeviceFromClipboard().size() == 1;
}

bool DeviceDescribeModel::pasteFromClipboard() { return Clipboard::putFromClipboardInsertToListDevice(); }

bool DeviceDescribeModel::pasteFromFile() { return Clipboard::putFromFileInsertToListDevice(); }

bool DeviceDescribeModel::replaceFromClipboard(const QModelIndexList& indexes)
{
    if (indexes.isEmpty())
        return false;
    const QList<DescribeDeviceDummy> copies = Clipboard::putListDeviceFromClipboard();
    if (copies.isEmpty())
        return false;
    const DescribeDevice& s = copies.first();
    QMap<int, QModelIndexList> rows;
    for (const QModelIndex& index : indexes)
        rows[index.row()] << index;
    for (const QModelIndexList& cells : qAsConst(rows)) {
        for (const QModelIndex& index : cells) {
            if (!(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
                continue;
            QVariant v;
            switch (index.column()) {
            case 1: v = s.name(); break;
            case 2: v = s.isEnableWork() ? 2 : 0; break;
            case 3: v = s.nameDevice(); break;
            case 4: v = QVariant::fromValue(s.type()); break;
            case 5: v = s.levelAccess().toVariant(); break;
            case 6: v = QVariant::fromValue(s.permission()); break;
            case 7: v = s.isEnableExecute() ? 2 : 0; break;
            case 8: v = s.dequeExecute(); break;
            case 9: v = s.isAutoRun() ? 2 : 0; break;
            case 10: v = s.borderSleepingForExit(); break;
            case 11: v = s.gidDiagParameter().toVariant(); break;
            case 12: v = s.globalOptions(); break;
            case 13: v = s.localOptions(); break;
            default: continue;
            }
            setData(index, v, Qt::EditRole);
        }
    }
    return true;
}
