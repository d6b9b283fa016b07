// libFuzzer target: the picker's pattern, its expression and its marks. The bytes are a pattern
// and a cell text (UTF-8, split at the first zero byte). The marks lie inside the text and are
// ordered; the marked HTML reads back as the cell's text once the marks are taken out and the
// entities read; and for patterns of few stars the linear matcher agrees with the expression.
#include "parampicker/parameterpattern.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QString unescape(QString html)
{
    html.replace(QStringLiteral("<m>"), QString()).replace(QStringLiteral("</m>"), QString());
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    return html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const int zero = bytes.indexOf('\0');
    const QString pattern = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
    const QString text = zero < 0 ? QString() : QString::fromUtf8(bytes.mid(zero + 1));
    const ParameterPattern p(pattern);
    int end = 0;
    for (const auto& mark : p.marks(text)) {
        if (mark.first < end || mark.second <= 0 || mark.first + mark.second > text.size())
            std::abort();
        end = mark.first + mark.second;
    }
    // The mark template of the fuzz target holds no entity of its own, so it comes out whole.
    if (unescape(p.markedHtml(text, QStringLiteral("<m>%1</m>"))) != text && !text.contains(QLatin1String("<m>")) &&
        !text.contains(QLatin1String("</m>")))
        std::abort();
    if (pattern.count(QLatin1Char('*')) <= 4 && pattern.size() <= 64 && text.size() <= 256 &&
        !pattern.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\n'))) {
        const QRegularExpression re(p.expression(), QRegularExpression::CaseInsensitiveOption);
        if (re.isValid() && re.match(text).hasMatch() != p.matches(text) && pattern.toLower() == pattern &&
            text.toLower() == text && pattern.toLatin1() == pattern.toUtf8() && text.toLatin1() == text.toUtf8())
            std::abort();
    }
    return 0;
}
