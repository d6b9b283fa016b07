#pragma once
// The list of this station's connections (its data server's listener, its links to other
// stations' servers and the stations connected to it), with its filters by station and without
// the incoming links of client stations. The data server's network layer makes most connection
// records; a tool adds one with append.
#include "core/lists/describelistobject.h"
#include "core/lists/filterdescribelist.h"
#include "core/model/describeconnection.h"

class ULVOCORE_API DescribeConnectionList
    : public lists::FixedListT<DescribeConnection, DescribeConnectionDummy, &GID_List::gidListConnection> {
public:
    // The connection of one station (whole 32-bit words compared).
    class ULVOCORE_API FilterById final : public AbstractFilterDescibeList {
    public:
        explicit FilterById(const GID_Station& gid, AbstractFilterDescibeList* next = nullptr);
        const GID_Station& gid() const { return gid_; }
        bool accepts(const Describe& describe) const override;
        bool isEqual(const AbstractFilterDescibeList* other) const override;

    private:
        GID_Station gid_;
    };

    // Every connection but the listeners of client stations: a listener passes when its
    // station's record is a server or does not exist.
    class ULVOCORE_API FilterWithoutClientIncomingServer final : public AbstractFilterDescibeList {
    public:
        explicit FilterWithoutClientIncomingServer(AbstractFilterDescibeList* next = nullptr);
        bool accepts(const Describe& describe) const override;
    };

    using FixedListT::FixedListT;
};

// The connections as a list object: describeAppended and describeChanged carry the connection's handle
// (describelistobject.h).
class ULVOCORE_API DescribeConnectionListObject
    : public lists::FixedListObjectT<DescribeConnection, DescribeConnectionListObject, &GID_List::gidListConnection> {
    Q_OBJECT
public:
    explicit DescribeConnectionListObject(QObject* parent = nullptr) : FixedListObjectT(parent) {}

signals:
    void describeAppended(UINT index, const DescribeConnection& d);
    void describeChanged(UINT index, const DescribeConnection& d);
};
