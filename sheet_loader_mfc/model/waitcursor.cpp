/*
 * Pushes an override cursor on construction and pops it on destruction; Qt keeps these cursors as
 * a stack, so nested waits unwind one by one.
 */
#include "sheet_loader_mfc/model/waitcursor.h"

#include "runtime/aids/guicall_p.h"

#include <QApplication>
#include <QCursor>

namespace sheetloader {

WaitCursor::WaitCursor() : m_shown(deviceaids::detail::hasWidgetApplication())
{
    if (m_shown)
        deviceaids::detail::postToGui([] { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); });
}

WaitCursor::~WaitCursor()
{
    // m_shown was settled at construction, so a cursor is restored only where one was queued.
    if (m_shown)
        deviceaids::detail::postToGui([] { QApplication::restoreOverrideCursor(); });
}

} // namespace sheetloader
