#include "runtime/heap.h"

#include "platform/mfc/cstring.h"
#include "runtime/cp1251literal.h"
#include "runtime/report.h"
#include "runtime/events/valueeventreport.h"

namespace {
constexpr auto kLeakText = runtime::detail::cp1251(u8"Утечка памяти: %d блоков\n");
}

void* Heap::Alloc(SIZE_T bytes, DWORD flags, DWORD options, SIZE_T initialSize)
{
    if (m_CountBlock.fetch_add(1) == 0 && !m_hHeap) {
        m_hHeap = HeapCreate(options, initialSize, 0);
        // Its blocks find this record again (the thread heap's blocks carry no word of their own).
        if (m_hHeap)
            win::heapSetOwner(m_hHeap, this);
    }
    void* block = m_hHeap ? HeapAlloc(m_hHeap, flags, bytes) : nullptr;
    if (!block && m_CountBlock.fetch_sub(1) == 1 && m_hHeap) {
        HeapDestroy(m_hHeap);
        m_hHeap = nullptr;
    }
    return block;
}

bool Heap::Free(void* block)
{
    if (!block || !m_hHeap || !HeapFree(m_hHeap, 0, block))
        return false;
    if (m_CountBlock.fetch_sub(1) == 1) {
        HeapDestroy(m_hHeap);
        m_hHeap = nullptr;
    }
    return true;
}

void Heap::Release()
{
    if (!m_hHeap)
        return;
    if (const LONG live = m_CountBlock.load(); live != 0) {
        CString text;
        text.Format(kLeakText.data(), static_cast<int>(live));
        runtime::events::reportError(text, nullptr, DirectCommonPage);
    }
    HeapDestroy(m_hHeap);
    m_hHeap = nullptr;
    // Destroying the heap freed the leaked blocks too; a count left standing would keep the next
    // Alloc from creating a new heap.
    m_CountBlock.store(0);
}
