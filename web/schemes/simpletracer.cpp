/*
 * Keeps a trace page with an optional table and forwards trace lines and table rows to them.
 * Whichever of createPage or setPage supplies a page first wins, and without a page the trace and
 * row calls do nothing.
 */
#include "web/schemes/simpletracer.h"

SimpleTracer::~SimpleTracer()
{
    if (m_owner) {
        if (m_table)
            m_table->release();
        if (m_page)
            m_page->release();
    }
}

void SimpleTracer::writeRow(unsigned key, const QString& text, const QString& value)
{
    if (!m_table)
        return;
    m_table->setItemName(int(key), text);
    // A null value leaves the value cell untouched, while an empty but non-null string is written.
    if (!value.isNull())
        m_table->setItemValue(int(key), value);
}

void SimpleTracer::createPage(ulvo::ITracePage* parent, const QString& name, int size, HICON icon)
{
    if (!parent || m_page)
        return;
    m_page = parent->createPage(size, name, icon);
    if (!m_page)
        return;
    m_table = m_page->createTable(0);
    m_owner = true;
}

void SimpleTracer::setPage(ulvo::ITracePage* page)
{
    if (m_page)
        return;
    m_page = page;
    m_owner = false;
}

void SimpleTracer::trace(const QString& text, ulvo::TraceColor color) const
{
    if (m_page)
        m_page->trace(text, color);
}

void SimpleTracer::trace(const QString& text, const QString& text2, ulvo::TraceColor color) const
{
    if (m_page)
        m_page->trace(text, text2, color);
}
