/*
 * Presents I/O drivers as a checkable tree: group rows on top, then devices, complexes and
 * modules, with meter rows under the last two. The device list drives ioDriverAppend(), which
 * creates groups, and the initializeNode functions fill the lower levels. Meter rows have no
 * record; their identifier is a node property copied from the owner's options, refreshed by
 * refreshMeters() and written back through the owner by setData(). Check states are node
 * properties too and decide whether the other columns of a row can be used. Manifests are read
 * once per path and shared through m_configIoDrivers.
 */
#include "explorer/shell/hardware/modelhardware.h"

#include "explorer/shell/hardware/hardwaremeters.h"

#include "explorer/shell/configiodriver.h"
#include "explorer/shell/treeobjectmodel.h"

#include "core/lists/describecomplexlist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describeparameterlist.h"
#include "core/types/corelog.h"
#include "core/types/options.h"
#include "widgets/imagestorage.h"

#include <QColor>
#include <QFileInfo>
#include <QIcon>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Names of the properties kept on nodes. A node without a record that has kGidMeter is a meter
// row, so this property must not be set on group rows.
const QString kCheckState = QStringLiteral("checkState");
const QString kGidMeter = QStringLiteral("gidMeter");
const QString kMeterOption = QStringLiteral("meterOption");
const QString kMeterUnits = QStringLiteral("meterUnits");
const QString kMeterPrecision = QStringLiteral("meterPrecision");

// Pale yellow marks an empty identifier, pale red one for which no parameter is found.
const QColor kColorNotDefined(255, 255, 211);
const QColor kColorNotFound(255, 211, 211);

} // namespace

ModelHadrware::ModelHadrware(QObject* parent)
    : AbstractDescribeModel(QStringLiteral("hardware_tree"), parent),
      m_listIoDrivers(new DescribeDeviceListObject(this))
{
    // Kept by identifier: a spare another client takes or deletes meanwhile is skipped when its
    // turn comes.
    const SpareDescribeParameterList spares(GID_Station::gidSelfStation());
    for (const Describe& d : spares.toList())
        if (d)
            m_spareParameters << DescribeParameter(d).gid();

    connect(m_listIoDrivers, &DescribeDeviceListObject::describeAppended, this, &ModelHadrware::ioDriverAppend);
    connect(m_listIoDrivers, &DescribeListObject::describeRemoved, this, &ModelHadrware::ioDriverRemoved);
    // Meter rows hold copies of option values, so a changed record has to be carried over to the
    // rows below it.
    connect(this, &AbstractDescribeModel::nodeDescribeChanged, this, &ModelHadrware::refreshMeters);
    // A group whose last device left (removed, or moved to another library or type) goes too, not
    // only when a device of this station is removed.
    connect(this, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent, int, int) {
        // A valid parent that has no parent itself is a group row; removals deeper in the tree,
        // such as a module leaving a complex, are ignored. The sweep is put off because the view
        // is still handling this removal.
        if (parent.isValid() && !parent.parent().isValid() && nodeFromIndex(parent)->childCount() == 0)
            scheduleRemoveEmptyGroups();
    });
}

ModelHadrware::~ModelHadrware()
{
    // The cache owns the configurations. It also holds null entries for failed manifests, which
    // qDeleteAll accepts.
    qDeleteAll(m_configIoDrivers);
    m_configIoDrivers.clear();
}

// ---- filling

void ModelHadrware::initializeRoot()
{
    m_nodeRoot = rootItem();
    auto* filter = new DescribeDeviceList::FilterByType(DescribeDevice::Type::IoDriver,
                                                        new DescribeDeviceList::FilterBySelf());
    if (!m_listIoDrivers->create(filter)) {
        ulvoCritical("ModelHadrware::initialize") << "Can't create list i/o drivers";
        return;
    }
    if (m_listIoDrivers->isEmpty())
        return;
    // The groups are added once control is back in the event loop. The inner timer is started
    // after the loop, so initializeFinished comes after the group rows exist. With this as context
    // neither call runs on a destroyed model.
    QTimer::singleShot(0, this, [this] {
        for (int i = 0; i < m_listIoDrivers->count(); ++i)
            ioDriverAppend(static_cast<unsigned>(i), m_listIoDrivers->at(i));
        QTimer::singleShot(0, this, [this] { emit initializeFinished(); });
    });
}

void ModelHadrware::ioDriverAppend(unsigned, const DescribeDevice& device)
{
    if (!device)
        return;
    // A device whose manifest is missing or not valid creates no group; the reason has been logged
    // by the call.
    ConfigIoDriver* config = constructConfigIoDriver(ConfigIoDriver::manifestPathOfDevice(device));
    if (!config)
        return;
    const QString group = config->group();
    // The first device to bring a group name creates the row, and its library fixes the icon and
    // the device filter. Later devices with the same group name add no second row.
    if (m_nodeRoot->findChildrenByName(group))
        return;
    const QString library = device.nameDevice();
    // The count is taken before the node is built under the root: with two groups present, the new
    // one is announced at row 2.
    const int row = m_nodeRoot->childCount();
    rowChangeStarted();
    beginInsertRows(QModelIndex(), row, row);
    auto* node = new NodeModelDescribe(m_nodeRoot, group,
                                       QIcon(ImageStorage::instance().get(QStringLiteral("lib:") + library)));
    endInsertRows();
    rowChangeEnded();
    appendListDevice(node, GID_List::gidListDevice(),
                     new DescribeDeviceList::FilterByLibrary(
                         library, new DescribeDeviceList::FilterByType(DescribeDevice::Type::IoDriver)));
}

void ModelHadrware::ioDriverRemoved(unsigned) { scheduleRemoveEmptyGroups(); }

void ModelHadrware::scheduleRemoveEmptyGroups()
{
    // Several removals in one pass of the event loop share one sweep: five devices leaving
    // together queue a single timer.
    if (m_sweepPending)
        return;
    m_sweepPending = true;
    QTimer::singleShot(0, this, &ModelHadrware::removeEmptyGroups);
}

void ModelHadrware::removeEmptyGroups()
{
    // Cleared before the work, so that a removal caused by the sweep itself can queue another one.
    m_sweepPending = false;
    if (!m_nodeRoot)
        return;
    // A group whose device list the view has not read yet has no rows now; its list is read
    // before it is judged, so that a group that still lists devices stays.
    for (int row = 0; row < m_nodeRoot->childCount(); ++row)
        fetchNode(index(row, 0));
    // The empty groups are collected first, because removing them while walking children() would
    // change the list being walked.
    QList<NodeModelDescribe*> empty;
    for (NodeModelDescribe* group : m_nodeRoot->children())
        if (group->childCount() == 0)
            empty << group;
    for (int i = empty.size() - 1; i >= 0; --i) {
        NodeModelDescribe* group = empty.at(i);
        // The row is asked for afresh, since earlier removals can shift it; a negative row means
        // the node is no longer in place.
        const int row = group->row();
        if (row < 0)
            continue;
        rowChangeStarted();
        beginRemoveRows(QModelIndex(), row, row);
        m_nodeRoot->removeChild(group);
        endRemoveRows();
        rowChangeEnded();
        // The node is detached between the begin and end calls and freed after them, when the
        // views have been told that its row is gone.
        delete group;
    }
}

ConfigIoDriver* ModelHadrware::constructConfigIoDriver(const QString& path)
{
    constexpr const char* kFunction = "ModelHadrware::constructConfigIoDriver";
    // A null entry is an answer too: a path that failed once returns null without another read or
    // log line. Entries stay until the destructor, so a manifest changed on disk meanwhile is not
    // read again. The returned pointer belongs to the cache and must not be deleted by callers.
    const auto cached = m_configIoDrivers.constFind(path);
    if (cached != m_configIoDrivers.constEnd())
        return cached.value();
    ConfigIoDriver* config = nullptr;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        ulvoCritical(kFunction) << "manifest" << path << "is not exists";
    } else {
        config = new ConfigIoDriver(path);
        if (!config->isValidManifest()) {
            ulvoCritical(kFunction) << "manifest for device" << path << "is not valid";
            delete config;
            config = nullptr;
        }
    }
    // Reached on success and on failure alike; the empty path is stored like any other.
    m_configIoDrivers.insert(path, config);
    return config;
}

void ModelHadrware::initializeNodeDevice(NodeModelDescribe* node, const DescribeDevice& describe)
{
    appendListComplex(node, GID_List::gidListComplex(), new DescribeComplexList::FilterByIoDriver(describe.gid()));
}

void ModelHadrware::initializeNodeComplex(NodeModelDescribe* node, const DescribeComplex& describe)
{
    // Meters are added before the module list, so they stand above the modules of the complex.
    appendMeters(node, ConfigIoDriver::manifestPathOfComplex(describe), true, describe.options());
    appendListModule(node, describe.gidListModule(), nullptr);
}

void ModelHadrware::initializeNodeModule(NodeModelDescribe* node, const DescribeModule& describe)
{
    appendMeters(node, ConfigIoDriver::manifestPathOfModule(describe), false, describe.options());
}

void ModelHadrware::appendMeters(NodeModelDescribe* node, const QString& manifestPath, bool complex,
                                 const QString& options)
{
    ConfigIoDriver* config = constructConfigIoDriver(manifestPath);
    // A driver whose configuration text could not be read has no schemes: no meters, and no
    // line per complex about it (the failure was logged once, when the text was read).
    if (!config || !config->isOpened())
        return;
    const libconfig::Setting* scheme = complex ? config->complexOptions() : config->moduleOptions();
    if (!scheme)
        return;
    const Options set(options);
    const QIcon icon(ImageStorage::instance().get(QStringLiteral("parameter_analog")));
    for (const HardwareMeter& meter : hardwareMeters(scheme)) {
        auto* child = new NodeModelDescribe(node, meter.caption, icon);
        // An option missing from the record shows the text of an empty identifier. Such a row
        // cannot be bound, because setData() changes only options the record already has.
        child->setProperty(kGidMeter, set.hasOption(meter.key) ? set.option(meter.key) : GID_Par().toString());
        // The key is kept beside the caption because the caption may be any text from settings,
        // while the option is found by its key.
        child->setProperty(kMeterOption, meter.key);
        if (meter.hasUnits)
            child->setProperty(kMeterUnits, meter.units);
        if (meter.hasPrecision)
            child->setProperty(kMeterPrecision, meter.precision);
    }
}

void ModelHadrware::refreshMeters(NodeModelDescribe* node)
{
    if (!node)
        return;
    const Describe& record = node->describe();
    // The row's own identifier columns follow its record (the base refreshes column 0 only).
    if (const QModelIndex first = indexFromNode(node); first.isValid())
        emit dataChanged(first, first.siblingAtColumn(ColumnCount - 1));
    if (!record.isDescribeComplex() && !record.isDescribeModule())
        return;
    const Options set(record.isDescribeComplex() ? DescribeComplex(record).options() : DescribeModule(record).options());
    for (NodeModelDescribe* child : node->children()) {
        if (!isMeter(child))
            continue;
        const QString key = child->property(kMeterOption).toString();
        // An option that is gone from the record leaves the row's last value in place, and an
        // equal value sends no signal.
        if (!set.hasOption(key) || set.option(key) == child->property(kGidMeter).toString())
            continue;
        child->setProperty(kGidMeter, set.option(key));
        const QModelIndex first = indexFromNode(child);
        emit dataChanged(first, first.siblingAtColumn(ColumnCount - 1));
    }
}

// ---- check states

int ModelHadrware::checkState(NodeModelDescribe* node)
{
    return node ? node->property(kCheckState).toInt() : 0;
}

GID_Par ModelHadrware::meterGid(const QString& text)
{
    // Five digits at most keep toUInt() from overflowing, but still allow 99999, hence the range
    // test below. "12.345" gives the pair 12 and 345; "70000.1" fits the form but exceeds 65535
    // and gives an empty identifier.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,5})\\.(\\d{1,5})\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return GID_Par();
    const uint registrator = match.captured(1).toUInt();
    const uint parameter = match.captured(2).toUInt();
    if (registrator > 0xFFFF || parameter > 0xFFFF)
        return GID_Par();
    return GID_Par(static_cast<std::uint16_t>(registrator), static_cast<std::uint16_t>(parameter));
}

bool ModelHadrware::isMeter(const NodeModelDescribe* node)
{
    // Both tests are needed: group rows have no record either, and only the property tells a meter
    // from them.
    return node && !node->describe() && node->property(kGidMeter).isValid();
}

// States are the numbers of Qt::CheckState: 0 unchecked, 1 partial, 2 checked. The state goes to
// the whole subtree, then the ancestors are recomputed.
void ModelHadrware::setCheckState(NodeModelDescribe* node, int state)
{
    node->setProperty(kCheckState, state);
    for (NodeModelDescribe* child : node->children())
        setCheckState(child, state);
    NodeModelDescribe* up = node->parent();
    // In the recursive calls the parent already has the new state, so the climb starts only from
    // the node first changed. The invisible root keeps no state.
    if (up && up != m_nodeRoot && checkState(up) != state)
        updateParentCheckState(up);
}

void ModelHadrware::updateParentCheckState(NodeModelDescribe* node)
{
    // Each pass derives one node from its direct children and moves up. Children 2, 2 and 0 give
    // 1; children 2 and 2 give 2; a single partial child gives 1 whatever the others are.
    while (node) {
        int checked = 0;
        int unchecked = 0;
        bool mixed = false;
        for (NodeModelDescribe* child : node->children()) {
            const int state = checkState(child);
            if (state == 2)
                ++checked;
            else if (state == 0)
                ++unchecked;
            else {
                mixed = true;
                break;
            }
        }
        int state = 0;
        if (mixed)
            state = 1;
        else if (checked > 0)
            state = unchecked > 0 ? 1 : 2;
        else if (unchecked > 0)
            state = 0;
        else
            return;
        // An ancestor depends only on its children's states, so the climb can end at the first
        // node that does not change. A node without children has left above with its own state
        // kept.
        if (checkState(node) == state)
            return;
        node->setProperty(kCheckState, state);
        NodeModelDescribe* up = node->parent();
        if (!up || up == m_nodeRoot)
            return;
        node = up;
    }
}

// ---- cells

int ModelHadrware::columnCount(const QModelIndex& parent) const { return parent.column() > 0 ? 0 : ColumnCount; }

GID_Par ModelHadrware::gidOfNode(const NodeModelDescribe* node) const
{
    // Devices, complexes and modules store the identifier in their record, a meter in its
    // property; group rows give an empty one.
    const Describe& record = node->describe();
    switch (record.typeDescribe()) {
    case Describe::TypeDescribe::Device: return DescribeDevice(record).gidDiagParameter();
    case Describe::TypeDescribe::Complex: return DescribeComplex(record).gidDiagParameter();
    case Describe::TypeDescribe::Module: return DescribeModule(record).gidDiagParameter();
    default: break;
    }
    if (isMeter(node))
        return meterGid(node->property(kGidMeter).toString());
    return GID_Par();
}

QVariant ModelHadrware::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    NodeModelDescribe* node = nodeFromIndex(index);
    if (index.column() == ColumnObject) {
        switch (role) {
        case Qt::DisplayRole:
        case NameRole: return AbstractDescribeModel::data(index, role);
        case Qt::DecorationRole: return node->baseImage();
        case Qt::ToolTipRole:
            return node->describe() ? TreeObjectModel::toolTipDescribe(node->describe()) : node->fullName(QLatin1Char('\\'));
        case Qt::CheckStateRole: return checkState(node);
        default: return QVariant();
        }
    }
    const bool meter = isMeter(node);
    if (!node->describe() && !meter)
        return QVariant();
    const GID_Par gid = gidOfNode(node);
    // A meter shows its option text as written, even when it cannot be read as an identifier. The
    // text "abc" is displayed, while gid is empty and the cell gets the colour of an undefined
    // one.
    const QString text = meter ? node->property(kGidMeter).toString() : gid.toString();
    if (index.column() == ColumnGid) {
        switch (role) {
        case Qt::DisplayRole: return text;
        case NameRole: return gid.toNormUINT();
        default: return QVariant();
        }
    }
    if (index.column() == ColumnParameter) {
        switch (role) {
        case Qt::DisplayRole:
        case NameRole: return text;
        case Qt::EditRole: return gid.toVariant();
        case Qt::ToolTipRole:
            if (gid.isEmpty())
                return tr("Not defined");
            return TreeObjectModel::toolTipDescribe(DescribeParameter::find(gid));
        case Qt::BackgroundRole:
            if (gid.isEmpty())
                return kColorNotDefined;
            if (DescribeParameter::find(gid).isNull())
                return kColorNotFound;
            return QVariant();
        default: return QVariant();
        }
    }
    return QVariant();
}

Qt::ItemFlags ModelHadrware::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == ColumnObject)
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    NodeModelDescribe* node = nodeFromIndex(index);
    // A row has to be checked, fully or partly, before its identifier columns can be selected or
    // edited; the object column stays usable so that it can be checked.
    if ((!node->describe() && !isMeter(node)) || checkState(node) == 0)
        return Qt::NoItemFlags;
    if (index.column() == ColumnGid)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == ColumnParameter)
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return Qt::NoItemFlags;
}

QVariant ModelHadrware::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    switch (section) {
    case ColumnObject: return tr("Objects");
    case ColumnGid: return tr("GID");
    case ColumnParameter: return tr("Diag.parameter");
    default: return QVariant();
    }
}

bool ModelHadrware::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() < 0)
        return false;
    NodeModelDescribe* node = nodeFromIndex(index);
    if (role == Qt::CheckStateRole) {
        // A check can alter descendants and ancestors at once, so the whole layout is announced
        // instead of a single cell.
        emit layoutAboutToBeChanged();
        setCheckState(node, value.toInt());
        emit layoutChanged();
        return true;
    }
    if (role != Qt::EditRole || index.column() != ColumnParameter)
        return false;

    // Accepts the identifier itself, a value convertible to it, or its text. Any other value
    // leaves gid empty, which is then stored as an empty binding.
    GID_Par gid;
    if (value.userType() == qMetaTypeId<GID_Par>())
        gid = value.value<GID_Par>();
    else if (value.canConvert<GID_Par>())
        gid = value.value<GID_Par>();
    else if (value.userType() == QMetaType::QString)
        gid = GID_Par(value.toString());

    Describe record = node->describe();
    bool changed = false;
    switch (record.typeDescribe()) {
    case Describe::TypeDescribe::Device: {
        DescribeDevice device(record);
        // An equal identifier is not committed, and the function then returns false just as for a
        // refused update.
        if (device.gidDiagParameter() != gid) {
            device.setGidDiagParameter(gid);
            changed = device.update();
        }
        break;
    }
    case Describe::TypeDescribe::Complex: {
        DescribeComplex complex(record);
        if (complex.gidDiagParameter() != gid) {
            complex.setGidDiagParameter(gid);
            changed = complex.update();
        }
        break;
    }
    case Describe::TypeDescribe::Module: {
        DescribeModule module(record);
        if (module.gidDiagParameter() != gid) {
            module.setGidDiagParameter(gid);
            changed = module.update();
        }
        break;
    }
    default:
        if (isMeter(node) && node->parent()) {
            // A meter has no record to update: its identifier is one option in the text of the
            // complex or module above it.
            const Describe owner = node->parent()->describe();
            const QString key = node->property(kMeterOption).toString();
            const bool isComplex = owner.isDescribeComplex();
            if (!isComplex && !owner.isDescribeModule())
                break;
            Options set(isComplex ? DescribeComplex(owner).options() : DescribeModule(owner).options());
            // The options are parsed, one key is replaced and the whole text is written back, so
            // the other options are carried along. A key the text does not have ends the edit
            // without a commit.
            if (!set.hasOption(key) || !set.setOption(key, gid.toString()))
                break;
            // The text is set through a temporary typed handle and committed through owner, which
            // relies on both handles referring to the same record.
            if (isComplex)
                DescribeComplex(owner).setOptions(set.toString());
            else
                DescribeModule(owner).setOptions(set.toString());
            // The node's text follows what the data server took.
            if ((changed = owner.update()))
                node->setProperty(kGidMeter, gid.toString());
        }
        break;
    }
    // A refused commit (shown by the object model) answers false; the row is read again either way.
    emit dataChanged(index.siblingAtColumn(ColumnObject), index.siblingAtColumn(ColumnCount - 1));
    return changed;
}
