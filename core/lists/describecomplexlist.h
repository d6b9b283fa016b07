#pragma once
// The list of the project's complexes, with its filters by name and by I/O driver.
#include "core/lists/describelistobject.h"
#include "core/lists/describelistt.h"
#include "core/lists/namefilter.h"
#include "core/model/describecomplex.h"
#include "core/model/describedummy.h"

class ULVOCORE_API DescribeComplexList : public DescribeListT<DescribeComplex> {
public:
    class ULVOCORE_API FilterByName final : public lists::NameFilterT<DescribeComplex> {
    public:
        explicit FilterByName(const QString& name, AbstractFilterDescibeList* next = nullptr);
        FilterByName(const QString& name, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next = nullptr);
    };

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

    explicit DescribeComplexList(const CFilterUINT& filter);
    explicit DescribeComplexList(AbstractFilterDescibeList* filter = nullptr);
    ~DescribeComplexList() override;

    // Creates the record; its handle, or a null handle when the data server adds nothing.
    DescribeComplex append(const DescribeComplexDummy& describe) { return appendT(describe); }
};

// The complexes as a list object: describeAppended and describeChanged carry the complex's handle
// (describelistobject.h).
class ULVOCORE_API DescribeComplexListObject : public DescribeListObjectT<DescribeComplex> {
    Q_OBJECT
public:
    explicit DescribeComplexListObject(QObject* parent = nullptr) : DescribeListObjectT(parent) {}

    using DescribeListObject::create;
    // Creates the list of the complexes with the filter and routes its notifications.
    bool create(const CFilterUINT& filter) { return DescribeListObject::create(GID_List::gidListComplex(), filter); }
    bool create(AbstractFilterDescibeList* filter = nullptr)
    {
        return DescribeListObject::create(GID_List::gidListComplex(), filter);
    }

signals:
    void describeAppended(UINT index, const DescribeComplex& d);
    void describeChanged(UINT index, const DescribeComplex& d);

protected:
    void notifyDescribeAppended(unsigned int index, const Describe& d) override
    {
        emit describeAppended(index, DescribeComplex(d));
    }
    void notifyDescribeChanged(unsigned int index, const Describe& d) override
    {
        emit describeChanged(index, DescribeComplex(d));
    }
};
