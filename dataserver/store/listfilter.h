#pragma once
// The two filters a list component applies to the records of its list. A list has at most one in
// force: installing one kind removes the other.
#include "platform/win/wintypes.h"

#include <cstdint>

class CDescribe;

#pragma pack(push, 1)
// Value filter: a record passes when its 32-bit word at byte `offset`, ANDed with `mask`, equals
// `value`. A mask of 0 means no value filter. A word that does not lie inside the record fails.
// Handed to IUlvoListOfItems::SetFilter as a copy made with `new`; the component owns it then and
// frees it with `delete`.
struct CFilterUINT {
    std::uint32_t value = 0;
    std::uint32_t mask = 0;
    std::uint32_t offset = 0;
};
#pragma pack(pop)
static_assert(sizeof(CFilterUINT) == 12);

// Caller filter object, reference counted by the caller's own rules. The list component keeps one
// reference while it uses the filter. Its operations may be called on any thread that changes the
// list (with the data server's lock held): they must not call back into the data server.
struct IFilterUser {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Nonzero: the filter lets every record pass and IsAccept is not asked.
    virtual int IsPassAll() = 0;
    // Nonzero: the record stays in the list's view.
    virtual int IsAccept(CDescribe* record) = 0;
    // Optional, for large lists: a 32-bit word of the record the filter refuses by. Answering 1
    // with the word's byte offset in `offset` promises that every record whose word there fails
    // IsAcceptKey fails IsAccept too, so a list may pass such records by without reading them
    // (the list keeps the words of its ring: CListOfItem::KeyColumn). Under the same rules as
    // IsAccept; a list may ask once per word of one fill. The defaults: no such word, and every
    // word accepted.
    virtual int KeyOffset(std::uint32_t* offset) { return 0; }
    virtual int IsAcceptKey(std::uint32_t word) { return 1; }
    // Optional, for a list that reads many records: the byte offsets of the parts of a record
    // IsAccept reads, at most `room` of them in `offsets`; answers how many. The list may ask for
    // those bytes of the next records ahead, while it reads one. The default: none.
    virtual int ReadOffsets(std::uint32_t* offsets, int room) { return 0; }

    // The name some callers give the third operation.
    int IsEmpty() { return IsPassAll(); }

protected:
    ~IFilterUser() = default;
};
