#pragma once
// The record table that the explorer shows as the tool tip of a record (type, identifier, for a
// parameter its folder path, and name), with the contents of a complex or a module below it. The
// object tree of the shell shows the same table; this is the hardware supervision's copy until
// the tree's own function can be shared. Record texts are escaped before they enter the HTML.
// "NULL" for an empty handle; an empty text for a kind without a table. GUI thread (the counts
// read the data server's lists).
#include "core/model/describe.h"

#include <QString>

QString hardwareRecordToolTip(const Describe& describe);
