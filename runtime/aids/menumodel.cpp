#include "runtime/aids/menumodel.h"

namespace deviceaids {

int MenuPopup::Find(unsigned id) const
{
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].separator && items[i].id == id)
            return static_cast<int>(i);
    return -1;
}

bool MenuPopup::Remove(unsigned id)
{
    const int at = Find(id);
    if (at < 0)
        return false;
    items.erase(items.begin() + at);
    return true;
}

} // namespace deviceaids
