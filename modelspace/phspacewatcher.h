#pragma once
// PhSpaceWatcher: shows a space's progress on a glass overlay for as long as one long operation
// runs. Build the overlay, then the watcher on the stack; run; let the watcher go, then the
// overlay. The caption and the error come on the GUI thread (direct connections); the message and
// the sub-message may come from pool threads (automatic connections, queued to the overlay).
// An error hides the overlay's message and shows a critical box over the space's main widget.
// Destroying the watcher ends all four connections. GUI thread only.
#include "modelspace/schemespace_api.h"

#include <QMetaObject>

class GlassWidget;

namespace phm {
inline namespace PHM_GENERATION {
class Space;
}
} // namespace phm

class SCHEMESPACE_API PhSpaceWatcher {
public:
    PhSpaceWatcher(phm::Space* space, GlassWidget* overlay);
    ~PhSpaceWatcher();
    PhSpaceWatcher(const PhSpaceWatcher&) = delete;
    PhSpaceWatcher& operator=(const PhSpaceWatcher&) = delete;

private:
    phm::Space* m_space;
    GlassWidget* m_overlay;
    QMetaObject::Connection m_caption;
    QMetaObject::Connection m_operation;
    QMetaObject::Connection m_subOperation;
    QMetaObject::Connection m_error;
};
