#pragma once
// The record store's own record layouts: the list head stored inside the records that describe
// lists, the list description (kind 102) and the record-file description (kind 103). Every other
// record kind (104 to 119, 862) is the device runtime's (runtime/records/describe.h).
//
// Their memory images are their file images: packed, little-endian. Words that the Windows design
// filled with addresses (a list head's list object and describing record, a description's file
// object) are 32-bit slots here, always 0 in memory and in the file: the store keeps those
// addresses in the record's block (recordblock.h) and ignores the slots when it reads a file.
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The head of a chain of records (32 bytes), inside the record that describes the list:
//
//   OFFSET  SIZE  DESCRIPTION
//        0     4  kind: class number of the list object (0xFFF1: the head is not in use)
//        4     8  list identifier (CGID_List: device word, list number)
//       12     4  identifier of the last record of the ring; -1 when empty
//       16     4  number of records in the ring
//       20     4  device identifier (CGID_Device) of the record file that holds the ring
//       24     4  0 (the list object opened on the head lives in the record's block)
//       28     4  0 (the describing record: the record that contains the head)
struct ListHead {
    static constexpr std::uint32_t kNotInUse = 0xFFF1;

    std::uint32_t kind;
    CGID_List list;
    std::int32_t last;
    std::uint32_t count;
    CGID_Device device;
    std::uint32_t objectSlot;
    std::uint32_t describeSlot;

    // Kind 0xFFF1, the null list, empty, the null device.
    void InitNull();
    // The given kind, list and device; empty.
    void Init(std::uint32_t kindNumber, const CGID_List& id, const CGID_Device& dev);
};
static_assert(sizeof(ListHead) == 32);

// Kind 102, a list description (72 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//        0    32  record header (CDescribe)
//       32    32  ListHead of the list (its list identifier: device of this file, this record's number)
//       64     4  counter word A of the list (NextId; meaning by list kind)
//       68     4  counter word B of the list (NextIdAlt)
class CDescribeOfList : public CDescribe {
public:
    static constexpr unsigned kHeadOffset = 32;

    ListHead head;
    std::uint32_t counterA;
    std::uint32_t counterB;
};
static_assert(sizeof(CDescribeOfList) == 72);

// Kind 103, a record-file description: 268 bytes in the file of record files, 276 in the start-up
// file (the last two words exist only there):
//
//   OFFSET  SIZE  DESCRIPTION
//        0    32  record header (CDescribe)
//       32     4  deviceClass: class number of the record file object; 0xFFF0 while unset
//       36     4  0 (the open record file object lives in the record's block)
//       40    32  allocatorHead: ring of the file's free records (list number -7)
//       72    32  listsHead: ring of the file's list descriptions (its list of lists)
//      104     8  nextDeviceNumber: 4 x uint16, the next device number of each group (file of
//                 record files only; initially 0, 0x1000, 0x2000, 0x3000)
//      112     4  device: the file's device identifier (CGID_Device: station high, number low)
//      116     8  reserved, 0
//      124     4  recordCount: number of records in the file
//      128     4  recordSize: bytes per record
//      132     4  fileSize: bytes of the file (recordCount x recordSize)
//      136     4  growStep: records added when the file grows
//      140   128  path: the project folder when the description was made (127 characters, zero-ended)
//      268     4  start-up file only: NextId of the main list of devices
//      272     4  start-up file only: NextIdAlt of the main list of devices
class CDescribeOfDevice : public CDescribe {
public:
    static constexpr unsigned kAllocatorHeadOffset = 40;
    static constexpr unsigned kListsHeadOffset = 72;
    static constexpr unsigned kSizeInFile = 268;
    static constexpr unsigned kSizeInStartUp = 276;
    static constexpr std::uint32_t kClassOff = 0xFFF0;

    std::uint32_t deviceClass;
    std::uint32_t fileObjectSlot;
    ListHead allocatorHead;
    ListHead listsHead;
    std::uint16_t nextDeviceNumber[4];
    CGID_Device device;
    std::uint32_t reserved116[2];
    std::uint32_t recordCount;
    std::uint32_t recordSize;
    std::int32_t fileSize;
    std::uint32_t growStep;
    char path[128];
    // Start-up file only (outside the 268 bytes of the file of record files).
    std::uint32_t nextId;
    std::uint32_t nextIdAlt;
};
static_assert(sizeof(CDescribeOfDevice) == 276);

#pragma pack(pop)

// The record-type codes the store uses besides those of the device runtime.
constexpr EInterface kTypeList = IDI_EDescribeOfList;     // 102
constexpr EInterface kTypeDevice = IDI_EDescribeOfDevice; // 103
constexpr EInterface kTypeNone = IDI_ENonDescribe;        // 100
