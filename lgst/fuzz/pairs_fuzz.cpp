// The key/value texts of tasks on arbitrary bytes: no crash, and after every writer a part's map
// equals the parse of its text.
#include "lgst/communication/lgst_task.h"

#include <cstdint>
#include <cstdlib>

using norvane::lgst::communication::lgst_task;
using norvane::lgst::communication::parse_pairs;
using norvane::lgst::communication::values_map;

namespace {
// Part 1 is the data, 2 the content, anything else the context. The held map is compared with a
// fresh parse of the same part's text.
void check(lgst_task& t, int part)
{
    const QByteArray text = part == 1 ? t.data() : part == 2 ? t.content() : t.context();
    values_map parsed;
    parse_pairs(text, parsed);
    const values_map& held = part == 1 ? t.data_values() : part == 2 ? t.content_values() : t.context_values();
    if (held != parsed)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // The bytes before the first newline become all three parts, the rest gives the keys and the
    // value: "a=1\nb&c" makes the parts "a=1", the keys "b" and "c" and the value "b&c". Without a
    // newline the rest is empty and the one key tried is empty.
    const int cut = bytes.indexOf('\n');
    const QByteArray text = cut < 0 ? bytes : bytes.left(cut);
    const QString extra = QString::fromUtf8(cut < 0 ? QByteArray() : bytes.mid(cut + 1));
    lgst_task t(static_cast<std::size_t>(text.size()), text.constData(), static_cast<std::size_t>(text.size()), text.constData(),
                static_cast<std::size_t>(text.size()), text.constData());
    const QStringList keys = extra.split(QLatin1Char('&'));
    for (int part = 1; part <= 3; ++part) {
        for (const QString& k : keys) {
            t.set_value(part, k, extra);
            check(t, part);
            // The new name may already exist: with the text "bx=1" and the key "b", the rename
            // lands on "bx".
            t.rename_key(part, k, k + QLatin1Char('x'));
            check(t, part);
            t.remove_value(part, k + QLatin1Char('x'));
            check(t, part);
        }
        t.merge_values(part, extra);
        check(t, part);
    }
    // The other constructor, with the context taken from the second half; only reading its maps is
    // tried.
    lgst_task router(text.constData(), text.constData(), static_cast<std::size_t>(text.size()), extra.toUtf8().constData());
    router.values(1);
    router.values(3);
    return 0;
}
