// History answers: a reader hands a vault a task with a time span; the vault answers segment by
// segment through the task's callback, one segment per answer, the last one marked final. With
// "vector" in the request the answer is a key text and the raw 14-byte records as its body; with
// "serial" a readable line per event.
//
// Answer texts (vector form):
//   "vector=1&count=%d&idx=%d"            appended to the line text: events, segment index
//   "vector=1&read=fail&count=0&idx=%d"   the segment of that index cannot be loaded
//   "vector=1&final=1&find=fail"          no segment for the span
#include "eventvault/segmentevents.h"
#include "eventvault/texts_p.h"
#include "eventvault/vaultevents.h"
#include "eventvault/vaultorig.h"

#include <functional>

namespace text = eventvault::text;

namespace {

CString localText(const CTimeUlvo& t)
{
    CTimeUlvo local;
    t.AsLocal(local);
    CString out;
    local.StringAsExist(out, CTimeUlvoBase::ETimeView(0));
    return out;
}

int answerHistory(CVaultEvents* vault, CTaskReadHistory* task, bool primary,
                  const std::function<int(const CTimeUlvo&, CShortTrainVectorEvent&)>& load)
{
    const bool serial = task->m_Request.Find("serial") >= 0;
    const bool vector = task->m_Request.Find("vector") >= 0;
    auto answer = [&](const CString& line, const CString& body, bool final) {
        if (task->m_pAnswer)
            task->m_pAnswer->Answer(line, body, task, final ? 1 : 0);
        vault->Touch();
    };

    CVaultEvents::CIterator it;
    const int r = vault->Find(task->m_From, it);
    const bool notFound = r == VaultEventSpace::SearchEmpty || (primary && r == VaultEventSpace::SearchBefore);
    if (notFound) {
        CString line = CString(text::kTimeNotFound.data()) + localText(task->m_From);
        if (vector)
            line = "vector=1&final=1&find=fail";
        answer(line, CString(), true);
        vault->Touch();
        return 1;
    }

    LONGLONG key = it->first;
    int idx = 0;
    for (;;) {
        CString line = CString(" time found ") + localText(task->m_From) + " at " + localText(key);
        CString body;
        CShortTrainVectorEvent train;
        if (!load(key, train)) {
            line += text::kCannotLoad.data();
            if (vector)
                line.Format("vector=1&read=fail&count=0&idx=%d", idx);
        } else {
            CSegmentEvents segment;
            segment.m_Train.m_pVector = train.m_pVector;
            train.m_pVector = nullptr;
            CVectorEvent* v = segment.GetVector();
            if (v) {
                if (serial) {
                    for (unsigned i = 0; i < v->Count(); ++i) {
                        CString event;
                        (*v)[i].String(event, nullptr, 0, CTimeUlvoBase::ETimeView(0));
                        line += event;
                        line += "<br>";
                    }
                    line += CString('=', 68);
                } else if (vector) {
                    CString keys;
                    keys.Format("vector=1&count=%d&idx=%d", int(v->Count()), idx);
                    line += keys;
                    CVaultEvents::AddString(body, reinterpret_cast<const char*>(v->Vector()),
                                            int(v->Count() * sizeof(CValueEvent)));
                }
                CVectorEvent::Release(&v, "read_history");
            }
        }
        ++idx;
        // The next segment by key: the callback may have changed the map.
        const auto& map = vault->Map();
        auto next = map.upper_bound(key);
        const bool more = next != map.end() && (task->m_To.m_Ticks == 0 || next->first <= task->m_To.m_Ticks);
        answer(line, body, !more);
        if (!more)
            break;
        key = next->first;
    }
    vault->Touch();
    return 1;
}

} // namespace

int CVaultEvents::GetHistory(CTaskReadHistory* task)
{
    if (!task)
        return 1;
    return answerHistory(this, task, false, [this](const CTimeUlvo& key, CShortTrainVectorEvent& train) {
        CSegmentEvents segment;
        if (!segment.Open(this, key))
            return 0;
        train.m_pVector = segment.m_Train.m_pVector;
        segment.m_Train.m_pVector = nullptr;
        return 1;
    });
}

int CVaultEventsOrig::GetHistory(CTaskReadHistory* task)
{
    if (!task)
        return 1;
    // The primary answers the open segment and unwritten segments from memory, and a segment
    // whose file has gone into a pool from the pool, as its GetSegment does.
    return answerHistory(this, task, true, [this](const CTimeUlvo& key, CShortTrainVectorEvent& train) {
        return loadSegmentTrain(key, train);
    });
}
