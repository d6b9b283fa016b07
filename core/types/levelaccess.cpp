/*
 * Turns an access level into its name, icon and QVariant, and writes into a control's tips why the
 * control is grey. tellNeeded compares levels and hands showRefusal either a text or an empty
 * string, which restores the tips. The control's own tips are saved as dynamic properties on the
 * control itself, so separate callers share one saved copy.
 */
#include "core/types/levelaccess.h"

#include "core/types/stringconvert.h"

#include <QFile>

QString LevelAccess::toString() const { return TextCodecWindows1251::instance()->toUnicode(CreateNameLevelAccess(level_), -1); }

QString LevelAccess::neededText(const LevelAccess& needed, const LevelAccess& held)
{
    return QStringLiteral(u"Нужен уровень доступа «%1», у вас «%2»").arg(needed.toString(), held.toString());
}

bool LevelAccess::tellNeeded(QObject* control, const LevelAccess& needed) const
{
    if (!control)
        return false;
    // An equal level suffices: needed 2 with held 1 refuses, needed 2 with held 2 passes the empty
    // text.
    const bool heldBack = level_ < needed.level_;
    showRefusal(control, heldBack ? neededText(needed) : QString());
    return heldBack;
}

void LevelAccess::showRefusal(QObject* control, const QString& refusal, RefusalTip form)
{
    // The control's own tips are kept in properties while a refusal stands in their place. An
    // action without a tip of its own answers its text as the tip: that is what comes back.
    static const char* const kOwnToolTip = "ulvoOwnToolTip";
    static const char* const kOwnStatusTip = "ulvoOwnStatusTip";
    if (!control)
        return;
    // A saved tip marks a standing refusal; an empty string is still a valid QVariant, so controls
    // without tips are recognised too.
    const bool telling = control->property(kOwnToolTip).isValid();
    if (refusal.isEmpty()) {
        if (telling) {
            control->setProperty("toolTip", control->property(kOwnToolTip).toString());
            control->setProperty("statusTip", control->property(kOwnStatusTip).toString());
            // An invalid QVariant removes the dynamic property, so the next refusal saves the tips
            // afresh.
            control->setProperty(kOwnToolTip, QVariant());
            control->setProperty(kOwnStatusTip, QVariant());
        }
        return;
    }
    // Saved on the first refusal only: a second one would store the earlier refusal as the
    // control's own tip.
    if (!telling) {
        control->setProperty(kOwnToolTip, control->property("toolTip").toString());
        control->setProperty(kOwnStatusTip, control->property("statusTip").toString());
    }
    QString toolTip = refusal, statusTip = refusal;
    // Built from the saved tips, so repeated refusals replace each other instead of piling up.
    if (form == RefusalTip::Append) {
        const QString ownTool = control->property(kOwnToolTip).toString();
        const QString ownStatus = control->property(kOwnStatusTip).toString();
        if (!ownTool.isEmpty())
            toolTip = ownTool + QLatin1Char('\n') + refusal;
        if (!ownStatus.isEmpty())
            statusTip = ownStatus + QStringLiteral(". ") + refusal;
    }
    control->setProperty("toolTip", toolTip);
    control->setProperty("statusTip", statusTip);
}

QIcon LevelAccess::toIcon() const
{
    static const char* const kIcons[] = {
        ":/Resources/user_gray.png", ":/Resources/user_green.png", ":/Resources/user_blue.png",
        ":/Resources/user_orange.png", ":/Resources/user_red.png",
    };
    if (level_ < 0 || level_ > 4)
        return QIcon();
    // QIcon would hold a path that names no image as an icon that is not null.
    const QString path = QString::fromLatin1(kIcons[level_]);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QVariant LevelAccess::toVariant() const { return QVariant::fromValue(*this); }
