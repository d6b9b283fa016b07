#pragma once
// The list of the inputs of one module, with its filters by name and by input type.
#include "core/lists/describelistobject.h"
#include "core/lists/namefilter.h"
#include "core/model/describedummy.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"

class ULVOCORE_API DescribeInputList : public DescribeListT<DescribeInput> {
public:
    using FilterByName = lists::NameFilterT<DescribeInput>;

    // Inputs of one type: analog or discrete inputs or outputs. String inputs and the unknown
    // type let no input pass.
    class ULVOCORE_API FilterByType final : public AbstractFilterDescibeList {
    public:
        explicit FilterByType(const DescribeInput::Type& type, AbstractFilterDescibeList* next = nullptr);
        DescribeInput::Type type() const { return type_; }
        bool accepts(const Describe& describe) const override;
        bool isEqual(const AbstractFilterDescibeList* other) const override;

    private:
        DescribeInput::Type type_;
    };

    // The inputs of `module` (a null module names no list: the list stays not created).
    DescribeInputList(const DescribeModule& module, const CFilterUINT& filter);
    explicit DescribeInputList(const DescribeModule& module, AbstractFilterDescibeList* filter = nullptr);
    ~DescribeInputList() override;

    // Creates the record; its handle, or a null handle when the data server adds nothing.
    DescribeInput append(const DescribeInputDummy& describe) { return appendT(describe); }
};

// The inputs of a module as a list object: describeAppended and describeChanged carry the input's handle
// (describelistobject.h).
class ULVOCORE_API DescribeInputListObject : public lists::KindListObjectT<DescribeInput, DescribeInputListObject> {
    Q_OBJECT
public:
    explicit DescribeInputListObject(QObject* parent = nullptr) : KindListObjectT(parent) {}

    // The list is named by the caller (DescribeModule::gidListInput()).
    using DescribeListObject::create;

signals:
    void describeAppended(UINT index, const DescribeInput& d);
    void describeChanged(UINT index, const DescribeInput& d);
};
