/*
 * Keeps at most one trace page for the class that mixes it in and forwards texts to it; without a
 * page the calls do nothing. The first page from createPage() or lendPage() stays until
 * destruction, when m_owner decides whether it is released.
 */
#include "web/webtrace.h"

ITracer::~ITracer()
{
    if (m_owner) {
        if (m_table)
            m_table->release();
        if (m_page)
            m_page->release();
    }
    m_table = nullptr;
    m_page = nullptr;
}

void ITracer::setTableItem(int item, const QString& value)
{
    if (m_table)
        m_table->setItemValue(item, value);
}

void ITracer::setTableItemName(int item, const QString& name)
{
    if (m_table)
        m_table->setItemName(item, name);
}

void ITracer::createPage(ulvo::ITracePage* parent, const QString& name, int size, HICON icon)
{
    if (!parent || m_page)
        return;
    m_page = parent->createPage(size, name, icon);
    // A null answer from the parent leaves no page, so a later createPage() or lendPage() can
    // still supply one.
    m_owner = m_page != nullptr;
}

void ITracer::lendPage(ulvo::ITracePage* page)
{
    if (m_page)
        return;
    m_page = page;
    m_owner = false;
}

void ITracer::trace(const QString& text, ulvo::TraceColor color) const
{
    if (m_page)
        m_page->trace(text, color);
}

void ITracer::trace(const QString& text, const QString& text2, ulvo::TraceColor color) const
{
    if (m_page)
        m_page->trace(text, text2, color);
}
