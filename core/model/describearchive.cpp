// The archive handle.
#include "core/model/describearchive.h"
#include "core/model/describet_p.h"
#include "core/model/handlefields_p.h"

#include "dataserver/store/listfilter.h"
#include "runtime/records/describe.h"

#include <QObject>

namespace {
// Finds an archive record by its identifier and reads or writes its storage settings. The lookup
// runs a filtered query over the archive list and wraps the record only when the match is unique.
// The constructor and nameArchive both rely on it, so they share its null result.
constexpr const char* kNull = "Describe archive is null";
// Where the archive identifier lies in the record.
constexpr std::uint32_t kGidOffset = 36;
} // namespace

using Record = CDescribeOfArchive;

template <>
const model::KindTexts model::kindTexts<DescribeArchive>{kNull, __FILE__, __LINE__};
template class DescribeT<DescribeArchive, CDescribeOfArchive, Describe::TypeDescribe::Archive, model::NameField>;

// Passes the found pointer to the base, which leaves a null handle when the lookup fails. The
// lookup itself uses the inherited pointer constructor, so the two do not call each other
// endlessly.
DescribeArchive::DescribeArchive(const GID_Archive& gid) : DescribeT(find(gid).ptr()) {}

DescribeArchive DescribeArchive::find(const GID_Archive& gid)
{
    if (gid.isEmpty())
        return DescribeArchive();
    // The full mask makes all 32 bits of the identifier count. The offset must match the place of
    // gid in the record.
    CFilterUINT filter;
    filter.value = gid.toUINT();
    filter.mask = 0xFFFFFFFFu;
    filter.offset = kGidOffset;
    const auto records = model::fields::listRecords(GID_List::gidListArchive(), &filter);
    // The size is tested first because front() needs a non-empty list. Two matches give a null
    // handle rather than an arbitrary choice.
    if (records.size() != 1 || records.front()->typeDescribe != IDI_EDescribeOfArchive)
        return DescribeArchive();
    return DescribeArchive(records.front());
}

QString DescribeArchive::nameArchive(const GID_Archive& gid)
{
    // A null handle must be caught here, since its name() would return the null text instead.
    const DescribeArchive archive = find(gid);
    return archive.isNull() ? QObject::tr("Archive is not exists") : archive.name();
}

GID_Archive DescribeArchive::gid() const { return value<GID_Archive, &Record::gid>("gid"); }

void DescribeArchive::setGid(const GID_Archive& gid) { setValue<&Record::gid>("setGid", gid.toUINT()); }

uint DescribeArchive::eventPerRecord() const { return value<uint, &Record::eventPerRecord>("eventPerRecord"); }

void DescribeArchive::setEventPerRecord(const unsigned& count)
{
    setValue<&Record::eventPerRecord>("setEventPerRecord", count);
}

uint DescribeArchive::durationStore() const { return value<uint, &Record::durationStore>("durationStore"); }

void DescribeArchive::setDurationStore(const unsigned& days)
{
    setValue<&Record::durationStore>("setDurationStore", days);
}

uint DescribeArchive::periodSaveDuplicateEvent() const
{
    return value<uint, &Record::periodSaveDuplicateEvent>("periodSaveDuplicateEvent");
}

void DescribeArchive::setPeriodSaveDuplicateEvent(const unsigned& period)
{
    setValue<&Record::periodSaveDuplicateEvent>("setPeriodSaveDuplicateEvent", period);
}

