#include "platform/ui/cp1251.h"

#include "platform/mfc/qcodepage.h"

namespace win::detail {

QString fromCp1251(std::string_view bytes) { return cp1251::toQString(bytes); }

std::string toCp1251(const QString& text) { return cp1251::fromQString(text); }

} // namespace win::detail
