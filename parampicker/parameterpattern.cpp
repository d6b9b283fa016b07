#include "parampicker/parameterpattern.h"

#include <algorithm>

QString ParameterPattern::expressionOf(const QString& text)
{
    static const QString special = QStringLiteral("[](){}\\/^$.|?+");
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('*'))
            out += QLatin1String(".*");
        else {
            if (special.contains(c))
                out += QLatin1Char('\\');
            out += c;
        }
    }
    if (out.contains(QLatin1String(".*")))
        out = QLatin1Char('^') + out + QLatin1Char('$');
    return out;
}

void ParameterPattern::setText(const QString& text)
{
    m_text = text;
    m_expression = expressionOf(text);
    m_parts = text.split(QLatin1Char('*'), Qt::SkipEmptyParts);
    m_anchored = text.contains(QLatin1Char('*'));
    m_leadingStar = text.startsWith(QLatin1Char('*'));
    m_trailingStar = text.endsWith(QLatin1Char('*'));
}

bool ParameterPattern::matches(const QString& text) const
{
    if (m_expression.isEmpty())
        return true;
    if (!m_anchored)
        return text.contains(m_parts.first(), Qt::CaseInsensitive);
    // ^p0.*p1.* ... pk$ with the first and last parts fixed unless a star stands there.
    if (m_parts.isEmpty())
        return true; // stars only: any text
    int from = 0;
    int end = text.size();
    int first = 0;
    int last = m_parts.size() - 1;
    if (!m_leadingStar) {
        const QString& p = m_parts.first();
        if (!text.startsWith(p, Qt::CaseInsensitive))
            return false;
        from = p.size();
        ++first;
    }
    if (!m_trailingStar && first <= last) {
        const QString& p = m_parts.at(last);
        if (end - from < p.size() || !text.endsWith(p, Qt::CaseInsensitive))
            return false;
        end -= p.size();
        --last;
    }
    for (int i = first; i <= last; ++i) {
        const int at = text.indexOf(m_parts.at(i), from, Qt::CaseInsensitive);
        if (at < 0 || at + m_parts.at(i).size() > end)
            return false;
        from = at + m_parts.at(i).size();
    }
    return from <= end;
}

QList<QPair<int, int>> ParameterPattern::marks(const QString& text) const
{
    QList<QPair<int, int>> ranges;
    if (m_expression.isEmpty() || !matches(text))
        return ranges;
    for (const QString& part : m_parts) {
        for (int at = text.indexOf(part, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(part, at + part.size(), Qt::CaseInsensitive))
            ranges.append({at, int(part.size())});
    }
    std::sort(ranges.begin(), ranges.end());
    QList<QPair<int, int>> merged;
    for (const auto& r : ranges) {
        if (!merged.isEmpty() && r.first <= merged.last().first + merged.last().second) {
            const int end = std::max(merged.last().first + merged.last().second, r.first + r.second);
            merged.last().second = end - merged.last().first;
        } else
            merged.append(r);
    }
    return merged;
}

QString ParameterPattern::markedHtml(const QString& text, const QString& markTemplate) const
{
    return markedHtml(text, markTemplate, 0, int(text.size()));
}

QString ParameterPattern::markedHtml(const QString& text, const QString& markTemplate, int from, int to) const
{
    from = qBound(0, from, int(text.size()));
    to = qBound(from, to, int(text.size()));
    QString html;
    int at = from;
    for (const auto& r : marks(text)) {
        const int begin = qMax(r.first, from);
        const int end = qMin(r.first + r.second, to);
        if (begin >= end)
            continue;
        html += text.mid(at, begin - at).toHtmlEscaped();
        html += markTemplate.arg(text.mid(begin, end - begin).toHtmlEscaped());
        at = end;
    }
    html += text.mid(at, to - at).toHtmlEscaped();
    return html;
}
