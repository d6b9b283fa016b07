#include "runtime/events/vectorlinks.h"

#include "platform/win/handletable.h"
#include "runtime/events/vector.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace runtime::detail {
namespace {

std::mutex gLock;
std::unordered_map<const CVectorEvent*, DWORD> gIds;
// Whether any vector carries an id: releases skip the lock while none does.
std::atomic<bool> gAny{false};

} // namespace

DWORD vectorLinkId(CVectorEvent* vector)
{
    if (!vector)
        return 0;
    std::lock_guard guard(gLock);
    if (auto it = gIds.find(vector); it != gIds.end())
        return it->second;
    const DWORD id = win::HandleTable::addPointer(vector, win::ObjectKind::Pointer);
    if (id != 0) {
        gIds.emplace(vector, id);
        gAny.store(true);
    }
    return id;
}

CVectorEvent* vectorFromLinkId(DWORD id)
{
    if (id == 0 || !gAny.load())
        return nullptr;
    auto* vector = static_cast<CVectorEvent*>(win::HandleTable::getPointer(id, win::ObjectKind::Pointer));
    if (!vector)
        return nullptr;
    std::lock_guard guard(gLock);
    // The table may lend pointers of other kinds of objects: only a vector that we gave this id
    // answers.
    auto it = gIds.find(vector);
    return it != gIds.end() && it->second == id ? vector : nullptr;
}

void forgetVectorLink(const CVectorEvent* vector)
{
    if (!vector || !gAny.load())
        return;
    std::lock_guard guard(gLock);
    auto it = gIds.find(vector);
    if (it == gIds.end())
        return;
    win::HandleTable::remove(it->second);
    gIds.erase(it);
    if (gIds.empty())
        gAny.store(false);
}

void forgetAllVectorLinks()
{
    std::lock_guard guard(gLock);
    for (const auto& entry : gIds)
        win::HandleTable::remove(entry.second);
    gIds.clear();
    gAny.store(false);
}

} // namespace runtime::detail
