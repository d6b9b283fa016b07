#pragma once
// Checks and marks of user input that every Qt tool shares: the characters names of files and
// models must not hold, the style sheets that frame a refused input in red (set while the input
// is refused, replaced by the empty style sheet when it is valid), and the red-text pattern of
// labels. The texts are built once and given by copy; any thread may call.
#include "widgets/ulvowidgets_api.h"

#include <QChar>
#include <QList>
#include <QString>

// Backslash, slash, colon, asterisk, question mark, double quote, less-than, greater-than,
// vertical bar, in this order.
ULVOWIDGETS_API QList<QChar> forbiddenCharacters();
// The nine characters, each followed by one blank; with `html` the angle brackets are written
// "&lt;" and "&gt;" for a rich-text label.
ULVOWIDGETS_API QString forbiddenCharactersString(bool html);
// Whether the text holds one of the nine characters (false for an empty text).
ULVOWIDGETS_API bool containsForbiddenCharacters(const QString& text);

ULVOWIDGETS_API QString styleWarningComboBox();  // "QComboBox {border: 1px solid red;}"
ULVOWIDGETS_API QString styleWarningLineEdit();  // "QLineEdit {border: 1px solid red;}"
ULVOWIDGETS_API QString styleWarningSpinBox();   // "QAbstractSpinBox {border: 1px solid red;}"
ULVOWIDGETS_API QString styleWarningWidget();    // "QWidget {border: 1px solid red;}"
// "<html><head/><body><p><span style='color:#aa0000;'>%1</span></p></body></html>"; the caller
// fills %1 with rich text (record texts escaped).
ULVOWIDGETS_API QString patternRedText();
