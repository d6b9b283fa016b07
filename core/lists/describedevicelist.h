#pragma once
// The list of the project's devices (programs, services and drivers of the stations), with its
// filters: by identifier (a value filter the data server applies itself), by library, by name,
// by owning station, of this station, and by type.
#include "core/lists/describelistobject.h"
#include "core/lists/namefilter.h"
#include "core/model/describedevice.h"
#include "core/model/describedummy.h"

class ULVOCORE_API DescribeDeviceList
    : public lists::FixedListT<DescribeDevice, DescribeDeviceDummy, &GID_List::gidListDevice> {
public:
    // The one device with that identifier: a value filter on the identifier's place in the
    // device record, to be given to DescribeDeviceList(const CFilterUINT&).
    class ULVOCORE_API FilterById : public CFilterUINT {
    public:
        static constexpr unsigned int kOffset = 124;
        explicit FilterById(const GID_Device& gid);
    };

    // The device's library name equals the text, ignoring case.
    class ULVOCORE_API FilterByLibrary final : public AbstractFilterDescibeList {
    public:
        explicit FilterByLibrary(const QString& library, AbstractFilterDescibeList* next = nullptr);
        const QString& library() const { return library_; }
        bool accepts(const Describe& describe) const override;
        // The texts compared exactly, although the rule ignores case.
        bool isEqual(const AbstractFilterDescibeList* other) const override;

    private:
        QString library_;
    };

    // The name must not be empty (a broken precondition stops the process).
    class ULVOCORE_API FilterByName final : public lists::NameFilterT<DescribeDevice> {
    public:
        explicit FilterByName(const QString& name, AbstractFilterDescibeList* next = nullptr);
        FilterByName(const QString& name, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next = nullptr);
    };

    // The devices registered by one station: the registrator word of the device identifier
    // equals the station's number. The station must not be empty (a broken precondition stops
    // the process).
    class ULVOCORE_API FilterByOwner final : public AbstractFilterDescibeList {
    public:
        explicit FilterByOwner(const GID_Station& station, AbstractFilterDescibeList* next = nullptr);
        const GID_Station& gidStation() const { return station_; }
        // Takes effect at the next evaluation of the list.
        void setGidStation(const GID_Station& station) { station_ = station; }
        bool accepts(const Describe& describe) const override;
        bool isEqual(const AbstractFilterDescibeList* other) const override;

    private:
        GID_Station station_;
    };

    // The devices of this station: registrator 0 (local) or this station's number.
    class ULVOCORE_API FilterBySelf final : public AbstractFilterDescibeList {
    public:
        explicit FilterBySelf(AbstractFilterDescibeList* next = nullptr);
        bool accepts(const Describe& describe) const override;
    };

    class ULVOCORE_API FilterByType final : public AbstractFilterDescibeList {
    public:
        explicit FilterByType(DescribeDevice::Type type, AbstractFilterDescibeList* next = nullptr);
        DescribeDevice::Type type() const { return type_; }
        bool accepts(const Describe& describe) const override;
        bool isEqual(const AbstractFilterDescibeList* other) const override;

    private:
        DescribeDevice::Type type_;
    };

    using FixedListT::FixedListT;
};

// The devices as a list object: describeAppended and describeChanged carry the device's handle
// (describelistobject.h).
class ULVOCORE_API DescribeDeviceListObject
    : public lists::FixedListObjectT<DescribeDevice, DescribeDeviceListObject, &GID_List::gidListDevice> {
    Q_OBJECT
public:
    explicit DescribeDeviceListObject(QObject* parent = nullptr) : FixedListObjectT(parent) {}

signals:
    void describeAppended(UINT index, const DescribeDevice& d);
    void describeChanged(UINT index, const DescribeDevice& d);
};
