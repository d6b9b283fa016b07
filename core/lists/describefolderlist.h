#pragma once
// The list of the project's folders, with its filters by name and by parent folder.
#include "core/lists/describelistobject.h"
#include "core/lists/namefilter.h"
#include "core/model/describedummy.h"
#include "core/model/describefolder.h"

class ULVOCORE_API DescribeFolderList
    : public lists::FixedListT<DescribeFolder, DescribeFolderDummy, &GID_List::gidListFolder> {
public:
    using FilterByName = lists::NameFilterT<DescribeFolder>;

    // The folders directly below one folder. For the root (the empty identifier) these are the
    // folders whose parent is the root, and also those that name themselves as parent (such a
    // folder counts as top-level). A folder that names itself as parent is never its own child.
    class ULVOCORE_API FilterByParent final : public AbstractFilterDescibeList {
    public:
        explicit FilterByParent(const GID_Folder& parent, AbstractFilterDescibeList* next = nullptr);
        const GID_Folder& parent() const { return parent_; }
        bool accepts(const Describe& describe) const override;
        bool isEqual(const AbstractFilterDescibeList* other) const override;

    private:
        GID_Folder parent_;
    };

    using FixedListT::FixedListT;
};

// The folders as a list object: describeAppended and describeChanged carry the folder's handle
// (describelistobject.h).
class ULVOCORE_API DescribeFolderListObject
    : public lists::FixedListObjectT<DescribeFolder, DescribeFolderListObject, &GID_List::gidListFolder> {
    Q_OBJECT
public:
    explicit DescribeFolderListObject(QObject* parent = nullptr) : FixedListObjectT(parent) {}

signals:
    void describeAppended(UINT index, const DescribeFolder& d);
    void describeChanged(UINT index, const DescribeFolder& d);
};
