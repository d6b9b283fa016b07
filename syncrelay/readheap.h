#pragma once
// The heap of the service point client's read passes. A pass keeps the texts of every message it
// reads in this heap; nothing is freed per message: the whole heap goes when the next pass starts
// (or with the client), so the owner copies what it keeps.
//
// The router hands a message over in its own text objects (CString, whose storage cannot come from
// a heap of ours): the pass copies the texts into its heap and the owner is given those copies.
//
// Like the library's heap: the pass heap is a private heap of its own (growable, default options);
// when one cannot be made, the process heap serves, and that one is never destroyed (its blocks of
// the pass are then given back one by one when the pass ends).
#include "platform/win/wintypes.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace syncrelay {

class ReadHeap {
public:
    // Starts the first pass.
    ReadHeap() noexcept;
    ~ReadHeap();
    ReadHeap(const ReadHeap&) = delete;
    ReadHeap& operator=(const ReadHeap&) = delete;

    // Ends the pass before (everything it kept goes with its heap) and starts a new one.
    void newPass() noexcept;
    // A zero-terminated copy of `text` in this pass's heap; an empty view (and false) when no
    // memory is left.
    bool keep(std::string_view text, std::string_view& kept) noexcept;

    // The heap of the pass in use, and whether it is a heap of its own.
    HANDLE heap() const noexcept { return m_heap; }
    bool ownsHeap() const noexcept { return m_own; }

private:
    void endPass() noexcept;

    HANDLE m_heap = nullptr;
    bool m_own = false;
    // The pass's blocks of the process heap, when no heap of its own could be made.
    std::vector<void*> m_processBlocks;
};

} // namespace syncrelay
