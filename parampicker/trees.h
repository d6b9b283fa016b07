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

class FoldersView : public QTreeView {
    Q_OBJECT
public:
    explicit FoldersView(QWidget* parent = nullptr);
    ~FoldersView() override;

    FolderListModel* folderModel() const { return m_model; }
    DescribeFolder currentFolder() const;
    GID_Folder currentGidFolder() const;
    void setCurrentGidFolder(const GID_Folder& gid) { m_select = gid; }

private:
    void selectRemembered();

    FolderListModel* m_model;
    SortFilterProxyModel* m_proxy;
    GID_Folder m_select;
};

class RegistratorsView : public QTreeView {
    Q_OBJECT
public:
    explicit RegistratorsView(QWidget* parent = nullptr);
    ~RegistratorsView() override;

    RegistratorListModel* registratorModel() const { return m_model; }
    DescribeConnection currentRegistrator() const;
    GID_Station currentGidRegistrator() const;
    void setCurrentGidRegistrator(const GID_Station& gid) { m_select = gid; }

private:
    void selectRemembered();

    RegistratorListModel* m_model;
    SortFilterProxyModel* m_proxy;
    GID_Station m_select{0xFFFFFFFFu};
};
