#pragma once
// Stand-alone copies of records. A handle (describe.h) only points at a record in the data
// server's memory; a copy owns one record of its kind by value and is at the same time a handle of
// that kind pointing at it, so every getter and setter of the kind's handle works on the copy.
//
// A new object is made by default-constructing a copy (the defaults of a new record of the kind,
// no record identifier), filling it through the handle's setters and appending it to a list,
// which creates the record in the data server. A copy made from a handle or a record keeps that
// record's identifier and owner list, so it still names the data server's record; clearIdRecord()
// makes it a new record. A copy never talks to the data server itself: update() of a copy fails
// and reports that its changes were not written.
//
// A handle taken from a copy (by slicing or copying the handle part) points into the copy and is
// valid only while the copy exists and is not moved.
//
//   DescribeDummyT<Handle, Record>   the copy of any kind: Handle is the kind's handle class
//                                    (derived from Describe), Record its record class.
//   DescribeStationDummy ...         the copy of each kind (below); DescribeParameterDummy, with
//                                    its type defaults, is in describeparameterdummy.h, and
//                                    DescribeConnectionDummy in describeconnection.h.
#include "core/model/describe.h"
#include "core/ulvocore_api.h"
#ifndef Q_MOC_RUN
#include "runtime/records/describe.h"
#endif

namespace model {

// The defaults of a new record of each kind, applied to a value-initialised record (identifiers
// all ones, texts empty, status 0): the record's own initialisation (kind code and the defaults
// of a new record), the owner list (the kind's fixed list of the data server; none for modules
// and inputs, which live in per-complex and per-module lists), no record identifier (0xFFFFFFFF),
// and the further defaults of a new object of the kind:
//   device      borderSleepingForExit 6000, the word after the permission 5
//   module      address 0, number of inputs 0, polling period 1000
//   parameter   no category, no donor
//   algorithm   kind code and an empty diagnostic parameter only (no record initialisation)
//   connection  kind code, connection kind 8 (outgoing) and empty texts only (no record
//               initialisation)
ULVOCORE_API void initNewRecord(CDescribeOfComputer& record);
ULVOCORE_API void initNewRecord(CDescribeOfStation& record);
ULVOCORE_API void initNewRecord(CDescribeOfIUDevice& record);
ULVOCORE_API void initNewRecord(CDescribeOfComplex& record);
ULVOCORE_API void initNewRecord(CDescribeOfModul& record);
ULVOCORE_API void initNewRecord(CDescribeOfInput& record);
ULVOCORE_API void initNewRecord(CDescribeOfParameter& record);
ULVOCORE_API void initNewRecord(CDescribeOfFolder& record);
ULVOCORE_API void initNewRecord(CDescribeOfArchive& record);
ULVOCORE_API void initNewRecord(CDescribeOfAlgorithm& record);
ULVOCORE_API void initNewRecord(CDescribeOfGroupUser& record);

// The kind code of each record class.
template <class Record>
constexpr EInterface recordKind();
template <> constexpr EInterface recordKind<CDescribeOfComputer>() { return IDI_EDescribeOfComputer; }
template <> constexpr EInterface recordKind<CDescribeOfStation>() { return IDI_EDescribeOfStation; }
template <> constexpr EInterface recordKind<CDescribeOfIUDevice>() { return IDI_EDescribeOfIUDevice; }
template <> constexpr EInterface recordKind<CDescribeOfComplex>() { return IDI_EDescribeOfComplex; }
template <> constexpr EInterface recordKind<CDescribeOfModul>() { return IDI_EDescribeOfModul; }
template <> constexpr EInterface recordKind<CDescribeOfInput>() { return IDI_EDescribeOfInput; }
template <> constexpr EInterface recordKind<CDescribeOfParameter>() { return IDI_EDescribeOfParameter; }
template <> constexpr EInterface recordKind<CDescribeOfFolder>() { return IDI_EDescribeOfFolder; }
template <> constexpr EInterface recordKind<CDescribeOfArchive>() { return IDI_EDescribeOfArchive; }
template <> constexpr EInterface recordKind<CDescribeOfAlgorithm>() { return IDI_EDescribeOfAlgorithm; }
template <> constexpr EInterface recordKind<CDescribeOfGroupUser>() { return IDI_EDescribeOfGroupUser; }

// Logs that a copy was asked of a null handle or of a record of another kind (`found` the kind
// code found, 0 for a null handle); the copy then holds a new record.
ULVOCORE_API void logBadCopySource(EInterface wanted, int found);

} // namespace model

template <class Handle, class Record>
class DescribeDummyT : public Handle {
public:
    // A new record with the defaults of its kind.
    DescribeDummyT() : Handle(), record_() { initNew(); }
    // A copy of the record, member by member.
    DescribeDummyT(const Record& record) : Handle(), record_(record) { point(); }
    // A copy of the record the handle points at; the handle must point at a record of this kind
    // (otherwise the failure is logged and the copy holds a new record).
    DescribeDummyT(const Handle& handle) : Handle(), record_()
    {
        const CDescribe* source = static_cast<const Describe&>(handle).ptr();
        if (source && source->typeDescribe == model::recordKind<Record>()) {
            record_ = *static_cast<const Record*>(source);
            point();
        } else {
            model::logBadCopySource(model::recordKind<Record>(), source ? int(source->typeDescribe) : 0);
            initNew();
        }
    }
    DescribeDummyT(const DescribeDummyT& other) : Handle(), record_(other.record_) { point(); }
    // Copies the other record into this copy's own; the handle keeps pointing at its own record.
    DescribeDummyT& operator=(const DescribeDummyT& other)
    {
        if (this != &other)
            record_ = other.record_;
        point();
        return *this;
    }
    ~DescribeDummyT() = default;

    const Record& obj() const { return record_; }

protected:
    Record& obj() { return record_; }

private:
    void initNew()
    {
        model::initNewRecord(record_);
        point();
    }
    void point() { static_cast<Describe&>(*this) = static_cast<CDescribe*>(&record_); }

    Record record_;
};

// The copies of the kinds whose handles live in their own headers: include the kind's handle
// header with this one.
class DescribeStation;
class DescribeDevice;
class DescribeComplex;
class DescribeModule;
class DescribeInput;
class DescribeFolder;
class DescribeArchive;
class DescribeAlgorithm;
class DescribeUserGroup;
using DescribeStationDummy = DescribeDummyT<DescribeStation, CDescribeOfStation>;
using DescribeDeviceDummy = DescribeDummyT<DescribeDevice, CDescribeOfIUDevice>;
using DescribeComplexDummy = DescribeDummyT<DescribeComplex, CDescribeOfComplex>;
using DescribeModuleDummy = DescribeDummyT<DescribeModule, CDescribeOfModul>;
using DescribeInputDummy = DescribeDummyT<DescribeInput, CDescribeOfInput>;
using DescribeFolderDummy = DescribeDummyT<DescribeFolder, CDescribeOfFolder>;
using DescribeArchiveDummy = DescribeDummyT<DescribeArchive, CDescribeOfArchive>;
using DescribeAlgorithmDummy = DescribeDummyT<DescribeAlgorithm, CDescribeOfAlgorithm>;
using DescribeUserGroupDummy = DescribeDummyT<DescribeUserGroup, CDescribeOfGroupUser>;
