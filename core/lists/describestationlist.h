#pragma once
// The list of the stations of the project, with its filters by identifier and by name.
#include "core/lists/describelistobject.h"
#include "core/lists/namefilter.h"
#include "core/model/describedummy.h"
#include "core/model/describestation.h"

#include <QHash>
#include <QSet>

class ULVOCORE_API DescribeStationList
    : public lists::FixedListT<DescribeStation, DescribeStationDummy, &GID_List::gidListStation> {
public:
    using FilterByName = lists::NameFilterT<DescribeStation>;

    // The station with that identifier (whole 32-bit words compared).
    class ULVOCORE_API FilterById final : public AbstractFilterDescibeList {
    public:
        explicit FilterById(GID_Station gid, AbstractFilterDescibeList* next = nullptr);
        const GID_Station& gid() const { return gid_; }
        bool accepts(const Describe& describe) const override;
        bool isEqual(const AbstractFilterDescibeList* other) const override;

    private:
        GID_Station gid_;
    };

    using FixedListT::FixedListT;

    // The identifiers of the listed stations, each once (empty for a list not created).
    QSet<GID_Station> usedGIDs() const;
};

// The stations as a list object: describeAppended and describeChanged carry the station's handle
// (describelistobject.h).
class ULVOCORE_API DescribeStationListObject
    : public lists::FixedListObjectT<DescribeStation, DescribeStationListObject, &GID_List::gidListStation> {
    Q_OBJECT
public:
    explicit DescribeStationListObject(QObject* parent = nullptr) : FixedListObjectT(parent) {}

signals:
    void describeAppended(UINT index, const DescribeStation& d);
    void describeChanged(UINT index, const DescribeStation& d);
};
