#pragma once
// The list of the project's archive records, with its filter by name.
#include "core/lists/describelistobject.h"
#include "core/lists/describelistt.h"
#include "core/lists/namefilter.h"
#include "core/model/describearchive.h"
#include "core/model/describedummy.h"

class ULVOCORE_API DescribeArchiveList : public DescribeListT<DescribeArchive> {
public:
    class ULVOCORE_API FilterByName final : public lists::NameFilterT<DescribeArchive> {
    public:
        explicit FilterByName(const QString& name, AbstractFilterDescibeList* next = nullptr);
        FilterByName(const QString& name, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next = nullptr);
    };

    explicit DescribeArchiveList(const CFilterUINT& filter);
    explicit DescribeArchiveList(AbstractFilterDescibeList* filter = nullptr);
    ~DescribeArchiveList() override;

    // Creates the record; its handle, or a null handle when the data server adds nothing.
    DescribeArchive append(const DescribeArchiveDummy& describe) { return appendT(describe); }
};

// The archives as a list object: describeAppended and describeChanged carry the archive's handle
// (describelistobject.h).
class ULVOCORE_API DescribeArchiveListObject : public DescribeListObjectT<DescribeArchive> {
    Q_OBJECT
public:
    explicit DescribeArchiveListObject(QObject* parent = nullptr) : DescribeListObjectT(parent) {}

    using DescribeListObject::create;
    // Creates the list of the archives with the filter and routes its notifications.
    bool create(const CFilterUINT& filter) { return DescribeListObject::create(GID_List::gidListArchive(), filter); }
    bool create(AbstractFilterDescibeList* filter = nullptr)
    {
        return DescribeListObject::create(GID_List::gidListArchive(), filter);
    }

signals:
    void describeAppended(UINT index, const DescribeArchive& d);
    void describeChanged(UINT index, const DescribeArchive& d);

protected:
    void notifyDescribeAppended(unsigned int index, const Describe& d) override
    {
        emit describeAppended(index, DescribeArchive(d));
    }
    void notifyDescribeChanged(unsigned int index, const Describe& d) override
    {
        emit describeChanged(index, DescribeArchive(d));
    }
};
