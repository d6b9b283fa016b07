/*
 * Turns a list component's notifications into Qt signals and typed hooks. Once a create or attach
 * succeeds, wire() points the component at the notifier, whose signals arrive at the private slots
 * here. Notices about records carry a list address and an index; the slots drop those meant for
 * another list and fetch the record through at(), which also moves the component's current item.
 * Appends and changes go on to virtual hooks, while a deletion is bracketed by two signals around
 * the removal of the emptied item.
 */
#include "core/lists/describelistobject.h"

#include "core/lists/notifierdescribelist.h"
#include "core/types/corelog.h"
#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvolistofitems.h"

DescribeListObject::DescribeListObject(QObject* parent)
    : QObject(parent), m_notifier(new NotifierDescribeList(this))
{
    connect(m_notifier, &NotifierDescribeList::listOpened, this, &DescribeListObject::notifyListOpened);
    connect(m_notifier, &NotifierDescribeList::listClosed, this, &DescribeListObject::notifyListClosed);
    connect(m_notifier, &NotifierDescribeList::listRecordAppend, this, &DescribeListObject::notifyListRecordAppend);
    connect(m_notifier, &NotifierDescribeList::listRecordChanged, this, &DescribeListObject::notifyListRecordChanged);
    connect(m_notifier, &NotifierDescribeList::listRecordDeleted, this, &DescribeListObject::notifyListRecordDelete);
}

// The component may be shared and outlive this object, so its reaction, which holds this list's
// address, is cleared while the object still exists.
DescribeListObject::~DescribeListObject()
{
    // Nobody is to be told any more; the list part releases the component after this.
    if (ptr())
        ptr()->SetReaction(nullptr, 0, 0);
}

bool DescribeListObject::wire(bool created)
{
    // On failure there may be no component, so ptr() must not be used before this check.
    if (!created)
        return false;
    // The receivers remove the row of a removed record, and the list does the same with its item
    // (RemoveEmptyItem between the two signals): the count falls and the items after it move down
    // one place, as the rows do.
    ptr()->SetMode(status() | ListModeCompact);
    setReaction(m_notifier->hWnd(), NotifierDescribeList::codeMsg());
    return true;
}

bool DescribeListObject::create(const GID_List& list, const CFilterUINT& filter)
{
    // The qualified call runs the base version, and wiring follows only if it reports success.
    return wire(DescribeList::create(list, filter));
}

bool DescribeListObject::create(const GID_List& list, AbstractFilterDescibeList* filter)
{
    return wire(DescribeList::create(list, filter));
}

bool DescribeListObject::attach(IUlvoListOfItems* list, unsigned int mode)
{
    return wire(DescribeList::attach(list, mode));
}

bool DescribeListObject::attach(const DescribeList& other)
{
    return wire(DescribeList::attach(other));
}

void DescribeListObject::notifyDescribeAppended(unsigned int, const Describe&) {}
void DescribeListObject::notifyDescribeChanged(unsigned int, const Describe&) {}

void DescribeListObject::notifyListOpened(DescribeList*) { emit listOpened(); }
void DescribeListObject::notifyListClosed(DescribeList*) { emit listClosed(); }

void DescribeListObject::notifyListRecordAppend(DescribeList* list, unsigned int index)
{
    if (list != static_cast<DescribeList*>(this))
        return;
    const Describe d = at(static_cast<int>(index));
    if (d.isNull()) {
        ulvoCritical("DescribeListObject::notifyListRecordAppend") << "describe is nullptr, list can't goto index:"
                                                                   << index;
        return;
    }
    // The hook gets a handle that is not null, so overrides need not check it.
    notifyDescribeAppended(index, d);
}

void DescribeListObject::notifyListRecordChanged(DescribeList* list, unsigned int index)
{
    if (list != static_cast<DescribeList*>(this))
        return;
    const Describe d = at(static_cast<int>(index));
    if (d.isNull()) {
        ulvoCritical("DescribeListObject::notifyListRecordChanged") << "describe is null, list can't goto index:"
                                                                    << index;
        return;
    }
    notifyDescribeChanged(index, d);
}

void DescribeListObject::notifyListRecordDelete(DescribeList* list, unsigned int index)
{
    constexpr const char* kFunction = "DescribeListObject::notifyListRecordDelete";
    if (list != static_cast<DescribeList*>(this) || !ptr())
        return;
    // A null handle is the expected result here; the call also makes the item current, which the
    // index check below relies on.
    if (!at(static_cast<int>(index)).isNull())
        ulvoCritical(kFunction) << "describe is not null";
    int current = -1;
    ptr()->GetCurrentIndex(&current);
    // With index 5 but current item 3, the slot stops before either signal, so receivers never get
    // an unpaired first one.
    if (current != static_cast<int>(index)) {
        ulvoCritical(kFunction) << "index != idx" << index << current;
        return;
    }
    emit describeAboutToBeRemoved(index);
    // Counted after the signal, so that changes made by directly connected receivers are not
    // mistaken for this removal.
    const int before = count();
    // A receiver may have released the list during the signal, hence the second test of ptr().
    if (ptr() && ptr()->RemoveEmptyItem(static_cast<int>(index)) < 0)
        qWarning("can't remove record list");
    // The notifier hears of the removal only if the count fell, say from 10 to 9, and before
    // receivers get the second signal.
    if (count() < before)
        m_notifier->itemReleased(this, index);
    emit describeRemoved(index);
}
