// The defaults of new records of every kind, for the stand-alone copies.
#include "core/model/describedummy.h"

#include "core/types/corelog.h"

#include <cstring>

namespace model {

namespace {

// What every new record ends with: its owner list and no identifier.
template <class Record>
void finish(Record& record, const CGID_List& owner)
{
    record.gidListOwner = owner;
    record.idRecord = Describe::kNoIdRecord;
}

} // namespace

void initNewRecord(CDescribeOfComputer& record)
{
    record.typeDescribe = IDI_EDescribeOfComputer;
    record.type = CDescribeOfComputer::KindOutgoing;
    record.ipAddress[0] = record.name[0] = record.secondName[0] = record.lastError[0] = '\0';
    finish(record, CGID_List::GetGID_ListOfRegistrator());
}

void initNewRecord(CDescribeOfStation& record)
{
    CDescribeOfStation::InitDescribe(&record);
    finish(record, CGID_List::GetGID_ListOfStation());
}

void initNewRecord(CDescribeOfIUDevice& record)
{
    CDescribeOfIUDevice::InitDescribe(&record);
    finish(record, CGID_List::GetGID_ListOfIUDevice());
    record.borderSleepingForExit = 6000;
    record.restartLimit = 5;
}

void initNewRecord(CDescribeOfComplex& record)
{
    CDescribeOfComplex::InitDescribe(&record);
    finish(record, CGID_List::GetGID_ListOfComplex());
}

void initNewRecord(CDescribeOfModul& record)
{
    CDescribeOfModul::InitDescribe(&record);
    finish(record, CGID_List());
    record.address = 0;
    record.countInput = 0;
    record.pooling = 1000;
}

void initNewRecord(CDescribeOfInput& record)
{
    CDescribeOfInput::InitDescribe(&record);
    finish(record, CGID_List());
}

void initNewRecord(CDescribeOfParameter& record)
{
    CDescribeOfParameter::InitDescribe(&record);
    finish(record, CGID_List::GetGID_ListOfParameter());
    record.category = CGID_Categ(0xFFFFFFFFu);
    record.gidDonor.Empty();
}

void initNewRecord(CDescribeOfFolder& record)
{
    CDescribeOfFolder::InitDescribe(&record);
    finish(record, CGID_List::GetGID_ListOfFolder());
}

void initNewRecord(CDescribeOfArchive& record)
{
    CDescribeOfArchive::InitDescribe(&record);
    finish(record, CGID_List::GetGID_ListOfArchive());
}

void initNewRecord(CDescribeOfAlgorithm& record)
{
    record.typeDescribe = IDI_EDescribeOfAlgorithm;
    record.gidDiagParameter.Empty();
    record.name[0] = record.note[0] = record.fileName[0] = record.options[0] = '\0';
    finish(record, CGID_List::GetGID_ListOfAlgorithm());
}

void initNewRecord(CDescribeOfGroupUser& record)
{
    CDescribeOfGroupUser::InitDescribe(&record);
    finish(record, CGID_List::GetGID_ListOfGroupUser());
}

void logBadCopySource(EInterface wanted, int found)
{
    ulvoCritical("DescribeDummy") << "A copy of a record of kind" << int(wanted) << "was made from"
                                  << (found ? "a record of kind" : "a null handle") << found
                                  << "; it holds a new record";
}

} // namespace model
