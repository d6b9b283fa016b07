#pragma once
// The two placeholders of the display templates (displaytext.h), "{value}" and "{units}": one
// expression each for the process, made when the library loads and only read afterwards.
#include <QRegularExpression>

namespace ulvo::text {

const QRegularExpression& valuePlaceholder();
const QRegularExpression& unitsPlaceholder();

} // namespace ulvo::text
