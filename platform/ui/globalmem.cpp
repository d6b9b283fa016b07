#include "platform/ui/globalmem_p.h"

#include "platform/win/errors.h"
#include "platform/win/handletable.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace {

class GlobalBlock final : public win::HandleObject {
public:
    GlobalBlock(SIZE_T size, bool zero, bool moveable)
        : data(new BYTE[size ? size : 1]), size(size), moveable(moveable)
    {
        if (zero)
            std::memset(data.get(), 0, size ? size : 1);
    }
    win::ObjectKind kind() const override { return win::ObjectKind::Other; }

    std::unique_ptr<BYTE[]> data;
    const SIZE_T size;
    const bool moveable;
    std::atomic<UINT> locks{0};
};

std::mutex g_fixedLock;
std::map<void*, std::shared_ptr<GlobalBlock>> g_fixed; // fixed blocks by address

std::shared_ptr<GlobalBlock> lookup(HGLOBAL handle)
{
    if (!handle)
        return nullptr;
    {
        std::lock_guard guard(g_fixedLock);
        if (auto it = g_fixed.find(handle); it != g_fixed.end())
            return it->second;
    }
    const DWORD id = win::handleId(handle);
    if (!id)
        return nullptr;
    return std::dynamic_pointer_cast<GlobalBlock>(win::HandleTable::get(id, win::ObjectKind::Other));
}

std::shared_ptr<GlobalBlock> lookupOrFail(HGLOBAL handle)
{
    auto block = lookup(handle);
    if (!block)
        SetLastError(ERROR_INVALID_HANDLE);
    return block;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    if (flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool moveable = flags & GMEM_MOVEABLE;
    std::shared_ptr<GlobalBlock> block;
    try {
        block = std::make_shared<GlobalBlock>(bytes, flags & GMEM_ZEROINIT, moveable);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!moveable) {
        void* address = block->data.get();
        std::lock_guard guard(g_fixedLock);
        g_fixed.emplace(address, std::move(block));
        return address;
    }
    const DWORD id = win::HandleTable::add(std::move(block));
    if (!id) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return win::toHandle(id);
}

LPVOID GlobalLock(HGLOBAL handle)
{
    auto block = lookupOrFail(handle);
    if (!block)
        return nullptr;
    if (block->moveable && (block->locks.load() & GMEM_LOCKCOUNT) != GMEM_LOCKCOUNT)
        ++block->locks;
    return block->data.get();
}

BOOL GlobalUnlock(HGLOBAL handle)
{
    auto block = lookupOrFail(handle);
    if (!block)
        return FALSE;
    UINT n = block->locks.load();
    do {
        if (n == 0) {
            SetLastError(block->moveable ? ERROR_NOT_LOCKED : NO_ERROR);
            return FALSE;
        }
    } while (!block->locks.compare_exchange_weak(n, n - 1));
    if (n - 1 == 0) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL handle)
{
    auto block = lookupOrFail(handle);
    return block ? block->size : 0;
}

UINT GlobalFlags(HGLOBAL handle)
{
    auto block = lookupOrFail(handle);
    return block ? (block->locks.load() & GMEM_LOCKCOUNT) : GMEM_INVALID_HANDLE;
}

HGLOBAL GlobalFree(HGLOBAL handle)
{
    if (!handle)
        return nullptr;
    {
        std::lock_guard guard(g_fixedLock);
        if (g_fixed.erase(handle))
            return nullptr;
    }
    const DWORD id = win::handleId(handle);
    if (id && lookup(handle) && win::HandleTable::remove(id))
        return nullptr;
    SetLastError(ERROR_INVALID_HANDLE);
    return handle;
}

namespace win::detail {

std::optional<QByteArray> globalBytes(HGLOBAL handle)
{
    auto block = lookup(handle);
    if (!block || block->size > SIZE_T(std::numeric_limits<int>::max()))
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(block->data.get()), static_cast<int>(block->size));
}

HGLOBAL globalFromBytes(const QByteArray& bytes)
{
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(bytes.size()));
    if (handle) {
        std::memcpy(GlobalLock(handle), bytes.constData(), static_cast<std::size_t>(bytes.size()));
        GlobalUnlock(handle);
    }
    return handle;
}

} // namespace win::detail
