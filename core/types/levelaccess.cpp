#include "core/types/levelaccess.h"

#include "core/types/stringconvert.h"

#include <QFile>

QString LevelAccess::toString() const { return TextCodecWindows1251::instance()->toUnicode(CreateNameLevelAccess(level_), -1); }

QString LevelAccess::neededText(const LevelAccess& needed) const
{
    return QStringLiteral(u"Нужен уровень доступа «%1», у вас «%2»").arg(needed.toString(), toString());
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
