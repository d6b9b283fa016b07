/*
 * Implements the tree's nodes: each caches the name and icon of its record, owns its children, and
 * gets more of them from the lists bound to it. hasChildren() and fetch() make those lists create
 * themselves, which appends child nodes through the node constructors. Names and icons are
 * computed on first request and again after dirtyDescribe(); the icon is requested under a text
 * key made of a base picture and state bullets. The device node additionally writes the live
 * running state back to its record, remembering a refused write so that it is not repeated at
 * every event.
 */
#include "widgets/describe/nodemodeldescribe.h"

#include "widgets/describe/nodedescribelist.h"
#include "widgets/describe/nodekind_p.h"
#include "widgets/imagestorage.h"

#include "core/model/describealgorithm.h"
#include "core/model/describearchive.h"
#include "core/model/describecomplex.h"
#include "core/model/describeconnection.h"
#include "core/model/describedevice.h"
#include "core/model/describefolder.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/model/describestation.h"
#include "core/model/describeusergroup.h"
#include "core/types/corelog.h"
#include "platform/win/handletable.h"

#include <QPixmap>

namespace widgets::detail {

int typeDescribeToType(const Describe& describe)
{
    using T = Describe::TypeDescribe;
    switch (describe.typeDescribe()) {
    case T::Complex: return 1;
    case T::Module: return 2;
    // Inputs and outputs share one record kind, so isInput() decides: true gives 3, false gives 4.
    case T::Input: return DescribeInput(describe).isInput() ? 3 : 4;
    case T::Folder: return 5;
    case T::Parameter: return 6;
    case T::Connection: return 7;
    case T::Station: return 8;
    case T::Archive: return 9;
    case T::Device: return 10;
    case T::UserGroup: return 11;
    case T::Algorithm: return 12;
    default: break;
    }
    qWarning("Use unknown describe type at function typeDescribeToType()");
    return -1;
}

} // namespace widgets::detail

namespace {

// The work bullet: enabled and working, enabled idle, disabled but working, disabled idle.
QString workBullet(const Describe& d)
{
    if (d.isEnableWork())
        return d.isWorking() ? ImageStorage::BulletEnableOn : ImageStorage::BulletEnableOff;
    return d.isWorking() ? ImageStorage::BulletDisableOn : ImageStorage::BulletDisableOff;
}

// An empty result means that there is no picture for the kind or sub-type; imageDescribe() relies
// on this to avoid asking the store. Device pictures are named after the device itself, with the
// prefix "lib:".
QString baseName(const Describe& d)
{
    using T = Describe::TypeDescribe;
    switch (d.typeDescribe()) {
    case T::Connection:
        switch (DescribeConnection(d).type()) {
        case DescribeConnection::Type::Listener: return QStringLiteral("database_connect");
        case DescribeConnection::Type::Outgoing: return QStringLiteral("plug");
        case DescribeConnection::Type::Incoming: return QStringLiteral("connect");
        default: return QString();
        }
    case T::Station:
        switch (DescribeStation(d).type()) {
        case DescribeStation::Type::Client: return QStringLiteral("computer");
        case DescribeStation::Type::Server: return QStringLiteral("server");
        default: return QString();
        }
    case T::Archive: return QStringLiteral("database");
    case T::Algorithm: return QStringLiteral("brick");
    case T::Input:
        switch (DescribeInput(d).type()) {
        case DescribeInput::Type::AnalogInput: return QStringLiteral("input_analog2");
        case DescribeInput::Type::DiscreteInput: return QStringLiteral("input_logic2");
        case DescribeInput::Type::AnalogOutput: return QStringLiteral("output_analog2");
        case DescribeInput::Type::DiscreteOutput: return QStringLiteral("output_logic2");
        case DescribeInput::Type::StringInput: return QStringLiteral("input_string2");
        default: return QString();
        }
    case T::Module: return QStringLiteral("module");
    case T::Complex: return QStringLiteral("complex");
    case T::Parameter:
        switch (DescribeParameter(d).type()) {
        case DescribeParameter::Type::Outflow: return QStringLiteral("parameter_outflow");
        case DescribeParameter::Type::Analog: return QStringLiteral("parameter_analog");
        case DescribeParameter::Type::Discrete: return QStringLiteral("parameter_logic");
        case DescribeParameter::Type::String: return QStringLiteral("parameter_string");
        default: return QString();
        }
    case T::Device: return QStringLiteral("lib:") + DescribeDevice(d).nameDevice();
    case T::UserGroup: return QStringLiteral("user");
    case T::Folder: return QStringLiteral("folder");
    default: return QString();
    }
}

// The order of the result matters, because imageName() joins the bullets in this order and the
// joined text is the key given to the image store. The state bullet comes first, marks such as
// error, cross or share follow.
QStringList bullets(const Describe& d)
{
    using T = Describe::TypeDescribe;
    switch (d.typeDescribe()) {
    case T::Connection:
    case T::Archive:
    case T::Algorithm:
    case T::Parameter: return {workBullet(d)};
    case T::Station:
        // Only the configuration server shows the work of the stations, and then every station.
        if (GID_Station(1).isSelf())
            return {workBullet(d)};
        return {};
    case T::Input:
    case T::Module:
    case T::Complex: {
        QStringList out{workBullet(d)};
        if (d.isError())
            out.append(ImageStorage::BulletError);
        return out;
    }
    case T::Device: {
        const DescribeDevice device(d);
        QStringList out;
        // Permission to work and actual running are independent, so four bullets are possible: a
        // device that is not enabled but still runs gets BulletStopOn. The cross below depends on
        // a separate flag and can join any of the four.
        if (device.isEnableWork())
            out.append(device.isRunning() ? ImageStorage::BulletRunOn : ImageStorage::BulletRunOff);
        else
            out.append(device.isRunning() ? ImageStorage::BulletStopOn : ImageStorage::BulletStopOff);
        if (!device.isEnableExecute())
            out.append(ImageStorage::BulletCross);
        if (device.gid().isGlobal())
            out.append(ImageStorage::BulletShared);
        return out;
    }
    default: return {};
    }
}

} // namespace

// ---- construction

NodeModelDescribe::NodeModelDescribe(NodeModelDescribe* parent, const Describe& describe)
    : m_parent(parent), m_describe(describe)
{
    // The node enters its parent's list while it is still being constructed, so for a derived node
    // the derived part does not exist yet at this point.
    if (m_parent)
        m_parent->appendChild(this);
}

// m_describe stays a null handle here, so name() and image() skip the recomputation and return the
// values given, although both dirty flags start as true.
NodeModelDescribe::NodeModelDescribe(NodeModelDescribe* parent, const QString& name, const QIcon& icon)
    : m_parent(parent), m_icon(icon), m_name(name)
{
    if (m_parent)
        m_parent->appendChild(this);
}

// Lists go first, since their item words refer to the child nodes deleted next. The destructor
// does not take the node out of its parent's children, so removeChild() on the parent must come
// before deleting a single node; otherwise the parent keeps a dangling pointer and deletes it
// again.
NodeModelDescribe::~NodeModelDescribe()
{
    releaseList();
    const QList<NodeModelDescribe*> children = std::exchange(m_children, {});
    for (NodeModelDescribe* child : children)
        delete child;
    if (m_handle)
        win::HandleTable::remove(m_handle);
}

void NodeModelDescribe::releaseList()
{
    // The member is emptied before the loop, so code reached while a list is released sees no
    // half-deleted lists on this node.
    const QList<NodeDescribeList*> lists = std::exchange(m_lists, {});
    for (NodeDescribeList* list : lists) {
        list->release();
        delete list;
    }
    m_fetched = false;
}

// ---- place in the tree

NodeModelDescribe* NodeModelDescribe::child(int row) const
{
    if (row < 0 || row >= m_children.size())
        return nullptr;
    return m_children.at(row);
}

// Searches the parent's children from the start, so the cost grows with the number of siblings.
int NodeModelDescribe::row() const
{
    if (!m_parent)
        return 0;
    return m_parent->m_children.indexOf(const_cast<NodeModelDescribe*>(this));
}

void NodeModelDescribe::appendChild(NodeModelDescribe* child)
{
    if (!child) {
        ulvoCritical("NodeModelDescribe::appendChild") << "child == nullptr";
        return;
    }
    m_children.append(child);
}

// The caller owns the child afterwards. Its m_parent is left unchanged, so parent() still answers
// this node while row() gives -1.
void NodeModelDescribe::removeChild(NodeModelDescribe* child)
{
    if (!child) {
        ulvoCritical("NodeModelDescribe::removeChild") << "child == nullptr";
        return;
    }
    m_children.removeOne(child);
}

// ---- record

int NodeModelDescribe::type() const
{
    // Answered here because a record-less node is normal and should not reach the warning for
    // unknown kinds.
    if (m_describe.isNull())
        return 0;
    return widgets::detail::typeDescribeToType(m_describe);
}

// The reference returned is to the cached member, so its text changes with the next
// dirtyDescribe() and recomputation; copy it to keep it.
const QString& NodeModelDescribe::name() const
{
    if (m_nameDirty && m_describe.isValid()) {
        m_name = nameDescribe(m_describe);
        m_nameDirty = false;
    }
    return m_name;
}

const QIcon& NodeModelDescribe::image() const
{
    if (m_iconDirty && m_describe.isValid()) {
        m_icon = imageDescribe(m_describe, true);
        m_iconDirty = false;
    }
    return m_icon;
}

QIcon NodeModelDescribe::baseImage() const
{
    if (m_describe.isValid())
        return imageDescribe(m_describe, false);
    return m_icon;
}

void NodeModelDescribe::dirtyDescribe()
{
    m_nameDirty = true;
    m_iconDirty = true;
    // A node without a valid record has nothing to recompute from, so its own name and icon must
    // survive.
    if (m_describe.isValid()) {
        m_name.clear();
        m_icon = QIcon();
    }
}

// Walks upwards and prepends, leaving out the root: for root, A, B and the separator "/", node B
// gives "A/B".
QString NodeModelDescribe::fullName(QChar separator) const
{
    QStringList names;
    for (const NodeModelDescribe* node = this; node && !node->isRoot(); node = node->parent())
        names.prepend(node->name());
    return names.join(separator);
}

// Looks only at children present now and creates no list, so call fetch() first when every record
// has to be considered.
NodeModelDescribe* NodeModelDescribe::findChildrenByName(const QString& name)
{
    for (NodeModelDescribe* child : std::as_const(m_children))
        if (child->name() == name)
            return child;
    return nullptr;
}

// ---- lists

void NodeModelDescribe::appendList(NodeDescribeList* list)
{
    if (!list) {
        ulvoCritical("NodeModelDescribe::appendList") << "list == nullptr";
        return;
    }
    // From here on the node deletes the list, in releaseList(). Clearing m_fetched lets a later
    // fetch() open the new list; lists already created return at once from create() and add no
    // second set of rows.
    m_lists.append(list);
    m_fetched = false;
}

void NodeModelDescribe::fetch()
{
    if (m_fetched)
        return;
    // A list created here may bind further lists to this node through the hooks of its records'
    // nodes only, never to this one, so the walk sees a fixed set.
    const QList<NodeDescribeList*> lists = m_lists;
    for (NodeDescribeList* list : lists)
        list->create(this);
    m_fetched = true;
}

// Const, yet it may create lists and so add children. With three lists of which the first is empty
// and the second has records, the first two are created and the third waits for fetch().
bool NodeModelDescribe::hasChildren() const
{
    if (!m_children.isEmpty())
        return true;
    // Works on a copy, because creating a list runs model code that may bind further lists to
    // nodes.
    const QList<NodeDescribeList*> lists = m_lists;
    for (NodeDescribeList* list : lists)
        if (list->hasChildren(this))
            return true;
    return false;
}

// ---- what a row shows

QString NodeModelDescribe::nameDescribe(const Describe& describe)
{
    if (describe.isNull())
        return QStringLiteral("UnknownDescribeName");
    using T = Describe::TypeDescribe;
    switch (describe.typeDescribe()) {
    case T::Connection: return DescribeConnection(describe).name();
    case T::Station: return DescribeStation(describe).name();
    case T::Archive: return DescribeArchive(describe).name();
    case T::Algorithm: return DescribeAlgorithm(describe).name();
    case T::Input: return DescribeInput(describe).name();
    case T::Module: return DescribeModule(describe).name();
    case T::Complex: return DescribeComplex(describe).name();
    case T::Parameter: return DescribeParameter(describe).name();
    case T::Device: return DescribeDevice(describe).name();
    case T::UserGroup: return DescribeUserGroup(describe).name();
    case T::Folder: return DescribeFolder(describe).name();
    default: return QString();
    }
}

// For a module that is enabled, working and in error the result is "module", then "|" and
// BulletEnableOn, then "|" and BulletError.
QString NodeModelDescribe::imageName(const Describe& describe, bool withState)
{
    if (describe.isNull())
        return QString();
    QString name = baseName(describe);
    if (withState)
        for (const QString& bullet : bullets(describe))
            name += QLatin1Char('|') + bullet;
    return name;
}

// The test for a missing picture uses baseName() and not the full name: a connection of unknown
// type has an empty base but still a work bullet, so its full name would not be empty.
QIcon NodeModelDescribe::imageDescribe(const Describe& describe, bool withState)
{
    if (!describe.isValid()) {
        // A blank picture of the size of the others, so that rows stay aligned.
        QPixmap blank(16, 16);
        return QIcon(blank);
    }
    // A kind or sub-type without a picture shows nothing; the store is not asked for an empty
    // base (it would draw its red fallback).
    if (baseName(describe).isEmpty())
        return QIcon();
    return QIcon(ImageStorage::instance().get(imageName(describe, withState)));
}

// ---- handle

DWORD NodeModelDescribe::handle() const
{
    // Registered on first use, so a node that no list refers to takes no table entry. The address
    // is stored as a NodeModelDescribe pointer and fromHandle() must cast back to exactly that
    // type: in a device node this base comes after QObject and has a different address.
    if (!m_handle)
        m_handle = win::HandleTable::addPointer(const_cast<NodeModelDescribe*>(this), win::ObjectKind::Pointer);
    return m_handle;
}

NodeModelDescribe* NodeModelDescribe::fromHandle(DWORD word)
{
    if (!word)
        return nullptr;
    return static_cast<NodeModelDescribe*>(win::HandleTable::getPointer(word, win::ObjectKind::Pointer));
}

// ---- device node

NodeModelDescribeDevice::NodeModelDescribeDevice(NodeModelDescribe* parent, const Describe& describe)
    : QObject(nullptr), NodeModelDescribe(parent, describe)
{
    const DescribeDevice device(describe);
    // Direct: the source delivers in this thread, and the rule touches only this node's record.
    connect(&m_source, &AbstractValueSource::dataValueChanged, this,
            [this](const CValueEvent& event) { deviceStatus(event.m_Value); }, Qt::DirectConnection);
    // Opened after the connection is made, so that a value delivered during open() would not be
    // missed.
    m_source.open(device.gid(), AbstractValueSource::Value);
}

// Closes the source while the node's record still exists, since deviceStatus() reads it.
NodeModelDescribeDevice::~NodeModelDescribeDevice() { m_source.close(); }

// Example: the record says stopped and Running arrives. The mark is set and update() is refused,
// so the mark is set back and m_refusedRunning becomes 1. Further Running events return early. A
// stopped status then agrees with the record and resets the value to -1, so the next Running is
// tried again.
void NodeModelDescribeDevice::deviceStatus(std::uint32_t status)
{
    DescribeDevice device(describe());
    if (device.isNull())
        return;
    // Every status other than Running counts as not running.
    const bool running = status == ValueSourceDevice::Running;
    if (running == device.isRunning()) {
        m_refusedRunning = -1;
        return;
    }
    // Refused before for this very state: the data server still has the record as it was, and
    // asking again at every event would only repeat the refusal (and its message).
    if (m_refusedRunning == int(running))
        return;
    device.setRunning(running);
    QString reason;
    if (device.update(&reason)) {
        m_refusedRunning = -1;
        return;
    }
    // The record in the data server's memory keeps its committed mark.
    device.setRunning(!running);
    // Holds 0 or 1 for the refused state; -1 stands for no refusal and equals neither.
    m_refusedRunning = int(running);
    ulvoCritical("NodeModelDescribeDevice::deviceStatus")
        << "The running mark of device" << qUtf8Printable(device.gid().toString())
        << "is not written and is not tried again while the device keeps its state:" << qUtf8Printable(reason);
}
