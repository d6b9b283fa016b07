#pragma once
// The list of the project's complexes, with its filters by name and by I/O driver.
#include "core/lists/describelistobject.h"
#include "core/lists/namefilter.h"
#include "core/model/describecomplex.h"
#include "core/model/describedummy.h"

class ULVOCORE_API DescribeComplexList
    : public lists::FixedListT<DescribeComplex, DescribeComplexDummy, &GID_List::gidListComplex> {
public:
    using FilterByName = lists::NameFilterT<DescribeComplex>;

    // The complexes one I/O driver device serves: a complex bound to a driver passes when it is
    // bound to this one; an unbound complex passes when the driver's local options name it under
    // "Комплекс" (a hardware address).
    class ULVOCORE_API FilterByIoDriver final : public AbstractFilterDescibeList {
    public:
        explicit FilterByIoDriver(const GID_Device& device, AbstractFilterDescibeList* next = nullptr);
        const GID_Device& device() const { return device_; }
        bool accepts(const Describe& describe) const override;
        bool isEqual(const AbstractFilterDescibeList* other) const override;

    private:
        GID_Device device_;
    };

    // The complexes without a driver: unbound, or bound to a device that does not exist.
    class ULVOCORE_API FilterWithoutIoDriver final : public AbstractFilterDescibeList {
    public:
        explicit FilterWithoutIoDriver(AbstractFilterDescibeList* next = nullptr);
        bool accepts(const Describe& describe) const override;
    };

    using FixedListT::FixedListT;
};

// The complexes as a list object: describeAppended and describeChanged carry the complex's handle
// (describelistobject.h).
class ULVOCORE_API DescribeComplexListObject
    : public lists::FixedListObjectT<DescribeComplex, DescribeComplexListObject, &GID_List::gidListComplex> {
    Q_OBJECT
public:
    explicit DescribeComplexListObject(QObject* parent = nullptr) : FixedListObjectT(parent) {}

signals:
    void describeAppended(UINT index, const DescribeComplex& d);
    void describeChanged(UINT index, const DescribeComplex& d);
};
