#pragma once
// VectorEventPtr: the shared handle through which value sources, the history engine and the
// event-vector container pass the runtime's event vectors (CVectorEvent, runtime/events/vector.h) around
// without copying them. Qt shared-pointer semantics: copies share the vector, counts are atomic
// (handles may be copied and dropped on any thread; the vector's events are not guarded), and
// the last strong reference releases the vector through CVectorEvent::Release. The handle never
// frees the vector itself. A Qt meta-type ("VectorEventPtr"), so queued signals carry it.
#include "runtime/events/vector.h"

#include <QMetaType>
#include <QSharedPointer>

class VectorEventPtr : public QSharedPointer<CVectorEvent> {
public:
    VectorEventPtr() = default;
    // Takes over the caller's reference; null stays null.
    explicit VectorEventPtr(CVectorEvent* vector)
        : QSharedPointer<CVectorEvent>(vector ? QSharedPointer<CVectorEvent>(vector, &release)
                                              : QSharedPointer<CVectorEvent>())
    {
    }
    // A new empty vector of `capacity` events; null when the runtime cannot make one.
    explicit VectorEventPtr(unsigned capacity) : VectorEventPtr(CVectorEvent::Create(capacity, nullptr)) {}

    // The same vector.
    friend bool operator==(const VectorEventPtr& a, const VectorEventPtr& b) { return a.data() == b.data(); }
    friend bool operator!=(const VectorEventPtr& a, const VectorEventPtr& b) { return a.data() != b.data(); }

private:
    static void release(CVectorEvent* vector) { CVectorEvent::Release(&vector, nullptr); }
};

Q_DECLARE_METATYPE(VectorEventPtr)
