#pragma once
// ITracer: the trace-page mix-in of the controllers, the start-up object and the socket.io channel.
// A page is either owned (a child page made through createPage, released with the mix-in) or
// lent (the start-up object's page given to the last static file controller). The colours are the
// tracer's six levels; colour 0 is the page's plain text.
#include "tracing/itracepage.h"
#include "tracing/tracetext.h"
#include "web/httpgate_api.h"

#include <QString>

namespace webtrace {
inline constexpr ulvo::TraceColor kPlain{0};
using namespace traceulvo::level;
} // namespace webtrace

class HTTPGATE_API ITracer {
public:
    ITracer() = default;
    ITracer(const ITracer&) = delete;
    ITracer& operator=(const ITracer&) = delete;
    virtual ~ITracer();

    virtual ulvo::ITracePage* page() const { return m_page; }
    // The table operations of the mix-in: no table is ever attached here, so both do nothing.
    virtual void setTableItem(int item, const QString& value);
    virtual void setTableItemName(int item, const QString& name);
    // When `parent` is given and there is no page yet: the child page of `parent` with this name
    // and size, owned by the mix-in.
    virtual void createPage(ulvo::ITracePage* parent, const QString& name, int size = 500, HICON icon = nullptr);

    // A page lent by its owner (not released here); replaces nothing when a page exists.
    void lendPage(ulvo::ITracePage* page);
    void trace(const QString& text, ulvo::TraceColor color = webtrace::kPlain) const;
    void trace(const QString& text, const QString& text2, ulvo::TraceColor color) const;

private:
    ulvo::ITracePage* m_page = nullptr;
    ulvo::ITraceTable* m_table = nullptr;
    bool m_owner = false;
};
