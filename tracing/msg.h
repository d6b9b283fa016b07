#pragma once
// The records the trace thread keeps: trace messages of pages and items of tables.
#include "tracing/localclock.h"
#include "tracing/tracecolor.h"

#include <QString>

namespace traceulvo {

class PageModel;

// Removes every line feed and carriage return, so that no text of a record can break a line of
// the log file or of a stored page.
void removeLineBreaks(QString& text);

// A stamped text. The text never holds a line feed or a carriage return.
class Msg {
public:
    // Stamped with the current local time.
    explicit Msg(const QString& text);
    Msg(const QString& text, LocalTicks time);
    Msg(const Msg&) = default;
    Msg& operator=(const Msg&) = default;
    virtual ~Msg();

    LocalTicks time() const { return m_time; }
    void setTime(LocalTicks time) { m_time = time; }
    // "yyyy.MM.dd hh:mm:ss.zzz".
    QString timeText() const { return stampText(m_time); }

    const QString& text() const { return m_text; }
    void setText(const QString& text);

private:
    LocalTicks m_time;
    QString m_text;
};

// One trace message: its target page and its display colour (already darkened).
class MsgReport : public Msg {
public:
    MsgReport(const QString& text, PageModel* page, ulvo::TraceColor color);
    MsgReport(const QString& text, LocalTicks time, PageModel* page, ulvo::TraceColor color);

    PageModel* page() const { return m_page; }
    ulvo::TraceColor color() const { return m_color; }

protected:
    void setPage(PageModel* page) { m_page = page; }

private:
    PageModel* m_page;
    ulvo::TraceColor m_color;
};

// One item of a table: the text is the item's name. A new item shows "..." as name and value,
// has no suffix and is stamped with the current local time.
class MsgTable : public Msg {
public:
    MsgTable();

    const QString& value() const { return m_value; }
    void setValue(const QString& value) { m_value = value; }
    const QString& valueSuffix() const { return m_suffix; }
    void setValueSuffix(const QString& suffix) { m_suffix = suffix; }

private:
    QString m_value;
    QString m_suffix;
};

} // namespace traceulvo
