#pragma once
// The base of the filter objects that a list component asks, record by record, whether a record
// belongs to the list's view (dataserver/store/listfilter.h, IFilterUser).
//
// A filter keeps its own reference count and may chain a next filter, which is asked first: in a
// chain A -> B -> C (A made with next B, B with next C) C decides first, then B, then A, and the
// first refusal ends the evaluation. So small filters combine into one condition.
//
// Ownership: a filter is made with count 0 and deletes itself when its count returns to 0.
// Making a filter with a next filter gives the next one a reference, so a chain is owned from its
// outermost filter inwards; a list that installs the outermost filter holds it (describelist.h),
// and when the list lets it go the chain is deleted filter by filter. A filter that is never
// installed nor chained stays with its creator, who deletes it. Filters live on the heap.
//
// Threads: the count changes atomically; the fields are read without a lock by the data server's
// threads while the filter is installed, so set them before installing (a setter takes effect at
// the next evaluation, e.g. DescribeList::setFilter again). Rules must not call into the data
// server's list components: they run with the data server's lock held.
#include "core/model/describe.h"
#include "core/ulvocore_api.h"
#ifndef Q_MOC_RUN
#include "dataserver/store/listfilter.h"
#endif

#include <atomic>

class ULVOCORE_API AbstractFilterDescibeList : public IFilterUser {
public:
    AbstractFilterDescibeList(const AbstractFilterDescibeList&) = delete;
    AbstractFilterDescibeList& operator=(const AbstractFilterDescibeList&) = delete;

    ULONG AddRef() override;
    // Deletes the filter when the count comes back to 0; answers the count left.
    ULONG Release() override;
    // 0: the filter really filters.
    int IsPassAll() override;
    // The chain: 0 when the next filter refuses, else this filter's own rule.
    int IsAccept(CDescribe* record) override;

    // This filter's own rule.
    virtual bool accepts(const Describe& describe) const = 0;
    // Same class (and, in the classes with fields, the same fields); the next filters are not
    // compared.
    virtual bool isEqual(const AbstractFilterDescibeList* other) const;

    AbstractFilterDescibeList* next() const { return next_; }
    int refCount() const { return count_.load(std::memory_order_acquire); }

protected:
    // Takes a reference on `next` when given.
    explicit AbstractFilterDescibeList(AbstractFilterDescibeList* next = nullptr);
    // Gives up the reference on the next filter.
    virtual ~AbstractFilterDescibeList();

    // Same dynamic class as `other` (not null).
    bool sameClass(const AbstractFilterDescibeList* other) const;
    // Replaces the next filter: a reference on the new one first, then the old one is released.
    // Only before the chain is handed to a list (no other thread reads it then).
    void setNext(AbstractFilterDescibeList* next);

private:
    std::atomic<int> count_{0};
    AbstractFilterDescibeList* next_;
};
