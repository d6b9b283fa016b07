#pragma once
// The list of the stations of the project, with its filters by identifier and by name.
#include "core/lists/describelistobject.h"
#include "core/lists/describelistt.h"
#include "core/lists/namefilter.h"
#include "core/model/describedummy.h"
#include "core/model/describestation.h"

#include <QHash>
#include <QSet>

class ULVOCORE_API DescribeStationList : public DescribeListT<DescribeStation> {
public:
    class ULVOCORE_API FilterByName final : public lists::NameFilterT<DescribeStation> {
    public:
        explicit FilterByName(const QString& name, AbstractFilterDescibeList* next = nullptr);
        FilterByName(const QString& name, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next = nullptr);
    };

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

    explicit DescribeStationList(const CFilterUINT& filter);
    explicit DescribeStationList(AbstractFilterDescibeList* filter = nullptr);
    ~DescribeStationList() override;

    // Creates the record; its handle, or a null handle when the data server adds nothing.
    DescribeStation append(const DescribeStationDummy& describe) { return appendT(describe); }

    // The identifiers of the listed stations, each once (empty for a list not created).
    QSet<GID_Station> usedGIDs() const;
};

// The stations as a list object: describeAppended and describeChanged carry the station's handle
// (describelistobject.h).
class ULVOCORE_API DescribeStationListObject : public DescribeListObjectT<DescribeStation> {
    Q_OBJECT
public:
    explicit DescribeStationListObject(QObject* parent = nullptr) : DescribeListObjectT(parent) {}

    using DescribeListObject::create;
    // Creates the list of the stations with the filter and routes its notifications.
    bool create(const CFilterUINT& filter) { return DescribeListObject::create(GID_List::gidListStation(), filter); }
    bool create(AbstractFilterDescibeList* filter = nullptr)
    {
        return DescribeListObject::create(GID_List::gidListStation(), filter);
    }

signals:
    void describeAppended(UINT index, const DescribeStation& d);
    void describeChanged(UINT index, const DescribeStation& d);

protected:
    void notifyDescribeAppended(unsigned int index, const Describe& d) override
    {
        emit describeAppended(index, DescribeStation(d));
    }
    void notifyDescribeChanged(unsigned int index, const Describe& d) override
    {
        emit describeChanged(index, DescribeStation(d));
    }
};
