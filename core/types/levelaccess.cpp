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
    // The control's own tips are kept in properties while the level's text stands in their place.
    static const char* const kOwnToolTip = "ulvoOwnToolTip";
    static const char* const kOwnStatusTip = "ulvoOwnStatusTip";
    if (!control)
        return false;
    const bool heldBack = level_ < needed.level_;
    const bool telling = control->property(kOwnToolTip).isValid();
    if (heldBack) {
        if (!telling) {
            control->setProperty(kOwnToolTip, control->property("toolTip").toString());
            control->setProperty(kOwnStatusTip, control->property("statusTip").toString());
        }
        const QString text = neededText(needed);
        control->setProperty("toolTip", text);
        control->setProperty("statusTip", text);
    } else if (telling) {
        control->setProperty("toolTip", control->property(kOwnToolTip).toString());
        control->setProperty("statusTip", control->property(kOwnStatusTip).toString());
        control->setProperty(kOwnToolTip, QVariant());
        control->setProperty(kOwnStatusTip, QVariant());
    }
    return heldBack;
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
