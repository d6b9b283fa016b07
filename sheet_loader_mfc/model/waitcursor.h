#pragma once
// The wait cursor of a long step on the device thread (opening or closing the space, a workbook
// run): while one lives the application shows the wait cursor, and the cursor it replaced comes
// back when the last one goes. The cursor belongs to the GUI thread, so both changes are queued
// there; without a widget application nothing happens.
//
// Any thread; the changes keep the order of construction and destruction.
namespace sheetloader {

class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_shown;
};

} // namespace sheetloader
