#pragma once
// CVaultEventsOrig: the primary vault, the one that receives events. The history writer inserts
// event vectors or whole trains; the vault appends them to its open segment, which rolls over
// into a new segment file at the events-per-segment limit. Old days are later zipped into pools
// and finally utilised by the service; a primary vault so answers readers from three places: the
// open segment in memory, the segment files of its map, and the pools.
//
// The limit: the constructor's events per segment (0xFFFFFFFF for the default construction),
// applied as at most 4999 (a segment file of more records is not loaded again).
#include "eventvault/eventvault_api.h"
#include "eventvault/segmentevents.h"
#include "eventvault/vaultevents.h"

class EVENTVAULT_API CVaultEventsOrig : public CVaultEvents {
public:
    explicit CVaultEventsOrig(unsigned eventsPerSegment = 0xFFFFFFFF);
    // A copy gets its own open segment: a copy of the events in memory (never shared).
    CVaultEventsOrig(const CVaultEventsOrig& other);
    CVaultEventsOrig& operator=(const CVaultEventsOrig& other);
    // Releases the open segment's train without writing it.
    ~CVaultEventsOrig() override;

    int IsOriginal() override { return 1; }
    void SetEventPerSegment(unsigned count) override { m_EventPerSegment = count; }
    unsigned GetEventPerSegment() override { return m_EventPerSegment; }
    void FlushData() override;
    int AfterCreate() override;
    int BeforeRelease() override;
    int GetSegment(CContext* context) override;
    int IsOverflow() override;
    CTimeUlvoRange& GetRangeZip(CTimeUlvoRange& range) override;
    void SetRangeZip(CTimeUlvoRange& range) override;
    CTimeUlvoRange& GetRangeMap(CTimeUlvoRange& range) override;
    void SetNextCompress(CTimeUlvo& time) override { m_NextCompress = time; }
    int GetHistory(CTaskReadHistory* task) override;

    // 37, 38: append a whole train (left empty) / one vector (the vault owns it from now on).
    // The result of CSegmentEvents::Insert; 0 when the vault is not created (the vector or the
    // train is then left to the caller).
    virtual int Insert(CShortTrainVectorEvent& train);
    virtual int Insert(CVectorEvent* vector);

    // FindSegment that falls back to the pools; `fromZip` tells that the pools loaded it.
    int FindSegmentExt(CContext* context, CIterator& it, int& fromZip);
    // Reads the zip range once; 1 when a zip range is known.
    int InitRangeZip();
    CSegmentEvents& OpenSegment() { return m_Segment; }

    // Fields after those of CVaultEvents, in order.
    unsigned m_EventPerSegment;
    CSegmentEvents m_Segment;
    CTimeUlvoRange m_RangeZip;
    DWORD m_RangeZipRead = 0;
    struct CRepeat {
        DWORD m_IdQuery = 0xFFFFFFFF;
        CTimeUlvo m_Want;
        CTimeUlvo m_Last;
    };
    CRepeat m_Repeat[5];

protected:
    // The repeat check of the pool search: true when the same reader asks again for the same
    // time within 500 ms.
    bool isRepeat(CContext* context);
    // Loads the segment of the context's current key: the open segment, an unwritten segment, its
    // file, or (when the file is gone) the pools. 1 when loaded.
    int loadSegment(CContext* context);
    // The same into a train, for history answers.
    int loadSegmentTrain(const CTimeUlvo& key, CShortTrainVectorEvent& train);
};
