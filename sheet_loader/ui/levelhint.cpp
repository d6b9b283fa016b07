#include "sheet_loader/ui/levelhint.h"

#include <QAction>
#include <QVariant>

namespace sheetloader {

namespace {

// The action's own tips, kept on it while a refusal stands in their place.
const char* const kOwnToolTip = "sheetLoaderOwnToolTip";
const char* const kOwnStatusTip = "sheetLoaderOwnStatusTip";

} // namespace

QString setsLevelRefusal(const phm::Space& space)
{
    if (space.isLevelAdvancedEditor())
        return QString();
    return LevelAccess::neededText(LevelAccess(ERTLevelAccess(3)), space.levelAccess());
}

void explainLevel(QAction* action, const QString& refusal)
{
    if (!action)
        return;
    const QVariant ownTip = action->property(kOwnToolTip);
    if (refusal.isEmpty()) {
        if (ownTip.isValid()) {
            action->setToolTip(ownTip.toString());
            action->setStatusTip(action->property(kOwnStatusTip).toString());
            action->setProperty(kOwnToolTip, QVariant());
            action->setProperty(kOwnStatusTip, QVariant());
        }
        return;
    }
    if (!ownTip.isValid()) {
        // An action without a tip of its own shows its text as the tip: that is what comes back.
        action->setProperty(kOwnToolTip, action->toolTip());
        action->setProperty(kOwnStatusTip, action->statusTip());
    }
    action->setToolTip(refusal);
    action->setStatusTip(refusal);
}

} // namespace sheetloader
