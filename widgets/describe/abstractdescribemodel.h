#pragma once
// AbstractDescribeModel: the item model through which the Qt tools show records of the data
// server (stations, devices, complexes, modules, inputs, parameters, connections, folders,
// archives, algorithms, user groups) as a tree of NodeModelDescribe nodes (nodemodeldescribe.h).
// Nothing is copied: a node holds a record handle; its children come from the data server's lists
// bound to it (NodeDescribeList), created only when a view first asks for them.
//
// A concrete model fills the root in initializeRoot() and, per record kind, binds further lists
// under a node of that kind in the initializeNode hooks, with the appendList operations:
//
//     void initializeRoot() override { appendListComplex(rootItem(), GID_List::gidListComplex(), nullptr); }
//     void initializeNodeComplex(NodeModelDescribe* node, const DescribeComplex& complex) override
//     {
//         appendListModule(node, complex.gidListModule(), nullptr);
//     }
//
// Life: constructed (root only, no rows); on the next turn of the event loop init() fills the
// root inside a model reset and emits initializeFinished(); then lists are created on demand and
// follow the data server: an appended record becomes the last row of its node at once, changed
// records are refreshed in one batch 300 ms after the first change (a user-interface pause, not
// scaled: one dataChanged and one nodeDescribeChanged per node), a deleted record loses its row.
// Rows are never counted by creating lists: rowCount answers what exists; hasChildren creates a
// node's lists one by one, fetchMore all of them.
//
// Roles: Display, Edit and 259 the node's name; Decoration its icon with state bullets; 256 the
// node ("NodeModelDescribe*"); 257 the kind code (NodeModelDescribe::type, 0 without a record);
// 258 the record ("Describe"). One column; valid indexes are selectable and enabled.
//
// Failures of the data server or of its notifications are critical lines of the message log
// ("<text> (file: ... line: ... func: ... )") and leave the rows as they are.
//
// Threads: the model, its nodes and lists live in the thread that made the model (the GUI
// thread); the data server's notices arrive at the notifier's window in that thread's event loop.
#include "widgets/describe/nodemodeldescribe.h"
#include "widgets/ulvowidgets_api.h"

#include "core/model/describe.h"
#ifndef Q_MOC_RUN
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
#include "core/types/gidnumber.h"
#endif

#include <QAbstractItemModel>

#include <memory>

class AbstractFilterDescibeList;
class DescribeList;
class AbstractDescribeModelPrivate;

class ULVOWIDGETS_API AbstractDescribeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Roles {
        NodeRole = Qt::UserRole,         // 256
        TypeRole = Qt::UserRole + 1,     // 257
        DescribeRole = Qt::UserRole + 2, // 258
        NameRole = Qt::UserRole + 3,     // 259
    };

    AbstractDescribeModel(const QString& rootName, QObject* parent = nullptr);
    ~AbstractDescribeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    void fetchMore(const QModelIndex& parent) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Depth first, pre-order, over the rows that exist (nothing is fetched): the first row whose
    // node holds `describe` (the same record) below `parent`; invalid when none does.
    QModelIndex findIndex(const Describe& describe, const QModelIndex& parent = QModelIndex()) const;

    NodeModelDescribe* rootItem() const;
    // The node of an index; the root for the invalid index.
    NodeModelDescribe* nodeFromIndex(const QModelIndex& index) const;
    // The index (column 0) of a node of this model; invalid for the root.
    QModelIndex indexFromNode(const NodeModelDescribe* node) const;
    // Creates every list of the node of `parent` (the root for the invalid index) that is not
    // created yet, so that its rows exist; the searches of the selection dialogs start here, since
    // the root's rows must not wait for a view to lay them out.
    void fetchNode(const QModelIndex& parent = QModelIndex());
    // fetchNode for `parent` and, recursively, for every row below it: the whole subtree exists.
    void fetchAll(const QModelIndex& parent = QModelIndex());

signals:
    void initializeFinished();
    void nodeDescribeChanged(NodeModelDescribe* node);

protected:
    // Fills the root (binds lists to it, or named nodes with lists under them).
    virtual void initializeRoot() = 0;
    // Called when a node of a record of that kind has been built (empty here).
    virtual void initializeNodeComplex(NodeModelDescribe* node, const DescribeComplex& describe);
    virtual void initializeNodeModule(NodeModelDescribe* node, const DescribeModule& describe);
    virtual void initializeNodeInput(NodeModelDescribe* node, const DescribeInput& describe);
    virtual void initializeNodeParameter(NodeModelDescribe* node, const DescribeParameter& describe);
    virtual void initializeNodeStation(NodeModelDescribe* node, const DescribeStation& describe);
    virtual void initializeNodeConnection(NodeModelDescribe* node, const DescribeConnection& describe);
    virtual void initializeNodeArchive(NodeModelDescribe* node, const DescribeArchive& describe);
    virtual void initializeNodeDevice(NodeModelDescribe* node, const DescribeDevice& describe);
    virtual void initializeNodeUserGroup(NodeModelDescribe* node, const DescribeUserGroup& describe);
    virtual void initializeNodeAlgorithm(NodeModelDescribe* node, const DescribeAlgorithm& describe);
    virtual void initializeNodeFolder(NodeModelDescribe* node, const DescribeFolder& describe);

    // Bind a new list `gidList`, filtered by `filter` (null: none; a reference is taken), to
    // `node`; nothing is asked of the data server until the node is asked for children. The
    // complex, parameter, station, connection, archive, device, user-group, algorithm and folder
    // forms take only the data server's list of that kind (GID_List::gidListComplex() and so on);
    // the module, input and client forms take any list, those lists belonging to one owner
    // record. A null node or a list of another kind is refused with a critical line.
    void appendListComplex(NodeModelDescribe* node, const GID_List& gidList, AbstractFilterDescibeList* filter);
    void appendListModule(NodeModelDescribe* node, const GID_List& gidList, AbstractFilterDescibeList* filter);
    void appendListInput(NodeModelDescribe* node, const GID_List& gidList, AbstractFilterDescibeList* filter);
    void appendListParameter(NodeModelDescribe* node, const GID_List& gidList, AbstractFilterDescibeList* filter);
    void appendListStation(NodeModelDescribe* node, const GID_List& gidList, AbstractFilterDescibeList* filter);
    void appendListConnection(NodeModelDescribe* node, const GID_List& gidList, AbstractFilterDescibeList* filter);
    void appendListArchive(NodeModelDescribe* node, const GID_List& gidList, AbstractFilterDescibeList* filter);
    void appendListDevice(NodeModelDescribe* node, const GID_List& gidList, AbstractFilterDescibeList* filter);
    void appendListUserGroup(NodeModelDescribe* node, const GID_List& gidList, AbstractFilterDescibeList* filter);
    void appendListAlgorithm(NodeModelDescribe* node, const GID_List& gidList, AbstractFilterDescibeList* filter);
    void appendListFolder(NodeModelDescribe* node, const GID_List& gidList, AbstractFilterDescibeList* filter);
    void appendListClient(NodeModelDescribe* node, const GID_List& gidList, AbstractFilterDescibeList* filter);

    // Brackets a structural change of the model's own, from before its begin call to after its
    // end call, so that the whole emission of the end signal lies inside. Meanwhile hasChildren
    // creates no list and canFetchMore answers false (either would insert rows inside another
    // insertion, which the receivers of the first, a sort-filter proxy among them, cannot follow).
    void rowChangeStarted();
    void rowChangeEnded();

private slots:
    void init();

private:
    friend class NodeDescribeList;
    friend class AbstractDescribeModelPrivate;

    // The node of a record, appended to `parent`, with the hook of its kind called.
    NodeModelDescribe* constructNode(NodeModelDescribe* parent, const Describe& describe);
    void appendList(NodeModelDescribe* node, const GID_List& gidList, AbstractFilterDescibeList* filter,
                    const GID_List* required, const char* function);
    void timeoutUpdate();
    void notifyListRecordAppend(DescribeList* list, unsigned index);
    void notifyListRecordChange(DescribeList* list, unsigned index);
    void notifyListRecordDelete(DescribeList* list, unsigned index);
    // Rows of lists being created (NodeDescribeList::create).
    void beginAppendRows(NodeModelDescribe* node, int count);
    void endAppendRows();
    void listCreated(NodeDescribeList* list);
    void listGone(NodeDescribeList* list);
    // Takes a subtree out of the pending set before it is deleted.
    void forgetPending(NodeModelDescribe* node);
    // True between rowChangeStarted and rowChangeEnded.
    bool changingRows() const;

    std::unique_ptr<AbstractDescribeModelPrivate> m_d;
};
