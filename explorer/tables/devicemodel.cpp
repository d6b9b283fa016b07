/*
 * Shows device records as table rows and carries edits back into them. Each row's node holds a
 * generic record, and the methods wrap it in a DescribeDevice to reach the device's fields.
 * recordData answers per column and role, recordFlags decides what the user may do with a cell,
 * writeRecord takes the edited value, and replaceValue supplies a value from another record in the
 * form writeRecord reads. These four switch over the same column numbers, so a new column has to
 * be considered in each of them.
 */
#include "explorer/tables/devicemodel.h"

#include "core/lists/filterdescribelist.h"
#include "core/model/describedevice.h"
#include "core/model/describeparameter.h"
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
    // The filter may be null. This reference lasts as long as the model and is paired with the
    // Release in the destructor, because initializeRoot still needs the filter after the
    // constructor has returned.
    if (m_filter)
        m_filter->AddRef();
    // The titles stand in the order of enum Column, starting at ColumnFirstOwn: a title inserted
    // in one place but not in the other would shift the headers after it. QT_TR_NOOP only marks
    // the texts for translation; it does not translate them here.
    setOwnColumns({QT_TR_NOOP("Library"), QT_TR_NOOP("Type"), QT_TR_NOOP("Access level"), QT_TR_NOOP("Permission"),
                   QT_TR_NOOP("Run"), QT_TR_NOOP("Deque run"), QT_TR_NOOP("Autorun"), QT_TR_NOOP("Delay exit"),
                   QT_TR_NOOP("Diag.parameter"), QT_TR_NOOP("Global options"), QT_TR_NOOP("Local options")});
    // The run, autorun and exit delay columns are left out because recordFlags settles them
    // itself, by device or as check boxes.
    setEditableColumns({ColumnLibrary, ColumnType, ColumnAccessLevel, ColumnPermission, ColumnDeque, ColumnDiagParameter,
                        ColumnGlobalOptions, ColumnLocalOptions});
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

// Judges the text alone and does not look for the file. "abc.dll" passes, while "abc..dll",
// "sub/abc" and an empty text do not.
bool DeviceDescribeModel::isPlainLibraryName(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QStringLiteral("..")))
        return false;
    // Control characters such as tab or line feed would be invisible in the cell, so a single one
    // rejects the name.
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
        // The cell shows the identifier's text form, but NameRole hands out its number, so numeric
        // order does not depend on how the text is written.
        if (role == Qt::DisplayRole)
            return d.gid().toString();
        if (role == NameRole)
            return d.gid().toNormUINT();
        break;
    case ColumnLibrary:
        if (text)
            return d.nameDevice();
        // The role is tested first, so existsDeviceDll is asked only for the tooltip and the
        // background and not for the other roles of the cell. The img tag makes Qt show the
        // tooltip as rich text.
        if (role == Qt::ToolTipRole && !d.existsDeviceDll())
            return QStringLiteral("<img source=':/Resources/exclamation.png'>") + tr("This module is not available");
        if (role == Qt::BackgroundRole && !d.existsDeviceDll())
            return kRed;
        break;
    case ColumnType:
        if (role == Qt::DisplayRole)
            return d.typeStringTr();
        // The editor gets the typed value, which writeRecord converts back; the translated text
        // serves display only.
        if (role == Qt::EditRole)
            return QVariant::fromValue(d.type());
        if (role == NameRole)
            return int(d.type());
        break;
    case ColumnAccessLevel:
        return levelCell(d.levelAccess(), role);
    case ColumnPermission:
        if (role == Qt::DisplayRole)
            return d.permission().toStringHTML();
        if (role == Qt::EditRole)
            return QVariant::fromValue(d.permission());
        if (role == NameRole)
            return d.permission().toString();
        break;
    case ColumnRun:
        return checkCell(d.isEnableExecute(), tr("Enable"), tr("Disable"), role);
    case ColumnDeque:
        if (text)
            return d.dequeExecute();
        break;
    case ColumnAutoRun:
        return checkCell(d.isAutoRun(), tr("Yes"), tr("No"), role);
    case ColumnDelayExit:
        if (role == Qt::DisplayRole) {
            // The delay is displayed for user tools and user services only. For those, 5 reads "5
            // sec." and 0 reads "Off", while the edit role delivers the bare number.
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
        return textCell(d.globalOptions(), role);
    case ColumnLocalOptions:
        return textCell(d.localOptions(), role);
    default:
        break;
    }
    return {};
}

// Run, autorun and exit delay are decided here from the frame's flags; the remaining columns go to
// the base class.
Qt::ItemFlags DeviceDescribeModel::recordFlags(const Describe& record, int column, Qt::ItemFlags f) const
{
    const DescribeDevice d(record);
    switch (column) {
    case ColumnRun:
        // A local device's run box stays visible but cannot be toggled: Qt ignores clicks on an
        // item without ItemIsEnabled, even though the checkable flag is added below.
        if (d.gid().isLocal())
            f &= ~(Qt::ItemIsEditable | Qt::ItemIsEnabled);
        return f | Qt::ItemIsUserCheckable;
    case ColumnAutoRun:
        return f | Qt::ItemIsUserCheckable;
    case ColumnDelayExit:
        // The same test greys the cell in recordData; keep both in step, or a grey cell would
        // become editable.
        if (d.isIoDriver() || d.isSystemService())
            return f & ~(Qt::ItemIsSelectable | Qt::ItemIsEditable);
        return f | Qt::ItemIsEditable;
    default:
        return BaseDescribeModel::recordFlags(record, column, f);
    }
}

// The record parameter is const, but the setters work through the DescribeDevice made from it.
// False means that nothing was written.
bool DeviceDescribeModel::writeRecord(const Describe& record, int column, const QVariant& value)
{
    DescribeDevice d(record);
    using D = DescribeDevice;
    switch (column) {
    case ColumnName:
        d.setName(value.toString());
        return true;
    case ColumnLibrary: {
        const QString library = value.toString();
        // Compared before the name is checked, so confirming an unchanged name raises no warning,
        // whatever the name looks like.
        if (library == d.nameDevice())
            return false;
        // The name is looked up as a component in the programs' folder: never a path.
        if (!isPlainLibraryName(library)) {
            // The refusal returns before setNameDevice, so the device keeps its former library.
            showRefusal(NodeModelDescribe::nameDescribe(record), tr("The library name \"%1\" is not a component name.").arg(library));
            return false;
        }
        d.setNameDevice(library);
        return true;
    }
    case ColumnType:
        // A value that does not hold a Type falls back to Type(0) instead of being refused; the
        // permission below likewise falls back to a default Permission.
        return changeField(d, &D::type, &D::setType, value.canConvert<D::Type>() ? value.value<D::Type>() : D::Type(0));
    case ColumnAccessLevel:
        return changeField(d, &D::levelAccess, &D::setLevelAccess, levelOf(value));
    case ColumnPermission:
        return changeField(d, &D::permission, &D::setPermission,
                           value.canConvert<Permission>() ? value.value<Permission>() : Permission());
    case ColumnRun:
        return changeField(d, &D::isEnableExecute, &D::setEnableExecute, isChecked(value));
    case ColumnDeque:
        return changeField(d, &D::dequeExecute, &D::setDequeExecute, value.toUInt());
    case ColumnAutoRun:
        return changeField(d, &D::isAutoRun, &D::setAutoRun, isChecked(value));
    case ColumnDelayExit:
        // toUInt gives 0 for text that is no number, and 0 is the delay shown as "Off".
        return changeField(d, &D::borderSleepingForExit, &D::setBorderSleepingForExit, value.toUInt());
    case ColumnDiagParameter:
        return changeField(d, &D::gidDiagParameter, &D::setGidDiagParameter, parameterOf(value));
    case ColumnGlobalOptions:
        return changeOptions(d, &D::globalOptions, &D::setGlobalOptions, value);
    case ColumnLocalOptions:
        return changeOptions(d, &D::localOptions, &D::setLocalOptions, value);
    default:
        return false;
    }
}

// Columns without a case here, the name among them, give an invalid QVariant.
QVariant DeviceDescribeModel::replaceValue(const Describe& record, int column) const
{
    const DescribeDevice s(record);
    switch (column) {
    case ColumnLibrary: return s.nameDevice();
    case ColumnType: return QVariant::fromValue(s.type());
    case ColumnAccessLevel: return s.levelAccess().toVariant();
    case ColumnPermission: return QVariant::fromValue(s.permission());
    // 2 and 0 are the values of Qt::Checked and Qt::Unchecked, the form in which a check box edit
    // arrives in writeRecord.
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
