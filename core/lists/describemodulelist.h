#pragma once
// The list of the modules of one complex, with its filter by name.
#include "core/lists/describelistobject.h"
#include "core/lists/namefilter.h"
#include "core/model/describecomplex.h"
#include "core/model/describedummy.h"
#include "core/model/describemodule.h"

class ULVOCORE_API DescribeModuleList : public DescribeListT<DescribeModule> {
public:
    using FilterByName = lists::NameFilterT<DescribeModule>;

    // The modules of `complex` (a null complex names no list: the list stays not created).
    DescribeModuleList(const DescribeComplex& complex, const CFilterUINT& filter);
    explicit DescribeModuleList(const DescribeComplex& complex, AbstractFilterDescibeList* filter = nullptr);
    ~DescribeModuleList() override;

    // Creates the record; its handle, or a null handle when the data server adds nothing.
    DescribeModule append(const DescribeModuleDummy& describe) { return appendT(describe); }
};

// The modules of a complex as a list object: describeAppended and describeChanged carry the module's handle
// (describelistobject.h).
class ULVOCORE_API DescribeModuleListObject : public lists::KindListObjectT<DescribeModule, DescribeModuleListObject> {
    Q_OBJECT
public:
    explicit DescribeModuleListObject(QObject* parent = nullptr) : KindListObjectT(parent) {}

    // The list is named by the caller (DescribeComplex::gidListModule()).
    using DescribeListObject::create;

signals:
    void describeAppended(UINT index, const DescribeModule& d);
    void describeChanged(UINT index, const DescribeModule& d);
};
