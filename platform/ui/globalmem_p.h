#pragma once
// Private: the blocks behind global memory handles.
#include "platform/ui/globalmem.h"

#include <QByteArray>

#include <optional>

namespace win::detail {

// A copy of a block's bytes; nothing for a bad handle.
std::optional<QByteArray> globalBytes(HGLOBAL block);
// A new moveable block holding the bytes (null when memory runs out).
HGLOBAL globalFromBytes(const QByteArray& bytes);

} // namespace win::detail
