#pragma once
// Not API: the node kind code of a record (nodemodeldescribe.h), for the library's own use.
#include "core/model/describe.h"

namespace widgets::detail {
// 1 complex, 2 module, 3 input, 4 output, 5 folder, 6 parameter, 7 connection, 8 station,
// 9 archive, 10 device, 11 user group, 12 algorithm; -1 (with a warning) for another kind.
int typeDescribeToType(const Describe& describe);
} // namespace widgets::detail
