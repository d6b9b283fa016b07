#pragma once
// The list of the project's algorithm records, with its filter by name.
#include "core/lists/describelistobject.h"
#include "core/lists/describelistt.h"
#include "core/lists/namefilter.h"
#include "core/model/describealgorithm.h"
#include "core/model/describedummy.h"

class ULVOCORE_API DescribeAlgorithmList : public DescribeListT<DescribeAlgorithm> {
public:
    class ULVOCORE_API FilterByName final : public lists::NameFilterT<DescribeAlgorithm> {
    public:
        explicit FilterByName(const QString& name, AbstractFilterDescibeList* next = nullptr);
        FilterByName(const QString& name, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next = nullptr);
    };

    explicit DescribeAlgorithmList(const CFilterUINT& filter);
    explicit DescribeAlgorithmList(AbstractFilterDescibeList* filter = nullptr);
    ~DescribeAlgorithmList() override;

    // Creates the record; its handle, or a null handle when the data server adds nothing.
    DescribeAlgorithm append(const DescribeAlgorithmDummy& describe) { return appendT(describe); }
};

// The algorithms as a list object: describeAppended and describeChanged carry the algorithm's handle
// (describelistobject.h).
class ULVOCORE_API DescribeAlgorithmListObject : public DescribeListObjectT<DescribeAlgorithm> {
    Q_OBJECT
public:
    explicit DescribeAlgorithmListObject(QObject* parent = nullptr) : DescribeListObjectT(parent) {}

    using DescribeListObject::create;
    // Creates the list of the algorithms with the filter and routes its notifications.
    bool create(const CFilterUINT& filter) { return DescribeListObject::create(GID_List::gidListAlgorithm(), filter); }
    bool create(AbstractFilterDescibeList* filter = nullptr)
    {
        return DescribeListObject::create(GID_List::gidListAlgorithm(), filter);
    }

signals:
    void describeAppended(UINT index, const DescribeAlgorithm& d);
    void describeChanged(UINT index, const DescribeAlgorithm& d);

protected:
    void notifyDescribeAppended(unsigned int index, const Describe& d) override
    {
        emit describeAppended(index, DescribeAlgorithm(d));
    }
    void notifyDescribeChanged(unsigned int index, const Describe& d) override
    {
        emit describeChanged(index, DescribeAlgorithm(d));
    }
};
