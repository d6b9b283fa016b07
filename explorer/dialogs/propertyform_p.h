#pragma once
// The parts every property dialog's form carries below its editors: the grey line that tells the
// level of access some editors need, the green banner that asks for OK or Apply, the pink banner
// that asks for correct data, and the OK / Cancel / Apply box.
class QBoxLayout;
class QDialogButtonBox;
class QWidget;

namespace dialogs {

struct PropertyFormFoot {
    QWidget* widgetLevelAccess = nullptr;
    QWidget* widgetApplyChange = nullptr;
    QWidget* widgetWarning = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};

// Adds the level line and the two banners (hidden) and the button box to `layout`, children of
// `dialog`.
PropertyFormFoot addPropertyFormFoot(QWidget* dialog, QBoxLayout* layout);

} // namespace dialogs

#include <QString>

class QSpinBox;
class QTimeEdit;

namespace dialogs {

// The suffix of a count's spin box: the translation of `text` ("%n event(s)") for `n` with every
// digit removed, so the number never shows twice.
QString pluralSuffix(const char* context, const char* text, int n);
// A spin box over [minimum, maximum] (the value is set from an unsigned stored value, clamped).
void setClampedValue(QSpinBox* spin, unsigned value);
// The time edit of a period of repeated data: "HH:mm:ss", from 00:00:01, no calendar.
void setupPeriodEdit(QTimeEdit* edit);
// Whole seconds since midnight of the time shown.
unsigned periodSeconds(const QTimeEdit* edit);

} // namespace dialogs

namespace dialogs {

// An address as typed with every comma and every "ю" and "б" (the point and comma keys of a
// Russian keyboard) made a point.
QString normalizedAddress(const QString& text);

} // namespace dialogs

class QByteArray;

namespace dialogs {

// The software state a service point reply tells: the "state" (0 to 4) of a version check's
// answer; -1 for any other JSON object (an update or restart answer, another object, a state
// outside 0..4); 6 for a body that is not a JSON object. `problem` (may be null) receives the
// parse error text, or "Json is not object".
int serviceStateOfReply(const QByteArray& body, QString* problem = nullptr);

} // namespace dialogs
