#pragma once
// CVaultEventsCopy: a vault that mirrors a primary vault held elsewhere. It keeps the segments it
// has received in its own folder (segment files and index as every vault) and serves readers from
// them. When a reader needs a segment the copy may not hold yet, the copy queues the reader's
// context and asks its controller to fetch the segment from the source
// (CControllerVaultEvents::RequestSegment); the reader's GetSegment then returns 0 without
// OnSegmentDone. When the segment arrives (Insert), the copy writes it, corrects the
// confirmation marks of its map and runs the waiting contexts again, each ending in
// OnSegmentDone. Segments the copy wrote itself stay unconfirmed (state bit 16) until the source
// shows they are complete.
//
// A copy vault is never zipped and has no zip folder; the service deletes its old segments.
// Owner thread only, like every vault; Insert too.
#include "eventvault/eventvault_api.h"
#include "eventvault/segmentevents.h"
#include "eventvault/vaultevents.h"

#include <deque>

class EVENTVAULT_API CVaultEventsCopy : public CVaultEvents {
public:
    CVaultEventsCopy();
    // The queue is copied pointer by pointer (the contexts belong to their readers).
    CVaultEventsCopy(const CVaultEventsCopy& other);
    CVaultEventsCopy& operator=(const CVaultEventsCopy& other);
    ~CVaultEventsCopy() override;

    int GetFromZip(CKey& want, CKey& found, CVectorEvent*& vector) override;
    int BeforeRelease() override;
    int VerifyKey(CContext* context) override;
    int FindNext(CContext* context, CIterator& it) override;
    int FindSegment(CContext* context, CIterator& it) override;
    int GetSegment(CContext* context) override;
    // More than 20 s (time scale) idle and no queued context.
    int CanClose() override;
    int CanZip() override { return 0; }

    // 37: an arrived segment: `first` is its key at the source, `second` the key the source gave
    // after it (time 0: none). The segment is written (unconfirmed) and emptied; the queue runs.
    // 1.
    virtual int Insert(CKey& first, CKey& second, CSegmentEvents* segment);

    // Queues the context, asking the controller when the queue was empty; 0 when the controller
    // refused. Otherwise it does not return: it throws CVaultEventsException.
    int RegisterQuery(CContext* context);
    void ExecuteQueries();
    void ConfirmQueries();
    void ReleaseQueries();
    // Corrects the confirmation marks for an arrived segment; 1 when the map changed.
    int ModifyIndex(CContext* context, CKey& first, CKey& second);

    // Fields after those of CVaultEvents, in order.
    std::deque<CContext*> m_Queue;
    CKey* m_pIncomingFirst = nullptr;
    CKey* m_pIncomingSecond = nullptr;
    CKey* m_pIncomingEnd = nullptr;

protected:
    int IsWaitQuery() const { return int(m_Queue.size()); }
};
