#pragma once
// FolderListModel: the project's folder tree for the folder dialog (folderdialog.h), one column:
// each folder lists its sub-folders. With the show-root flag a named row "<root>" (translated)
// stands above the top-level folders. An excluded folder and every folder below it are never
// listed (FilterFolderListByExclude in front of each level's filter), so that a folder cannot be
// moved into itself or below itself. GUI thread only.
#include "widgets/describe/abstractdescribemodel.h"
#include "widgets/ulvowidgets_api.h"

#include "core/lists/filterdescribelist.h"
#ifndef Q_MOC_RUN
#include "core/types/gidnumber.h"
#endif

class ULVOWIDGETS_API FolderListModel : public AbstractDescribeModel {
    Q_OBJECT
public:
    // Accepts a folder unless it is the excluded folder or lies below it (an empty excluded
    // identifier excludes nothing). Counted and chained like every list filter.
    class ULVOWIDGETS_API FilterFolderListByExclude : public AbstractFilterDescibeList {
    public:
        explicit FilterFolderListByExclude(const GID_Folder& excluded, AbstractFilterDescibeList* next = nullptr);
        const GID_Folder& excluded() const { return m_excluded; }
        bool accepts(const Describe& describe) const override;

    protected:
        ~FilterFolderListByExclude() override;

    private:
        GID_Folder m_excluded;
    };

    FolderListModel(const QString& rootName, bool showRoot, const GID_Folder& excluded, QObject* parent = nullptr);
    ~FolderListModel() override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The row of the folder below `parent` (its rows first, then below each row in order,
    // fetching what it walks through); invalid when there is none.
    QModelIndex indexOfGid(const GID_Folder& gid, const QModelIndex& parent = QModelIndex()) const;

protected:
    void initializeRoot() override;
    void initializeNodeFolder(NodeModelDescribe* node, const DescribeFolder& describe) override;

private:
    // The filter chain of the sub-folders of `parent` (the top level for the empty identifier).
    AbstractFilterDescibeList* levelFilter(const GID_Folder& parent) const;

    bool m_showRoot;
    GID_Folder m_excluded;
};
