// The archive handle.
#include "core/model/describearchive.h"
#include "core/model/handlefields_p.h"

#include "dataserver/store/listfilter.h"
#include "runtime/records/describe.h"

#include <QObject>

using model::fields::readText;
using model::fields::writeText;

namespace {
constexpr const char* kNull = "Describe archive is null";
// Where the archive identifier lies in the record.
constexpr std::uint32_t kGidOffset = 36;
} // namespace

#define RECORD(function) (ULVO_CHECK_DESCRIBE(ptr(), kNull, function), ptr())

DescribeArchive::DescribeArchive(CDescribeOfArchive* describe) : Describe(describe) {}

DescribeArchive::DescribeArchive(const GID_Archive& gid) : Describe(find(gid).ptr()) {}

DescribeArchive& DescribeArchive::operator=(CDescribeOfArchive* describe)
{
    Describe::operator=(describe);
    return *this;
}

CDescribeOfArchive* DescribeArchive::ptr() const { return static_cast<CDescribeOfArchive*>(Describe::ptr()); }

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

QString DescribeArchive::name() const
{
    const auto* r = RECORD("DescribeArchive::name");
    return r ? readText(r->name) : QString::fromLatin1(kNull);
}

void DescribeArchive::setName(const QString& name)
{
    if (auto* r = RECORD("DescribeArchive::setName"))
        writeText(r->name, name);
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

const char* DescribeArchive::rawName() const
{
    const auto* r = RECORD("DescribeArchive::rawName");
    return r ? r->name : kNull;
}

QStringList DescribeArchive::fields() { return ownPropertyNames(staticMetaObject); }
