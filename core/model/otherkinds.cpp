// The few facts of other kinds' records that the parameter handle and the handle base use, read
// from the records themselves (runtime/records/describe.h).
#include "core/model/otherkinds_p.h"
#include "core/model/dataserverlink_p.h"
#include "core/model/modeltext_p.h"
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"

#include "core/types/corelog.h"
#include "core/types/stringconvert.h"
#include "dataserver/store/ulvoserverdata.h"
#include "runtime/records/describe.h"

#include <QObject>

#include <cstring>

namespace model::detail {

// The lookup goes by address number alone, so the kind is checked afterwards. Callers may cast the
// result to the record type of the kind they asked for.
CDescribe* findAddressRecord(const GID_Input& address, Describe::TypeDescribe kind)
{
    // An empty address names no record, so it is answered without a lookup.
    if (address.isEmpty())
        return nullptr;
    CDescribe* record = findObject(address.toUINT(), UlvoGidInput);
    // The handle's kind and the record's own tag are compared as one number, so the two
    // enumerations must keep equal values for each kind.
    if (!record || record->typeDescribe != static_cast<EInterface>(kind))
        return nullptr;
    return record;
}

GID_Par linkedParameter(const CDescribe* record)
{
    if (!record)
        return GID_Par();
    // The tag decides which record layout the pointer is cast to. A kind that gains a linked
    // parameter needs a case here and in setLinkedParameter.
    switch (record->typeDescribe) {
    case IDI_EDescribeOfComplex:
        return static_cast<const CDescribeOfComplex*>(record)->gidDiagParameter;
    case IDI_EDescribeOfModul:
        return static_cast<const CDescribeOfModul*>(record)->gidDiagParameter;
    case IDI_EDescribeOfInput:
        return static_cast<const CDescribeOfInput*>(record)->gidParameter;
    default:
        return GID_Par();
    }
}

// A null record or one of another kind is left alone, and the caller gets no sign that nothing was
// stored.
void setLinkedParameter(CDescribe* record, const GID_Par& parameter)
{
    if (!record)
        return;
    switch (record->typeDescribe) {
    case IDI_EDescribeOfComplex:
        static_cast<CDescribeOfComplex*>(record)->gidDiagParameter = parameter.toCGID_Par();
        break;
    case IDI_EDescribeOfModul:
        static_cast<CDescribeOfModul*>(record)->gidDiagParameter = parameter.toCGID_Par();
        break;
    case IDI_EDescribeOfInput:
        static_cast<CDescribeOfInput*>(record)->gidParameter = parameter.toCGID_Par();
        break;
    default:
        break;
    }
}

GID_List moduleInputList(const CDescribe* module)
{
    // The cast below holds only for a module record, so any other kind gives a default list, as
    // null does.
    if (!module || module->typeDescribe != IDI_EDescribeOfModul)
        return GID_List();
    return GID_List(static_cast<const CDescribeOfModul*>(module)->gidListInput);
}

// The caller must already know that the record is a device, because the kind is not tested here.
QString reasonNotWorkingOfDevice(const Describe& device)
{
    return DescribeDevice(device).reasonNotWorking();
}

QString reasonNotWorkingOfHardware(const Describe& record)
{
    switch (record.typeDescribe()) {
    case Describe::TypeDescribe::Complex: return DescribeComplex(record).reasonNotWorking();
    case Describe::TypeDescribe::Module: return DescribeModule(record).reasonNotWorking();
    case Describe::TypeDescribe::Input: return DescribeInput(record).reasonNotWorking();
    // A device ends up here too, since it has its own function above.
    default: return QObject::tr("Reason unknown");
    }
}

} // namespace model::detail
