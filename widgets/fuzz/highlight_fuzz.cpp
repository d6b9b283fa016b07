// Marking a search text in a row's text (highlightdelegate.h): the input is the text, a zero byte
// and the search text (UTF-8). The marked HTML without its marks is the escaped text, and the
// plain text of each mark equals the search text ignoring case.
#include "widgets/highlightdelegate.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const int cut = input.indexOf('\0');
    const QString text = QString::fromUtf8(cut < 0 ? input : input.left(cut));
    const QString pattern = cut < 0 ? QString() : QString::fromUtf8(input.mid(cut + 1));

    const QString html = HighlightTextItemDelegate::highlightedHtml(text, pattern);
    const QString open = QStringLiteral("<mark>");
    const QString close = QStringLiteral("</mark>");
    if (QString(html).remove(open).remove(close) != text.toHtmlEscaped())
        std::abort();
    // Each mark: the escaped form of a stretch of the text equal to the pattern ignoring case.
    for (int at = html.indexOf(open); at >= 0; at = html.indexOf(open, at + 1)) {
        const int end = html.indexOf(close, at);
        if (end < 0)
            std::abort();
        const QString marked = html.mid(at + open.size(), end - at - open.size());
        if (marked.compare(pattern.toHtmlEscaped(), Qt::CaseInsensitive) != 0)
            std::abort();
    }
    if (pattern.isEmpty() && html.contains(open))
        std::abort();
    return 0;
}
