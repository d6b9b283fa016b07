// The list-of-records component of the in-memory data server: one consumer's view of one list,
// kept as items that follow the list's changes, with the notifications of a list proxy.
#include "tests/support/inmemoryinternal.h"

#include "runtime/cp1251literal.h"

#include <algorithm>
#include <cstring>

namespace inmemory::detail {

namespace {
constexpr auto kListName = runtime::detail::cp1251(u8"[список]");
constexpr auto kNoData = runtime::detail::cp1251(u8"Нет Данных");
// The comparison is strict: a base message of 1024 gets no end message, 1025 does.
constexpr UINT kFillEndBase = 1024; // fill and filter ends only for base messages above it
// These low eight bits of mode_ are out of SetMode's reach: with mode_ at 0, SetMode(0x1234)
// stores 0x1200.
constexpr UINT kModeOwnBits = 0xFF;

// Lets the record getters take a null out pointer from a caller who only wants to move or to test
// the return code.
void put(CDescribe** out, CDescribe* value)
{
    if (out)
        *out = value;
}
} // namespace

ListComponent::ListComponent()
{
    StoreLock lock;
    ++state().live;
    name_ = kListName.data();
}

// Unbinding takes this object out of the list's views; otherwise the list would go on notifying a
// destroyed view.
ListComponent::~ListComponent()
{
    StoreLock lock;
    unbind();
    dropFilters();
    --state().live;
}

// Returns 1 for a known interface and 0 otherwise, the reverse of the usual COM result. A
// successful call adds a reference that the caller must release.
int ListComponent::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    if (iid.number == IID_IUlvoUnknownNumber || iid.number == IID_IUlvoObjectNumber ||
        iid.number == IID_IUlvoListOfItemsNumber) {
        *out = this;
        AddRef();
        return 1;
    }
    *out = nullptr;
    return 0;
}

HRESULT ListComponent::SetTag(UINT_PTR word)
{
    StoreLock lock;
    // The tag needs no proxy, and resetProxy leaves it alone, so it outlives Create and Destroy.
    tag_ = word;
    return 0;
}

HRESULT ListComponent::GetTag(UINT_PTR* out)
{
    StoreLock lock;
    if (out)
        *out = tag_;
    return 0;
}

// ---- life of the proxy

void ListComponent::dropFilters()
{
    // The word filter is owned and deleted here, while the user filter is reference counted and
    // only released. Both pointers end up null, so a repeated call does nothing.
    delete filter_;
    filter_ = nullptr;
    if (userFilter_)
        userFilter_->Release();
    userFilter_ = nullptr;
}

// Brings the view back to its blank state but keeps listId_, name_, tag_ and lastError_, so a list
// chosen before Create is still there for Open. The fields that unbind also clears are cleared
// again because unbind returns at once when no list is bound.
void ListComponent::resetProxy()
{
    unbind();
    dropFilters();
    clearEntries();
    current_ = -1;
    itemCount_ = 0;
    window_ = nullptr;
    base_ = 0;
    word_ = 0;
    mode_ = 0;
    // A negative offset makes wordAt give 0, so items carry zero words until an offset is set.
    dataOffset_ = auxOffset_ = -1;
    viewData_ = viewAux_ = 0xFFFFFFFFu;
}

// Calling it on a live proxy starts over: the binding, filters, reaction, mode and offsets are all
// dropped.
HRESULT ListComponent::Create()
{
    StoreLock lock;
    resetProxy();
    proxy_ = true;
    return 0;
}

// The name is built even without a proxy. A missing server or an unknown list still returns 0 and
// leaves the view unbound, so the result does not tell whether the list was found.
HRESULT ListComponent::Open()
{
    StoreLock lock;
    name_ = CString(listId_) + kListName.data();
    if (!proxy_)
        return 0;
    // On a first Open nothing is bound and a reaction set earlier survives. On a reopen this
    // clears the reaction, so SetReaction has to be called again to hear of later changes.
    unbind();
    if (!processHasServer())
        return 0;
    if (List* list = state().findList(listId_))
        bind(list);
    return 0;
}

HRESULT ListComponent::Close()
{
    StoreLock lock;
    // The proxy, its filters, mode and offsets stay, so a later Open fills the view under the same
    // settings.
    unbind();
    return 0;
}

HRESULT ListComponent::Destroy()
{
    StoreLock lock;
    resetProxy();
    proxy_ = false;
    return 0;
}

// Fills the view from the records already in the list, in list order, and announces each item by
// its index. The caller holds the lock and has unbound any earlier list. The view joins
// list->views only after the fill.
void ListComponent::bind(List* list)
{
    list_ = list;
    clearEntries();
    current_ = -1;
    for (Block* b : list->records) {
        if (!passes(b))
            continue;
        pushEntry(b);
        notify(ListAttach, static_cast<LPARAM>(entries_.size() - 1), howFor(ListAttach, true));
    }
    // Counts items that have been announced or filled in; pushEntry itself does not count, so each
    // path that uses it must.
    itemCount_ = static_cast<int>(entries_.size());
    if (base_ > kFillEndBase)
        notify(ListFillEnd, 1, How::Post);
    list->views.push_back(this);
}

void ListComponent::unbind()
{
    if (!list_)
        return;
    // Unbinding clears the reaction first: the consumer hears nothing of it.
    window_ = nullptr;
    base_ = 0;
    word_ = 0;
    // Has to come before list_ is cleared, since the list is reached through it.
    std::erase(list_->views, this);
    list_ = nullptr;
    clearEntries();
    current_ = -1;
    itemCount_ = 0;
}

// Brings the items in line with the current filter without rebuilding them, so existing indices
// hold. Records that newly pass go to the end: with items A, C and a filter that now admits B, the
// view becomes A, C, B and B is announced as index 2. Items whose record has left the list are not
// visited.
void ListComponent::refilter()
{
    if (!list_)
        return;
    for (Block* b : list_->records) {
        const int i = indexOfLive(b->key());
        const bool pass = passes(b);
        if (i >= 0 && !pass) {
            // The item stays in place without a record and still counts in itemCount_;
            // RemoveEmptyItem is what lowers the count.
            emptyEntry(i);
            notify(ListDetach, i, howFor(ListDetach, true));
        } else if (i < 0 && pass) {
            pushEntry(b);
            ++itemCount_;
            notify(ListAttach, static_cast<LPARAM>(entries_.size() - 1), howFor(ListAttach, true));
        }
    }
    if (base_ > kFillEndBase)
        notify(ListFilterEnd, 0, How::Post);
}

// ---- filters and items

bool ListComponent::passes(const Block* block) const
{
    if (!block)
        return false;
    // A filter with a zero mask lets everything through. SetFilter and SetFilterUser each drop
    // both kinds, so at most one is in force.
    if (filter_ && filter_->mask) {
        // The filtered word must lie inside the record.
        if (filter_->offset > block->size || block->size - filter_->offset < sizeof(std::uint32_t))
            return false;
        std::uint32_t word;
        // Copied rather than read through a pointer because the offset need not be aligned.
        std::memcpy(&word, block->bytes.get() + filter_->offset, sizeof word);
        // Only the word is masked, not the value: mask 0xFF with value 0x12 accepts 0x3412, but a
        // value with bits outside the mask matches no record.
        return (word & filter_->mask) == filter_->value;
    }
    if (userFilter_ && !userFilter_->IsPassAll())
        return userFilter_->IsAccept(block->record()) != 0;
    return true;
}

// Gives 0 when the offset is negative or fewer than four bytes remain, which a caller cannot tell
// from a stored zero. The block must not be null when the offset is not negative.
DWORD ListComponent::wordAt(const Block* block, int offset) const
{
    if (offset < 0 || static_cast<unsigned>(offset) > block->size ||
        block->size - static_cast<unsigned>(offset) < sizeof(DWORD))
        return 0;
    DWORD word;
    std::memcpy(&word, block->bytes.get() + offset, sizeof word);
    return word;
}

// The two words are read once, when the item is made. Later changes to the record or the offsets
// do not refresh them, and SetItemDataAt may overwrite them.
ListComponent::Entry ListComponent::makeEntry(Block* block) const
{
    return Entry{block->key(), wordAt(block, dataOffset_), wordAt(block, auxOffset_), block};
}

// Keeps entries_ and live_ in step; a key already mapped keeps its earlier index because emplace
// does not replace.
void ListComponent::pushEntry(Block* block)
{
    entries_.push_back(makeEntry(block));
    // The first live item of a key is the one found by key.
    live_.emplace(entries_.back().key, static_cast<int>(entries_.size() - 1));
}

// Cuts the item off from its record but keeps its slot, key and words, so that a consumer can
// still look it up after the notice.
void ListComponent::emptyEntry(int index)
{
    Entry& e = entries_[index];
    if (e.block) {
        auto it = live_.find(e.key);
        // The key may be mapped to another live item, whose mapping must stay.
        if (it != live_.end() && it->second == index)
            live_.erase(it);
    }
    e.block = nullptr;
}

void ListComponent::clearEntries()
{
    entries_.clear();
    live_.clear();
}

// Returns an index only when the mapped item still has a record and the same key.
int ListComponent::indexOfLive(DWORD key) const
{
    const auto it = live_.find(key);
    if (it != live_.end() && entries_[it->second].block && entries_[it->second].key == key)
        return it->second;
    return -1;
}

// Prefers a live item and falls back to a linear search that also finds emptied ones. If key 7 was
// emptied at index 1 and is live again at index 4, the answer is 4; without the live one it is 1.
// The all-ones key stands for no key and is not searched for.
int ListComponent::indexOfAny(DWORD key) const
{
    const int live = indexOfLive(key);
    if (live >= 0 || key == 0xFFFFFFFFu)
        return live;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key == key)
            return static_cast<int>(i);
    return -1;
}

// Null covers three cases alike: no bound list, no current position, and a current item that has
// lost its record.
Block* ListComponent::currentBlock() const
{
    if (!list_ || current_ < 0 || current_ >= static_cast<int>(entries_.size()))
        return nullptr;
    return entries_[current_].block;
}

// ---- notifications

ListComponent::How ListComponent::howFor(UINT offset, bool walk) const
{
    // Send wins when both attach bits are set. With neither, attaches are silent, unlike changes
    // and deletes, which are posted by default.
    const How attach = (mode_ & ListModeSendAttach) ? How::Send
                       : (mode_ & ListModePostAttach) ? How::Post
                                                       : How::None;
    switch (offset) {
    case ListReattach:
    case ListChange:
        return (mode_ & ListModeSendChange) ? How::Send : How::Post;
    case ListDelete:
        return (mode_ & ListModeSendDelete) ? How::Send : How::Post;
    // With mode 0, then, a detach during refilter is silent while one caused by onChange is
    // posted.
    case ListDetach:
        // Filter passes detach as they attach; changes by their own bit.
        return walk ? attach : (mode_ & ListModeSendDetach) ? How::Send : How::Post;
    case ListAttach:
        return attach;
    default:
        return How::Post;
    }
}

// Without a window every notification is dropped, not kept for later. The list position travels in
// lParam.
void ListComponent::notify(UINT offset, LPARAM lParam, How how)
{
    if (how == How::None || !window_)
        return;
    if (how == How::Send) {
        deferSend(window_, base_ + offset, word_, lParam);
    } else if (mode_ & ListModeQueued) {
        listQueues().enqueue(window_, base_ + NotifyBatch, word_, ListQueuedKindBase + offset, lParam);
    } else {
        PostMessageA(window_, base_ + offset, word_, lParam);
    }
}

// Adds the item before it is filtered, announced or counted; onReattach does all three. Only the
// view that created the record moves its current position to it, which NewItem relies on.
void ListComponent::onAppend(Block* block, const ListComponent* creator)
{
    if (!list_)
        return;
    pushEntry(block);
    if (creator == this)
        current_ = static_cast<int>(entries_.size() - 1);
}

void ListComponent::onReattach(Block* block)
{
    const int i = indexOfLive(block->key());
    if (i < 0)
        return;
    if (passes(block)) {
        // The item enters the count here, since onAppend left it out.
        ++itemCount_;
        notify(ListReattach, i, howFor(ListReattach, false));
        return;
    }
    // An added record that fails the filter leaves the view without a word.
    emptyEntry(i);
    // Only the last slot can be dropped without moving other items. Of five items, removing index
    // 4 leaves four, while removing index 2 leaves a blank slot and still five.
    if (i + 1 == static_cast<int>(entries_.size()))
        entries_.pop_back();
    else
        entries_[i] = Entry{};
    // The dropped item may have been the current one; the position falls back to the new last
    // item, or to -1 when none is left.
    if (current_ >= static_cast<int>(entries_.size()))
        current_ = static_cast<int>(entries_.size()) - 1;
}

// Compares whether the record was in the view with whether it passes now: in and passing is a
// change, in and failing a detach, out and passing an attach at the end, out and failing nothing.
void ListComponent::onChange(Block* block)
{
    const int i = indexOfLive(block->key());
    const bool pass = passes(block);
    if (i >= 0) {
        if (pass) {
            notify(ListChange, i, howFor(ListChange, false));
        } else {
            emptyEntry(i);
            notify(ListDetach, i, howFor(ListDetach, false));
        }
    } else if (pass) {
        pushEntry(block);
        ++itemCount_;
        notify(ListAttach, static_cast<LPARAM>(entries_.size() - 1), howFor(ListAttach, false));
    }
}

// The emptied item keeps its index and key, and the current position does not move; the consumer
// clears it later with RemoveEmptyItem.
void ListComponent::onDelete(Block* block)
{
    const int i = indexOfLive(block->key());
    if (i < 0)
        return;
    emptyEntry(i);
    notify(ListDelete, i, howFor(ListDelete, false));
}

// ---- the list and its filter

HRESULT ListComponent::SetList(const CGID_List& list)
{
    StoreLock lock;
    // Only remembers the identifier. A bound view goes on following its old list until the next
    // Open.
    listId_ = list;
    return 0;
}

HRESULT ListComponent::SetList(DWORD deviceWord, DWORD listNumber) { return SetList(CGID_List(deviceWord, listNumber)); }
HRESULT ListComponent::SetListOfDevice() { return SetList(CGID_List::GID_ListOfDevice); }
HRESULT ListComponent::SetListOfList() { return SetList(CGID_List::GID_ListOfList); }
HRESULT ListComponent::SetListOfStation() { return SetList(CGID_List::GID_ListOfStation); }
HRESULT ListComponent::SetListOfRegistrator() { return SetList(CGID_List::GID_ListOfRegistrator); }

HRESULT ListComponent::SetFilter(CFilterUINT* filter)
{
    StoreLock lock;
    // The view takes ownership of the filter on either path, so the caller must not delete it
    // after the call.
    if (!proxy_) {
        // Nobody would free it otherwise.
        delete filter;
        return 0;
    }
    dropFilters();
    filter_ = filter;
    refilter();
    return 0;
}

HRESULT ListComponent::SetFilterUser(IFilterUser* filter)
{
    StoreLock lock;
    if (!proxy_)
        return 0;
    // Taken before the old filter is released, so setting the same filter again cannot drop its
    // last reference in between.
    if (filter)
        filter->AddRef();
    dropFilters();
    userFilter_ = filter;
    refilter();
    return 0;
}

// Tests the records again under the same filter, for when a user filter's answers have changed
// since the last pass.
HRESULT ListComponent::ApplyFilter()
{
    StoreLock lock;
    if (proxy_ && (filter_ || userFilter_))
        refilter();
    return 0;
}

HRESULT ListComponent::GetCount(int* out)
{
    StoreLock lock;
    // Counts slots, including emptied and blank ones, so it is the bound for indices rather than
    // the number of records.
    if (out)
        *out = proxy_ ? static_cast<int>(entries_.size()) : 0;
    return 0;
}

HRESULT ListComponent::GetItemType(int* out)
{
    StoreLock lock;
    if (out)
        *out = proxy_ && list_ ? list_->itemType : kUlvoNoItemType;
    return 0;
}

// ---- navigation

HRESULT ListComponent::navigate(int index, bool makeCurrent, CDescribe** out)
{
    // Common end of all moves and lookups. It returns 1 only for an index out of range, leaving
    // the current position as it was. An emptied item is a valid target: it returns 0 with a null
    // record, so callers must check both.
    if (!proxy_) {
        put(out, nullptr);
        return 0;
    }
    if (index < 0 || index >= static_cast<int>(entries_.size())) {
        put(out, nullptr);
        return 1;
    }
    if (makeCurrent)
        current_ = index;
    put(out, entries_[index].block ? entries_[index].block->record() : nullptr);
    return 0;
}

HRESULT ListComponent::First(CDescribe** out)
{
    StoreLock lock;
    return navigate(0, true, out);
}

HRESULT ListComponent::Next(CDescribe** out)
{
    StoreLock lock;
    // Before any move current_ is -1, so the first Next lands on item 0. Past the end it returns 1
    // and stays on the last item.
    return navigate(current_ + 1, true, out);
}

HRESULT ListComponent::Prev(CDescribe** out)
{
    StoreLock lock;
    // From item 0 this asks for -1, which navigate refuses, so the position stays at 0.
    return navigate(current_ < 0 ? -1 : current_ - 1, true, out);
}

HRESULT ListComponent::Last(CDescribe** out)
{
    StoreLock lock;
    // For an empty view the index is -1, and the call returns 1.
    return navigate(static_cast<int>(entries_.size()) - 1, true, out);
}

HRESULT ListComponent::MoveTo(int index, CDescribe** out)
{
    StoreLock lock;
    return navigate(index, true, out);
}

HRESULT ListComponent::GetAt(int index, CDescribe** out)
{
    StoreLock lock;
    // Reads an item without disturbing the current position, as the Find methods also do.
    return navigate(index, false, out);
}

namespace {
template <class Get>
int firstIndexWhere(std::size_t n, Get matches)
{
    // The first match wins when several items share a word; -1 for no match is what makes navigate
    // return 1.
    for (std::size_t i = 0; i < n; ++i)
        if (matches(i))
            return static_cast<int>(i);
    return -1;
}
} // namespace

HRESULT ListComponent::SelectByKey(DWORD key, CDescribe** out)
{
    StoreLock lock;
    // May select an emptied item, since indexOfAny also finds those.
    return navigate(indexOfAny(key), true, out);
}

HRESULT ListComponent::SelectByData(DWORD word, CDescribe** out)
{
    StoreLock lock;
    // Searches the item's stored word, not the record's bytes, so emptied items and words set by
    // SetItemData match too.
    return navigate(firstIndexWhere(entries_.size(), [&](std::size_t i) { return entries_[i].data == word; }), true,
                    out);
}

HRESULT ListComponent::SelectByDataAux(DWORD word, CDescribe** out)
{
    StoreLock lock;
    return navigate(firstIndexWhere(entries_.size(), [&](std::size_t i) { return entries_[i].aux == word; }), true,
                    out);
}

HRESULT ListComponent::FindByKey(DWORD key, CDescribe** out)
{
    StoreLock lock;
    return navigate(indexOfAny(key), false, out);
}

HRESULT ListComponent::FindByData(DWORD word, CDescribe** out)
{
    StoreLock lock;
    return navigate(firstIndexWhere(entries_.size(), [&](std::size_t i) { return entries_[i].data == word; }), false,
                    out);
}

HRESULT ListComponent::FindByDataAux(DWORD word, CDescribe** out)
{
    StoreLock lock;
    return navigate(firstIndexWhere(entries_.size(), [&](std::size_t i) { return entries_[i].aux == word; }), false,
                    out);
}

HRESULT ListComponent::GetCurrentIndex(int* out)
{
    StoreLock lock;
    // -1 means no current item, but without a proxy the answer is 0, the same as for the first
    // item.
    if (out)
        *out = proxy_ ? current_ : 0;
    return 0;
}

HRESULT ListComponent::IndexOfKey(DWORD key, int* out)
{
    StoreLock lock;
    if (out)
        *out = proxy_ ? indexOfAny(key) : 0;
    return 0;
}

HRESULT ListComponent::IndexOfData(DWORD word, int* out)
{
    StoreLock lock;
    if (out)
        *out = proxy_ ? firstIndexWhere(entries_.size(), [&](std::size_t i) { return entries_[i].data == word; }) : 0;
    return 0;
}

HRESULT ListComponent::IndexOfDataAux(DWORD word, int* out)
{
    StoreLock lock;
    if (out)
        *out = proxy_ ? firstIndexWhere(entries_.size(), [&](std::size_t i) { return entries_[i].aux == word; }) : 0;
    return 0;
}

// ---- record changes

void ListComponent::setLastError(const CString& text)
{
    // The text is kept here and also passed to the server object, if one is bound.
    lastError_ = text;
    if (ServerComponent* server = server_.get())
        server->setLastError(text);
}

// Appends a fresh record of the list's type and returns the store's own record for editing in
// place. The refusal check is left to Uodate.
HRESULT ListComponent::NewItem(CDescribe** out)
{
    StoreLock lock;
    put(out, nullptr);
    if (!proxy_ || !list_)
        return 0;
    CDescribe* image = CDescribe::CreateDescribe(list_->itemType);
    if (!image)
        return 0;
    Block* b = state().append(list_, *image, false, this);
    // The image only seeds the new record; the caller gets the block's record instead.
    CDescribe::ReleaseDescribe(image);
    // Checks that onAppend really made the new block current, because Uodate acts on the current
    // record.
    if (b && currentBlock() == b)
        put(out, b->record());
    return 0;
}

HRESULT ListComponent::AddNewObject(CDescribe* record)
{
    StoreLock lock;
    if (!proxy_ || !record || !list_)
        return 0;
    // A refusal returns 1 with the reason in the last error; a missing proxy, record or list
    // returns 0 with nothing added.
    if (auto reason = state().refusalOf(list_)) {
        setLastError(reason->c_str());
        return 1;
    }
    Block* b = state().append(list_, *record, true, nullptr);
    if (b) {
        // The key and owning list are written back to the caller's record so that it can be found
        // again by key.
        record->idRecord = b->key();
        record->gidListOwner = b->record()->gidListOwner;
    }
    return 0;
}

// Commits edits made directly in the current record's bytes.
HRESULT ListComponent::Uodate()
{
    StoreLock lock;
    Block* b = proxy_ ? currentBlock() : nullptr;
    if (!b)
        return 0;
    if (auto reason = state().refusalOf(list_)) {
        // The store keeps the record as it was committed.
        std::memcpy(b->bytes.get(), b->committed.get(), b->size);
        setLastError(reason->c_str());
        return 1;
    }
    state().commit(b, true);
    return 0;
}

HRESULT ListComponent::CopyCurrent(CDescribe* image)
{
    StoreLock lock;
    const Block* b = proxy_ ? currentBlock() : nullptr;
    // The copy writes b->size bytes into the caller's buffer, so the caller must set typeDescribe
    // beforehand and provide the full size for that type.
    if (!b || !image || image->typeDescribe != b->record()->typeDescribe ||
        CDescribe::SizeOf(image->typeDescribe) != b->size) {
        setLastError(b ? "the copy is not a record of the list's kind" : "no current record");
        return 1;
    }
    std::memcpy(static_cast<void*>(image), b->bytes.get(), b->size);
    // An empty text marks success, replacing any reason left by an earlier call.
    setLastError("");
    return 0;
}

HRESULT ListComponent::UpdateFrom(const CDescribe* image)
{
    StoreLock lock;
    Block* b = proxy_ ? currentBlock() : nullptr;
    // The key must match as well, because the current position may have moved to another record of
    // the same type since the copy was taken.
    if (!b || !image || image->typeDescribe != b->record()->typeDescribe ||
        CDescribe::SizeOf(image->typeDescribe) != b->size || image->idRecord != b->key()) {
        setLastError(!b ? "no current record" : "the copy is not of this record");
        return 1;
    }
    // Asked before anything is written, so a refusal needs no restoring, unlike in Uodate.
    if (auto reason = state().refusalOf(list_)) {
        setLastError(reason->c_str());
        return 1;
    }
    CDescribe* r = b->record();
    constexpr std::uint32_t kStoreBits = kFlagRemoving | kFlagAppended | kFlagWritten;
    // Only the bytes after the common header are taken from the image; of the header, just the
    // status is merged below.
    std::memcpy(reinterpret_cast<char*>(r) + sizeof(CDescribe), reinterpret_cast<const char*>(image) + sizeof(CDescribe),
                b->size - sizeof(CDescribe));
    // The three store bits come from the live record and the rest from the image. If kFlagWritten
    // was set after the copy was taken, the stale copy cannot clear it.
    r->status = (r->status & kStoreBits) | (image->status & ~kStoreBits);
    state().commit(b, true);
    setLastError("");
    return 0;
}

HRESULT ListComponent::Delete()
{
    StoreLock lock;
    Block* b = proxy_ ? currentBlock() : nullptr;
    if (!b)
        return 0;
    if (auto reason = state().refusalOf(list_)) {
        setLastError(reason->c_str());
        return 1;
    }
    state().erase(b);
    return 0;
}

// Without a proxy the answer is 0; with one, having no current record counts as removed and gives
// 1. Otherwise the result is the raw flag bit, to be tested for non-zero.
HRESULT ListComponent::IsCurrentRemoved()
{
    StoreLock lock;
    if (!proxy_)
        return 0;
    const Block* b = currentBlock();
    return b ? static_cast<HRESULT>(b->record()->status & kFlagRemoving) : 1;
}

// Returns 1 when the mark changed and 0 when there was nothing to do, so here 1 is not a refusal.
// An unchanged mark causes no commit.
HRESULT ListComponent::mark(bool on)
{
    StoreLock lock;
    Block* b = proxy_ ? currentBlock() : nullptr;
    if (!b || ((b->record()->status & kFlagMarked) != 0) == on)
        return 0;
    b->record()->SetStatusBit(kFlagMarked, on);
    state().commit(b, false);
    return 1;
}

HRESULT ListComponent::MarkCurrent() { return mark(true); }
HRESULT ListComponent::UnmarkCurrent() { return mark(false); }

// ---- reaction and mode

HRESULT ListComponent::SetReaction(HWND window, UINT baseMessage, UINT_PTR word)
{
    // Set this before the first Open to hear of the items found there, since bind announces them
    // while filling.
    return whileProxy(proxy_, [&] {
        window_ = window;
        base_ = baseMessage;
        word_ = word;
    });
}

HRESULT ListComponent::SetMode(UINT flags)
{
    return whileProxy(proxy_, [&] { mode_ = (mode_ & kModeOwnBits) | (flags & ~kModeOwnBits); });
}

HRESULT ListComponent::SetDataOffset(int offset)
{
    StoreLock lock;
    // Applies only to items made afterwards; existing items keep the words they were given.
    if (proxy_)
        dataOffset_ = offset;
    return 0;
}

HRESULT ListComponent::SetAuxOffset(int offset)
{
    StoreLock lock;
    if (proxy_)
        auxOffset_ = offset;
    return 0;
}

HRESULT ListComponent::RemoveEmptyItem(int index)
{
    StoreLock lock;
    // Acts only on items that lost their record but still have a key; live items, blank slots and
    // bad indices are ignored.
    if (proxy_ && index >= 0 && index < static_cast<int>(entries_.size()) && !entries_[index].block &&
        entries_[index].key != 0xFFFFFFFFu) {
        // Compacting closes the gap and shifts what follows: after removing index 2, a live index
        // 5 becomes 4 and a current position of 4 becomes 3. A current position of 2 stays and now
        // names the next item, or lies past the end if there is none. The removed item needs no
        // erasing from live_, because emptyEntry already did that.
        if (mode_ & ListModeCompact) {
            entries_.erase(entries_.begin() + index);
            for (auto& [key, at] : live_)
                if (at > index)
                    --at;
            if (current_ > index)
                --current_;
        } else {
            // Without compacting the slot is only blanked, so the indices held by the consumer
            // stay valid.
            entries_[index] = Entry{};
        }
        --itemCount_;
    }
    return 0;
}

// ---- words

HRESULT ListComponent::SetData(DWORD word) { return whileProxy(proxy_, [&] { viewData_ = word; }); }

HRESULT ListComponent::GetData(DWORD* out) { return readProxyWord(proxy_, viewData_, out); }

HRESULT ListComponent::SetDataAux(DWORD word) { return whileProxy(proxy_, [&] { viewAux_ = word; }); }

HRESULT ListComponent::GetDataAux(DWORD* out) { return readProxyWord(proxy_, viewAux_, out); }

HRESULT ListComponent::SetItemData(DWORD word)
{
    // Held across reading current_ and the nested call, which takes the lock again; the lock must
    // therefore be re-enterable on the same thread.
    StoreLock lock;
    return SetItemDataAt(current_, word);
}

HRESULT ListComponent::GetItemData(DWORD* out)
{
    StoreLock lock;
    return GetItemDataAt(current_, out);
}

HRESULT ListComponent::SetItemDataAux(DWORD word)
{
    StoreLock lock;
    return SetItemDataAuxAt(current_, word);
}

HRESULT ListComponent::GetItemDataAux(DWORD* out)
{
    StoreLock lock;
    return GetItemDataAuxAt(current_, out);
}

HRESULT ListComponent::SetItemDataAt(int index, DWORD word)
{
    StoreLock lock;
    // With no current item the index is -1 and the write is ignored. Only the item's word changes,
    // not the record.
    if (proxy_ && index >= 0 && index < static_cast<int>(entries_.size()))
        entries_[index].data = word;
    return 0;
}

HRESULT ListComponent::GetItemDataAt(int index, DWORD* out)
{
    StoreLock lock;
    if (out)
        *out = proxy_ && index >= 0 && index < static_cast<int>(entries_.size()) ? entries_[index].data : 0;
    return 0;
}

HRESULT ListComponent::SetItemDataAuxAt(int index, DWORD word)
{
    StoreLock lock;
    if (proxy_ && index >= 0 && index < static_cast<int>(entries_.size()))
        entries_[index].aux = word;
    return 0;
}

HRESULT ListComponent::GetItemDataAuxAt(int index, DWORD* out)
{
    StoreLock lock;
    if (out)
        *out = proxy_ && index >= 0 && index < static_cast<int>(entries_.size()) ? entries_[index].aux : 0;
    return 0;
}

HRESULT ListComponent::GetItem(CListItemCursor* cursor)
{
    if (!cursor)
        return 0;
    StoreLock lock;
    // An all-ones index means the start, and the index used is written back to the cursor.
    const std::uint32_t index = cursor->index == 0xFFFFFFFFu ? 0 : cursor->index;
    cursor->index = index;
    // Filled in even when nothing is found, so a caller can learn the bound from any call.
    cursor->count = proxy_ ? static_cast<std::uint32_t>(entries_.size()) : 0;
    // An emptied item is still found, with its key and words but a null record; a blank slot is
    // reported as not found.
    if (proxy_ && index < entries_.size() && entries_[index].key != 0xFFFFFFFFu) {
        const Entry& e = entries_[index];
        cursor->found = TRUE;
        cursor->key = e.key;
        cursor->data = e.data;
        cursor->aux = e.aux;
        cursor->record = e.block ? e.block->record() : nullptr;
    } else {
        cursor->found = FALSE;
        cursor->key = 0xFFFFFFFFu;
        cursor->data = cursor->aux = 0;
        cursor->record = nullptr;
    }
    return 0;
}

// Stores only the two words from the cursor; its key and record are ignored, and the cursor is
// left unchanged.
HRESULT ListComponent::SetItem(CListItemCursor* cursor)
{
    if (!cursor)
        return 0;
    StoreLock lock;
    const std::uint32_t index = cursor->index == 0xFFFFFFFFu ? 0 : cursor->index;
    if (proxy_ && index < entries_.size()) {
        entries_[index].data = cursor->data;
        entries_[index].aux = cursor->aux;
    }
    return 0;
}

// ---- rows and child lists: the in-memory server keeps none

HRESULT ListComponent::GetChildListCount(int* out)
{
    StoreLock lock;
    if (out)
        *out = 0;
    // The result tells whether there is a proxy; the count itself is zero either way.
    return proxy_ ? 1 : 0;
}

HRESULT ListComponent::GetChildList(ChildListInfo* request)
{
    if (!request)
        return 0;
    request->list = CGID_List::GID_Null_List;
    std::memset(request->caption, 0, sizeof request->caption);
    // Copies at most one byte less than the buffer, so the final zero from the memset remains as
    // terminator.
    std::memcpy(request->caption, kNoData.data(), std::min(sizeof request->caption - 1, kNoData.size()));
    request->filterValue = 0;
    request->index = -1;
    request->filterMask = 0;
    request->filterOffset = 0;
    return 0;
}

HRESULT ListComponent::GetPropertyRowFlags(int, int* out)
{
    StoreLock lock;
    if (out)
        *out = 0;
    return proxy_ ? 1 : 0;
}

HRESULT ListComponent::GetPropertyRow(PropertyRowRequest* request)
{
    if (request) {
        request->image = 0;
        // Both texts are made empty by their first character alone; the rest of the buffers is
        // left as it was.
        request->name[0] = 0;
        request->value[0] = 0;
    }
    return 0;
}

// ---- server

HRESULT ListComponent::FindObject(DWORD id, int kind, CDescribe** out) { return findRecord(id, kind, out); }

HRESULT ListComponent::SetServer(IUlvoObject* server)
{
    server_.bind(server);
    return 0;
}

IUlvoServerData* ListComponent::GetServerData() { return server_.get(); }
IUlvoObject* ListComponent::GetServerObject() { return server_.get(); }

CString ListComponent::GetLastError()
{
    // Held while the text is copied into the return value, since other calls may replace it.
    StoreLock lock;
    return lastError_;
}

} // namespace inmemory::detail
