#pragma once
// List objects: a list (describelist.h) that is also a QObject and reports every change of its
// list as Qt signals, in the thread that made it (which must run a message loop).
//
// DescribeListObject is the untyped base: after a successful create or attach it points the
// component's notifications at its notifier (notifierdescribelist.h) and turns them into
//   listOpened(), listClosed()                 the component opened or closed the list
//   describeAboutToBeRemoved(i), describeRemoved(i)
//                                              the item at i was deleted or left the view; between
//                                              the two the emptied item is dropped from the
//                                              component's item table
// and into the hooks notifyDescribeAppended and notifyDescribeChanged (index, record), which the
// list objects of each kind (DescribeParameterListObject, ...) turn into typed signals
// describeAppended(i, d) and describeChanged(i, d). A component has one notification target: of
// two list objects on the same component, the one that attached last gets the signals.
//
// DescribeListObjectT<T> adds the kind checks of the typed lists (describelistt.h).
// lists::KindListObjectT<T, Self> turns the hooks into Self's typed signals, which Self (the
// kind's Q_OBJECT class) declares itself, since the meta-object compiler reads no template; and
// lists::FixedListObjectT<T, Self, List> adds create(filter) on the data server's fixed list of
// the kind (GID_List::gidListAlgorithm and the others).
#include "core/lists/describelist.h"
#include "core/lists/describelistt.h"
#include "core/ulvocore_api.h"

#include <QObject>

class NotifierDescribeList;

class ULVOCORE_API DescribeListObject : public QObject, public DescribeList {
    Q_OBJECT
public:
    explicit DescribeListObject(QObject* parent = nullptr);
    ~DescribeListObject() override;

    bool create(const GID_List& list, const CFilterUINT& filter) override;
    bool create(const GID_List& list, AbstractFilterDescibeList* filter) override;
    bool attach(IUlvoListOfItems* list, unsigned int mode) override;
    bool attach(const DescribeList& other) override;

signals:
    void listOpened();
    void listClosed();
    void describeAboutToBeRemoved(UINT index);
    void describeRemoved(UINT index);

protected:
    NotifierDescribeList* notifier() const { return m_notifier; }
    // The hooks of the kinds' list objects; nothing here.
    virtual void notifyDescribeAppended(unsigned int index, const Describe& d);
    virtual void notifyDescribeChanged(unsigned int index, const Describe& d);
    // Routes the component's notifications to the notifier (after a successful create or attach).
    bool wire(bool created);

private slots:
    void notifyListOpened(DescribeList* list);
    void notifyListClosed(DescribeList* list);
    void notifyListRecordAppend(DescribeList* list, unsigned int index);
    void notifyListRecordChanged(DescribeList* list, unsigned int index);
    void notifyListRecordDelete(DescribeList* list, unsigned int index);

private:
    NotifierDescribeList* m_notifier;
};

namespace lists::detail {
inline constexpr AccessNames kListObjectNames{"DescribeListObjectT::at", "DescribeListObjectT::first",
                                              "DescribeListObjectT::last", "DescribeListObjectT::update",
                                              "DescribeListObjectT::attach"};
} // namespace lists::detail

// The list object of one kind T, with the kind checks of DescribeListT.
template <class T>
class DescribeListObjectT : public lists::KindAccessT<T, DescribeListObject, lists::detail::kListObjectNames> {
public:
    ~DescribeListObjectT() override = default;

protected:
    explicit DescribeListObjectT(QObject* parent = nullptr)
        : lists::KindAccessT<T, DescribeListObject, lists::detail::kListObjectNames>(parent)
    {
    }
};

namespace lists {

// The list object of kind T whose class Self declares the signals
//   void describeAppended(UINT index, const T& d);
//   void describeChanged(UINT index, const T& d);
template <class T, class Self>
class KindListObjectT : public DescribeListObjectT<T> {
protected:
    explicit KindListObjectT(QObject* parent = nullptr) : DescribeListObjectT<T>(parent) {}

    void notifyDescribeAppended(unsigned int index, const Describe& d) override
    {
        emit static_cast<Self*>(this)->describeAppended(index, T(d));
    }
    void notifyDescribeChanged(unsigned int index, const Describe& d) override
    {
        emit static_cast<Self*>(this)->describeChanged(index, T(d));
    }
};

// The list object of a kind that the data server keeps in one fixed list, `List()`.
template <class T, class Self, const CGID_List& (*List)()>
class FixedListObjectT : public KindListObjectT<T, Self> {
public:
    using DescribeListObject::create;
    // Creates the kind's list with the filter and routes its notifications.
    bool create(const CFilterUINT& filter) { return DescribeListObject::create(List(), filter); }
    bool create(AbstractFilterDescibeList* filter = nullptr) { return DescribeListObject::create(List(), filter); }

protected:
    explicit FixedListObjectT(QObject* parent = nullptr) : KindListObjectT<T, Self>(parent) {}
};

} // namespace lists
