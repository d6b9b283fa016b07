#pragma once
// Counted holding of list filters: SmartPtr<AbstractFilterDescibeList> (the view framework's
// intrusive pointer, tracing/mvc/refcount.h) takes one reference of the filter it is given and
// gives it back when it lets go; the filter deletes itself with its last reference
// (filterdescribelist.h). A new filter (count 0) handed to a pointer belongs to it from then on:
//
//     FilterDescibeListPtr filter(new DescribeParameterList::FilterByType(scope));
//     list.create(gid, filter.get()); // the list takes a reference of its own
//
// The type is a Qt meta-type under the name "SmartPtr<AbstractFilterDescibeList>", so that slots
// and queued signals carry it (the libraries that pass it register it).
#include "core/lists/filterdescribelist.h"

#include <QMetaType>

#ifndef Q_MOC_RUN
#include "tracing/mvc/refcount.h"
#else
template <class T>
class SmartPtr;
#endif

using FilterDescibeListPtr = SmartPtr<AbstractFilterDescibeList>;

Q_DECLARE_METATYPE(SmartPtr<AbstractFilterDescibeList>)
