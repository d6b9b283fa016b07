#pragma once
// The list of the project's folders, with its filters by name and by parent folder.
#include "core/lists/describelistobject.h"
#include "core/lists/describelistt.h"
#include "core/lists/namefilter.h"
#include "core/model/describedummy.h"
#include "core/model/describefolder.h"

class ULVOCORE_API DescribeFolderList : public DescribeListT<DescribeFolder> {
public:
    class ULVOCORE_API FilterByName final : public lists::NameFilterT<DescribeFolder> {
    public:
        explicit FilterByName(const QString& name, AbstractFilterDescibeList* next = nullptr);
        FilterByName(const QString& name, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next = nullptr);
    };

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

    explicit DescribeFolderList(const CFilterUINT& filter);
    explicit DescribeFolderList(AbstractFilterDescibeList* filter = nullptr);
    ~DescribeFolderList() override;

    // Creates the record; its handle, or a null handle when the data server adds nothing.
    DescribeFolder append(const DescribeFolderDummy& describe) { return appendT(describe); }
};

// The folders as a list object: describeAppended and describeChanged carry the folder's handle
// (describelistobject.h).
class ULVOCORE_API DescribeFolderListObject : public DescribeListObjectT<DescribeFolder> {
    Q_OBJECT
public:
    explicit DescribeFolderListObject(QObject* parent = nullptr) : DescribeListObjectT(parent) {}

    using DescribeListObject::create;
    // Creates the list of the folders with the filter and routes its notifications.
    bool create(const CFilterUINT& filter) { return DescribeListObject::create(GID_List::gidListFolder(), filter); }
    bool create(AbstractFilterDescibeList* filter = nullptr)
    {
        return DescribeListObject::create(GID_List::gidListFolder(), filter);
    }

signals:
    void describeAppended(UINT index, const DescribeFolder& d);
    void describeChanged(UINT index, const DescribeFolder& d);

protected:
    void notifyDescribeAppended(unsigned int index, const Describe& d) override
    {
        emit describeAppended(index, DescribeFolder(d));
    }
    void notifyDescribeChanged(unsigned int index, const Describe& d) override
    {
        emit describeChanged(index, DescribeFolder(d));
    }
};
