#pragma once
// The list object of the station's parameters: describeAppended and describeChanged carry the
// parameter's handle (describelistobject.h).
#include "core/lists/describelistobject.h"
#include "core/model/describeparameter.h"
#include "core/ulvocore_api.h"

class ULVOCORE_API DescribeParameterListObject
    : public lists::FixedListObjectT<DescribeParameter, DescribeParameterListObject, &GID_List::gidListParameter> {
    Q_OBJECT
public:
    explicit DescribeParameterListObject(QObject* parent = nullptr) : FixedListObjectT(parent) {}

signals:
    void describeAppended(UINT index, const DescribeParameter& d);
    void describeChanged(UINT index, const DescribeParameter& d);
};
