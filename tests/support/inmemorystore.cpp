// The store of the in-memory data server: lists of records, the runtime objects the parameter
// components attach to, history queries, and the test API over them.
#include "tests/support/inmemoryinternal.h"

#include "dataserver/net/translators.h"

#include "runtime/cp1251literal.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace inmemory {

namespace detail {

namespace {

// Nested store locks held by this thread. It is changed only while the mutex is held, and its
// return to zero marks the outermost unlock.
thread_local int tLockDepth = 0;

struct FixedList {
    const CGID_List* id;
    EInterface type;
};
// The table holds addresses of the list identifiers, not copies, so building it does not read
// their values. Store::Impl::clear makes one empty list for each row.
const FixedList kFixedLists[] = {
    {&CGID_List::GID_ListOfList, IDI_EDescribeOfList},
    {&CGID_List::GID_ListOfDevice, IDI_EDescribeOfDevice},
    {&CGID_List::GID_ListOfRegistrator, IDI_EDescribeOfComputer},
    {&CGID_List::GID_ListOfStation, IDI_EDescribeOfStation},
    {&CGID_List::GID_ListOfArchive, IDI_EDescribeOfArchive},
    {&CGID_List::GID_ListOfAlgorithm, IDI_EDescribeOfAlgorithm},
    {&CGID_List::GID_ListOfCategory, IDI_EDescribeOfCategory},
    {&CGID_List::GID_ListOfCategory1, IDI_EDescribeOfCategory1},
    {&CGID_List::GID_ListOfCategory2, IDI_EDescribeOfCategory2},
    {&CGID_List::GID_ListOfCategory3, IDI_EDescribeOfCategory3},
    {&CGID_List::GID_ListOfComplex, IDI_EDescribeOfComplex},
    {&CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter},
    {&CGID_List::GID_ListOfIUDevice, IDI_EDescribeOfIUDevice},
    {&CGID_List::GID_ListOfGroupUser, IDI_EDescribeOfGroupUser},
    {&CGID_List::GID_ListOfFolder, IDI_EDescribeOfFolder},
};

constexpr auto kNotNeeded = runtime::detail::cp1251(u8"Не требуется");

// The runtime object a record stands for: (FindObject kind, identifier).
std::optional<std::pair<int, DWORD>> objectKeyOf(const CDescribe* r)
{
    // Inputs, modules and complexes all map to UlvoGidInput and so share one identifier space: a
    // module and an input with the same value compete for one index entry. Record types that fall
    // to the default have no object and can be reached only through their list.
    switch (r->typeDescribe) {
    case IDI_EDescribeOfParameter:
        return std::pair{int(UlvoGidParameter), static_cast<const CDescribeOfParameter*>(r)->gid.AsValue()};
    case IDI_EDescribeOfInput:
        return std::pair{int(UlvoGidInput), static_cast<const CDescribeOfInput*>(r)->gid.AsValue()};
    case IDI_EDescribeOfModul:
        return std::pair{int(UlvoGidInput), static_cast<const CDescribeOfModul*>(r)->gid.AsValue()};
    case IDI_EDescribeOfComplex:
        return std::pair{int(UlvoGidInput), static_cast<const CDescribeOfComplex*>(r)->gid.AsValue()};
    case IDI_EDescribeOfStation:
        return std::pair{int(UlvoGidStation), static_cast<const CDescribeOfStation*>(r)->gid};
    case IDI_EDescribeOfIUDevice:
        return std::pair{int(UlvoGidIUDevice), static_cast<const CDescribeOfIUDevice*>(r)->gid.AsValue()};
    case IDI_EDescribeOfGroupUser:
        return std::pair{int(UlvoGidGroupUser), static_cast<const CDescribeOfGroupUser*>(r)->gid.AsValue()};
    case IDI_EDescribeOfFolder:
        return std::pair{int(UlvoGidFolder),
                         static_cast<DWORD>(static_cast<const CDescribeOfFolder*>(r)->gid.AsValue())};
    default:
        return std::nullopt;
    }
}

std::string lowerCase(const char* text)
{
    // Null becomes an empty name. The cast to unsigned char below is needed because std::tolower
    // is undefined for negative values, which plain char can give for Cyrillic bytes.
    std::string s = text ? text : "";
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

void lockStore()
{
    state().mutex.lock();
    ++tLockDepth;
}

void unlockStore()
{
    // The depth is lowered while the mutex is still held, but the queued sends go out after it is
    // released, and only from the outermost unlock. A nested unlock leaves them queued, so they do
    // not run in the middle of a store operation.
    const bool outermost = --tLockDepth == 0;
    state().mutex.unlock();
    if (outermost)
        flushSends();
}

StoreLock::StoreLock() { lockStore(); }
StoreLock::~StoreLock() { unlockStore(); }

Store::Impl& state() { return store().impl(); }

} // namespace detail

using namespace detail;

// ---- Impl

Store::Impl::Impl()
{
    // This runs while store() is still initialising its static pointer. Nothing called from here
    // may take a StoreLock or call state(), since both would enter store() again before it is
    // ready.
    ensureHeaps();
    clear();
}

// Returns the data and settings to their starting values and rebuilds the fixed lists. The list
// number and serial counters are left alone, so a list identifier or serial handed out before a
// reset is not given out again by them.
void Store::Impl::clear()
{
    lists.clear();
    index.clear();
    nodes.clear();
    realRuntime = false;
    history.clear();
    historyHandler = nullptr;
    refusedHistory.clear();
    routed.clear();
    refusal.reset();
    stationId = 1;
    syncRelay = 0;
    services.clear();
    // These names must be in lower case, because QueryServiceState lowers the name it is asked for
    // before the lookup.
    for (const char* name : {"servicepoint", "syncrelay", "lgst"})
        services[name] = {UlvoServiceNotNeeded, kNotNeeded.data()};
    for (const FixedList& f : kFixedLists) {
        auto list = std::make_unique<List>();
        list->fixed = f.id;
        list->itemType = f.type;
        lists.push_back(std::move(list));
    }
    // The blocks go last because lists and index entries point into them, and a node's runtime
    // object is opened on a record stored in one.
    blocks.clear();
}

List* Store::Impl::findList(const CGID_List& id) const
{
    for (const auto& list : lists)
        if (list->identifier() == id)
            return list.get();
    return nullptr;
}

List* Store::Impl::makeList(const CGID_List& id, EInterface itemType)
{
    if (findList(id))
        return nullptr;
    auto list = std::make_unique<List>();
    list->id = id;
    list->itemType = itemType;
    lists.push_back(std::move(list));
    return lists.back().get();
}

// Copies the image into a new block and tells the list's views. It returns null if the type has no
// size or is not the list's item type. As many bytes as the type calls for are read from the
// image, so it must be a complete record of that type. Without commit the record is in its list
// but cannot yet be found by object.
Block* Store::Impl::append(List* list, const CDescribe& image, bool commit, const ListComponent* creator)
{
    const unsigned size = CDescribe::SizeOf(image.typeDescribe);
    if (!size || image.typeDescribe != list->itemType)
        return nullptr;
    auto block = std::make_unique<Block>();
    block->size = size;
    block->bytes.reset(new std::byte[size]);
    block->committed.reset(new std::byte[size]);
    std::memcpy(block->bytes.get(), &image, size);
    CDescribe* r = block->record();
    r->idNext = -1;
    r->idRecord = list->nextId++;
    r->gidListOwner = list->identifier();
    r->status &= ~(kFlagRemoving | kFlagAppended | kFlagWritten);
    // The flag is set only if a view is there to be told. It stays until the first commit, which
    // then calls onReattach on the views instead of onChange.
    if (!list->views.empty())
        r->status |= kFlagAppended;
    block->list = list;
    Block* b = block.get();
    blocks.push_back(std::move(block));
    list->records.push_back(b);
    list->byKey[r->idRecord] = b;
    // The loop walks a copy because a callback may add or remove views, which would invalidate
    // iterators into the list's own vector.
    for (ListComponent* view : std::vector(list->views))
        view->onAppend(b, creator);
    if (commit)
        this->commit(b, true);
    else
        std::memcpy(b->committed.get(), b->bytes.get(), size);
    return b;
}

// Makes the current bytes the committed image, then tells the list's views and after them the
// subscribers of the object. For example, if an edit moves a parameter record from identifier 5 to
// a free 7, the proxies of node 5 get onDisconnect and those of node 7 get onConnect. If another
// record already holds 7, only the disconnect happens.
void Store::Impl::commit(Block* block, bool write)
{
    CDescribe* r = block->record();
    if (write)
        r->status |= kFlagWritten;
    const bool appended = r->status & kFlagAppended;
    // The flags are cleared before the copy below, so the committed image carries neither of them;
    // the appended state was saved first to choose the callback.
    r->status &= ~(kFlagAppended | kFlagWritten);
    std::memcpy(block->committed.get(), block->bytes.get(), block->size);
    // The old key must be saved before reindex overwrites it, as the comparison further down
    // decides between a property change and a move.
    const auto previous = block->indexed;
    reindex(block);
    if (List* list = block->list) {
        for (ListComponent* view : std::vector(list->views)) {
            if (appended)
                view->onReattach(block);
            else
                view->onChange(block);
        }
    }
    // Returns a copy of the proxies, so they may subscribe or unsubscribe during the callbacks. A
    // missing key or node gives an empty list, so a record without an object notifies no one here.
    const auto subscribers = [this](const std::optional<std::pair<int, DWORD>>& key) {
        auto it = key ? nodes.find(*key) : nodes.end();
        return it == nodes.end() ? std::vector<ParameterComponent*>() : it->second->proxies;
    };
    if (previous == block->indexed) {
        for (ParameterComponent* proxy : subscribers(previous))
            proxy->onProperty(block);
        return;
    }
    // The record now stands for another object (or for one at all): the old one's subscribers
    // are disconnected, the new one's connected.
    for (ParameterComponent* proxy : subscribers(previous))
        proxy->onDisconnect(block);
    for (ParameterComponent* proxy : subscribers(block->indexed))
        proxy->onConnect(block);
}

// Takes the record out of its list and the index but does not free the block, so record pointers
// held elsewhere stay readable until the store is cleared. A second call finds no list and does
// nothing.
void Store::Impl::erase(Block* block)
{
    List* list = block->list;
    if (!list)
        return;
    block->record()->status |= kFlagRemoving;
    // The views are told while the record is still in its list and index, with the removing flag
    // already set.
    for (ListComponent* view : std::vector(list->views))
        view->onDelete(block);
    list->records.erase(std::remove(list->records.begin(), list->records.end(), block), list->records.end());
    // The entry is dropped only if it still points at this block, since an edited record
    // identifier may by now match the entry of another one.
    if (auto it = list->byKey.find(block->key()); it != list->byKey.end() && it->second == block)
        list->byKey.erase(it);
    block->list = nullptr;
    if (block->indexed) {
        const auto key = *block->indexed;
        // The index entry goes before the proxies are told, so a lookup made from onDisconnect no
        // longer finds the record.
        index.erase(key);
        block->indexed.reset();
        if (auto it = nodes.find(key); it != nodes.end())
            for (ParameterComponent* proxy : std::vector(it->second->proxies))
                proxy->onDisconnect(block);
    }
}

Block* Store::Impl::blockOf(const CGID_List& listId, DWORD id) const
{
    const List* list = findList(listId);
    if (!list)
        return nullptr;
    // The map is keyed by the identifier given at append, so the block's present key is checked as
    // well. If record 3 was edited to 9, asking for 3 must not return it, and asking for 9 finds
    // it in the scan below.
    if (auto it = list->byKey.find(id); it != list->byKey.end() && it->second->key() == id)
        return it->second;
    // A record whose identifier a test edited is found the slow way.
    for (Block* b : list->records)
        if (b->key() == id)
            return b;
    return nullptr;
}

void Store::Impl::reindex(Block* block)
{
    if (!block->list)
        return;
    const auto key = objectKeyOf(block->record());
    if (block->indexed == key)
        return;
    if (block->indexed) {
        auto it = index.find(*block->indexed);
        // Only the block that owns the entry may remove it.
        if (it != index.end() && it->second == block)
            index.erase(it);
    }
    block->indexed.reset();
    // The first record of an object keeps it; a second one with the same identifier is not
    // found by the object.
    if (key && !index.count(*key)) {
        // A record that lost to an earlier one stays unindexed. Once the earlier one is gone, it
        // takes the key at its own next commit, not at the moment of removal.
        index[*key] = block;
        block->indexed = key;
    }
}

Block* Store::Impl::lookup(int kind, DWORD id) const
{
    auto it = index.find({kind, id});
    return it == index.end() ? nullptr : it->second;
}

// A node does not need a record: proxies can subscribe and events can be fired for an object that
// has none yet. The map owns nodes through pointers, so a Node's address stays the same as the map
// grows.
Node* Store::Impl::node(int kind, DWORD id, bool create)
{
    auto it = nodes.find({kind, id});
    if (it != nodes.end())
        return it->second.get();
    if (!create)
        return nullptr;
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->id = id;
    return (nodes[{kind, id}] = std::move(n)).get();
}

// The last fired event wins over the one stored in the record. Records other than parameters and
// inputs, such as modules, give the zero event until something is fired.
CValueEvent Store::Impl::currentEvent(const Node* n) const
{
    if (n->event)
        return *n->event;
    if (const Block* b = lookup(n->kind, n->id)) {
        const CDescribe* r = b->record();
        if (r->typeDescribe == IDI_EDescribeOfParameter)
            return static_cast<const CDescribeOfParameter*>(r)->lastEvent;
        if (r->typeDescribe == IDI_EDescribeOfInput)
            return static_cast<const CDescribeOfInput*>(r)->lastEvent;
    }
    return CValueEvent(0, 0, 0, 0);
}

// Returns the translator for a parameter, creating it on first use, or null if the event should
// pass unchanged: real runtime off, another kind of object, no parameter record, or a failed
// creation or open.
CInterParameter* Store::Impl::runtimeOf(Node* n)
{
    if (!realRuntime || n->kind != UlvoGidParameter)
        return nullptr;
    Block* b = lookup(n->kind, n->id);
    CDescribe* record = b ? b->record() : nullptr;
    if (!record || record->typeDescribe != IDI_EDescribeOfParameter) {
        n->runtime.reset();
        return nullptr;
    }
    // A runtime object opened on a different record, or no longer suitable for its own, is dropped
    // here and made anew below.
    if (n->runtime && (n->runtime->GetRecord() != record || !n->runtime->IsSuitable()))
        n->runtime.reset();
    if (!n->runtime) {
        CInterParameter* made = translator::CreateTranslator(record);
        if (!made)
            return nullptr;
        // The reference is taken before the node's holder gets the pointer, so if Open fails,
        // resetting the holder gives back that reference.
        made->AddRef();
        n->runtime.reset(made);
        if (!made->Open(record)) {
            n->runtime.reset();
            return nullptr;
        }
        made->RefreshState();
    }
    return n->runtime.get();
}

void Store::Impl::fire(Node* n, const CValueEvent& fired, const ParameterComponent* correspondent)
{
    CValueEvent event = fired;
    if (CInterParameter* runtime = runtimeOf(n))
        runtime->FireEvent(event, nullptr); // translated in place
    // The event is stored before the proxies are called, so one that asks for the current event in
    // its callback sees the new value.
    n->event = event;
    for (ParameterComponent* proxy : std::vector(n->proxies))
        proxy->onEvent(event, correspondent);
}

void Store::Impl::fire(Node* n, const CVectorEvent& fired, const ParameterComponent* correspondent)
{
    // An empty vector has no last event to remember, so it is dropped without telling anyone.
    if (fired.IsEmpty())
        return;
    CVectorEvent* copy = nullptr;
    const CVectorEvent* vector = &fired;
    if (CInterParameter* runtime = runtimeOf(n)) {
        // The caller's vector is const and the runtime translates in place, so it works on a copy.
        // If the copy cannot be made, the untranslated events are delivered.
        copy = CVectorEvent::Create(fired, "inmemory");
        if (copy) {
            runtime->FireVector(copy, nullptr);
            vector = copy;
        }
    }
    n->event = *vector->Last();
    for (ParameterComponent* proxy : std::vector(n->proxies))
        proxy->onVector(*vector, correspondent);
    if (copy)
        CVectorEvent::Release(&copy, "inmemory");
}

// A list's own refusal wins over the one for the whole store; no value means that changes are
// accepted. Store::add, change and remove do not consult it, so a test can still edit a refusing
// list.
std::optional<std::string> Store::Impl::refusalOf(const List* list) const
{
    if (list->refusal)
        return list->refusal;
    return refusal;
}

// ---- Store

Store::Store() : d(new Impl) {}

Store& store()
{
    // The store is allocated and not deleted here, so it remains usable for components destroyed
    // during static destruction.
    static Store* s = new Store;
    return *s;
}

CGID_List Store::createList(EInterface itemType)
{
    StoreLock lock;
    // Numbers already taken by a list made with an explicit identifier are skipped; the counter
    // moves on with each try, so the loop does not repeat a number.
    for (;;) {
        const CGID_List id(CGID_Device(0xFFF0, 0x0100), d->nextListNumber++);
        if (d->makeList(id, itemType))
            return id;
    }
}

bool Store::createList(const CGID_List& id, EInterface itemType)
{
    StoreLock lock;
    return d->makeList(id, itemType) != nullptr;
}

int Store::itemType(const CGID_List& listId) const
{
    StoreLock lock;
    const List* list = d->findList(listId);
    return list ? list->itemType : kUlvoNoItemType;
}

// The record is committed at once, so views and subscribers have been told when this returns. An
// unknown list or a record of the wrong type gives 0xFFFFFFFF.
DWORD Store::add(const CGID_List& listId, const CDescribe& record)
{
    StoreLock lock;
    List* list = d->findList(listId);
    Block* b = list ? d->append(list, record, true, nullptr) : nullptr;
    return b ? b->key() : 0xFFFFFFFFu;
}

// The pointer leads to the live bytes. Edits made through it are not announced and do not reach
// the committed image until a commit; change() does both in one step.
CDescribe* Store::record(const CGID_List& list, DWORD id) const
{
    StoreLock lock;
    Block* b = d->blockOf(list, id);
    return b ? b->record() : nullptr;
}

std::vector<CDescribe*> Store::records(const CGID_List& listId) const
{
    StoreLock lock;
    std::vector<CDescribe*> out;
    if (const List* list = d->findList(listId))
        for (Block* b : list->records)
            out.push_back(b->record());
    return out;
}

std::vector<std::byte> Store::committed(const CGID_List& list, DWORD id) const
{
    StoreLock lock;
    const Block* b = d->blockOf(list, id);
    if (!b)
        return {};
    return std::vector<std::byte>(b->committed.get(), b->committed.get() + b->size);
}

bool Store::change(const CGID_List& list, DWORD id, const std::function<void(CDescribe&)>& edit)
{
    StoreLock lock;
    Block* b = d->blockOf(list, id);
    if (!b)
        return false;
    // The edit runs under the store lock and may even change the record's identifier, because the
    // commit works on the block and not on the id. With no edit function the record is still
    // committed and announced.
    if (edit)
        edit(*b->record());
    d->commit(b, true);
    return true;
}

bool Store::remove(const CGID_List& list, DWORD id)
{
    StoreLock lock;
    Block* b = d->blockOf(list, id);
    if (!b)
        return false;
    d->erase(b);
    return true;
}

CDescribe* Store::find(ObjectKind kind, DWORD id) const
{
    StoreLock lock;
    Block* b = d->lookup(static_cast<int>(kind), id);
    return b ? b->record() : nullptr;
}

void Store::refuseChanges(const char* reason)
{
    StoreLock lock;
    // A null reason still refuses changes, because the optional is set either way; only
    // acceptChanges clears it.
    d->refusal = reason ? reason : "";
}

void Store::refuseChanges(const CGID_List& listId, const char* reason)
{
    StoreLock lock;
    if (List* list = d->findList(listId))
        list->refusal = reason ? reason : "";
}

void Store::acceptChanges()
{
    StoreLock lock;
    d->refusal.reset();
    for (auto& list : d->lists)
        list->refusal.reset();
}

void Store::fire(ObjectKind kind, DWORD id, const CValueEvent& event)
{
    StoreLock lock;
    // The node is created if it is missing, so the event is remembered for later subscribers even
    // when nobody listens yet.
    d->fire(d->node(static_cast<int>(kind), id, true), event, nullptr);
}

void Store::fire(ObjectKind kind, DWORD id, const CVectorEvent& events)
{
    StoreLock lock;
    d->fire(d->node(static_cast<int>(kind), id, true), events, nullptr);
}

bool Store::lastEvent(ObjectKind kind, DWORD id, CValueEvent* out) const
{
    StoreLock lock;
    const int k = static_cast<int>(kind);
    if (const Node* n = d->node(k, id, false); n && n->event) {
        if (out)
            *out = *n->event;
        return true;
    }
    // A temporary node carries the key to currentEvent, so a query does not leave a new node in
    // the store. With neither a fired event nor a record the answer is false and out is untouched.
    Node probe;
    probe.kind = k;
    probe.id = id;
    if (!d->lookup(k, id))
        return false;
    if (out)
        *out = d->currentEvent(&probe);
    return true;
}

std::vector<RoutedEvent> Store::routedEvents() const
{
    StoreLock lock;
    return d->routed;
}

void Store::setHistoryHandler(std::function<void(const HistoryRequest&)> handler)
{
    StoreLock lock;
    d->historyHandler = std::move(handler);
}

void Store::refuseHistory(DWORD parameter, bool refuse)
{
    StoreLock lock;
    if (refuse)
        d->refusedHistory.insert(parameter);
    else
        d->refusedHistory.erase(parameter);
}

std::vector<HistoryRequest> Store::pendingHistory() const
{
    StoreLock lock;
    std::vector<HistoryRequest> out;
    for (const PendingHistory& p : d->history)
        out.push_back(p.request);
    return out;
}

namespace {
// The request and its still-living requester, or null.
PendingHistory* pendingOf(Store::Impl& s, std::uint64_t serial, ParameterComponent** requester)
{
    for (PendingHistory& p : s.history) {
        if (p.request.serial != serial)
            continue;
        *requester = nullptr;
        // The requester may have been destroyed since it asked, so its pointer is only compared
        // with the living components and not followed. The serial rules out a new component at the
        // same address.
        for (ParameterComponent* c : s.parameters)
            if (c == p.requester && c->serial() == p.requesterSerial)
                *requester = c;
        return &p;
    }
    return nullptr;
}
constexpr auto kHistoryPost = runtime::detail::cp1251(u8"Ист(Post)");
constexpr auto kHistoryNoAddress = runtime::detail::cp1251(u8"Ист(NoAdr)");
} // namespace

// The request stays pending after an answer, so a test may send several batches before endHistory.
// False means an unknown request, too many events, no memory for the vector, or no requester that
// took it.
bool Store::answerHistory(std::uint64_t request, const CValueEvent* events, unsigned count)
{
    StoreLock lock;
    ParameterComponent* requester = nullptr;
    PendingHistory* p = pendingOf(*d, request, &requester);
    if (!p || count > CVectorEvent::kMaxCapacity)
        return false;
    CVectorEvent* vector = CVectorEvent::Create(count, kHistoryPost.data());
    if (!vector)
        return false;
    for (unsigned i = 0; i < count; ++i)
        vector->Put(events[i]);
    vector->IdQuery() = p->request.idRequest;
    // A requester that accepts the vector becomes responsible for it; otherwise it is released
    // below.
    if (requester && requester->deliverHistory(vector))
        return true;
    CVectorEvent::Release(&vector, kHistoryNoAddress.data());
    return false;
}

bool Store::endHistory(std::uint64_t request)
{
    StoreLock lock;
    ParameterComponent* requester = nullptr;
    PendingHistory* p = pendingOf(*d, request, &requester);
    if (!p)
        return false;
    // The identifier is copied first because p points into the vector that the next line erases
    // from. Subtracting data() turns p into an index, for example 2 for the third entry.
    const UINT idRequest = p->request.idRequest;
    d->history.erase(d->history.begin() + (p - d->history.data()));
    if (requester)
        requester->deliverHistoryEnd(idRequest);
    return true;
}

void Store::setStationId(DWORD id)
{
    StoreLock lock;
    d->stationId = id;
}

DWORD Store::stationId() const
{
    StoreLock lock;
    return d->stationId;
}

void Store::setRealRuntime(bool on)
{
    StoreLock lock;
    d->realRuntime = on;
    // Switching off drops the translators at once. Switching on creates none here; runtimeOf makes
    // each at its first use.
    if (!on)
        for (auto& [key, node] : d->nodes)
            node->runtime.reset();
}

void Store::setSyncRelayMode(unsigned mode)
{
    StoreLock lock;
    d->syncRelay = mode;
}

void Store::setServiceState(const char* name, int state, const char* text)
{
    StoreLock lock;
    d->services[lowerCase(name)] = {state, text ? text : ""};
}

// Needs no store lock, since the counter is read with an atomic load.
int Store::liveComponents() const { return d->live.load(); }

int Store::listeners(ObjectKind kind, DWORD id) const
{
    StoreLock lock;
    const Node* n = d->node(static_cast<int>(kind), id, false);
    if (!n)
        return 0;
    return int(std::count_if(n->proxies.begin(), n->proxies.end(),
                             [](const ParameterComponent* p) { return p->accepts(nullptr); }));
}

void Store::reset()
{
    {
        // The inner scope ends the lock before the queues release their orphans, so that work does
        // not run under this lock, and an outermost unlock has already flushed pending sends.
        StoreLock lock;
        d->clear();
    }
    listQueues().releaseOrphans();
    parameterQueues().releaseOrphans();
}

} // namespace inmemory
