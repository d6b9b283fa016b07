#pragma once
// Why an action of the loader is grey when the user's level of access keeps it so: the sets of
// the space are created, loaded and changed from the level of a chief editor up (the space's
// isLevelAdvancedEditor), and at a lower level the grey action's tool tip and status tip, and the
// window's status bar, name the level needed and the level held. The gate itself stays where it
// is (the window's and the panel's updateUI).
#include "core/types/levelaccess.h"
#include "modelspace/phspace.h"

#include <QString>

class QAction;

namespace sheetloader {

// The refusal of the set actions at the space's level, or empty when its level allows them.
QString setsLevelRefusal(const phm::Space& space);
// The refusal in the action's tool tip and status tip; an empty refusal gives the action back the
// tips it had before the first refusal.
void explainLevel(QAction* action, const QString& refusal);

} // namespace sheetloader
