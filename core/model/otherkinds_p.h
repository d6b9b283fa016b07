#pragma once
// What the parameter handle and the handle base need of the records of other kinds (complexes,
// modules, inputs, devices, folders). The handles of those kinds answer these questions in full;
// these small functions are the one place where this part of the model reaches them, reading the
// records directly until those handles are part of the library. Then each becomes a call of the
// kind's handle: findAddressRecord DescribeComplex::find, DescribeModule::find and
// DescribeInput::find; folderPath DescribeFolder::path; reasonNotWorkingOfDevice and
// reasonNotWorkingOfHardware the reasonNotWorking of DescribeDevice, DescribeComplex,
// DescribeModule and DescribeInput (which now answer "Reason unknown").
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

// The parameter linked to a complex or module (its diagnostic parameter) or to an input (the
// parameter that carries its values), and changing it in memory.
GID_Par linkedParameter(const CDescribe* record);
void setLinkedParameter(CDescribe* record, const GID_Par& parameter);

// The list of a module's inputs.
GID_List moduleInputList(const CDescribe* module);

// The names of the folders from the top of the tree down to `folder`, inclusive; false when the
// folder does not exist (the list is then empty). A missing parent ends the path with "Unknown
// folder <ID n>"; a folder that is its own parent, or one met twice, ends the walk with a log line.
bool folderPath(const GID_Folder& folder, QStringList* path);

// Why an enabled device, complex, module or input does not work.
QString reasonNotWorkingOfDevice(const Describe& device);
QString reasonNotWorkingOfHardware(const Describe& record);

} // namespace model::detail
