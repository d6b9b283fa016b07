#pragma once
// Hot labels: value events a user pinned to a graph, kept with the graph and stored with it.
// Nothing here makes new labels or draws them; stored sets keep theirs unchanged through reading
// and writing, and labels older than ten days are dropped when the graph joins a group.
//
// Stream record of one label (inside a graph's record): the value event as its 14 raw bytes
// (time 8 LE, value 4 LE, state, flag), the offset as QSizeF (two doubles in the stream's order),
// the label flag (bool), the creation time as 8 raw LE bytes. A container is a qint32 count and
// its labels; a count that is negative or beyond the bytes left ends the read as damaged.
#include "core/types/timeulvo.h"
#include "runtime/events/valueevent.h"

#include <QList>
#include <QSizeF>

class QByteArray;
class QDataStream;

namespace trendscope {

class Component;

class HotLabel {
public:
    // Value 0 at time 0 in state 1; created now.
    explicit HotLabel(Component* component);
    virtual ~HotLabel() = default;

    Component* component = nullptr;
    CValueEvent event{0, 0, 1, 0};
    QSizeF offset{0, 0};
    bool labelFlag = true;
    TimeUlvo created;

    // The older archive's 31-byte record: the event, two LE int32 offsets, a flag byte and the
    // creation time. Answers false when fewer than 31 bytes are given.
    bool readLegacy(const char* bytes, int size);
};

class HotLabelContainer : public QList<HotLabel*> {
public:
    HotLabelContainer() = default;
    HotLabelContainer(const HotLabelContainer&) = delete;
    HotLabelContainer& operator=(const HotLabelContainer&) = delete;
    virtual ~HotLabelContainer() { clear(); }

    void clear();
    // Deletes the labels created more than 10 days before now; one exactly 10 days old stays.
    void purgeOld();
    void purgeOld(const TimeUlvo& now);

    // Appends `label` (taking it) and makes it the last hot label.
    void appendRead(HotLabel* label);
    HotLabel* lastHotLabel() const { return m_last; }

    void store(QDataStream& out) const;
    // Appends the labels read for `owner`.
    void restore(QDataStream& in, Component* owner);

private:
    HotLabel* m_last = nullptr;
};

QDataStream& operator<<(QDataStream& out, const HotLabel& label);
QDataStream& operator>>(QDataStream& in, HotLabel& label);

} // namespace trendscope
