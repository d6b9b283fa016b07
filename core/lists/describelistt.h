#pragma once
// Typed lists: DescribeListT<T> is the list handle of one record kind, T being the kind's handle
// class (DescribeParameter, DescribeStation, ...; its static typeDescribe() gives the kind). It
// checks that the list it binds to holds records of that kind and hands out T handles.
//
// A list of one kind needs only a small class of its own over the template, which names its list
// and its filters (describeparameterlist.h shows one):
//
//     class DescribeArchiveList : public DescribeListT<DescribeArchive> {
//     public:
//         explicit DescribeArchiveList(const CFilterUINT& f)
//             : DescribeListT(GID_List::gidListArchive(), f) {}
//         explicit DescribeArchiveList(AbstractFilterDescibeList* f = nullptr)
//             : DescribeListT(GID_List::gidListArchive(), f) {}
//         DescribeArchive append(const DescribeArchiveDummy& d) { return appendT(d); }
//     };
//
// The kinds that the data server keeps in one fixed list derive from lists::FixedListT<T, Dummy,
// List> instead, which names the list (`List()`) and appends the kind's stand-alone copy `Dummy`.
//
// Kind checks: a record of another kind met in the list is logged ("List of <kind> get at <i>
// describe of <kind>") and answered as a null handle; attaching to a list of another kind is
// logged ("List can't attach to alien list") and refused; update on a list of another kind or
// with a null handle is logged and refused. These are programming errors, but none of them stops
// the process.
#include "core/lists/describelist.h"

#include <QList>
#include <QSet>
#include <QString>

namespace lists::detail {
// The kind checks shared by every instance of the templates (logged with `function`).
enum class Position { Index, First, Last };
ULVOCORE_API Describe checkedRecord(const Describe& record, Describe::TypeDescribe kind, Position where, int index,
                                    const char* function);
ULVOCORE_API bool checkedAttach(Describe::TypeDescribe listKind, Describe::TypeDescribe kind, const char* function);
ULVOCORE_API bool checkedUpdate(Describe::TypeDescribe listKind, Describe::TypeDescribe kind, const Describe& record,
                                const char* function);
ULVOCORE_API Describe::TypeDescribe componentKind(IUlvoListOfItems* list);
} // namespace lists::detail

namespace lists {

namespace detail {
// The function names the kind checks log with.
struct AccessNames {
    const char* at;
    const char* first;
    const char* last;
    const char* update;
    const char* attach;
};
} // namespace detail

// The kind checks of a list of kind T over the list class Base (DescribeList or
// DescribeListObject): T handles from at, first and last, update of T records, and attaching to
// lists of kind T only. Its log lines name the functions as `names` gives them.
template <class T, class Base, const detail::AccessNames& names>
class KindAccessT : public Base {
public:
    // The kind of the list's records.
    static Describe::TypeDescribe kind() { return T::typeDescribe(); }

    ~KindAccessT() override = default;

    T at(int index) const
    {
        return T(detail::checkedRecord(Base::at(index), kind(), detail::Position::Index, index, names.at));
    }
    T first() const { return T(detail::checkedRecord(Base::first(), kind(), detail::Position::First, 0, names.first)); }
    T last() const { return T(detail::checkedRecord(Base::last(), kind(), detail::Position::Last, 0, names.last)); }
    T operator[](int index) const { return at(index); }

    // Writes the record back (DescribeList::update) after the kind checks.
    bool update(const T& describe, QString* reason = nullptr)
    {
        if (!detail::checkedUpdate(this->typeDescribe(), kind(), describe, names.update))
            return false;
        return Base::update(describe, reason);
    }

    bool attach(const DescribeList& other) override
    {
        if (!other.isCreated())
            return false;
        if (!detail::checkedAttach(other.typeDescribe(), kind(), names.attach))
            return false;
        return Base::attach(other);
    }
    bool attach(IUlvoListOfItems* list, unsigned int mode) override
    {
        if (!list)
            return false;
        if (!detail::checkedAttach(detail::componentKind(list), kind(), names.attach))
            return false;
        return Base::attach(list, mode);
    }

protected:
    using Base::Base;
};

namespace detail {
inline constexpr AccessNames kListNames{"DescribeListT::at", "DescribeListT::first", "DescribeListT::last",
                                        "DescribeListT::update", "DescribeListT::attach"};
} // namespace detail

} // namespace lists

template <class T>
class DescribeListT : public lists::KindAccessT<T, DescribeList, lists::detail::kListNames> {
    using Access = lists::KindAccessT<T, DescribeList, lists::detail::kListNames>;

public:
    // An index into the list; dereferencing gives a T (a null one outside the list).
    using Iterator = lists::IndexIterator<DescribeListT, T>;
    using Access::at;
    using Access::count;
    using Access::kind;
    using Access::typeDescribe;

    ~DescribeListT() override = default;

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, count()); }

    // Deletes the record from the data server's list; false on a list of another kind.
    bool remove(const T& describe)
    {
        if (typeDescribe() != kind())
            return false;
        return DescribeList::remove(describe);
    }

    // Every item in index order (count() taken once; a null handle where the list shrank).
    QList<T> toList() const
    {
        QList<T> out;
        const int n = count();
        out.reserve(n);
        for (int i = 0; i < n; ++i)
            out.append(i < count() ? at(i) : T());
        return out;
    }
    // A page: the items from min(pos, count()) on, at most `len` of them (negative values count
    // as 0).
    QList<T> mid(int pos, int len) const
    {
        QList<T> out;
        const int c = count();
        const int start = pos < 0 ? 0 : (pos > c ? c : pos);
        const int room = c - start;
        const int n = len < 0 ? 0 : (len < room ? len : room);
        out.reserve(n);
        for (int i = start; i < start + n; ++i)
            out.append(at(i));
        return out;
    }
    // The names of all items (equal names collapse).
    QSet<QString> names() const
    {
        QSet<QString> out;
        for (const T& d : toList())
            out.insert(d.name());
        return out;
    }

protected:
    DescribeListT() = default;
    DescribeListT(const GID_List& list, const CFilterUINT& filter) : Access(list, filter) {}
    DescribeListT(const GID_List& list, AbstractFilterDescibeList* filter) : Access(list, filter) {}

    // Appends a copy of the record (a stand-alone copy of the kind); the new record's handle.
    T appendT(const Describe& describe) { return T(DescribeList::append(describe)); }
};

namespace lists {

// The list of a kind that the data server keeps in one fixed list, `List()`, created at once
// (with the value filter or the filter object); appends the kind's stand-alone copies.
template <class T, class Dummy, const CGID_List& (*List)()>
class FixedListT : public DescribeListT<T> {
public:
    explicit FixedListT(const CFilterUINT& filter) : DescribeListT<T>(List(), filter) {}
    explicit FixedListT(AbstractFilterDescibeList* filter = nullptr) : DescribeListT<T>(List(), filter) {}
    ~FixedListT() override = default;

    // Creates the record; its handle, or a null handle when the data server adds nothing.
    T append(const Dummy& describe) { return this->appendT(describe); }
};

} // namespace lists
