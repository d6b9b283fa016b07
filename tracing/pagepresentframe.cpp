/*
 * Switches the viewer's right side between nothing, a message list, and a table above the list.
 * The list is made once with the frame; the table view is made and deleted as the page or its
 * table changes. setPage picks the page, and after a batch messagesChanged and tableChanged bring
 * the panes up to date from the store.
 */
#include "tracing/pagepresentframe.h"

#include "tracing/reportview.h"
#include "tracing/tableview.h"
#include "tracing/viewerstore.h"

namespace traceulvo {

PagePresentFrame::PagePresentFrame(const ViewerStore& store, const QString& keyPath,
                                   std::function<void(UINT)> command, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), m_store(store), m_keyPath(keyPath),
      m_report(new ReportView(store, std::move(command)))
{
    setObjectName(QStringLiteral("pageFrame"));
    setChildrenCollapsible(false);
    setHandleWidth(4);
    setOpaqueResize(true);
    addWidget(m_report); // the bottom pane; the table goes above it
    setVisible(false);
}

PagePresentFrame::Panes PagePresentFrame::panes() const
{
    if (!m_page)
        return Panes::None;
    return m_table ? Panes::ReportAndTable : Panes::Report;
}

void PagePresentFrame::setPage(PageId id)
{
    if (id == m_page)
        return;
    // The old table view is bound to the old page, so it goes before m_page changes.
    dropTable();
    // An id the store does not know counts as no page, so the frame hides.
    m_page = m_store.page(id) ? id : 0;
    m_report->setPage(m_page);
    if (m_page) {
        if (m_store.page(m_page)->hasTable)
            makeTable();
        setVisible(true);
    } else {
        setVisible(false);
    }
}

void PagePresentFrame::makeTable()
{
    if (m_table)
        return;
    // Before the first layout the frame may have no width yet; the parent's width then stands in
    // for it, or 0 without a parent.
    const int listWidth = width() > 0 ? width() : (parentWidget() ? parentWidget()->width() : 0);
    m_table = new TableView(m_store, m_page, m_keyPath, m_showTimeStamp, listWidth);
    insertWidget(0, m_table);
    const int h = height();
    setSizes({h / 2, h - h / 2});
}

void PagePresentFrame::dropTable()
{
    // Deleting the list writes its column widths.
    delete m_table;
    m_table = nullptr;
}

void PagePresentFrame::messagesChanged()
{
    if (m_page)
        m_report->sync();
}

void PagePresentFrame::tableChanged()
{
    const StoredPage* page = m_store.page(m_page);
    if (!page)
        return;
    if (page->hasTable && !m_table)
        makeTable();
    else if (!page->hasTable && m_table)
        dropTable();
    else if (m_table)
        m_table->sync();
}

void PagePresentFrame::setShowTimeStamp(bool on)
{
    m_showTimeStamp = on;
    m_report->setShowTimeStamp(on);
    if (m_table)
        m_table->setShowTimeStamp(on);
}

void PagePresentFrame::setAutoScroll(bool on) { m_report->setAutoScroll(on); }

} // namespace traceulvo
