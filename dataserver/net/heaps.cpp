// The private heaps of the data server, packet items on the item heap and the socket error texts.
#include "dataserver/net/heaps.h"

#include "platform/mfc/cstring.h"
#include "platform/win/heap.h"
#include "runtime/cp1251literal.h"
#include "runtime/report.h"

#include <cstring>
#include <new>

namespace {

using runtime::detail::cp1251;

} // namespace

// The order of the steps matters: the owner word and the zero count are set before the release
// store of the handle, so a thread whose acquire load sees the handle also sees both. When
// HeapCreate fails nothing has been stored, and a later call can try again.
bool CInterHeap::Create()
{
    if (Exists())
        return true;
    HANDLE h = HeapCreate(HEAP_GROWABLE, m_initial, 0);
    if (!h)
        return false;
    // Family objects find their heap again through the platform heap of their block.
    win::heapSetOwner(h, this);
    m_live.store(0, std::memory_order_relaxed);
    m_handle.store(h, std::memory_order_release);
    return true;
}

void CInterHeap::Destroy()
{
    // The exchange takes the handle out before the heap goes, so a repeated Destroy gets null and
    // HeapDestroy runs once per created heap. From here on Alloc answers null and Free answers
    // false.
    HANDLE h = m_handle.exchange(nullptr, std::memory_order_acq_rel);
    if (h)
        HeapDestroy(h);
    m_live.store(0, std::memory_order_relaxed);
}

void* CInterHeap::Alloc(std::size_t bytes, bool zero)
{
    HANDLE h = m_handle.load(std::memory_order_acquire);
    if (!h)
        return nullptr;
    void* block = HeapAlloc(h, zero ? HEAP_ZERO_MEMORY : 0, bytes);
    if (block)
        m_live.fetch_add(1, std::memory_order_relaxed);
    return block;
}

bool CInterHeap::Free(void* block)
{
    HANDLE h = m_handle.load(std::memory_order_acquire);
    if (!block || !h || !HeapFree(h, 0, block))
        return false;
    // Reached only after HeapFree has accepted the block, so a refused free leaves the count as it
    // was.
    m_live.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

void* CInterHeap::AllocObject(std::size_t bytes) { return Alloc(bytes, true); }

void CInterHeap::FreeObject(void* object)
{
    if (!object)
        return;
    // Being static, this has no heap at hand: it takes the owner that Create recorded for the
    // block's platform heap, and goes through Free so that heap's live count falls too.
    if (auto* heap = static_cast<CInterHeap*>(win::heapOwnerOfBlock(object)))
        heap->Free(object);
}

// ---- the heaps

CInterHeap& ObjectHeap()
{
    // CInterHeap has no destructor of its own, so the platform heap goes only through Destroy, not
    // when this static ends.
    static CInterHeap heap("object", 4096);
    return heap;
}
CInterHeap& ActiveSocketHeap()
{
    static CInterHeap heap("active socket", 4096);
    return heap;
}
CInterHeap& ItemHeap()
{
    // 128 * 1024 is 131072 bytes to start with, not a limit, since Create asks for a growable
    // heap.
    static CInterHeap heap("item", 128 * 1024);
    return heap;
}
CInterHeap& ExchangeBufferHeap()
{
    static CInterHeap heap("exchange buffer", 128 * 1024);
    return heap;
}
CInterHeap& ListEntryHeap()
{
    static CInterHeap heap("list entry", 16 * 1024);
    return heap;
}

void CreateObjectHeap() { ObjectHeap().Create(); }
void DestroyObjectHeap() { ObjectHeap().Destroy(); }
void CreateActiveSocketHeap() { ActiveSocketHeap().Create(); }
void DestroyActiveSocketHeap() { ActiveSocketHeap().Destroy(); }
void CreateItemHeap() { ItemHeap().Create(); }
void DestroyItemHeap() { ItemHeap().Destroy(); }
void CreateExchangeBufferHeap() { ExchangeBufferHeap().Create(); }
void DestroyExchangeBufferHeap() { ExchangeBufferHeap().Destroy(); }
void CreateListEntryHeap() { ListEntryHeap().Create(); }
void DestroyListEntryHeap() { ListEntryHeap().Destroy(); }

namespace {
// The library's own heaps live from its load to its unload.
struct LibraryHeaps {
    LibraryHeaps()
    {
        CreateObjectHeap();
        CreateActiveSocketHeap();
    }
    ~LibraryHeaps()
    {
        DestroyActiveSocketHeap();
        DestroyObjectHeap();
    }
};
const LibraryHeaps g_libraryHeaps;
} // namespace

// ---- items

CItemHead* NewItem(std::uint32_t length, std::uint32_t itemClass, std::uint32_t address)
{
    // A length of 5 becomes 12, and the head stores the raised value, so CopyItem accepts the item
    // later.
    if (length < sizeof(CItemHead))
        length = sizeof(CItemHead);
    auto* item = static_cast<CItemHead*>(ItemHeap().Alloc(length, true));
    if (item)
        *item = CItemHead{length, itemClass, address};
    return item;
}

CItemHead* CopyItem(const CItemHead* item)
{
    if (!item || item->length < sizeof(CItemHead))
        return nullptr;
    // Not zero-filled, because the memcpy below overwrites all of its bytes.
    auto* copy = static_cast<CItemHead*>(ItemHeap().Alloc(item->length));
    if (copy)
        std::memcpy(copy, item, item->length);
    return copy;
}

int FreeItem(CItemHead** item)
{
    if (!item || !*item)
        return 0;
    // The caller's pointer is cleared after this, so a second call through the same pointer
    // answers 0 and frees nothing.
    ItemHeap().Free(*item);
    *item = nullptr;
    return 1;
}

// ---- socket errors

CString& SocketErrorText(int code, CString& text)
{
    static constexpr auto kNoReceiver = cp1251(u8"Нет получателя");
    static constexpr auto kUnknownKind = cp1251(u8"Неизвестный тип сообщения");
    static constexpr auto kTooMuch = cp1251(u8"Много данных");
    static constexpr auto kNotRead = cp1251(u8"Данные не считаны");
    static constexpr auto kTooBig = cp1251(u8"Слишком большой блок данных");
    switch (code) {
    case 0: text.Format("No socket error. cod=%d ", code); break;
    case 12000: text = kNoReceiver.data(); break;
    case 12001: text = kUnknownKind.data(); break;
    case 12002: text = kTooMuch.data(); break;
    case 12003: text = kNotRead.data(); break;
    case 12004: text = kTooBig.data(); break;
    // Codes outside the cases above come here: 10054, for example, gets the system's text for a
    // reset connection.
    default: text = TranslateApiError(static_cast<DWORD>(code)); break;
    }
    return text;
}
