#pragma once
// What the parameter handle and the handle base need of the records of other kinds (complexes,
// modules, inputs, devices): the address lookup the complex, module and input handles share, the
// parameter a record links to, and the reasons a record does not work, answered by each kind's
// handle.
#include "core/model/describe.h"
#include "core/types/gid.h"
#include "core/types/gidnumber.h"

#include <QString>
#include <QStringList>

class CDescribe;

namespace model::detail {

// The complex, module or input record with that address (a record of another kind with the same
// address does not count); null when there is none.
CDescribe* findAddressRecord(const GID_Input& address, Describe::TypeDescribe kind);

// The identifier word of a complex or module record: the address with only its `kept` bits
// (a complex's number 0xFF, a module's complex and module numbers 0xFFFF) and all the others set
// ("not given"), whatever else the record's word holds.
inline std::uint32_t addressWord(const GID_Input& address, std::uint32_t kept)
{
    return (address.toUINT() & kept) | ~kept;
}

// The parameter linked to a complex or module (its diagnostic parameter) or to an input (the
// parameter that carries its values), and changing it in memory.
GID_Par linkedParameter(const CDescribe* record);
void setLinkedParameter(CDescribe* record, const GID_Par& parameter);

// The list of a module's inputs.
GID_List moduleInputList(const CDescribe* module);

// Why an enabled device, complex, module or input does not work.
QString reasonNotWorkingOfDevice(const Describe& device);
QString reasonNotWorkingOfHardware(const Describe& record);

} // namespace model::detail
