/*
 * Copies texts into a heap that lives for one read pass, so ending the pass frees them together.
 * Views handed out by keep dangle after the next newPass or the destructor.
 */
#include "syncrelay/readheap.h"

#include "platform/win/heap.h"

#include <cstring>
#include <new>

namespace syncrelay {

ReadHeap::ReadHeap() noexcept
{
    newPass();
}

ReadHeap::~ReadHeap()
{
    endPass();
}

void ReadHeap::endPass() noexcept
{
    if (m_own) {
        HeapDestroy(m_heap);
    } else {
        for (void* block : m_processBlocks)
            HeapFree(GetProcessHeap(), 0, block);
        m_processBlocks.clear();
    }
    m_heap = nullptr;
    m_own = false;
}

void ReadHeap::newPass() noexcept
{
    endPass();
    m_heap = HeapCreate(HEAP_GROWABLE, 0, 0);
    m_own = m_heap != nullptr;
    if (!m_own)
        m_heap = GetProcessHeap();
}

bool ReadHeap::keep(std::string_view text, std::string_view& kept) noexcept
{
    kept = {};
    auto* block = static_cast<char*>(HeapAlloc(m_heap, 0, text.size() + 1));
    if (!block)
        return false;
    // Process heap blocks must be listed for endPass to free them; one that cannot be listed is
    // given back at once.
    if (!m_own) {
        try {
            m_processBlocks.push_back(block);
        } catch (const std::bad_alloc&) {
            HeapFree(m_heap, 0, block);
            return false;
        }
    }
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty())
        std::memcpy(block, text.data(), text.size());
    block[text.size()] = 0;
    kept = std::string_view(block, text.size());
    return true;
}

} // namespace syncrelay
