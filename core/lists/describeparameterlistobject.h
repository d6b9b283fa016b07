#pragma once
// The list object of the station's parameters: describeAppended and describeChanged carry the
// parameter's handle (describelistobject.h).
#include "core/lists/describelistobject.h"
#include "core/model/describeparameter.h"
#include "core/ulvocore_api.h"

class ULVOCORE_API DescribeParameterListObject : public DescribeListObjectT<DescribeParameter> {
    Q_OBJECT
public:
    explicit DescribeParameterListObject(QObject* parent = nullptr) : DescribeListObjectT(parent) {}

    using DescribeListObject::create;
    // Creates the list of parameters with the filter and routes its notifications.
    bool create(const CFilterUINT& filter) { return DescribeListObject::create(GID_List::gidListParameter(), filter); }
    bool create(AbstractFilterDescibeList* filter = nullptr)
    {
        return DescribeListObject::create(GID_List::gidListParameter(), filter);
    }

signals:
    void describeAppended(UINT index, const DescribeParameter& d);
    void describeChanged(UINT index, const DescribeParameter& d);

protected:
    void notifyDescribeAppended(unsigned int index, const Describe& d) override
    {
        emit describeAppended(index, DescribeParameter(d));
    }
    void notifyDescribeChanged(unsigned int index, const Describe& d) override
    {
        emit describeChanged(index, DescribeParameter(d));
    }
};
