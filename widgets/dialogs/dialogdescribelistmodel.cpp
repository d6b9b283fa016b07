#include "widgets/dialogs/dialogdescribelistmodel.h"

#include "widgets/dialogs/listdialogframe_p.h"

#include "core/lists/describeinputlist.h"
#include "core/lists/filterdescribelist.h"

#include <QApplication>
#include <QFont>

#include <type_traits>

using widgets::detail::findRecord;

// ---- DialogDescribeListModel

DialogDescribeListModel::DialogDescribeListModel(QObject* parent) : AbstractDescribeModel(QStringLiteral("root"), parent)
{
}

DialogDescribeListModel::~DialogDescribeListModel() = default;

int DialogDescribeListModel::columnCount(const QModelIndex&) const { return ColumnCount; }

QVariant DialogDescribeListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != ColumnName)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == NameRole)
        return nodeFromIndex(index)->name();
    return QVariant();
}

QVariant DialogDescribeListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case ColumnGid: return tr("Gid");
    case ColumnName: return tr("Name");
    default: return QVariant();
    }
}

QVariant DialogDescribeListModel::gidData(const QModelIndex& index, int role, const QString& text,
                                          unsigned number) const
{
    switch (role) {
    case Qt::DisplayRole: return text;
    case NameRole: return number;
    case Qt::DecorationRole: return nodeFromIndex(index)->baseImage();
    default: return QVariant();
    }
}

namespace {

// Which records a list of one kind holds.
template <class Record>
bool isKind(const Describe& record);
template <>
bool isKind<DescribeArchive>(const Describe& record) { return record.isDescribeArchive(); }
template <>
bool isKind<DescribeDevice>(const Describe& record) { return record.isDescribeDevice(); }
template <>
bool isKind<DescribeStation>(const Describe& record) { return record.isDescribeStation(); }
template <>
bool isKind<DescribeUserGroup>(const Describe& record) { return record.isDescribeUserGroup(); }

} // namespace

// ---- RecordKindListModel

template <class Record, class Gid>
RecordKindListModel<Record, Gid>::RecordKindListModel(QObject* parent, AbstractFilterDescibeList* filter)
    : DialogDescribeListModel(parent), m_filter(filter)
{
    if (m_filter)
        m_filter->AddRef();
}

template <class Record, class Gid>
RecordKindListModel<Record, Gid>::~RecordKindListModel()
{
    if (m_filter)
        m_filter->Release();
}

template <class Record, class Gid>
void RecordKindListModel<Record, Gid>::initializeRoot()
{
    if constexpr (std::is_same_v<Record, DescribeArchive>)
        appendListArchive(rootItem(), GID_List::gidListArchive(), m_filter);
    else if constexpr (std::is_same_v<Record, DescribeDevice>)
        appendListDevice(rootItem(), GID_List::gidListDevice(), m_filter);
    else if constexpr (std::is_same_v<Record, DescribeStation>)
        appendListStation(rootItem(), GID_List::gidListStation(), m_filter);
    else
        appendListUserGroup(rootItem(), GID_List::gidListUserGroup(), m_filter);
}

template <class Record, class Gid>
QVariant RecordKindListModel<Record, Gid>::data(const QModelIndex& index, int role) const
{
    const QVariant base = DialogDescribeListModel::data(index, role);
    if (base.isValid() || !index.isValid() || index.column() != ColumnGid)
        return base;
    const Describe& record = nodeFromIndex(index)->describe();
    if (!isKind<Record>(record))
        return QVariant();
    const auto gid = Record(record).gid();
    return gidData(index, role, gid.toString(), gid.toUINT());
}

template <class Record, class Gid>
QModelIndex RecordKindListModel<Record, Gid>::indexOfGid(const Gid& gid, const QModelIndex& parent) const
{
    return findRecord(const_cast<RecordKindListModel*>(this), parent,
                      [&gid](const Describe& record) { return isKind<Record>(record) && Record(record).gid() == gid; });
}

template class RecordKindListModel<DescribeArchive, GID_Archive>;
template class RecordKindListModel<DescribeDevice, GID_Device>;
template class RecordKindListModel<DescribeStation, GID_Station>;
template class RecordKindListModel<DescribeUserGroup, GID_UserGroup>;

// ---- ArchiveListModel

ArchiveListModel::ArchiveListModel(QObject* parent) : RecordKindListModel(parent, nullptr) {}

ArchiveListModel::~ArchiveListModel() = default;

// ---- ComplexModuleInputListModel

ComplexModuleInputListModel::ComplexModuleInputListModel(int kind, QObject* parent)
    : DialogDescribeListModel(parent), m_kind(kind)
{
}

ComplexModuleInputListModel::~ComplexModuleInputListModel() = default;

void ComplexModuleInputListModel::initializeRoot()
{
    appendListComplex(rootItem(), GID_List::gidListComplex(), nullptr);
}

void ComplexModuleInputListModel::initializeNodeComplex(NodeModelDescribe* node, const DescribeComplex& describe)
{
    if (m_kind >= 2 && m_kind <= 4)
        appendListModule(node, describe.gidListModule(), nullptr);
}

void ComplexModuleInputListModel::initializeNodeModule(NodeModelDescribe* node, const DescribeModule& describe)
{
    if (m_kind == 3 || m_kind == 4) {
        const auto type = m_kind == 3 ? DescribeInput::Type::AnalogInput : DescribeInput::Type::DiscreteInput;
        appendListInput(node, describe.gidListInput(), new DescribeInputList::FilterByType(type));
    }
}

void ComplexModuleInputListModel::initializeNodeInput(NodeModelDescribe*, const DescribeInput&) {}

bool ComplexModuleInputListModel::isChoosable(const Describe& describe) const
{
    switch (m_kind) {
    case 1: return describe.isDescribeComplex();
    case 2: return describe.isDescribeModule();
    case 3:
    case 4: return describe.isDescribeInput();
    default: return false;
    }
}

Qt::ItemFlags ComplexModuleInputListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = DialogDescribeListModel::flags(index) & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (isChoosable(nodeFromIndex(index)->describe()))
        flags |= Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return flags;
}

QVariant ComplexModuleInputListModel::data(const QModelIndex& index, int role) const
{
    const QVariant base = DialogDescribeListModel::data(index, role);
    if (base.isValid() || !index.isValid() || index.column() != ColumnGid)
        return base;
    const Describe& record = nodeFromIndex(index)->describe();
    if (record.isDescribeComplex()) {
        const GID_Input gid = DescribeComplex(record).gid();
        return gidData(index, role, gid.toString(), gid.toUINT());
    }
    if (record.isDescribeModule()) {
        const GID_Input gid = DescribeModule(record).gid();
        return gidData(index, role, gid.toString(), gid.toUINT());
    }
    if (record.isDescribeInput()) {
        const GID_Input gid = DescribeInput(record).gid();
        return gidData(index, role, gid.toString(), gid.toUINT());
    }
    return QVariant();
}

QModelIndex ComplexModuleInputListModel::indexOfGid(const GID_Input& gid, const QModelIndex& parent) const
{
    std::function<bool(const Describe&)> matches;
    switch (m_kind) {
    case 1: {
        const GID_Input complex(gid.idComplex(), 0xFF, 0xFFFF);
        matches = [complex](const Describe& r) { return r.isDescribeComplex() && GID_Input(DescribeComplex(r).gid()) == complex; };
        break;
    }
    case 2: {
        const GID_Input module(gid.idComplex(), gid.idModule(), 0xFFFF);
        matches = [module](const Describe& r) { return r.isDescribeModule() && GID_Input(DescribeModule(r).gid()) == module; };
        break;
    }
    case 3:
    case 4: matches = [gid](const Describe& r) { return r.isDescribeInput() && DescribeInput(r).gid() == gid; }; break;
    default: return QModelIndex();
    }
    if (gid.isEmpty())
        return QModelIndex();
    return findRecord(const_cast<ComplexModuleInputListModel*>(this), parent, matches);
}

// ---- DeviceListModel

DeviceListModel::DeviceListModel(QObject* parent, AbstractFilterDescibeList* filter) : RecordKindListModel(parent, filter) {}

DeviceListModel::~DeviceListModel() = default;

// ---- StationListModel

StationListModel::StationListModel(QObject* parent) : RecordKindListModel(parent, nullptr) {}

StationListModel::~StationListModel() = default;

QVariant StationListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::FontRole)
        return RecordKindListModel::data(index, role);
    // This station's own row is bold.
    if (!index.isValid())
        return QVariant();
    const Describe& record = nodeFromIndex(index)->describe();
    if (!record.isDescribeStation() || !DescribeStation(record).gid().isSelf())
        return QVariant();
    QFont bold = QApplication::font();
    bold.setBold(true);
    return bold;
}

// ---- UserGroupListModel

UserGroupListModel::UserGroupListModel(QObject* parent) : RecordKindListModel(parent, nullptr) {}

UserGroupListModel::~UserGroupListModel() = default;
