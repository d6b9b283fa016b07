#pragma once
// CSegmentEvents: one segment of an event vault in memory, a short train of event vectors, and
// its segment file.
//
// Segment file (F = the vault's folder, key = the time of the segment's first event):
//   name    F + "\" + key in lower-case hexadecimal without leading zeros + ".dat"
//   content no header, no trailer: an array of 14-byte CValueEvent records in time order
//   offset  size  field
//   0       8     event time, signed 100-ns ticks since 1601 (the first record's time is the key)
//   8       4     value word
//   12      2     state word (its low five bits are the state kind)
// The record count is the file size / 14. A file whose size is not a multiple of 14, that is
// empty or holds more than kMaxEventsPerSegment (4999) records, or whose first time is not the
// key, is not loaded.
//
// The train's state (CStateTrain of the newest vector) counts the segment's events and, in its
// second half, the events known to be in the file (saved). A segment never holds more than the
// vault's limit, which is at most 4999 whatever the vault asks for (see GetEventPerSegment).
//
// Writing: the first write of a segment puts it whole into a temporary file beside its file and
// renames it over the file; later writes of the same segment append its new events to the file
// and sync it (a failed append is cut off again; a partial record that a crash left at the end
// of the newest segment is cut off when the vault opens). The file holds the segment as it was
// at an earlier write or at this one. The first write of a segment that stays open reserves disk
// room for the vault's whole limit (the file's size stays its records), so appends allocate no
// blocks; a segment closed short keeps that room (at most 4999 x 14 bytes) until its file is
// zipped or removed, and continues in it when its vault opens it again.
//
// A segment that cannot be written is never released: Close keeps it in a list of unwritten
// segments that every later Flush, Close and roll-over tries again; its key stays in the vault's
// map, and a reader of that key gets the events from memory (CopyUnwritten). Only the
// destruction of the segment gives them up (reported).
//
// A segment belongs to one vault and is used on that vault's owner thread.
#include "eventvault/eventvault_api.h"
#include "eventvault/vaultspace.h"
#include "runtime/events/train.h"
#include "runtime/events/vector.h"

#include <vector>

class CVaultEvents;

class EVENTVAULT_API CSegmentEvents {
public:
    // The owner text of the vectors a segment makes: "CSegmentEvents".
    static const char* const spThis;
    // The owner text of vectors cut while unrolling a train: "Распаковщик".
    static const char* const spUnroll;

    CSegmentEvents() = default;
    CSegmentEvents(const CSegmentEvents&) = delete;
    CSegmentEvents& operator=(const CSegmentEvents&) = delete;
    // Releases the train without writing it, and the unwritten segments (reported: their events
    // are lost).
    ~CSegmentEvents();

    // Loads the segment file of `key` into the (emptied) train: 1 when loaded, else 0 (a missing
    // file silently). The saved count becomes the record count.
    int Open(CVaultEvents* vault, const CTimeUlvo& key);
    // Takes the vector (the segment owns it from now on) and appends it, closing the segment
    // first when it would reach the limit; a vector larger than the limit is cut as a train is.
    // Registers the segment's key. 1.
    int Insert(CVaultEvents* vault, CVectorEvent* vector);
    // Unrolls the whole train into this segment and as many closed segments as the limit needs;
    // the train is left empty. 1.
    int Insert(CVaultEvents* vault, CShortTrainVectorEvent& train);
    // Merges the event into the last one (same value word and state kind as the last two: only
    // the last event's time moves; 1) or appends it when the newest vector has room and the
    // segment is below its limit (0). 0 and nothing changed for an empty segment or no room.
    int Replace(CVaultEvents* vault, const CValueEvent* event);
    // Writes the segment (when it has unsaved events) and keeps it. 0.
    int Flush(CVaultEvents* vault);
    // Writes the segment (when it has unsaved events) and empties it; a segment that cannot be
    // written moves to the unwritten list. 0.
    int Close(CVaultEvents* vault);
    // The segment's events as one vector (the segment becomes empty), or null.
    CVectorEvent* GetVector();
    // A new vector with a copy of the events (the segment keeps them), or null.
    CVectorEvent* GetCopyVector();
    // Releases the train without writing it.
    void Release();

    bool IsEmpty() const { return m_Train.IsEmpty(); }
    // The time of the first event (the segment must not be empty).
    CTimeUlvo Start() const;
    unsigned Count() const;
    unsigned Saved() const;
    // The number of segments waiting to be written again.
    unsigned CountUnwritten() const { return m_pUnwritten ? unsigned(m_pUnwritten->size()) : 0; }
    // Writes the unwritten segments that can be written now; the number still waiting.
    unsigned RetryUnwritten(CVaultEvents* vault);
    // A copy of the events of the unwritten segment whose key is `key`, or null.
    CVectorEvent* CopyUnwritten(const CTimeUlvo& key) const;

    CShortTrainVectorEvent m_Train;

    // The limit of a vault: its GetEventPerSegment, at most kMaxEventsPerSegment (0 means the
    // most as well).
    static unsigned LimitOf(CVaultEvents* vault);
    // Sets the saved count (second half of the train state) of a non-empty train.
    static void setSaved(CShortTrainVectorEvent& train, unsigned saved);
    // Cuts a partial record off the end of a segment file (an append that a crash interrupted),
    // so the whole records before it load again. Only the newest segment is ever appended to.
    static void TrimTornTail(const CString& name);

private:
    // Writes the train into its file; true when the file now holds all its events. `growing`:
    // the segment stays open for more events (Flush), so its file is given room for all of them.
    static bool writeTrain(CVaultEvents* vault, CShortTrainVectorEvent& train, bool growing);
    // Writes the events after the first `saved` - 1 in place at the end of the file `name`, which
    // must hold exactly the `saved` events already saved; synced. False (the file as it was) on
    // any failure.
    static bool appendTrain(const CString& name, CShortTrainVectorEvent& train, unsigned saved, unsigned total);
    void insertVector(CVaultEvents* vault, CVectorEvent* vector);
    void registerKey(CVaultEvents* vault);

    std::vector<CShortTrainVectorEvent>* m_pUnwritten = nullptr;
};
