#pragma once
// CConfigChangeSet: one batch of configuration writes (a workbook download) that a crash or a kill
// of the process leaves either wholly done or wholly undone, together with the workbook that
// records its identifiers.
//
// A failing write is not a crash: the change set reports it and the caller goes on with the next
// one, so a finished batch keeps the writes that worked. Only an interrupted batch is all or
// nothing. The data server commits each write on its own; the change set adds an undo journal in
// the project folder ("ChangeSet.journal") so that an interrupted batch can be taken back:
//
//   - before a record is appended: its intent (owner list, kind, name and the records of that
//     name already in the list); after the append: the identifier the data server answered;
//   - before a record is changed: its old image (the whole record as the data server holds it);
//   - the replaced workbook is written beside the old one (`StagedWorkbook`) before the commit
//     record and renamed over the old one after it.
//
// Every journal entry is handed to the kernel (one write per entry, so a killed process leaves it
// whole or torn, never half-written in a buffer of ours) before the write it announces starts;
// Begin and Commit also sync it to the disk. A torn last entry is one whose write never started.
//
// Recover, called by a loader when it opens a project, finds the journal and
//   - without a commit record: removes the staged workbook, deletes the appended records (the
//     answered identifiers; for an append whose answer is missing, the records of that name that
//     were not there before and whose old image the journal does not hold) and writes the old
//     images back, newest first;
//   - with a commit record: renames a staged workbook that is still there over the old one;
// and then removes the journal. A journal that cannot be undone (the data server refuses) stays,
// so the next opening tries again.
//
//     CConfigChangeSet::Recover(projectFolder);
//     CConfigChangeSet set;
//     if (!set.Begin(projectFolder, workbookPath)) ...
//     set.Append(owner, list, image);           // instead of list->AddNewObject(image)
//     set.Touch(list, record);                  // before editing the live record in place
//     edit(record); list->Uodate();
//     book.save(set.StagedWorkbook());
//     set.Commit();                             // false: rolled back, as after a crash
//
// Threads: a change set belongs to the thread that made it (it uses that thread's list
// components). Only one change set per project folder at a time, in any process: Begin refuses
// while a journal is there, and Recover leaves a journal alone while its batch holds its lock, so
// a second download of the same project is refused until the first has ended.
#include "runtime/aids/deviceaids_api.h"
#include "runtime/records/gid.h"
#include "platform/win/wintypes.h"

#include <cstdint>
#include <memory>
#include <string>

struct IUlvoListOfItems;
class CDescribe;

class DEVICEAIDS_API CConfigChangeSet {
public:
    // The journal's file name inside the project folder.
    static constexpr const char* kJournalName = "ChangeSet.journal";

    enum class Recovery {
        Nothing,     // no journal
        RolledBack,  // an uncommitted batch was undone
        Finished,    // a committed batch was completed
        Failed,      // the journal stays; `reason` tells why
    };
    // Undoes or finishes what a journal of the folder describes (see above). Call it on a thread
    // bound to the data server before the first batch.
    static Recovery Recover(const std::string& projectFolder, std::string* reason = nullptr);

    CConfigChangeSet();
    // A batch that was begun and not committed is rolled back.
    ~CConfigChangeSet();
    CConfigChangeSet(const CConfigChangeSet&) = delete;
    CConfigChangeSet& operator=(const CConfigChangeSet&) = delete;

    // Starts a batch: writes the journal's head (with the workbook that Commit replaces, or none
    // for an empty path) and syncs it. False, with the reason, when a journal is already there
    // (Recover first) or it cannot be written.
    bool Begin(const std::string& projectFolder, const std::string& workbookPath);
    bool IsActive() const;
    const std::string& Reason() const;

    // The path the new workbook is written to before Commit (beside the old one); empty without
    // a workbook.
    std::string StagedWorkbook() const;

    // Appends `image` through `list` (a component opened on the list `owner`) as AddNewObject
    // does (0 success, 1 refused; the new identifier in image->idRecord), with its intent
    // journalled first and its answer after. A batch that is not active, or a journal that cannot
    // be written, refuses without writing. The records of the name already there come from an
    // index of the list built at the first append (walked again only when the list's count is not
    // what the batch left it at), so a batch of n appends costs n, not n squared.
    HRESULT Append(const CGID_List& owner, IUlvoListOfItems* list, CDescribe* image);
    // Journals the old image of a live record of the list before the caller edits it in place and
    // commits it (Uodate). Once per record and batch is enough; a later call for the same record
    // journals nothing. False when the image cannot be journalled: the caller must not write.
    bool Touch(IUlvoListOfItems* list, const CDescribe* record);

    // Ends the batch: checks the staged workbook (when there is a workbook, it must be there),
    // writes and syncs the commit record, renames the staged workbook over the old one and removes
    // the journal. False (with the reason) when the batch is rolled back instead.
    bool Commit();
    // Undoes the batch now (as Recover would); true when everything was undone.
    bool Rollback();

    // Test seam: the process kills itself (SIGKILL) right after the Nth journal entry of this
    // batch has been written (0: never), or, with a negative N, before the -Nth.
    void SetKillPoint(int entry);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
