#pragma once
// The nodes of the describe item models (abstractdescribemodel.h): NodeModelDescribe, one row of
// the tree, holds a record handle (Describe, core/model/describe.h) or, for a named node such as a
// group or the root, a name and an icon of its own; its children come from the data server's
// lists bound to it (NodeDescribeList), created one by one when a view first asks whether it has
// children (hasChildren) or all at once (fetch). NodeModelDescribeDevice is the node of a device
// record: it also follows the device's live state.
//
// What a row shows for a record (nameDescribe, imageDescribe, the kind code of type()):
//   name   the record's own name by its kind; "UnknownDescribeName" for a null handle
//   kind   1 complex, 2 module, 3 input (analog, discrete, string), 4 output, 5 folder,
//          6 parameter, 7 connection, 8 station, 9 archive, 10 device, 11 user group,
//          12 algorithm; 0 without a record; -1 for another kind (a warning in the log)
//   icon   the image store's picture of the kind (imagestorage.h), with the state bullets when
//          asked: work state (enabled/working) for connections, archives, algorithms,
//          parameters, inputs, modules and complexes (the last three also an error mark),
//          stations only on the configuration server (station 1); a device gets its run state,
//          a cross when it may not execute and a share mark when its identifier is global.
//          A record whose kind or sub-type has no picture shows an empty icon.
// Names and icons are cached per node and dropped by dirtyDescribe() (the model does so after a
// change of the record), so a view may ask on every paint.
//
// Ownership: a node owns its children and its lists; deleting a node deletes its subtree and
// releases its lists. Nodes are not copied. Every node and list lives in the model's thread (the
// GUI thread).
#include "widgets/ulvowidgets_api.h"

#include "core/model/describe.h"
#ifndef Q_MOC_RUN
#include "core/plugin/values/valuesourcedevice.h"
#include "platform/win/wintypes.h"
#endif

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

class NodeDescribeList;
class AbstractDescribeModel;

class ULVOWIDGETS_API NodeModelDescribe {
public:
    // A record node; appended to `parent`'s children when `parent` is not null.
    NodeModelDescribe(NodeModelDescribe* parent, const Describe& describe);
    // A named node without a record.
    NodeModelDescribe(NodeModelDescribe* parent, const QString& name, const QIcon& icon);
    // Releases and deletes its lists, then deletes its children.
    virtual ~NodeModelDescribe();
    // A copy would own the same children and lists a second time.
    NodeModelDescribe(const NodeModelDescribe&) = delete;
    NodeModelDescribe& operator=(const NodeModelDescribe&) = delete;

    // ---- place in the tree
    NodeModelDescribe* parent() const { return m_parent; }
    bool isRoot() const { return m_parent == nullptr; }
    // Null when `row` is negative or not below childCount().
    NodeModelDescribe* child(int row) const;
    // The children the node holds now (counting creates no list).
    int childCount() const { return m_children.size(); }
    const QList<NodeModelDescribe*>& children() const { return m_children; }
    // The position among the parent's children; 0 without a parent, -1 when the parent does not
    // list it.
    int row() const;
    // Detaches `child` without deleting it (a null child is refused with a log line).
    void removeChild(NodeModelDescribe* child);

    // ---- the record and what it shows
    const Describe& describe() const { return m_describe; }
    // The kind code (header comment); 0 without a record.
    int type() const;
    // The cached name, recomputed from the record after dirtyDescribe().
    const QString& name() const;
    // The cached icon with state bullets, recomputed after dirtyDescribe().
    const QIcon& image() const;
    // The kind's icon without bullets (freshly made) for a record; the node's own icon otherwise.
    QIcon baseImage() const;
    // Drops the cached name and icon.
    void dirtyDescribe();
    // The names from below the root down to this node, joined by `separator`; empty for the root.
    QString fullName(QChar separator) const;
    // The first direct child whose name equals `name` exactly, or null.
    NodeModelDescribe* findChildrenByName(const QString& name);

    // ---- free values that users of the model attach to a node
    QVariant property(const QString& key) const { return m_properties.value(key); }
    void setProperty(const QString& key, const QVariant& value) { m_properties.insert(key, value); }

    // ---- lists
    QList<NodeDescribeList*> describeList() const { return m_lists; }
    // Takes over the list (a null list is refused with a log line).
    void appendList(NodeDescribeList* list);
    // Whether the lists have not all been created yet.
    bool canFetch() const { return !m_fetched; }
    // Creates every list not yet created, in order.
    void fetch();
    // True when the node has children, or when one of its lists yields records: the lists are
    // created one by one, in order, up to the first that is not empty.
    bool hasChildren() const;

    // ---- what a row shows for a record (header comment)
    static QString nameDescribe(const Describe& describe);
    static QIcon imageDescribe(const Describe& describe, bool withState);
    // The name the image store is asked for (imagestorage.h): base name, then "|" and a bullet
    // name per bullet; the base name is empty for a kind or sub-type without a picture.
    static QString imageName(const Describe& describe, bool withState);

    // ---- the node's word in the data server's list and item words: an id of the process-wide
    // handle table (platform/win/handletable.h), never an address; null for a word that names no
    // live node.
    DWORD handle() const;
    static NodeModelDescribe* fromHandle(DWORD word);

protected:
    void appendChild(NodeModelDescribe* child);

private:
    friend class AbstractDescribeModel;
    // Deletes and releases every list; the node counts as not fetched again.
    void releaseList();

    NodeModelDescribe* m_parent;
    QList<NodeModelDescribe*> m_children;
    Describe m_describe;
    mutable bool m_iconDirty = true;
    mutable QIcon m_icon;
    mutable bool m_nameDirty = true;
    mutable QString m_name;
    QList<NodeDescribeList*> m_lists;
    bool m_fetched = false;
    QHash<QString, QVariant> m_properties;
    mutable DWORD m_handle = 0;
};

// The node of a device record: it follows the device's state through a value source of the device
// and keeps the record's running mark in step with it (the data server then reports the record as
// changed, which refreshes the node's icon). A write-back the data server refuses is logged once
// and not tried again while the device keeps that state.
class ULVOWIDGETS_API NodeModelDescribeDevice : public QObject, public NodeModelDescribe {
    Q_OBJECT
public:
    NodeModelDescribeDevice(NodeModelDescribe* parent, const Describe& describe);
    ~NodeModelDescribeDevice() override;

    const ValueSourceDevice& source() const { return m_source; }
    // One device status (ValueSourceDevice::Status) as the source reports it.
    void deviceStatus(std::uint32_t status);

private:
    ValueSourceDevice m_source;
    // The running mark whose write-back was refused, until the device's state or the record
    // changes.
    int m_refusedRunning = -1;
};

Q_DECLARE_METATYPE(NodeModelDescribe*)
