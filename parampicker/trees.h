#pragma once
// The picker's two trees, each on a tab page of the dialog: the folder tree (FoldersView over
// FolderListModel: "Parameters" with the project's folders below it) and the registrator tree
// (RegistratorsView over RegistratorListModel: "Registrators" with one item per connection).
// Both models are AbstractDescribeModel trees (widgets/describe/abstractdescribemodel.h): lists
// open when a node is first fetched and follow the data server.
//
// A view is told which item to select (setCurrentGidFolder, setCurrentGidRegistrator) before its
// model has initialised; once it has, the view selects that item, or the top item when it is not
// found (a search that fetches every node of the tree first). The empty identifier (all 32 bits
// set) names the top item. Names in cells and tool-tip cards are HTML-escaped where they are
// shown as HTML.
//
// GUI thread only.
#include "widgets/describe/abstractdescribemodel.h"
#ifndef Q_MOC_RUN
#include "core/types/gidnumber.h"
#endif

#include <QTreeView>

class DescribeConnection;
class DescribeFolder;
class SortFilterProxyModel;

class FolderListModel : public AbstractDescribeModel {
    Q_OBJECT
public:
    enum Columns { ColumnName, ColumnCount };

    explicit FolderListModel(QObject* parent = nullptr);
    ~FolderListModel() override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The row of the folder (the top item for the empty identifier) below `parent`; fetches the
    // nodes it walks through. Invalid when there is none.
    QModelIndex indexOfFolder(const GID_Folder& gid, const QModelIndex& parent = QModelIndex());

protected:
    void initializeRoot() override;
    void initializeNodeFolder(NodeModelDescribe* node, const DescribeFolder& describe) override;
};

class RegistratorListModel : public AbstractDescribeModel {
    Q_OBJECT
public:
    enum Columns { ColumnName, ColumnGid, ColumnCount };

    explicit RegistratorListModel(QObject* parent = nullptr);
    ~RegistratorListModel() override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QModelIndex indexOfRegistrator(const GID_Station& gid, const QModelIndex& parent = QModelIndex());

    // The station card of a connection's station (its texts escaped), empty when it is not found.
    static QString stationCard(const DescribeConnection& connection);

protected:
    void initializeRoot() override;
};

// A tree of the picker: `Model` behind a sorting proxy, the item it selects once the model has
// initialised (found by `find`, the top item when it is not found) and the record of the current
// row when it is of the tree's kind (`Record`, told by `ofKind`). The folder tree is sorted from
// the start, the registrator tree after each selection. Made for the two trees only (trees.cpp).
template <class Model, class Record, class Gid>
class PickerTreeView : public QTreeView {
public:
    using Find = QModelIndex (Model::*)(const Gid& gid, const QModelIndex& parent);
    enum class Sort { AtStart, AfterSelecting };

    Model* treeModel() const { return m_model; }
    Record currentRecord() const;
    // The current record's identifier, the empty one without a record.
    Gid currentGid() const;
    void setRemembered(const Gid& gid) { m_select = gid; }

protected:
    PickerTreeView(QWidget* parent, const Gid& top, Find find, bool (Describe::*ofKind)() const, Sort sort);

private:
    void selectRemembered();

    Model* m_model;
    SortFilterProxyModel* m_proxy;
    Gid m_select;
    Find m_find;
    bool (Describe::*m_ofKind)() const;
    Sort m_sort;
};

class FoldersView : public PickerTreeView<FolderListModel, DescribeFolder, GID_Folder> {
    Q_OBJECT
public:
    explicit FoldersView(QWidget* parent = nullptr);
    ~FoldersView() override;

    FolderListModel* folderModel() const { return treeModel(); }
    DescribeFolder currentFolder() const { return currentRecord(); }
    GID_Folder currentGidFolder() const { return currentGid(); }
    void setCurrentGidFolder(const GID_Folder& gid) { setRemembered(gid); }
};

class RegistratorsView : public PickerTreeView<RegistratorListModel, DescribeConnection, GID_Station> {
    Q_OBJECT
public:
    explicit RegistratorsView(QWidget* parent = nullptr);
    ~RegistratorsView() override;

    RegistratorListModel* registratorModel() const { return treeModel(); }
    DescribeConnection currentRegistrator() const { return currentRecord(); }
    GID_Station currentGidRegistrator() const { return currentGid(); }
    void setCurrentGidRegistrator(const GID_Station& gid) { setRemembered(gid); }
};
