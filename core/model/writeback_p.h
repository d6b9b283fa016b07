#pragma once
// The list components through which a thread writes records back. Each owner list that the thread
// wrote to keeps one open list component (at most kMaxLists, the least recently used one is
// released first) and a table from record identifier to item index, learnt as items appear, so
// that a write-back goes straight to its record: no list is opened or scanned per record.
#include "platform/win/wintypes.h"
#include "runtime/records/gid.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CDescribe;
struct IUlvoListOfItems;

namespace model::detail {

class WriteBackLists {
public:
    static constexpr std::size_t kMaxLists = 16;

    // The calling thread's lists.
    static WriteBackLists& ofThisThread();

    WriteBackLists() = default;
    ~WriteBackLists();
    WriteBackLists(const WriteBackLists&) = delete;
    WriteBackLists& operator=(const WriteBackLists&) = delete;

    struct Selection {
        IUlvoListOfItems* list = nullptr; // null: the data server has no such list
        int itemType = 0;                 // the list's record kind
        CDescribe* record = nullptr;      // the current item's record; null when none has the key
    };
    // Makes the record with the identifier the current item of the thread's component on the list.
    Selection select(const CGID_List& owner, DWORD idRecord);

    void releaseAll();

private:
    struct View {
        CGID_List id;
        IUlvoListOfItems* list = nullptr;
        int itemType = 0;
        std::unordered_map<DWORD, int> indexOf;
        int known = 0; // items already entered in indexOf
        std::uint64_t used = 0;
    };

    View* viewOf(const CGID_List& owner);
    static CDescribe* moveTo(View& view, int index, DWORD idRecord);
    static void learn(View& view);

    std::vector<std::unique_ptr<View>> views_;
    std::uint64_t clock_ = 0;
};

} // namespace model::detail
