#pragma once
// The menu bar of a device host frame as a plain model on the device thread: pop-ups in bar order,
// each with its items. The visible menu is drawn from it on the GUI thread.
#include "platform/mfc/cstring.h"
#include "runtime/aids/deviceaids_api.h"

#include <vector>

namespace deviceaids {

struct MenuItem {
    unsigned id = 0;
    CString text;
    bool enabled = true;
    bool separator = false;
};

struct MenuPopup {
    CString text;
    bool enabled = true;
    std::vector<MenuItem> items;

    // The position of the item with that command, or -1.
    DEVICEAIDS_API int Find(unsigned id) const;
    // Removes the item with that command; false when there is none.
    DEVICEAIDS_API bool Remove(unsigned id);
};

struct MenuBar {
    std::vector<MenuPopup> popups;
};

} // namespace deviceaids
