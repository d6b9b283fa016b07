/*
 * Leaves both the wording and the display of a refusal to LevelAccess, after asking the space
 * whether its level needs one.
 */
#include "sheet_loader/ui/levelhint.h"

#include <QAction>

namespace sheetloader {

QString setsLevelRefusal(const phm::Space& space)
{
    if (space.isLevelAdvancedEditor())
        return QString();
    return LevelAccess::neededText(LevelAccess(ERTLevelAccess(3)), space.levelAccess());
}

void explainLevel(QAction* action, const QString& refusal) { LevelAccess::showRefusal(action, refusal); }

} // namespace sheetloader
