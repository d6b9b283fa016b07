// The archive handle.
#include "core/model/describearchive.h"
#include "core/model/describet_p.h"
#include "core/model/handlefields_p.h"

#include "dataserver/store/listfilter.h"
#include "runtime/records/describe.h"

#include <QObject>

namespace {
constexpr const char* kNull = "Describe archive is null";
// Where the archive identifier lies in the record.
constexpr std::uint32_t kGidOffset = 36;
} // namespace

#define RECORD(function) (ULVO_CHECK_DESCRIBE(ptr(), kNull, function), ptr())

template <>
struct model::KindTexts<DescribeArchive> {
    static constexpr const char* null = kNull;
    static constexpr const char* file = __FILE__;
    static constexpr int line = __LINE__;
};
template class DescribeT<DescribeArchive, CDescribeOfArchive, Describe::TypeDescribe::Archive, model::NameField>;

DescribeArchive::DescribeArchive(const GID_Archive& gid) : DescribeT(find(gid).ptr()) {}

DescribeArchive DescribeArchive::find(const GID_Archive& gid)
{
    if (gid.isEmpty())
        return DescribeArchive();
    CFilterUINT filter;
    filter.value = gid.toUINT();
    filter.mask = 0xFFFFFFFFu;
    filter.offset = kGidOffset;
    const auto records = model::fields::listRecords(GID_List::gidListArchive(), &filter);
    if (records.size() != 1 || records.front()->typeDescribe != IDI_EDescribeOfArchive)
        return DescribeArchive();
    return DescribeArchive(records.front());
}

QString DescribeArchive::nameArchive(const GID_Archive& gid)
{
    const DescribeArchive archive = find(gid);
    return archive.isNull() ? QObject::tr("Archive is not exists") : archive.name();
}

GID_Archive DescribeArchive::gid() const
{
    const auto* r = RECORD("DescribeArchive::gid");
    return r ? GID_Archive(r->gid) : GID_Archive();
}

void DescribeArchive::setGid(const GID_Archive& gid)
{
    if (auto* r = RECORD("DescribeArchive::setGid"))
        r->gid = gid.toUINT();
}

uint DescribeArchive::eventPerRecord() const
{
    const auto* r = RECORD("DescribeArchive::eventPerRecord");
    return r ? r->eventPerRecord : 0;
}

void DescribeArchive::setEventPerRecord(const unsigned& count)
{
    if (auto* r = RECORD("DescribeArchive::setEventPerRecord"))
        r->eventPerRecord = count;
}

uint DescribeArchive::durationStore() const
{
    const auto* r = RECORD("DescribeArchive::durationStore");
    return r ? r->durationStore : 0;
}

void DescribeArchive::setDurationStore(const unsigned& days)
{
    if (auto* r = RECORD("DescribeArchive::setDurationStore"))
        r->durationStore = days;
}

uint DescribeArchive::periodSaveDuplicateEvent() const
{
    const auto* r = RECORD("DescribeArchive::periodSaveDuplicateEvent");
    return r ? r->periodSaveDuplicateEvent : 0;
}

void DescribeArchive::setPeriodSaveDuplicateEvent(const unsigned& period)
{
    if (auto* r = RECORD("DescribeArchive::setPeriodSaveDuplicateEvent"))
        r->periodSaveDuplicateEvent = period;
}

