// The list handle: creating, sharing and releasing the component, walking it, its words, filters
// and record changes.
#include "core/lists/describelist.h"

#include "core/lists/filterdescribelist.h"
#include "core/lists/listmessages_p.h"
#include "core/model/dataserverlink_p.h"
#include "core/types/corelog.h"
#include "dataserver/store/ulvolistofitems.h"
#include "runtime/records/describe.h"

#include <algorithm>
#include <climits>
#include <new>

namespace {

// Marks a record without an identifier: append takes it as a failed addition, and remove refuses
// such a record.
constexpr unsigned int kNoId = Describe::kNoIdRecord;

// Holds a filter object while a list hands it to its component: a filter that nobody else holds
// is deleted when the component did not take it.
class FilterHold {
public:
    explicit FilterHold(AbstractFilterDescibeList* filter) : filter_(filter)
    {
        // Null is a normal value here, since a list may be opened without a filter object.
        if (filter_)
            filter_->AddRef();
    }
    ~FilterHold()
    {
        if (filter_)
            filter_->Release();
    }
    // A copy would call Release a second time for one AddRef, so copying is ruled out.
    FilterHold(const FilterHold&) = delete;
    FilterHold& operator=(const FilterHold&) = delete;

private:
    AbstractFilterDescibeList* filter_;
};

QString typeName(int code) { return Describe::typeDescribeString(static_cast<Describe::TypeDescribe>(code)); }

} // namespace

// ---- iterator

// ---- life

DescribeList::DescribeList() = default;

DescribeList::DescribeList(const GID_List& list, const CFilterUINT& filter)
{
    // The constructor has no result to return, so a failed create shows only in the log and in the
    // list staying not created.
    DescribeList::create(list, filter);
}

DescribeList::DescribeList(const GID_List& list, AbstractFilterDescibeList* filter)
{
    DescribeList::create(list, filter);
}

DescribeList::~DescribeList() { release(); }

bool DescribeList::create(const GID_List& list, const CFilterUINT& filter)
{
    return createWith(list, &filter, nullptr);
}

bool DescribeList::create(const GID_List& list, AbstractFilterDescibeList* filter)
{
    // createWith may return early or skip a filter that passes everything; the hold then frees a
    // filter that nobody else holds.
    FilterHold hold(filter);
    return createWith(list, nullptr, filter);
}

// At most one of value and filter is set, as each create passes null for the other. list_ is
// assigned last, after the opened component has proved to have a kind, so a failure on the way
// leaves this object not created.
bool DescribeList::createWith(const GID_List& list, const CFilterUINT* value, AbstractFilterDescibeList* filter)
{
    constexpr const char* kFunction = "DescribeList::create";
    // An open list is refused, not replaced; detach has to come before a second create.
    if (isCreated()) {
        ulvoCritical(kFunction) << "List" << qUtf8Printable(list.toString()) << "has already been created";
        return false;
    }
    IUlvoListOfItems* component = model::detail::createList();
    if (!component) {
        ulvoCritical(kFunction) << "List" << qUtf8Printable(list.toString()) << "is not created. Reason:" << "";
        return false;
    }
    // Mode, list identifier and filter are all handed over before Open, so that the component
    // opens with them in place.
    component->Create();
    component->SetMode(mode_);
    component->SetList(list.toCGID_List());
    // A mask of 0 compares no bits, so no filter is set for it. Otherwise the component gets a
    // heap copy, because value points to an object of the caller that may be gone after this call.
    if (value && value->mask != 0)
        component->SetFilter(new (std::nothrow) CFilterUINT(*value));
    else if (filter && filter->IsPassAll() == 0)
        component->SetFilterUser(filter);
    component->Open();
    // A list the data server does not have opens empty and of no kind: that is no list.
    int type = kUlvoNoItemType;
    // The preset value stands if the component writes nothing, and the list then counts as having
    // no kind.
    component->GetItemType(&type);
    if (type == kUlvoNoItemType) {
        // The error text is read before Release, which may destroy the component.
        const QString why = lists::detail::lastError(component);
        ulvoCritical(kFunction) << "List" << qUtf8Printable(list.toString()) << "is not created. Reason:"
                                << qUtf8Printable(why);
        component->Release();
        return false;
    }
    // The reference that came with the new component passes to this object, hence no AddRef;
    // release gives it back.
    list_ = component;
    return true;
}

// Takes a reference of its own, so the caller still has to release the one it holds. The mode is
// only remembered here and not set on the component.
bool DescribeList::attach(IUlvoListOfItems* list, unsigned int mode)
{
    if (!list || isCreated()) {
        ulvoCritical("DescribeList::attach") << "Can't attach list";
        return false;
    }
    list->AddRef();
    list_ = list;
    mode_ = mode;
    return true;
}

// Unlike the attach above, this one replaces a list that is already open.
bool DescribeList::attach(const DescribeList& other)
{
    // Keep the other's component alive while this list lets go of its own (it may be the same).
    IUlvoListOfItems* shared = &other != this ? other.list_ : nullptr;
    const unsigned int mode = other.mode_;
    if (shared)
        shared->AddRef();
    // This runs before the test for null, so attaching from a list that is not created, or from
    // this very object, leaves this list detached and returns false.
    detach();
    if (!shared) {
        ulvoCritical("DescribeList::attach") << "Can't attach list";
        return false;
    }
    list_ = shared;
    mode_ = mode;
    return true;
}

void DescribeList::detach()
{
    if (!list_)
        return;
    // The reaction carries the address of this object. It is cleared while the component can still
    // be reached, because another holder may keep the component alive after release.
    list_->SetReaction(nullptr, 0, 0);
    release();
}

void DescribeList::release()
{
    if (list_)
        list_->Release();
    // With the pointer cleared, a second release does nothing and the list counts as not created
    // again.
    list_ = nullptr;
}

// ---- walking

int DescribeList::count() const
{
    int n = 0;
    // The component reports failure by returning 1, here and in the methods below. Whatever it
    // wrote to n is then dropped.
    if (list_ && list_->GetCount(&n) == 1)
        n = 0;
    // The result is never negative, and toList and mid rely on that when they reserve and clamp.
    return std::max(n, 0);
}

Describe::TypeDescribe DescribeList::typeDescribe() const
{
    // Without a component the kind is UnknownType; with one, its code is cast as it stands, even
    // if the enumeration does not list it.
    if (!list_)
        return Describe::TypeDescribe::UnknownType;
    int type = kUlvoNoItemType;
    list_->GetItemType(&type);
    return static_cast<Describe::TypeDescribe>(type);
}

Describe DescribeList::at(int index) const
{
    if (!list_)
        return Describe();
    CDescribe* record = nullptr;
    // MoveTo also changes the component's current item, although this method is const. Lists that
    // share the component through attach share that position too.
    if (list_->MoveTo(index, &record) == 1) {
        ulvoCritical("DescribeList::at") << "Can't go to index" << index;
        return Describe();
    }
    return Describe(record);
}

Describe DescribeList::first() const
{
    if (!list_)
        return Describe();
    CDescribe* record = nullptr;
    // A refusal gives a null handle and a line in the log, so callers test the handle and not a
    // status.
    if (list_->First(&record) == 1) {
        ulvoCritical("DescribeList::first") << "Can't go to top index";
        return Describe();
    }
    return Describe(record);
}

Describe DescribeList::last() const
{
    if (!list_)
        return Describe();
    CDescribe* record = nullptr;
    if (list_->Last(&record) == 1) {
        ulvoCritical("DescribeList::last") << "Can't go to bottom index";
        return Describe();
    }
    return Describe(record);
}

// Makes the item current for the calls that take no index, such as GetItemData; the record itself
// is not needed. False also covers a list that is not created, so after true list_ is not null.
bool DescribeList::go(int index) const
{
    if (!list_)
        return false;
    CDescribe* record = nullptr;
    if (list_->MoveTo(index, &record) == 1) {
        ulvoCritical("DescribeList::go") << "Can't go to index" << index;
        return false;
    }
    return true;
}

QList<Describe> DescribeList::toList() const
{
    QList<Describe> out;
    const int n = count();
    out.reserve(n);
    // The count is read again at each turn because the list may shrink during the walk. If 5
    // records fall to 3 before index 3 is read, the result still has 5 entries, the last two null
    // handles.
    for (int i = 0; i < n; ++i)
        out.append(i < count() ? at(i) : Describe());
    return out;
}

QList<Describe> DescribeList::mid(int pos, int len) const
{
    QList<Describe> out;
    const int c = count();
    // With 10 records, pos 8 and len 5 give start 8 and 2 records; pos 12 gives start 10 and none.
    // A negative pos starts at 0 and does not shorten len.
    const int start = std::clamp(pos, 0, c);
    // Comparing len with what is left, instead of adding it to pos, keeps a huge len from
    // overflowing.
    const int n = std::min(std::max(len, 0), c - start);
    out.reserve(n);
    for (int i = start; i < start + n; ++i)
        out.append(at(i));
    return out;
}

// ---- words

namespace {
// A failure is only logged. The caller then gets the word as it stands, 0 unless the component
// wrote to it, so a 0 does not tell a failure from a stored zero.
template <class Call>
unsigned int readWord(IUlvoListOfItems* list, Call call, const char* text, const char* function)
{
    DWORD word = 0;
    if (call(list, &word) == 1)
        ulvoCritical(function) << text;
    return word;
}
// A failed write reaches the log only, as the setters return nothing.
template <class Call>
void writeWord(IUlvoListOfItems* list, Call call, const char* text, const char* function)
{
    if (call(list) == 1)
        ulvoCritical(function) << text;
}
} // namespace

unsigned int DescribeList::dataUINT() const
{
    if (!list_)
        return 0;
    return readWord(list_, [](IUlvoListOfItems* l, DWORD* w) { return l->GetData(w); }, "Can't get list data",
                    "DescribeList::dataUINT");
}

unsigned int DescribeList::dataUINTAux() const
{
    if (!list_)
        return 0;
    return readWord(list_, [](IUlvoListOfItems* l, DWORD* w) { return l->GetDataAux(w); },
                    "Can't get list aux data", "DescribeList::dataUINTAux");
}

void DescribeList::setData(unsigned int value)
{
    if (list_)
        writeWord(list_, [value](IUlvoListOfItems* l) { return l->SetData(value); }, "Can't set list data",
                  "DescribeList::setData");
}

void DescribeList::setDataAux(unsigned int value)
{
    if (list_)
        writeWord(list_, [value](IUlvoListOfItems* l) { return l->SetDataAux(value); }, "Can't set list data aux",
                  "DescribeList::setDataAux");
}

unsigned int DescribeList::itemDataUINT(int index) const
{
    // GetItemData takes no index and reads the current item, so go has to move there first.
    if (!go(index))
        return 0;
    return readWord(list_, [](IUlvoListOfItems* l, DWORD* w) { return l->GetItemData(w); },
                    "Can't get current item data", "DescribeList::itemDataUINT");
}

unsigned int DescribeList::itemDataUINTAux(int index) const
{
    if (!go(index))
        return 0;
    return readWord(list_, [](IUlvoListOfItems* l, DWORD* w) { return l->GetItemDataAux(w); },
                    "Can't get current item aux data", "DescribeList::itemDataUINTAux");
}

void DescribeList::setItemData(int index, unsigned int value)
{
    // SetItemData writes to the current item; if the move fails, nothing is written, so no other
    // item gets the value.
    if (go(index))
        writeWord(list_, [value](IUlvoListOfItems* l) { return l->SetItemData(value); },
                  "Can't set current item data", "DescribeList::setItemData");
}

void DescribeList::setItemDataAux(int index, unsigned int value)
{
    if (go(index))
        writeWord(list_, [value](IUlvoListOfItems* l) { return l->SetItemDataAux(value); },
                  "Can't set current item aux data", "DescribeList::setItemDataAux");
}

// ---- filters and notifications

void DescribeList::setFilter(const CFilterUINT& filter)
{
    // The filter is not kept for a later create; that call needs its own.
    if (!list_)
        return;
    // Here a mask of 0 passes null, to take off a filter set earlier, while create can simply
    // leave the filter unset.
    list_->SetFilter(filter.mask == 0 ? nullptr : new (std::nothrow) CFilterUINT(filter));
}

void DescribeList::setFilter(AbstractFilterDescibeList* filter)
{
    // Without a component the filter goes nowhere, and the hold frees it if nobody else holds it.
    FilterHold hold(filter);
    if (list_)
        list_->SetFilterUser(filter);
}

void DescribeList::setReaction(HWND window, unsigned int message)
{
    if (!list_) {
        ulvoCritical("DescribeList::setReaction") << "isCreated()";
        return;
    }
    // The component keeps the address of this object as the reaction's value, so the object must
    // stay where it is while the reaction is set; detach clears it.
    list_->SetReaction(window, message, reinterpret_cast<UINT_PTR>(this));
}

// ---- record changes

bool DescribeList::sameKind(const Describe& describe, const char* what, const char* function) const
{
    const int listType = static_cast<int>(typeDescribe());
    const int recordType = static_cast<int>(describe.typeDescribe());
    if (listType == recordType)
        return true;
    // The log gets the untranslated text, the user the same sentence through tr.
    const QString text = QStringLiteral("Describe list of '%1' can't %2 alien describe '%3'")
                             .arg(typeName(listType), QLatin1String(what), typeName(recordType));
    ulvoCritical(function) << qUtf8Printable(text);
    lists::detail::showRefusal(tr("Describe list of '%1' can't %2 alien describe '%3'")
                                   .arg(typeName(listType), QLatin1String(what), typeName(recordType)));
    return false;
}

Describe DescribeList::append(const Describe& describe)
{
    constexpr const char* kFunction = "DescribeList::append";
    if (!list_)
        return Describe();
    // The kind is checked before the record is handed over, so a record of another kind does not
    // reach AddNewObject.
    if (!sameKind(describe, "append", kFunction))
        return Describe();
    CDescribe* record = describe.ptr();
    if (list_->AddNewObject(record) == 1) {
        const QString text = tr("Can't append new describe of %1.\n%2")
                                 .arg(describe.typeDescribeString(),
                                      tr("Reason: %1").arg(lists::detail::lastError(list_)));
        ulvoCritical(kFunction) << qUtf8Printable(text);
        lists::detail::showRefusal(text);
        return Describe();
    }
    // The identifier is read from the caller's own record, where the addition is expected to have
    // put it; if it is still kNoId, no record can be looked up.
    if (record->idRecord == kNoId) {
        ulvoCritical(kFunction) << "Can't add new describe to list";
        return Describe();
    }
    // The new record is the list's own record of that identifier (the last one as a rule).
    CDescribe* added = nullptr;
    // The handle returned is of the list's record and not of the one passed in. That matters
    // later: update accepts only the list's own record.
    if (list_->FindByKey(record->idRecord, &added) != 1 && added)
        return Describe(added);
    // Added, but this list's filter does not show it: there is no handle of it to give here.
    ulvoCritical(kFunction) << "New describe" << record->idRecord << "is not in the list";
    // Null here does not mean that nothing was added, so a caller must not append again on a null
    // handle alone.
    return Describe();
}

bool DescribeList::update(const Describe& describe, QString* reason)
{
    constexpr const char* kFunction = "DescribeList::update";
    // Writes the reason only if the caller asked for one, and gives the false to return; on
    // success the caller's text stays untouched.
    const auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (!list_)
        return fail(QStringLiteral("List is not created"));
    // This has to come before the first use of describe.ptr(), whose fields are read below.
    if (describe.isNull())
        return fail(QStringLiteral("Describe is null"));
    if (!sameKind(describe, "update", kFunction))
        return fail(QStringLiteral("Alien describe"));
    CDescribe* current = nullptr;
    // Uodate takes no record and writes the current one, so the record is selected by its
    // identifier first.
    if (list_->SelectByKey(describe.ptr()->idRecord, &current) == 1 || !current) {
        ulvoCritical(kFunction) << "List can't goto describe";
        return fail(QStringLiteral("List can't goto describe"));
    }
    // Pointers are compared, not identifiers: a copy with identifier 37 finds record 37 but is
    // another object, and is refused.
    if (current != describe.ptr()) {
        // A stand-alone copy that still names the data server's record: writing the data
        // server's record back would report the copy's edits as written when they were not.
        const QString text = QStringLiteral("Update describe %1. The record %2 is not this describe: "
                                            "a copy is not written back, its changes were not saved")
                                 .arg(describe.typeDescribeString())
                                 .arg(describe.ptr()->idRecord);
        ulvoCritical(kFunction) << qUtf8Printable(text);
        return fail(text);
    }
    if (list_->Uodate() == 1) {
        // The user sees the full sentence, while the caller's reason gets only the component's own
        // text.
        const QString why = lists::detail::lastError(list_);
        const QString text =
            tr("Can't update describe of %1.\n%2").arg(describe.typeDescribeString(), tr("Reason: %1").arg(why));
        ulvoCritical(kFunction) << qUtf8Printable(text);
        lists::detail::showRefusal(text);
        return fail(why);
    }
    return true;
}

bool DescribeList::remove(const Describe& describe)
{
    constexpr const char* kFunction = "DescribeList::remove";
    if (!list_) {
        ulvoCritical(kFunction) << "List is not created";
        return false;
    }
    // The null test comes first, as the other two read the record. A record without an identifier
    // or an owning list is refused without a line in the log.
    if (describe.isNull() || describe.ptr()->idRecord == kNoId || GID_List(describe.ptr()->gidListOwner).isEmpty())
        return false;
    if (!sameKind(describe, "remove", kFunction))
        return false;
    CDescribe* current = nullptr;
    // Selecting makes the record current for Delete, which takes no argument. Only the identifier
    // has to match, so unlike update this also accepts a copy of the record.
    if (list_->SelectByKey(describe.ptr()->idRecord, &current) == 1 || !current) {
        ulvoCritical(kFunction) << "List can't goto describe";
        return false;
    }
    if (list_->Delete() == 1) {
        const QString text = tr("Can't remove describe of %1.\n%2")
                                 .arg(describe.typeDescribeString(),
                                      tr("Reason: %1").arg(lists::detail::lastError(list_)));
        ulvoCritical(kFunction) << qUtf8Printable(text);
        lists::detail::showRefusal(text);
        return false;
    }
    return true;
}

bool DescribeList::removeFromList(const Describe& describe)
{
    // The same tests as in remove, needed earlier here because the owner's identifier and the
    // record's are read to open the list.
    if (describe.isNull() || describe.ptr()->idRecord == kNoId || GID_List(describe.ptr()->gidListOwner).isEmpty())
        return false;
    // The record's own identifier is the word at byte 4 of every record.
    DescribeList owner(GID_List(describe.ptr()->gidListOwner), CFilterUINT{describe.ptr()->idRecord, 0xFFFFFFFFu, 4});
    // The filter compares all 32 bits, so for record 37 the owner's list shows just the records
    // whose identifier is 37. A count of 0 means that the record is gone or the list did not open;
    // the temporary list is released on return.
    if (owner.count() == 1)
        return owner.remove(describe);
    ulvoCritical("DescribeList::removeFromList")
        << "Can't remove describe" << static_cast<int>(describe.typeDescribe()) << "from list";
    return false;
}
