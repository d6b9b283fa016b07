// The kind checks of the typed lists and typed list objects.
#include "core/lists/describelistt.h"

#include "core/types/corelog.h"
#include "dataserver/store/ulvolistofitems.h"

namespace lists::detail {

namespace {
// The array is returned by value; constData() on it stays valid in the log statements because the
// temporary lives until the statement ends.
QByteArray kindName(Describe::TypeDescribe kind) { return Describe::typeDescribeString(kind).toUtf8(); }
} // namespace

// Passes a record through only when it is non-null and of the list's kind. Otherwise it logs under
// the caller's function name and answers a null handle, so callers can rely on isNull() alone. The
// index matters only for Position::Index.
Describe checkedRecord(const Describe& record, Describe::TypeDescribe kind, Position where, int index,
                       const char* function)
{
    // Null is sorted out first, so the kind comparison and its messages below read typeDescribe()
    // from a real record only.
    if (record.isNull()) {
        switch (where) {
        case Position::Index:
            ulvoCritical(function) << "At" << index << "describe is null";
            break;
        case Position::First:
            ulvoCritical(function) << "First describe is null";
            break;
        case Position::Last:
            ulvoCritical(function) << "Last describe is null";
            break;
        }
        return Describe();
    }
    if (record.typeDescribe() == kind)
        return record;
    switch (where) {
    case Position::Index:
        ulvoCritical(function) << "List of" << kindName(kind).constData() << "get at" << index << "describe of"
                               << kindName(record.typeDescribe()).constData();
        break;
    case Position::First:
        ulvoCritical(function) << "List of" << kindName(kind).constData() << "get at first describe of"
                               << kindName(record.typeDescribe()).constData();
        break;
    case Position::Last:
        ulvoCritical(function) << "List of" << kindName(kind).constData() << "get at last describe of"
                               << kindName(record.typeDescribe()).constData();
        break;
    }
    // A record of another kind is never handed out as this kind's handle.
    return Describe();
}

// Compares kinds only. The message names neither kind, so the function name is what identifies the
// caller in the log.
bool checkedAttach(Describe::TypeDescribe listKind, Describe::TypeDescribe kind, const char* function)
{
    if (listKind == kind)
        return true;
    ulvoCritical(function) << "List can't attach to alien list";
    return false;
}

bool checkedUpdate(Describe::TypeDescribe listKind, Describe::TypeDescribe kind, const Describe& record,
                   const char* function)
{
    // The kind is tested before the record, so a null record of a foreign kind is reported as
    // alien, not as null.
    if (listKind != kind) {
        ulvoCritical(function) << "List of" << kindName(listKind).constData() << "can't update alien describe of"
                               << kindName(kind).constData();
        return false;
    }
    if (record.isNull()) {
        ulvoCritical(function) << "Can't update describe is null";
        return false;
    }
    return true;
}

Describe::TypeDescribe componentKind(IUlvoListOfItems* list)
{
    // Starting from 0 gives a defined answer without a component: a null list yields the kind with
    // value 0.
    int type = 0;
    if (list)
        list->GetItemType(&type);
    return static_cast<Describe::TypeDescribe>(type);
}

} // namespace lists::detail
