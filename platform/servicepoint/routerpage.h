#pragma once
// The trace page of the routers of this process: "ServicePoint" below the services page, made
// when a client first asks for it (never while no trace thread runs) and given back when the last
// router device goes. The routers' own trace lines go there, or to the common page while there is
// no such page.
#include <mutex>
#include <string_view>

namespace ulvo {
class ITracePage;
}

namespace servicepoint {

class RouterPage {
public:
    static RouterPage& instance();

    // The page (made now when there is none), or null when there is no services page.
    ulvo::ITracePage* page();
    // A line of a router (any thread).
    void trace(std::string_view text);
    // One more or one fewer router device; the last one gives the page back.
    void deviceMade();
    void deviceGone();

private:
    std::mutex m_mutex;
    ulvo::ITracePage* m_page = nullptr;
    int m_devices = 0;
};

} // namespace servicepoint
