/*
 * Opens a list over the record's owner, narrowed to one identifier, and turns that list's change
 * notification into a signal without arguments. The constructor only queues start(), which creates
 * the list and then compares what it holds with the watched record. A mismatch is logged and the
 * list stays open.
 */
#include "core/lists/describewatcher.h"

#include "core/types/corelog.h"

#include <QTimer>

DescribeWatcher::DescribeWatcher(const Describe& describe, QObject* parent)
    : DescribeListObject(parent), m_describe(describe)
{
    if (m_describe.isNull())
        return;
    // With this as context object, Qt drops the queued call once the watcher is destroyed.
    QTimer::singleShot(0, this, &DescribeWatcher::start);
}

DescribeWatcher::~DescribeWatcher() = default;

void DescribeWatcher::start()
{
    constexpr const char* kFunction = "DescribeWatcher::start";
    // The record's own identifier is the word at byte 4 of every record.
    const std::uint32_t id = m_describe.idRecord();
    const GID_List owner = m_describe.gidListOwner();
    if (!create(owner, CFilterUINT{id, 0xFFFFFFFFu, 4}))
        return;
    if (count() != 1)
        ulvoCritical(kFunction) << "count() != 1, gidListOwner" << qUtf8Printable(owner.toString()) << ", idRecord:"
                                << id;
    // The list may be empty here, hence the null test before idRecord() is logged.
    const Describe lastDescribe = last();
    if (lastDescribe != m_describe)
        ulvoCritical(kFunction) << "m_describe != lastDescribe, m_describe"
                                << qUtf8Printable(m_describe.typeDescribeString()) << ", idRecord:" << id
                                << "lastDesribe" << qUtf8Printable(lastDescribe.typeDescribeString())
                                << ", idRecord:" << (lastDescribe.isNull() ? Describe::kNoIdRecord : lastDescribe.idRecord());
}

bool DescribeWatcher::updateDescribe() { return DescribeList::update(m_describe); }

void DescribeWatcher::notifyDescribeChanged(unsigned int, const Describe&) { emit describeChanged(); }
