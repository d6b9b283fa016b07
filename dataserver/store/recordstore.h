#pragma once
// The record store of the data server: the station's configuration as record files, opened from
// the start-up file through the file of record files.
//
// ---- Files (all in the project folder, project::GetPath)
//   "StartUp.Dev"               the start-up file: one record of 276 bytes, the description of
//                               the file of record files.
//   "fffdXXXX"-named "Devices.Dev"  the file of record files: one description (kind 103, 268 bytes)
//                               per record file, chained on the main list of devices.
//   "<8 hex digits> System.<Kind>.Dev"  the record files: ListsOfUser (0), Stations (1),
//                               Connections (2), Algorithm (3), Category (4), Complex (5),
//                               Parameters (6), Archives (7), UIDevice (8), Folder (9) for group 0;
//                               the digits are the whole device identifier (station << 16 | number).
//   "store.journal"             the journal of the last commits (storelock.h).
//   "store.lock"                held (flock) while a process has the store open.
//
// A record file has no header: it is an array of recordCount records of recordSize bytes, record
// number i at byte i x recordSize; its description holds the counts. Every record begins with the
// same head (the record header of runtime/records/describe.h):
//
//   OFFSET  SIZE  DESCRIPTION
//        0     4  next: the following record of the record's ring (a record alone names itself)
//        4     4  the record's own number (rewritten from its position on every read)
//        8     4  used by the record store
//       12     8  list: the list that holds the record (device identifier, list number); the
//                 null list (-1, -1) when none; list number -7 is the file's allocator list
//       20     4  flags: bit 0 being removed, 1 removal passed, 8 error, 9 spare, 28 working,
//                 29 enabled for work, 30 appended and not committed, 31 written by an update
//       24     4  type: 102 list description, 103 record-file description, 104-119, 862
//       28     4  0 (the Windows design kept the owning list's address here; never read)
//       32     .  the record of its type (records.h for 102 and 103, runtime/records/describe.h)
//
// Lists are rings of records inside one file; their heads (ListHead, records.h) lie in the records
// that describe them: a list's identifier is (device of the file that holds its description,
// number of the description). The free records of a file form its allocator list. Records are
// numbered, identified and checked for duplicates by their lists (listofdescribe.h).
//
// ---- Record addresses (recordblock.h): a record pointer handed out stays valid until the store
// closes; after its record is deleted it shows the record as it was, marked deleted (flags bit 0);
// blocks never move. Take a reference (AddRefDescribeRecord) to keep a record beyond a call.
//
// ---- Crash safety (storelock.h): the store lock guards everything; when its outermost holder
// leaves it, the changed records are written as one journal entry (the record files get them at the
// next checkpoint), so after a kill at any moment the store opens as it was between two operations. Growth appends records
// behind the old ones (a growth cut short is cut back at the next open); widening records goes
// through "<file>.ResizeRecord" and a rename.
//
// ---- Faults of the Windows design the store does not repeat (each has a test):
//   - a record file that exists but cannot be opened is kept and reported, and the store refuses
//     to start (it was made anew, empty); only a missing file is made, and the connection file
//     (and the folder file of a synchronised project) anew at every start, by design;
//   - a store killed while it was being made is made anew at the next open: the making commits
//     once, at its end, so what it left holds only zeros and is removed first (an existing file
//     was opened as a file of no records); a start-up file that holds no store beside record files
//     that hold records is refused, never made anew over them;
//   - a stations file of more than 1000 records is opened like any other (it was wiped);
//   - an append that cannot read the list's last record leaves the ring as it is (it was cut);
//   - duplicates are refused when added (they were kept and deleted at the next open);
//   - identifier retries are bounded (16; the parameters' counter jumps past the numbers in use)
//     and the device-number counter never moves backwards;
//   - a damaged list (a ring that loops, a count that lies, a missing element, a record of another
//     list or type, a list description whose list cannot be made) makes the open fail with the
//     reason, which names the record file and the record; the failed open closes what it opened
//     without walking past the damage (a ring that led back to its own list closed it again and
//     again until the stack ran out); a record whose runtime object fails to start is reported, not
//     fatal;
//   - so does a record that names a list while no ring of that list holds it (a list head that was
//     overwritten opened as an empty list), and a record file's description whose count passes the
//     file's end or that names the start-up file's class outside the start-up file; a damaged
//     growth step or record size is corrected, never used to allocate.
//
// Usage (one store per process):
//     std::string reason;
//     std::unique_ptr<CRecordStore> store = CRecordStore::Open(StoreDurability::Full, &reason);
//     if (!store) { /* reason says why */ }
//     CInterListItem* params = store->FindList(CGID_List::GetGID_ListOfParameter());  // one reference
#include "dataserver/datanexus_api.h"
#include "dataserver/store/storeinterfaces.h"
#include "dataserver/store/storelock.h"

#include <memory>
#include <string>
#include <vector>

class DATANEXUS_API CRecordStore {
public:
    // Opens the store of the project folder, making it when it does not exist (the station number
    // is CGID_UserUlvo::CurUserUlvo). Null with the reasons when it cannot start: another process
    // has it, a record file exists but cannot be opened, a list is damaged, the journal cannot be
    // replayed. Only one store may be open in a process.
    static std::unique_ptr<CRecordStore> Open(StoreDurability durability, std::string* reason);
    // Closes every list and file and empties the journal.
    ~CRecordStore();
    CRecordStore(const CRecordStore&) = delete;
    CRecordStore& operator=(const CRecordStore&) = delete;

    // The open list of that identifier with one reference for the caller, or null. Takes no lock
    // the caller may hold.
    CInterListItem* FindList(const CGID_List& list);
    // The record of a runtime object by its kind (IUlvoServerData::FindObject: 0 parameter, 1 input,
    // module or complex, 2 station, 3 interface device, 4 user group, 5 folder) and identifier, or
    // null. No reference; takes no lock the caller may hold (safe from inside a filter).
    static CDescribe* FindObject(std::uint32_t id, int kind);

    // Whether a store is open in this process, and why the last open failed (empty when it
    // opened, or none was tried): a host that starts the data server asks, since the server's
    // start goes on without its store. Any thread.
    static bool IsOpenInProcess();
    static std::string LastOpenFailure();

    // The record files and the memory their records take (statistics).
    std::vector<std::string> FileNames();
    std::size_t MemoryBytes();

private:
    CRecordStore();
    bool Start(StoreDurability durability, std::string* reason);
    void Stop();

    struct Impl;
    std::unique_ptr<Impl> d;
};
