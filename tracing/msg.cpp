/*
 * Builds the stamped records, passing each text through removeLineBreaks both at construction and
 * in setText, so the stored text stays on one line.
 */
#include "tracing/msg.h"

namespace traceulvo {

void removeLineBreaks(QString& text)
{
    if (text.contains(QChar(u'\n')) || text.contains(QChar(u'\r'))) {
        // Nothing takes the place of a break: "a\r\nb" becomes "ab".
        text.remove(QChar(u'\n'));
        text.remove(QChar(u'\r'));
    }
}

Msg::Msg(const QString& text) : Msg(text, localNow()) {}

Msg::Msg(const QString& text, LocalTicks time) : m_time(time), m_text(text)
{
    removeLineBreaks(m_text);
}

Msg::~Msg() = default;

void Msg::setText(const QString& text)
{
    m_text = text;
    removeLineBreaks(m_text);
}

MsgReport::MsgReport(const QString& text, PageModel* page, ulvo::TraceColor color)
    : Msg(text), m_page(page), m_color(color)
{
}

MsgReport::MsgReport(const QString& text, LocalTicks time, PageModel* page, ulvo::TraceColor color)
    : Msg(text, time), m_page(page), m_color(color)
{
}

// The one-argument Msg constructor stamps the item through localNow().
MsgTable::MsgTable() : Msg(QStringLiteral("...")), m_value(QStringLiteral("...")) {}

} // namespace traceulvo
