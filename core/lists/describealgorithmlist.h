#pragma once
// The list of the project's algorithm records, with its filter by name.
#include "core/lists/describelistobject.h"
#include "core/lists/namefilter.h"
#include "core/model/describealgorithm.h"
#include "core/model/describedummy.h"

class ULVOCORE_API DescribeAlgorithmList
    : public lists::FixedListT<DescribeAlgorithm, DescribeAlgorithmDummy, &GID_List::gidListAlgorithm> {
public:
    using FilterByName = lists::NameFilterT<DescribeAlgorithm>;

    using FixedListT::FixedListT;
};

// The algorithms as a list object: describeAppended and describeChanged carry the algorithm's handle
// (describelistobject.h).
class ULVOCORE_API DescribeAlgorithmListObject
    : public lists::FixedListObjectT<DescribeAlgorithm, DescribeAlgorithmListObject, &GID_List::gidListAlgorithm> {
    Q_OBJECT
public:
    explicit DescribeAlgorithmListObject(QObject* parent = nullptr) : FixedListObjectT(parent) {}

signals:
    void describeAppended(UINT index, const DescribeAlgorithm& d);
    void describeChanged(UINT index, const DescribeAlgorithm& d);
};
