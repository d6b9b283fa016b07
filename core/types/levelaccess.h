#pragma once
// The level of access of a user, a station or a device: 0 user, 1 advanced user, 2 editor,
// 3 advanced editor, 4 administrator. Tools enable their functions by comparing levels. The level
// is the MFC layer's ERTLevelAccess (runtime/records/enumnames.h); its names come from that layer's table.
// A Qt meta-type ("LevelAccess").
#include "core/ulvocore_api.h"
#include "runtime/records/enumnames.h"

#include <QIcon>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

class ULVOCORE_API LevelAccess {
public:
    LevelAccess() = default;
    LevelAccess(ERTLevelAccess level) : level_(level) {}
    LevelAccess(const LevelAccess&) = default;
    LevelAccess& operator=(const LevelAccess&) = default;
    LevelAccess& operator=(ERTLevelAccess level)
    {
        level_ = level;
        return *this;
    }
    ~LevelAccess() = default;

    bool operator==(const LevelAccess& other) const { return level_ == other.level_; }
    bool operator!=(const LevelAccess& other) const { return level_ != other.level_; }
    bool operator==(ERTLevelAccess level) const { return level_ == level; }
    bool operator!=(ERTLevelAccess level) const { return level_ != level; }
    operator ERTLevelAccess() const { return level_; }

    // At least the level named (a negative level is none of them).
    bool isAdvancedUser() const { return level_ >= 1; }
    bool isEditor() const { return level_ >= 2; }
    bool isAdvancedEditor() const { return level_ >= 3; }
    bool isAdministrator() const { return level_ >= 4; }

    // "Пользователь" ... "Администратор"; "-?-" for a level outside the table.
    QString toString() const;
    // Why a function is not offered: "Нужен уровень доступа «Редактор», у вас «Пользователь»"
    // with the names of the level the function needs and the level held.
    static QString neededText(const LevelAccess& needed, const LevelAccess& held);
    // The same for the user who holds this level.
    QString neededText(const LevelAccess& needed) const { return neededText(needed, *this); }
    // Tells on a control (a widget or an action: any object with the properties "toolTip" and
    // "statusTip") why this level keeps it grey: below `needed` both tips become neededText, and
    // the control's own tips come back once the level suffices. Answers whether the level holds
    // the control back. Enables or disables nothing. The thread of the control.
    bool tellNeeded(QObject* control, const LevelAccess& needed) const;
    // How a refusal meets the control's own tips: in their place, or after them (the tool tip on
    // a line of its own, the status tip after ". "; a tip of its own that is empty gives the
    // refusal alone).
    enum class RefusalTip { Replace, Append };
    // The one place that writes why a control is grey into its "toolTip" and "statusTip" (a
    // widget or an action): a non-empty `refusal` stands in them as `form` says, the control's
    // own tips kept aside on it; an empty one gives the control back the tips it had before the
    // first refusal. Enables or disables nothing. The thread of the control.
    static void showRefusal(QObject* control, const QString& refusal, RefusalTip form = RefusalTip::Replace);
    // ":/Resources/user_gray.png" (user), user_green, user_blue, user_orange, user_red
    // (administrator) from the program's resources; a null icon for a level outside the table or
    // when the program carries no such image.
    QIcon toIcon() const;

    QVariant toVariant() const;
    operator QVariant() const { return toVariant(); }

private:
    ERTLevelAccess level_ = ERTLevelAccess(0);
};

Q_DECLARE_METATYPE(LevelAccess)
