// The matching arguments of the parameter manager on any text: the input is split at the first two
// NUL bytes into filter, kind text and parameter name. Whatever they are, building the query and
// matching end, a filter over the bound matches nothing, and the words of a word filter are
// literal text (a name that is the filter itself always matches it).
#include "webconfig/parammatch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace webconfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QList<QByteArray> parts = bytes.split('\0');
    const QString filter = QString::fromUtf8(parts.value(0));
    const QString kinds = QString::fromUtf8(parts.value(1));
    ParamEntry entry;
    entry.name = QString::fromUtf8(parts.value(2));
    entry.shortName = entry.name.left(59);
    entry.idText = QStringLiteral("1.7");
    entry.kind = 'a';
    entry.fold();
    const ParamQuery query(-1, filter, kinds, {});
    const bool matched = query.matches(entry);
    if (filter.size() > kMaxPattern && matched)
        std::abort();
    if (!kinds.contains(QLatin1Char('a')) && matched)
        std::abort();
    // A word filter without blanks is found in a name equal to it.
    if (!filter.isEmpty() && filter.size() <= kMaxPattern && !filter.contains(QLatin1Char(' ')) && kinds == QStringLiteral("aw")) {
        ParamEntry same = entry;
        same.name = filter;
        same.fold();
        if (!query.matches(same))
            std::abort();
    }
    return 0;
}
