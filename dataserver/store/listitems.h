#pragma once
// Records exchanged with the list component: the item cursor, and the child-list and property-row
// requests through which a viewer asks the current record for its child lists and rows.
#include "platform/win/wintypes.h"
#include "runtime/records/gid.h"

#include <cstdint>

class CDescribe;

// One item of a list view (IUlvoListOfItems::GetItem and SetItem): the caller sets `index`
// (0xFFFFFFFF reads as 0); GetItem fills the rest, `found` nonzero when the index lies inside the
// view and the item still has its record. SetItem writes `data` and `aux` into the item.
struct CListItemCursor {
    std::uint32_t index = 0;
    std::uint32_t count = 0;
    BOOL found = FALSE;
    std::uint32_t key = 0xFFFFFFFFu; // the record's identifier
    std::uint32_t data = 0;          // the item's two caller words
    std::uint32_t aux = 0;
    CDescribe* record = nullptr;     // owned by the data server; null once the record is gone
};

#pragma pack(push, 1)
// A child list of a record (IUlvoListOfItems::GetChildList): `index` in, the rest out. The three
// filter words are those of CFilterUINT.
struct ChildListInfo {
    std::int32_t index;
    std::int32_t image;
    CGID_List list;
    std::uint32_t filterValue;
    std::uint32_t filterMask;
    std::uint32_t filterOffset;
    char caption[60]; // Windows-1251, at most 59 characters
};
static_assert(sizeof(ChildListInfo) == 88);

// A name/value row of a record (IUlvoListOfItems::GetPropertyRow): `group` (-1 the record's own
// rows, k the rows of child list k) and `row` in, the rest out.
struct PropertyRowRequest {
    std::int16_t group;
    std::int16_t row;
    std::int32_t image;
    char name[30];   // at most 29 characters
    char value[256]; // at most 255 characters
};
static_assert(sizeof(PropertyRowRequest) == 294);
#pragma pack(pop)
