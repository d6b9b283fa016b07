#pragma once
// The diagnostic parameter of complexes and modules: opening it, giving it the driver's status
// table, publishing a status code.
#include "core/model/describeparameter.h"
#include "core/model/propertydiscrete.h"
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"
#include "tracing/itracepage.h"

#include <functional>

class ValueSourceParameter;
struct IUlvoParameter;
class GID_Par;

namespace iodiag {

// Opens the source on the identifier, only to fire events; a warning "Can't open diag.parameter"
// in the debug log when it does not open. True when it is open.
bool open(ValueSourceParameter& diag, const GID_Par& gid);
// A complex's or module's record changed: its page takes the record's name, and a started owner
// whose record names another diagnostic parameter than `opened` (the one it has open) opens the
// new one (`reopen`).
template <class Record, class Reopen>
void followRecord(const Record& record, const ulvo::TracePagePtr& page, bool started, const GID_Par& opened,
                  Reopen&& reopen)
{
    if (page)
        page->setName(record.name());
    if (started && record.gidDiagParameter() != opened)
        reopen();
}
// Makes the record discrete (type 57) when it is not, fills the driver's table and writes the
// record back when either changed it.
void applyTable(DescribeParameter record, const std::function<void(PropertyDiscreteParameter&)>& fill);
// Publishes `code` at `time`: through an open diagnostic source with the state Normal (flag bits
// of `state` kept), as `text` when given and the parameter is a string parameter; otherwise on
// the object's own record with `state`, when it is bound.
// True when `published` lies 10 s (on the time scale) or more in the past: a status that has
// not changed is published again then.
bool republishDue(const TimeUlvo& published);
void publish(ValueSourceParameter& diag, IUlvoParameter* own, const TimeUlvo& time, int code, const StateObject& state,
             const QString* text);

} // namespace iodiag
