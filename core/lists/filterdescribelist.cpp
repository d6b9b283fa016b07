/*
 * Counts references to filters and evaluates them as a linked chain. Each filter holds one
 * reference on its next filter from construction or setNext() until its destructor, so deleting
 * the outermost one releases the rest in turn.
 */
#include "core/lists/filterdescribelist.h"

#include <typeinfo>

AbstractFilterDescibeList::AbstractFilterDescibeList(AbstractFilterDescibeList* next) : next_(next)
{
    if (next_)
        next_->AbstractFilterDescibeList::AddRef();
}

AbstractFilterDescibeList::~AbstractFilterDescibeList()
{
    if (next_)
        next_->AbstractFilterDescibeList::Release();
}

ULONG AbstractFilterDescibeList::AddRef()
{
    return static_cast<ULONG>(count_.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG AbstractFilterDescibeList::Release()
{
    // fetch_sub answers the value before the subtraction, so a count of 1 gives left == 0 and
    // deletes.
    const int left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left < 0 ? 0 : left);
}

void AbstractFilterDescibeList::setNext(AbstractFilterDescibeList* next)
{
    // Taking the new reference first keeps a filter alive when it replaces itself: 1, 2, 1 instead
    // of touching 0.
    if (next)
        next->AbstractFilterDescibeList::AddRef();
    AbstractFilterDescibeList* old = next_;
    next_ = next;
    if (old)
        old->AbstractFilterDescibeList::Release();
}

int AbstractFilterDescibeList::IsPassAll() { return 0; }

int AbstractFilterDescibeList::IsAccept(CDescribe* record)
{
    if (next_ && next_->IsAccept(record) == 0)
        return 0;
    return accepts(Describe(record)) ? 1 : 0;
}

bool AbstractFilterDescibeList::isEqual(const AbstractFilterDescibeList* other) const { return sameClass(other); }

bool AbstractFilterDescibeList::sameClass(const AbstractFilterDescibeList* other) const
{
    return other && typeid(*other) == typeid(*this);
}
