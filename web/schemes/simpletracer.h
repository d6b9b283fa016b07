#pragma once
// SimpleTracer: a trace page with one table, for the nodes of the scheme tree and for the applet
// window. The page made by createPage is owned and released with the mix-in (table first); a page
// given by setPage is only borrowed.
#include "tracing/itracepage.h"
#include "web/httpgate_api.h"

#include <QString>

class HTTPGATE_API SimpleTracer {
public:
    SimpleTracer() = default;
    SimpleTracer(const SimpleTracer&) = delete;
    SimpleTracer& operator=(const SimpleTracer&) = delete;
    virtual ~SimpleTracer();

    virtual ulvo::ITracePage* page() const { return m_page; }
    // One row of the table: its name and, when given, its value text; nothing without a table.
    virtual void writeRow(unsigned key, const QString& text, const QString& value = QString());
    // When `parent` is given and no page is held yet: the child page of `parent`, with its table.
    virtual void createPage(ulvo::ITracePage* parent, const QString& name, int size = 500, HICON icon = nullptr);

    // Borrows a page (not released here); replaces nothing when a page is held.
    void setPage(ulvo::ITracePage* page);
    void trace(const QString& text, ulvo::TraceColor color) const;
    void trace(const QString& text, const QString& text2, ulvo::TraceColor color) const;

private:
    ulvo::ITracePage* m_page = nullptr;
    ulvo::ITraceTable* m_table = nullptr;
    bool m_owner = false;
};
