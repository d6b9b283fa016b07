#pragma once
// The list of the project's archive records, with its filter by name.
#include "core/lists/describelistobject.h"
#include "core/lists/namefilter.h"
#include "core/model/describearchive.h"
#include "core/model/describedummy.h"

class ULVOCORE_API DescribeArchiveList
    : public lists::FixedListT<DescribeArchive, DescribeArchiveDummy, &GID_List::gidListArchive> {
public:
    using FilterByName = lists::NameFilterT<DescribeArchive>;

    using FixedListT::FixedListT;
};

// The archives as a list object: describeAppended and describeChanged carry the archive's handle
// (describelistobject.h).
class ULVOCORE_API DescribeArchiveListObject
    : public lists::FixedListObjectT<DescribeArchive, DescribeArchiveListObject, &GID_List::gidListArchive> {
    Q_OBJECT
public:
    explicit DescribeArchiveListObject(QObject* parent = nullptr) : FixedListObjectT(parent) {}

signals:
    void describeAppended(UINT index, const DescribeArchive& d);
    void describeChanged(UINT index, const DescribeArchive& d);
};
