#pragma once
// The handle of one list of records of the data server (DescribeList): it owns (or shares) one
// list-of-records component (dataserver/store/ulvolistofitems.h) and turns the component's
// index-based walk into record handles (core/model/describe.h). A handle points into the data
// server's memory: reading a record through the list copies nothing, and the handle stays valid
// only while the record stays in the list.
//
// The list also adds, writes back and removes records, keeps two list-level and two per-item
// words in the component, and installs a value filter (CFilterUINT) or a chain of filter objects
// (filterdescribelist.h). Typed lists (describelistt.h) and list objects that emit Qt signals
// (describelistobject.h) derive from it.
//
// States: "not created" (no component: count() 0, typeDescribe() UnknownType, every access a null
// handle) and "created" (a component of its own from create() or a constructor with a list, or
// a component shared with another list through attach()). Every list that holds a component
// holds one reference of its own on it and gives it up in release() and in the destructor.
//
// Failures answer false or a null handle with one critical line of Qt's message log
// (core/types/corelog.h); refusals of the data server that concern the user's data (an alien
// record, a refused append, write or delete) are also shown in a critical message box, but only
// on the GUI thread of an interactive program. Nothing throws.
//
// Threads: the list takes no lock of its own; its only state is the component pointer and the
// mode word, and the component locks itself. Use a list in one thread at a time.
#include "core/model/describe.h"
#include "core/ulvocore_api.h"
#ifndef Q_MOC_RUN
#include "core/types/gidnumber.h"
#include "dataserver/store/listfilter.h"
#include "platform/win/wintypes.h"
#endif

#include <QCoreApplication>
#include <QList>
#include <QMetaType>

class AbstractFilterDescibeList;
struct IUlvoListOfItems;

namespace lists {
// An index into a list of kind T: dereferencing checks the index against the list's count() at
// that moment and gives a null T outside it, the list's item otherwise.
template <class List, class T>
class IndexIterator {
public:
    IndexIterator(const List* list, int index) : list_(list), index_(index) {}
    T operator*() const
    {
        if (!list_ || index_ < 0 || index_ >= list_->count())
            return T();
        return list_->at(index_);
    }
    IndexIterator& operator++()
    {
        ++index_;
        return *this;
    }
    IndexIterator operator++(int)
    {
        IndexIterator before = *this;
        ++index_;
        return before;
    }
    bool operator==(const IndexIterator& other) const { return list_ == other.list_ && index_ == other.index_; }
    bool operator!=(const IndexIterator& other) const { return !(*this == other); }
    int index() const { return index_; }

private:
    const List* list_;
    int index_;
};
} // namespace lists

class ULVOCORE_API DescribeList {
    Q_DECLARE_TR_FUNCTIONS(DescribeList)
public:
    // The mode word every list starts with: queued batches of list events, and records that
    // enter the view announced (dataserver/store/notifications.h).
    static constexpr unsigned int kDefaultMode = 0x6000;

    // An index into a list; dereferencing checks the index against count() at that moment and
    // gives a null handle outside it.
    using Iterator = lists::IndexIterator<DescribeList, Describe>;

    // Not created.
    DescribeList();
    // Created at once on `list` (this class's own create; a failure is logged and leaves the list
    // not created).
    DescribeList(const GID_List& list, const CFilterUINT& filter);
    DescribeList(const GID_List& list, AbstractFilterDescibeList* filter);
    DescribeList(const DescribeList&) = delete;
    DescribeList& operator=(const DescribeList&) = delete;
    virtual ~DescribeList();

    // Creates the component on `list` with the value filter (a zero mask: none) or the filter
    // object (null: none). False when the list is already created or the data server has no such
    // list. A filter object that nobody holds yet (reference count 0) belongs to the list from
    // here on: it is deleted with the list, or at once when the list cannot be created.
    virtual bool create(const GID_List& list, const CFilterUINT& filter);
    virtual bool create(const GID_List& list, AbstractFilterDescibeList* filter);
    // Shares `list`, taking a reference of its own, with `mode` as the mode word. False (logged)
    // for a null component or when this list is already created.
    virtual bool attach(IUlvoListOfItems* list, unsigned int mode);
    // Detaches this list, then shares the other list's component and mode word (a reference of
    // its own). False (logged) when the other list is not created (or is this list).
    virtual bool attach(const DescribeList& other);
    // Stops the component's notifications (to anyone: they are the component's) and gives up this
    // list's reference; the list is then not created.
    void detach();
    // Gives up this list's reference; the list is then not created and may be created again.
    void release();

    bool isCreated() const { return list_ != nullptr; }
    bool isEmpty() const { return count() == 0; }
    IUlvoListOfItems* ptr() const { return list_; }
    unsigned int status() const { return mode_; }

    // Same component (two lists that are not created are equal).
    bool operator==(const DescribeList& other) const { return list_ == other.list_; }
    bool operator!=(const DescribeList& other) const { return list_ != other.list_; }

    // Number of items (items whose record has gone included); 0 when not created.
    int count() const;
    // The record kind of the list; UnknownType when not created.
    Describe::TypeDescribe typeDescribe() const;

    // The record at `index` (made the component's current item), first and last; null handles
    // when not created (silently) or when the component cannot go there (logged).
    Describe at(int index) const;
    Describe first() const;
    Describe last() const;
    Describe operator[](int index) const { return at(index); }

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, count()); }
    // Every item in index order: count() entries taken once, a null handle for an index the list
    // no longer holds.
    QList<Describe> toList() const;
    // The items from min(pos, count()) on, at most `len` of them: a page of the list. A negative
    // position counts as 0, a negative length as 0.
    QList<Describe> mid(int pos, int len) const;

    // The two list-level words and the two words of each item (0 when not created or when the
    // component refuses; an item index outside the list reads 0 and writes nothing).
    unsigned int dataUINT() const;
    unsigned int dataUINTAux() const;
    void setData(unsigned int value);
    void setDataAux(unsigned int value);
    unsigned int itemDataUINT(int index) const;
    unsigned int itemDataUINTAux(int index) const;
    void setItemData(int index, unsigned int value);
    void setItemDataAux(int index, unsigned int value);

    // Replaces the filter in force (only when created). A zero mask, or a null filter object,
    // removes it. The filter-object form takes over a filter that nobody holds, as create does.
    void setFilter(const CFilterUINT& filter);
    void setFilter(AbstractFilterDescibeList* filter);

    // Writes the record back through the component: it must be of the list's kind and be the
    // list's own record of its identifier. False (logged) otherwise or when the data server
    // refuses; `reason` then receives the reason when given.
    bool update(const Describe& describe, QString* reason = nullptr);

    // Notifications of the component to `window` with base message `message` and this list's
    // address as word (only when created; logged otherwise).
    void setReaction(HWND window, unsigned int message);

    // Deletes the record from its own owner list; false (logged) unless exactly one record of
    // the list carries its identifier and the data server deletes it.
    static bool removeFromList(const Describe& describe);

protected:
    // Appends a copy of the record; the handle of the new record, or a null handle (logged).
    Describe append(const Describe& describe);
    // Deletes the record from the list; false (logged) on failure.
    bool remove(const Describe& describe);

private:
    bool go(int index) const;
    bool createWith(const GID_List& list, const CFilterUINT* value, AbstractFilterDescibeList* filter);
    bool sameKind(const Describe& describe, const char* what, const char* function) const;

    IUlvoListOfItems* list_ = nullptr;
    unsigned int mode_ = kDefaultMode;
};

Q_DECLARE_METATYPE(DescribeList*)
