/*
 * Builds the rows of the explorer's object tree and supplies their text, font, colour and
 * tooltips. initializeRoot lays out the fixed groups without row signals and hands each one a list
 * of ids with an optional filter; the initializeNode methods do the same for a single record when
 * its children are wanted. Two list objects owned by the model work as watchers: their signals
 * make or drop groups that exist only while something belongs in them. Those later changes go
 * through appendGroup with announce set and through removeGroup, which tell the views about the
 * rows. Work that could disturb a running notification or the first fill is posted with a zero
 * timer.
 */
#include "explorer/shell/treeobjectmodel.h"

#include "explorer/shell/configiodriver.h"
#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/shellutils.h"

#include "widgets/imagestorage.h"

#include "core/lists/describecomplexlist.h"
#include "core/lists/describeconnectionlist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describefolderlist.h"
#include "core/lists/describeparameterlist.h"
#include "core/lists/describeparameterlistobject.h"
#include "core/lists/filtersmartptr.h"
#include "core/types/corelog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QTimer>

using namespace explorer;

namespace {

// A filter made here belongs to the smart pointer until a list takes its own reference.
template <class Filter, class... Args>
FilterDescibeListPtr makeFilter(Args&&... args)
{
    // The pointer returned here is a temporary at the call sites, so it lives until the end of the
    // whole append statement; that is why passing get() of it to a list is enough.
    return FilterDescibeListPtr(new Filter(std::forward<Args>(args)...));
}

QIcon groupIcon(const QString& name) { return QIcon(ImageStorage::instance().get(name)); }

// Station rows get their work state in the tooltip only when this test holds, that is, when
// station 1 is the running one.
bool isOwnStationConfigurationServer() { return GID_Station(1).isSelf(); }

} // namespace

FilterDeviceByWithoutManifest::FilterDeviceByWithoutManifest(AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next)
{
}

// Being protected, the destructor rules out filters on the stack: one has to be created with new
// and handed to a smart pointer or to another filter as its next.
FilterDeviceByWithoutManifest::~FilterDeviceByWithoutManifest() = default;

// Must stay in step with the test in ioDriverAppend: a driver that fails it there opens the group
// this filter fills, so it has to be accepted here. An empty path and a path that names a
// directory both count as no manifest. The limit to I/O drivers is not made here but by the next
// filter passed in.
bool FilterDeviceByWithoutManifest::accepts(const Describe& describe) const
{
    const QString path = ConfigIoDriver::manifestPathOfDevice(DescribeDevice(describe));
    return path.isEmpty() || !QFileInfo(path).isFile();
}

// The class adds no fields, so there is nothing of its own to compare beyond the class. The null
// test comes first to keep a null pointer away from sameClass.
bool FilterDeviceByWithoutManifest::isEqual(const AbstractFilterDescibeList* other) const
{
    return other && sameClass(other);
}

// Both watcher lists are made with the model as parent and stay unfilled until initializeRoot
// calls create on them. The signals are connected before that, so no later notification is missed.
TreeObjectModel::TreeObjectModel(QObject* parent)
    : AbstractDescribeModel(QStringLiteral("explorer_tree"), parent),
      m_listIoDrivers(new DescribeDeviceListObject(this)),
      m_listUnknownFolderParameters(new DescribeParameterListObject(this))
{
    explorer::initResources();
    connect(m_listIoDrivers, &DescribeDeviceListObject::describeAppended, this,
            [this](UINT index, const DescribeDevice& d) { ioDriverAppend(int(index), d); });
    connect(m_listIoDrivers, &DescribeDeviceListObject::describeChanged, this,
            [this](UINT index, const DescribeDevice& d) { ioDriverChanged(index, d); });
    // The check is put off by a turn so that the group's own device list can take in the same
    // removal first; judged at once, the group might still hold the node of the driver that is
    // leaving. With the model as context, Qt drops the pending call if the model is destroyed.
    connect(m_listIoDrivers, &DescribeListObject::describeRemoved, this,
            [this](UINT) { QTimer::singleShot(0, this, [this] { removeEmptyHardwareGroups(); }); });
    // Which parameter came does not matter: the first one brings the group into being, and from
    // then on the group's own list shows the rest.
    connect(m_listUnknownFolderParameters, &DescribeParameterListObject::describeAppended, this,
            [this](UINT, const DescribeParameter&) { appendUnknownFolderParameters(); });
    connect(m_listUnknownFolderParameters, &DescribeListObject::describeRemoved, this,
            [this](UINT) { QTimer::singleShot(0, this, [this] { removeUnknownFolderNode(); }); });
}

TreeObjectModel::~TreeObjectModel() = default;

// The namespace qualifier is required: the bare name would find this member again and recurse
// without end.
QString TreeObjectModel::deviceManifestPath(const DescribeDevice& device) { return explorer::deviceManifestPath(device); }

// Makes a group node as the last child of its parent. Without announce no row signals are sent,
// which suits the first fill in initializeRoot; groups added to a tree already on show need
// announce, or the views would not learn of the row.
NodeModelDescribe* TreeObjectModel::appendGroup(NodeModelDescribe* parent, const QString& name, const QString& icon,
                                                bool announce)
{
    if (!announce)
        return new NodeModelDescribe(parent, name, groupIcon(icon));
    // The row is read before the node exists, because the constructor attaches it to the parent:
    // with three children present the new row is 3.
    const int row = parent->childCount();
    // rowChangeStarted and rowChangeEnded enclose the whole insertion, as they enclose the removal
    // in removeGroup; keep them paired on every path.
    rowChangeStarted();
    beginInsertRows(indexFromNode(parent), row, row);
    auto* node = new NodeModelDescribe(parent, name, groupIcon(icon));
    endInsertRows();
    rowChangeEnded();
    return node;
}

// The order of the calls is the order of the rows in the model. A failed watcher list is only
// logged, and the remaining groups are still built.
void TreeObjectModel::initializeRoot()
{
    NodeModelDescribe* root = rootItem();
    const GID_List devices = GID_List::gidListDevice();

    m_nodeDevices = appendGroup(root, kGroupDevices, QStringLiteral("cogs"), false);
    // The four device kinds hang under the devices group, not under the root. Each one reads the
    // same id list and differs only in the type its filter lets through.
    m_nodeIoDrivers = appendGroup(m_nodeDevices, kGroupIoDrivers, QStringLiteral("cog_feed"), false);
    appendListDevice(m_nodeIoDrivers, devices,
                     makeFilter<DescribeDeviceList::FilterByType>(DescribeDevice::Type::IoDriver).get());
    m_nodeTools = appendGroup(m_nodeDevices, kGroupTools, QStringLiteral("cog_user"), false);
    appendListDevice(m_nodeTools, devices,
                     makeFilter<DescribeDeviceList::FilterByType>(DescribeDevice::Type::UserTool).get());
    m_nodeServices = appendGroup(m_nodeDevices, kGroupServices, QStringLiteral("cog_wrench"), false);
    appendListDevice(m_nodeServices, devices,
                     makeFilter<DescribeDeviceList::FilterByType>(DescribeDevice::Type::UserService).get());
    m_nodeSystemServices = appendGroup(m_nodeDevices, kGroupSystemServices, QStringLiteral("cog"), false);
    appendListDevice(m_nodeSystemServices, devices,
                     makeFilter<DescribeDeviceList::FilterByType>(DescribeDevice::Type::SystemService).get());

    m_nodeStations = appendGroup(root, kGroupStations, QStringLiteral("computer"), false);
    appendListStation(m_nodeStations, GID_List::gidListStation(), nullptr);
    m_nodeConnections = appendGroup(root, kGroupConnections, QStringLiteral("plug"), false);
    appendListConnection(m_nodeConnections, GID_List::gidListConnection(),
                         makeFilter<DescribeConnectionList::FilterWithoutClientIncomingServer>().get());
    // From here on m_nodeHardware is set, which opens the guards in ioDriverAppend and
    // removeEmptyHardwareGroups, so it must precede the creation of the driver list below. The
    // node holds a mixture: complexes without a driver as records, and later the driver groups.
    m_nodeHardware = appendGroup(root, kGroupHardware, QStringLiteral("chip"), false);
    appendListComplex(m_nodeHardware, GID_List::gidListComplex(),
                      makeFilter<DescribeComplexList::FilterWithoutIoDriver>().get());

    {
        FilterDescibeListPtr filter = makeFilter<DescribeDeviceList::FilterByType>(DescribeDevice::Type::IoDriver);
        if (!m_listIoDrivers->create(filter.get())) {
            ulvoCritical("TreeObjectModel::initialize") << "Can't create list i/o drivers";
        } else if (m_listIoDrivers->count() > 0) {
            // Posted so that initializeRoot finishes before ioDriverAppend starts announcing rows.
            QTimer::singleShot(0, this, [this] {
                // The count is taken when the timer fires, not when it is set, so drivers that
                // came or went in between are handled. A driver already reported by the signal
                // does no harm, since its group is found by name.
                for (int i = 0, n = m_listIoDrivers->count(); i < n; ++i)
                    ioDriverAppend(i, m_listIoDrivers->at(i));
            });
        }
    }

    // The top level asks for folders whose parent is a default-built id; initializeNodeFolder
    // repeats the query with a folder's own id, so the hierarchy unfolds level by level.
    m_nodeParameters = appendGroup(root, kGroupParameters, QStringLiteral("folder"), false);
    appendListFolder(m_nodeParameters, GID_List::gidListFolder(),
                     makeFilter<DescribeFolderList::FilterByParent>(GID_Folder()).get());
    {
        FilterDescibeListPtr filter = makeFilter<DescribeParameterList::FilterByFolderUnknown>();
        if (!m_listUnknownFolderParameters->create(filter.get())) {
            ulvoCritical("TreeObjectModel::initialize") << "Can't create list parameter with unknown folder";
        } else if (m_listUnknownFolderParameters->count() > 0) {
            // May run after the append signal has already made the node;
            // appendUnknownFolderParameters then returns at once.
            QTimer::singleShot(0, this, [this] { appendUnknownFolderParameters(); });
        }
    }

    m_nodeArchives = appendGroup(root, kGroupArchives, QStringLiteral("databases"), false);
    appendListArchive(m_nodeArchives, GID_List::gidListArchive(), nullptr);
    m_nodeUserGroups = appendGroup(root, kGroupUserGroups, QStringLiteral("group"), false);
    appendListUserGroup(m_nodeUserGroups, GID_List::gidListUserGroup(), nullptr);
    m_nodeAlgorithms = appendGroup(root, kGroupAlgorithms, QStringLiteral("bricks"), false);
    appendListAlgorithm(m_nodeAlgorithms, GID_List::gidListAlgorithm(), nullptr);
}

// Can be called repeatedly for the same driver, because a group is looked up by name before it is
// made. The index is not used. A driver ends in one of three ways: under its manifest's group,
// under the shared group for drivers without a manifest, or, with an unreadable manifest, in no
// hardware group.
void TreeObjectModel::ioDriverAppend(int, const DescribeDevice& device)
{
    // The hardware node is null until initializeRoot has made it, and an invalid record has no
    // path to look up.
    if (!m_nodeHardware || !device.isValid())
        return;
    const QString path = ConfigIoDriver::manifestPathOfDevice(device);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        ConfigIoDriver config(path);
        // The file exists, so the filter of the group without manifests would not accept this
        // driver either; it remains visible among the I/O drivers under devices.
        if (!config.isValidManifest()) {
            ulvoCritical("TreeObjectModel::ioDriverAppend") << "manifest for device" << device.nameDevice() << "is not valid";
            return;
        }
        const QString group = config.group();
        // Of two devices with the same nameDevice, the first creates the group and the second
        // stops here; the group's list selects by that name and so covers both.
        if (m_nodeHardware->findChildrenByName(group))
            return;
        NodeModelDescribe* node =
            appendGroup(m_nodeHardware, group, QStringLiteral("lib:") + device.nameDevice(), true);
        // The two filters are chained: the library name narrows what the type filter admits, which
        // keeps devices of other kinds out of the group.
        appendListDevice(node, GID_List::gidListDevice(),
                         makeFilter<DescribeDeviceList::FilterByLibrary>(
                             device.nameDevice(),
                             new DescribeDeviceList::FilterByType(DescribeDevice::Type::IoDriver))
                             .get());
        return;
    }
    // Reached both for an empty path and for one that leads to no regular file; in the first case
    // the logged path is blank.
    ulvoCritical("TreeObjectModel::ioDriverAppend") << "manifest" << path << "is not exists";
    // All such drivers share one group, so only the first of them creates it.
    if (m_nodeHardware->findChildrenByName(kGroupIoDriversWithoutManifest))
        return;
    NodeModelDescribe* node = appendGroup(m_nodeHardware, kGroupIoDriversWithoutManifest, QStringLiteral("exclamation"), true);
    appendListDevice(node, GID_List::gidListDevice(),
                     makeFilter<FilterDeviceByWithoutManifest>(
                         new DescribeDeviceList::FilterByType(DescribeDevice::Type::IoDriver))
                         .get());
}

// A change can move a driver to another group. The new group is ensured now, and the old one is
// checked a turn later, when its own list has had the chance to drop the driver.
void TreeObjectModel::ioDriverChanged(unsigned index, const DescribeDevice& device)
{
    ioDriverAppend(int(index), device);
    QTimer::singleShot(0, this, [this] { removeEmptyHardwareGroups(); });
}

// Detaches and deletes a group along with its row. The pointer is dead afterwards, so a caller
// that keeps it in a member has to clear the member first, as removeUnknownFolderNode does.
void TreeObjectModel::removeGroup(NodeModelDescribe* node)
{
    NodeModelDescribe* parent = node->parent();
    const int row = node->row();
    // A node without a parent, or one its parent does not know, has no row to announce, and
    // nothing is changed.
    if (!parent || row < 0)
        return;
    rowChangeStarted();
    beginRemoveRows(indexFromNode(parent), row, row);
    // Detaching and deleting both happen between beginRemoveRows and endRemoveRows, since Qt
    // requires the structure to change only inside that pair.
    parent->removeChild(node);
    delete node;
    endRemoveRows();
    rowChangeEnded();
}

void TreeObjectModel::removeEmptyHardwareGroups()
{
    if (!m_nodeHardware)
        return;
    // Candidates are collected first and removed afterwards, because removeGroup changes the very
    // child list this loop walks.
    QList<NodeModelDescribe*> empty;
    for (NodeModelDescribe* child : m_nodeHardware->children()) {
        // Nodes with a record are complexes, which may rightly have no children; only the group
        // nodes are judged.
        if (!child->describe().isNull())
            continue;
        // Read the group's list first: a group the view never opened holds no nodes yet.
        fetchNode(indexFromNode(child));
        if (child->childCount() == 0)
            empty.append(child);
    }
    // Going from the last row to the first leaves the rows of the groups still waiting unchanged:
    // with empty groups at rows 2 and 5, removing 5 does not move 2.
    for (int i = empty.size() - 1; i >= 0; --i)
        removeGroup(empty.at(i));
}

// Called from the append signal and from the timer set in initializeRoot, in either order; the
// member doubles as the flag that the node exists.
void TreeObjectModel::appendUnknownFolderParameters()
{
    if (m_nodeUnknownFolderParameters || !m_nodeParameters)
        return;
    m_nodeUnknownFolderParameters =
        appendGroup(m_nodeParameters, kGroupUnknownFolderParameters, QStringLiteral("exclamation"), true);
    // The node gets a list of its own with the same filter as the watcher list. The watcher
    // decides when the node appears and when it is checked for removal, while this list supplies
    // the children.
    appendListParameter(m_nodeUnknownFolderParameters, GID_List::gidListParameter(),
                        makeFilter<DescribeParameterList::FilterByFolderUnknown>().get());
}

void TreeObjectModel::removeUnknownFolderNode()
{
    if (!m_nodeUnknownFolderParameters)
        return;
    // Without this read, a node that was never expanded would show zero children and be deleted
    // while parameters still belong to it.
    fetchNode(indexFromNode(m_nodeUnknownFolderParameters));
    if (m_nodeUnknownFolderParameters->childCount() > 0)
        return;
    NodeModelDescribe* node = m_nodeUnknownFolderParameters;
    // Cleared before the removal because views may call data while rows change, and data compares
    // nodes with this member. It also lets a later parameter create the node anew.
    m_nodeUnknownFolderParameters = nullptr;
    removeGroup(node);
}

void TreeObjectModel::initializeNodeComplex(NodeModelDescribe* node, const DescribeComplex& describe)
{
    appendListModule(node, describe.gidListModule(), nullptr);
}

void TreeObjectModel::initializeNodeModule(NodeModelDescribe* node, const DescribeModule& describe)
{
    appendListInput(node, describe.gidListInput(), nullptr);
}

// Only a listening connection has clients to show; any other one gets no children here.
void TreeObjectModel::initializeNodeConnection(NodeModelDescribe* node, const DescribeConnection& describe)
{
    if (describe.isListener())
        appendListClient(node, describe.gidListClients(), nullptr);
}

// The archive's parameters are picked from the list of all parameters by a filter, unlike a
// complex or module, whose record supplies the id list itself.
void TreeObjectModel::initializeNodeArchive(NodeModelDescribe* node, const DescribeArchive& describe)
{
    appendListParameter(node, GID_List::gidListParameter(),
                        makeFilter<DescribeParameterList::FilterByArchive>(describe.gid()).get());
}

// Only I/O drivers get children, namely the complexes tied to the driver's id; tools and services
// stay leaves.
void TreeObjectModel::initializeNodeDevice(NodeModelDescribe* node, const DescribeDevice& describe)
{
    if (describe.isIoDriver())
        appendListComplex(node, GID_List::gidListComplex(),
                          makeFilter<DescribeComplexList::FilterByIoDriver>(describe.gid()).get());
}

void TreeObjectModel::initializeNodeFolder(NodeModelDescribe* node, const DescribeFolder& describe)
{
    // A folder that names itself as parent would be found again among its own subfolders, and the
    // tree could be expanded without end. Such a folder still lists its parameters.
    if (!(describe.gid() == describe.gidParent()))
        appendListFolder(node, GID_List::gidListFolder(),
                         makeFilter<DescribeFolderList::FilterByParent>(describe.gid()).get());
    appendListParameter(node, GID_List::gidListParameter(),
                        makeFilter<DescribeParameterList::FilterByFolder>(describe.gid()).get());
}

// Roles that break out of the switch fall through to the base class. Font and background return an
// empty value instead, which leaves the view's default in place.
QVariant TreeObjectModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    NodeModelDescribe* node = nodeFromIndex(index);
    // Group nodes carry a null record, so the type tests below fail for them and only the checks
    // on the node itself apply.
    const Describe describe = node ? node->describe() : Describe();
    switch (role) {
    case Qt::DisplayRole:
        // The folder part is dropped because the folders are already visible as ancestors in the
        // tree.
        if (describe.isDescribeParameter())
            return DescribeParameter(describe).nameWithoutFolder(QStringLiteral(". "));
        break;
    case Qt::FontRole: {
        const GID_Station self = GID_Station::gidThisStation();
        // Bold marks this station and also the connection whose id equals this station's id, the
        // one toolTipDescribe calls the server of incoming connections.
        if ((describe.isDescribeStation() && DescribeStation(describe).gid() == self) ||
            (describe.isDescribeConnection() && DescribeConnection(describe).gid() == self)) {
            QFont font = QApplication::font();
            font.setBold(true);
            return font;
        }
        return QVariant();
    }
    case Qt::BackgroundRole:
        // The null test on node matters: m_nodeUnknownFolderParameters is null while no such group
        // exists, and two null pointers would compare equal.
        if ((node && node == m_nodeUnknownFolderParameters) ||
            (describe.isDescribeDevice() && !DescribeDevice(describe).existsDeviceDll()))
            return kColorLightRed;
        return QVariant();
    case Qt::ToolTipRole:
        // A group has no record to describe, so its tooltip is its path in the tree, joined with
        // backslashes.
        if (describe.isNull())
            return node ? node->fullName(QLatin1Char('\\')) : QString();
        return toolTipDescribe(describe) + stateToolTip(describe);
    default:
        break;
    }
    return AbstractDescribeModel::data(index, role);
}

// Gives the part that follows the table of toolTipDescribe, hence the leading rule. Devices are
// judged by isRunning, other kinds by isWorking. Kinds without a work state, such as folders,
// algorithms and user groups, yield an empty string, so the caller can append the result
// unconditionally.
QString TreeObjectModel::stateToolTip(const Describe& describe) const
{
    QString text;
    if (describe.isDescribeDevice()) {
        const DescribeDevice device(describe);
        text = QStringLiteral("<hr>");
        if (device.isEnableWork()) {
            if (device.isRunning()) {
                text += tr("Device is running");
            } else {
                // The reason is asked for only when the device should run but does not; a disabled
                // device needs no explanation.
                text += tr("Work is enabled") + tr(", but not running") +
                        QStringLiteral("<br><b>%1</b><br>").arg(tr("Reason:")) + device.reasonNotWorking();
            }
        } else {
            text += tr("Work is disabled");
            if (device.isRunning())
                text += tr(", but running");
            // The path is escaped because the tooltip is HTML, where an ampersand or angle bracket
            // in a file name would be read as markup.
            if (!device.existsDeviceDll())
                text += QStringLiteral("<br>") + tr("Module <b>%1</b> is not available").arg(device.pathDeviceDll().toHtmlEscaped());
        }
        return text;
    }
    const bool withState = describe.isDescribeComplex() || describe.isDescribeModule() || describe.isDescribeInput() ||
                           describe.isDescribeParameter() || describe.isDescribeArchive() ||
                           describe.isDescribeConnection() ||
                           (describe.isDescribeStation() && isOwnStationConfigurationServer());
    if (!withState)
        return text;
    text = QStringLiteral("<hr>");
    if (describe.isEnableWork()) {
        text += tr("Work is enabled");
        if (!describe.isWorking())
            text += tr(", but not working") + QStringLiteral("<br><b>%1</b><br>").arg(tr("Reason:")) +
                    describe.reasonNotWorking();
    } else {
        text += tr("Work is disabled");
        if (describe.isWorking())
            text += tr(", but working");
    }
    return text;
}

namespace {

// Builds a temporary, unfiltered list just to count its records, so the cost is paid at each
// tooltip. A list that can't be created counts as 0.
int countOf(const GID_List& list)
{
    DescribeList records;
    if (!records.create(list, static_cast<AbstractFilterDescibeList*>(nullptr)))
        return 0;
    return records.count();
}

} // namespace

QString TreeObjectModel::toolTipDescribe(const Describe& describe)
{
    if (describe.isNull())
        return QStringLiteral("NULL");
    static const QString three = QStringLiteral(
        "<table border='0' cellspacing='0' cellpadding='3'><tr><td><p>Тип</p></td><td><b>%1</b></td></tr><tr><td><p>ИД</p></td><td><b>%2</b></td></tr><tr><td><p>Имя</p></td><td><b>%3</b></td></tr></table> ");
    static const QString four = QStringLiteral(
        "<table border='0' cellspacing='0' cellpadding='3'><tr><td><p>Тип</p></td><td><b>%1</b></td></tr><tr><td><p>ИД</p></td><td><b>%2</b></td></tr><tr><td><p>Папка</p></td><td><b>%3</b></td></tr><tr><td><p>Имя</p></td><td><b>%4</b></td></tr></table> ");
    // Escaped once here for both templates. The ids are escaped in the lambda, while the type text
    // is inserted as it is.
    const QString name = NodeModelDescribe::nameDescribe(describe).toHtmlEscaped();
    // All values go into one arg call, which replaces the markers in a single pass: a record named
    // "Pump %1" keeps its text instead of having the marker filled by a later value.
    auto table = [&](const QString& type, const QString& id) { return three.arg(type, id.toHtmlEscaped(), name); };
    switch (describe.typeDescribe()) {
    case Describe::TypeDescribe::Connection: {
        const DescribeConnection c(describe);
        return table(c.gid() == GID_Station::gidThisStation() ? tr("Server of incoming connection") : tr("Connection"),
                     c.gid().toString());
    }
    case Describe::TypeDescribe::Station: {
        const DescribeStation s(describe);
        return table(s.typeStringTr(), s.gid().toString());
    }
    case Describe::TypeDescribe::Archive:
        return table(tr("Archive"), DescribeArchive(describe).gid().toString());
    case Describe::TypeDescribe::Algorithm:
        return table(tr("Algorithm"), DescribeAlgorithm(describe).gid().toString());
    case Describe::TypeDescribe::Input:
        return table(tr("Input"), DescribeInput(describe).gid().toString());
    case Describe::TypeDescribe::Module: {
        const DescribeModule m(describe);
        // The count given to tr fills %n and selects the plural form; for 3 inputs the
        // untranslated text reads "3 input(s)".
        return table(tr("Module"), m.gid().toString()) + QStringLiteral("<hr>") +
               tr("The module contains %1").arg(tr("%n input(s)", nullptr, countOf(m.gidListInput())));
    }
    case Describe::TypeDescribe::Complex: {
        // Inputs are summed over the modules: two modules with 4 and 8 inputs give 2 modules and
        // 12 inputs. An invalid module record still counts as a module but adds no inputs. If the
        // module list can't be created, both numbers stay 0.
        const DescribeComplex c(describe);
        DescribeList modules;
        int moduleCount = 0;
        int inputCount = 0;
        if (modules.create(c.gidListModule(), static_cast<AbstractFilterDescibeList*>(nullptr))) {
            moduleCount = modules.count();
            for (int i = 0; i < moduleCount; ++i) {
                const DescribeModule m(modules.at(i));
                if (m.isValid())
                    inputCount += countOf(m.gidListInput());
            }
        }
        return table(tr("Complex"), c.gid().toString()) + QStringLiteral("<hr>") +
               tr("The complex contains %1").arg(tr("%n module(s)", nullptr, moduleCount)) +
               QStringLiteral(", %1").arg(tr("%n inputs(s)", nullptr, inputCount));
    }
    case Describe::TypeDescribe::Parameter: {
        const DescribeParameter p(describe);
        return four.arg(tr("Parameter"), p.gid().toString().toHtmlEscaped(),
                        p.nameFolder(QStringLiteral("\\")).toHtmlEscaped(), name);
    }
    case Describe::TypeDescribe::Device: {
        const DescribeDevice d(describe);
        return table(d.typeStringTr(), d.gid().toString());
    }
    case Describe::TypeDescribe::UserGroup:
        return table(tr("Group"), DescribeUserGroup(describe).gid().toString());
    case Describe::TypeDescribe::Folder:
        return table(tr("Folder"), DescribeFolder(describe).gid().toString());
    // A kind without a case gets no table, and data then shows only what stateToolTip returns.
    default:
        return QString();
    }
}

// The section is ignored because the tree has a single column.
QVariant TreeObjectModel::headerData(int, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Objects");
    return QVariant();
}
