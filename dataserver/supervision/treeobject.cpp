// The runtime object tree: nodes, the parameter index, the station tables, source selection,
// demand levels and the proxy sets.
#include "dataserver/supervision/treeobject.h"

#include "dataserver/net/heaps.h"
#include "dataserver/net/interparameter.h"
#include "dataserver/net/proxyparameter.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"
#include "runtime/events/valueevent.h"
#include "tracing/tracer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using runtime::detail::cp1251;

constexpr ulvo::TraceColor kErrorColor = ulvo::TraceColor(0x8080FF);
constexpr std::size_t kTextSize = 500;
constexpr DWORD kNone = 0xFFFFFFFFu;

// Recursive because methods that hold the lock call others that take it again: SelectSource, for
// one, looks up and creates nodes through the tree.
std::recursive_mutex gTreeMutex;
std::atomic<std::thread::id> gTreeOwner{};
// Each thread counts its own nested locks, so TreeLockHeldByCurrentThread can answer without
// touching the mutex.
thread_local int gTreeDepth = 0;
std::atomic<bool> gClosing{false};
std::atomic<CTreeObject*> gTree{nullptr};
std::atomic<ParameterServiceHook> gServiceHook{nullptr};

CInterHeap& nodeHeap()
{
    static CInterHeap heap("tree nodes", 1u << 20);
    return heap;
}
std::atomic<long> gLiveNodes{0};

// The low word of a parameter identifier is the station and the high word the number, so station
// 0xFFFF means none whatever the number is: 0x0005FFFF is none as well.
bool parameterIsNone(DWORD id) { return (id & 0xFFFF) == 0xFFFF; }

// The "none" identifier of each kind.
bool isNone(int kind, DWORD id)
{
    switch (kind) {
    case CTreeObjectNode::KindParameter: return parameterIsNone(id);
    case CTreeObjectNode::KindStation: return id == 0;
    default: return id == kNone;
    }
}

void traceError(const char* text) { ulvo::Tracer::traceCommonPage(text, kErrorColor); }

} // namespace

// ---- lock and flags

void LockTreeObject()
{
    gTreeMutex.lock();
    if (gTreeDepth++ == 0)
        gTreeOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void UnlockTreeObject()
{
    // The owner is cleared while the mutex is still held; done after the unlock, it could wipe the
    // identity just stored by the next thread.
    if (--gTreeDepth == 0)
        gTreeOwner.store(std::thread::id(), std::memory_order_relaxed);
    gTreeMutex.unlock();
}

bool TreeLockHeldByCurrentThread() { return gTreeDepth > 0; }

bool IsDataServerClosing() { return gClosing.load(std::memory_order_acquire); }
void SetDataServerClosing(bool closing) { gClosing.store(closing, std::memory_order_release); }

CTreeObject* TreeObject() { return gTree.load(std::memory_order_acquire); }

void SetParameterServiceHook(ParameterServiceHook hook) { gServiceHook.store(hook); }
void QueryParameterService(CTreeObjectNode* node)
{
    // The hook is loaded once into a local, so clearing it from another thread between the test
    // and the call cannot lead to a call through null.
    if (ParameterServiceHook hook = gServiceHook.load())
        hook(node);
}

std::uint16_t ThisStation() { return static_cast<std::uint16_t>(CGID_UserUlvo::CurUserUlvo); }

// ---- nodes

CTreeObjectNode::CTreeObjectNode(CInterParameter* object, int kind, DWORD id, CDescribe* record)
    : m_object(object), m_id(id), m_kind(kind), m_record(record)
{
}

CTreeObjectNode::~CTreeObjectNode()
{
    // The object and the source are only forgotten. The tree's destructor frees nodes one after
    // another, so the source may be gone already and must not be asked to remove this dependant.
    m_object = nullptr;
    m_source = nullptr;
    // The member is emptied before the proxy is called, so a call back into this node finds no
    // network proxy. ReleaseObject gives up the reference that SetNetworkProxy took.
    if (CProxyParameterBase* network = std::exchange(m_network, nullptr)) {
        network->SetReaction(nullptr, 0, 0);
        network->Detach(1);
        network->ReleaseObject();
    }
    // The text identifier is given up before the buffer it was registered with is freed.
    if (m_textId)
        CValueEvent::UnregisterText(m_textId);
    delete[] m_text;
}

// Makes this node a dependant of another node and returns the source now in force. The same source
// again changes nothing; a different one is left first, then found or created. The result is null
// when the identifier means none, no tree exists or the tree refuses a new node.
CTreeObjectNode* CTreeObjectNode::SelectSource(DWORD id, int kind)
{
    TreeLockGuard hold;
    try {
        if (m_source) {
            // The kind is compared as well as the identifier, because a parameter and an input may
            // have the same number and still be different nodes.
            if (m_source->m_kind != kind || m_sourceId != id) {
                // The old link is cut before the new source is looked up, so a none identifier or
                // a refused node leaves this node without a source, not with the previous one.
                m_source->RemoveDependant(this);
                m_source = nullptr;
                m_sourceId = kNone;
            } else {
                return m_source;
            }
        }
        if (isNone(kind, id))
            return m_source;
        CTreeObject* tree = TreeObject();
        if (!tree)
            return m_source;
        CTreeObjectNode* source =
            kind == KindParameter ? tree->FindOrCreateParameterNode(id) : tree->FindOrCreateInputNode(id);
        if (!source)
            return m_source;
        source->AddDependant(this);
        m_source = source;
        m_sourceId = id;
    } catch (...) {
        traceError(kind == KindParameter ? cp1251(u8"Искл. сит. SelectSource(par)").data()
                                         : cp1251(u8"Искл. сит. SelectSource(inp)").data());
    }
    return m_source;
}

CTreeObjectNode* CTreeObjectNode::SelectSourceParameter(DWORD id) { return SelectSource(id, KindParameter); }
CTreeObjectNode* CTreeObjectNode::SelectSourceInput(DWORD id) { return SelectSource(id, KindInput); }

bool CTreeObjectNode::IsOtherSourceParameter(DWORD id) const
{
    // Without a source, every real identifier is a change and a none identifier is not, so a
    // caller need not reselect nothing.
    if (!m_source)
        return !parameterIsNone(id);
    return !(m_source->m_kind == KindParameter && m_sourceId == id);
}

bool CTreeObjectNode::IsOtherSourceInput(DWORD id) const
{
    // An input is none only when all 32 bits are set, unlike a parameter, where the low word
    // decides.
    if (!m_source)
        return id != kNone;
    return !(m_source->m_kind == KindInput && m_sourceId == id);
}

void CTreeObjectNode::AddDependant(CTreeObjectNode* node)
{
    if (!node)
        return;
    TreeLockGuard hold;
    m_dependants.insert(node);
    // The object is handed over at once only if this node's object is open and the dependant has
    // one of its own. An object that arrives here later is handed over by SetObject.
    if (m_object && m_object->IsOpen() && node->m_object)
        node->m_object->AttachToSource(m_object);
}

void CTreeObjectNode::RemoveDependant(CTreeObjectNode* node)
{
    TreeLockGuard hold;
    // Only the link between the nodes is cut; the attachment between their objects is not touched
    // here.
    m_dependants.erase(node);
}

// Stores the pointer, and if the node had no object before, hands the new one to the objects of
// the waiting dependants. Replacing one object by another, or clearing it with null, hands over
// nothing.
void CTreeObjectNode::SetObject(CInterParameter* object)
{
    TreeLockGuard hold;
    CInterParameter* old = std::exchange(m_object, object);
    if (old || !object || m_dependants.empty())
        return;
    // The query yields a reference that is released after the loop, so a return added in between
    // must release it too. An object without the acceptor interface stays attached but serves no
    // dependants.
    CInterParameter* acceptor = QueryAs<CInterParameter>(object, kIdParameterAcceptor);
    if (!acceptor)
        return;
    // The loop runs over a copy because AttachToSource may add or remove dependants on this
    // thread, which the recursive lock lets through and which could invalidate an iterator into
    // the set.
    for (CTreeObjectNode* dependant : std::vector(m_dependants.begin(), m_dependants.end()))
        if (dependant->m_object)
            dependant->m_object->AttachToSource(acceptor);
    acceptor->ReleaseObject();
}

bool CTreeObjectNode::DetachAcceptor(CInterParameter* object)
{
    TreeLockGuard hold;
    // The comparison keeps an object that goes away late from clearing the one that has already
    // replaced it.
    if (m_object != object)
        return false;
    m_object = nullptr;
    return true;
}

bool CTreeObjectNode::AddProxy(CProxyParameterBase* proxy)
{
    if (!proxy)
        return false;
    TreeLockGuard hold;
    m_proxies.insert(proxy);
    // The proxy hears of the record at once only when the node has both an object and a record.
    // The result is true also for a proxy that was already in the set.
    if (m_object && m_record)
        proxy->ConnectNotify(m_record);
    return true;
}

bool CTreeObjectNode::RemoveProxy(CProxyParameterBase* proxy)
{
    // During closing the answer is false without taking the lock, even if the proxy is still in
    // the set, so false does not prove that it was never added.
    if (IsDataServerClosing())
        return false;
    TreeLockGuard hold;
    auto it = m_proxies.find(proxy);
    if (it == m_proxies.end())
        return false;
    // The proxy is told before it is erased, so it still belongs to the node during the call.
    if (m_record)
        proxy->DisconnectNotify(nullptr, m_record);
    m_proxies.erase(proxy);
    return true;
}

bool CTreeObjectNode::HasProxy(CProxyParameterBase* proxy) const
{
    if (IsDataServerClosing())
        return false;
    TreeLockGuard hold;
    return m_proxies.count(proxy) != 0;
}

void CTreeObjectNode::NotifyProxies()
{
    if (IsDataServerClosing())
        return;
    TreeLockGuard hold;
    if (!m_record)
        return;
    for (auto it = m_proxies.begin(); it != m_proxies.end();) {
        // The iterator moves on before the call, so a proxy that removes itself from within
        // UpdateProperty does not invalidate it.
        CProxyParameterBase* proxy = *it++;
        proxy->UpdateProperty(m_record, m_object);
        // Checked again after each call, because closing may begin while a proxy is being updated.
        if (IsDataServerClosing())
            break;
    }
}

// Moves one dependant from its old level to its new one and returns true only if the node's own
// level changed. The previous level is written only when the two arguments differ, so callers
// initialise it.
bool CTreeObjectNode::Recount(int oldLevel, int newLevel, int* previous)
{
    if (oldLevel == newLevel)
        return false;
    // The counter is tested first so that a drop without a matching rise cannot take it below
    // zero.
    if (oldLevel == 2 && m_count2)
        --m_count2;
    else if (oldLevel == 1 && m_count1)
        --m_count1;
    if (newLevel == 2)
        ++m_count2;
    else if (newLevel == 1)
        ++m_count1;
    // The node's level is the highest one still demanded. With two dependants at level 1 and one
    // at level 2 it is 2; when the latter goes from 2 to 0 the level becomes 1 and the previous
    // level reported is 2.
    const int level = m_count2 ? 2 : (m_count1 ? 1 : 0);
    *previous = m_level;
    if (level == m_level)
        return false;
    m_level = level;
    return true;
}

// Takes no lock itself, so the caller holds the tree lock around it. The network proxy hears only
// real changes, with the new level first and the old one second.
void CTreeObjectNode::ChangeDependant(int oldLevel, int newLevel)
{
    int previous = 0;
    if (Recount(oldLevel, newLevel, &previous) && m_network)
        m_network->ChangeMode(m_level, previous);
}

void CTreeObjectNode::ChangeDependantOfSource(int oldLevel, int newLevel)
{
    int previous = 0;
    // The source sees this node as a single dependant moving from its previous level to its
    // present one, however many dependants stand behind it. The change goes one step only, since
    // ChangeDependant informs the source's network proxy and not a further source.
    if (Recount(oldLevel, newLevel, &previous) && m_source)
        m_source->ChangeDependant(previous, m_level);
}

void CTreeObjectNode::SetNetworkProxy(CProxyParameterBase* proxy)
{
    TreeLockGuard hold;
    if (proxy == m_network)
        return;
    // The new proxy gains its reference before the old one is released, and setting the same proxy
    // again returns earlier, so the count stays balanced.
    if (proxy)
        proxy->AddRef();
    if (CProxyParameterBase* old = std::exchange(m_network, proxy))
        old->ReleaseObject();
}

const char* CTreeObjectNode::SetText(const char* text)
{
    // The buffer is allocated once and then overwritten in place. Its address therefore stays the
    // same for the node's life, which the identifier registered in KeepText relies on.
    if (!m_text)
        m_text = new (std::nothrow) char[kTextSize]();
    if (!m_text)
        return "";
    // One byte is kept for the terminator: a text of 600 bytes is cut to 499, and null becomes an
    // empty text.
    const std::size_t n = text ? strnlen(text, kTextSize - 1) : 0;
    if (n)
        std::memcpy(m_text, text, n);
    m_text[n] = 0;
    return m_text;
}

DWORD CTreeObjectNode::KeepText(const char* text)
{
    // The node's own text (an event that names it already) is kept as it is.
    const char* kept = text == m_text && m_text ? m_text : SetText(text);
    // Registration happens once; later texts reuse the identifier because they land in the same
    // buffer. When the buffer could not be allocated, SetText returns a literal and nothing is
    // registered.
    if (!m_textId && m_text && kept == m_text)
        m_textId = CValueEvent::RegisterText(m_text);
    return m_textId;
}

// ---- description

namespace {

const char* nameOf(const CDescribe* r)
{
    // The name is a member of each record type and not of the base, so typeDescribe must agree
    // with the real type or the cast reads the wrong layout.
    switch (r->typeDescribe) {
    case IDI_EDescribeOfParameter: return static_cast<const CDescribeOfParameter*>(r)->name;
    case IDI_EDescribeOfInput: return static_cast<const CDescribeOfInput*>(r)->name;
    case IDI_EDescribeOfModul: return static_cast<const CDescribeOfModul*>(r)->name;
    case IDI_EDescribeOfComplex: return static_cast<const CDescribeOfComplex*>(r)->name;
    case IDI_EDescribeOfStation: return static_cast<const CDescribeOfStation*>(r)->name;
    case IDI_EDescribeOfIUDevice: return static_cast<const CDescribeOfIUDevice*>(r)->name;
    case IDI_EDescribeOfFolder: return static_cast<const CDescribeOfFolder*>(r)->name;
    case IDI_EDescribeOfGroupUser: return static_cast<const CDescribeOfGroupUser*>(r)->name;
    default: return "";
    }
}

std::string hex(DWORD id)
{
    std::ostringstream s;
    s << std::hex << id;
    return s.str();
}

} // namespace

void CTreeObjectNode::DescribeName(std::ostream& out, const char* fallback) const
{
    try {
        if (!m_record) {
            out << "<Desc==NULL>";
            return;
        }
        const char* name = nameOf(m_record);
        // The length is bounded because a name that fills its field may lack a terminating zero.
        std::string text(name, strnlen(name, 256));
        if (text.empty())
            text = fallback;
        // Only inputs and parameters show their working state: square brackets when isEnableWork
        // is false, angle brackets when it is true but StatusWork is not set, and the bare name
        // otherwise.
        const bool valued = m_kind == KindInput || m_kind == KindParameter;
        if (valued && !m_record->isEnableWork())
            out << '[' << text << ']';
        else if (valued && !(m_record->status & CDescribe::StatusWork))
            out << '<' << text << '>';
        else
            out << text;
    } catch (...) {
        out << fallback << cp1251(u8"<искл.сит.>").data();
    }
}

void CTreeObjectNode::Describe(std::ostream& out) const
{
    try {
        CTreeObject* tree = TreeObject();
        switch (m_kind) {
        case KindNone:
            out << cp1251(u8"нет информации:").data() << hex(m_id);
            DescribeName(out, "");
            break;
        case KindInput: {
            // An input identifier packs the complex in the low byte, the module in the next byte
            // and the input in the high word: 0x00050203 is input 5 of module 2 in complex 3.
            const unsigned complex = m_id & 0xFF, module = (m_id >> 8) & 0xFF, input = m_id >> 16;
            // The node of a complex has all higher bits set, so complex 3 is found under
            // 0xFFFFFF03; module 2 in it is found further down under 0xFFFF0203.
            CTreeObjectNode* complexNode = tree ? tree->FindInputNode(complex | 0xFFFFFF00u) : nullptr;
            const auto complexPath = [&] {
                if (complexNode)
                    complexNode->DescribeName(out, std::to_string(complex).c_str());
                else
                    out << complex;
                out << '\\';
            };
            // The complex is tested first, since its identifier also has 0xFFFF in the input part
            // and would otherwise be described as a module.
            if (module == 255) {
                out << cp1251(u8"Комплекс:").data();
                DescribeName(out, std::to_string(complex).c_str());
            } else if (input == 0xFFFF) {
                out << cp1251(u8"Модуль:").data();
                complexPath();
                DescribeName(out, std::to_string(module).c_str());
            } else {
                out << cp1251(u8"Вход:").data();
                complexPath();
                CTreeObjectNode* moduleNode = tree ? tree->FindInputNode((m_id & 0xFFFF) | 0xFFFF0000u) : nullptr;
                if (moduleNode)
                    moduleNode->DescribeName(out, std::to_string(module).c_str());
                else
                    out << module;
                out << '\\' << input;
            }
            break;
        }
        case KindParameter: {
            const unsigned station = m_id & 0xFFFF;
            // Stations 0, 0xFFFE and 0xFFFF write no line of their own; only a source, if there is
            // one, is described after them.
            if (station != 0 && station != 0xFFFE && station != 0xFFFF) {
                out << cp1251(u8"параметр:").data();
                // GetStationNode knows stations 1 to 255, so a higher one is shown by its number
                // even if it has a record.
                CTreeObjectNode* stationNode = tree ? tree->GetStationNode(station) : nullptr;
                if (stationNode)
                    stationNode->DescribeName(out, std::to_string(station).c_str());
                else
                    out << station;
                CString id;
                CGID_Par gid;
                gid.AsRef() = m_id;
                gid.String(id);
                out << "\\global\\";
                DescribeName(out, static_cast<const char*>(id));
            }
            break;
        }
        case KindStation: out << cp1251(u8"станция:").data(); DescribeName(out, hex(m_id).c_str()); break;
        case KindIUDevice: out << cp1251(u8"устройство:").data(); DescribeName(out, hex(m_id).c_str()); break;
        case KindGroupUser: out << cp1251(u8"группа:").data(); DescribeName(out, hex(m_id).c_str()); break;
        case KindFolder: out << cp1251(u8"папка:").data(); DescribeName(out, hex(m_id).c_str()); break;
        default: out << cp1251(u8"неизвестен:").data(); DescribeName(out, hex(m_id).c_str()); break;
        }
        if (m_source) {
            // Each source adds its own line by recursion along the chain. The inner catch keeps
            // the text already written for this node when its source fails.
            try {
                out << '\n';
                m_source->Describe(out);
            } catch (...) {
                out << cp1251(u8"<m_pSource:искл.сит.>").data();
            }
        }
    } catch (...) {
        out << cp1251(u8"\nискл.сит. при формировании информации.").data();
    }
}

// ---- the tree

CTreeObject::CTreeObject()
{
    nodeHeap().Create();
    // The heap is created before the tree is published, and the release store pairs with the
    // acquire load in TreeObject, so a thread that sees the pointer sees a built tree.
    gTree.store(this, std::memory_order_release);
}

CTreeObject::~CTreeObject()
{
    TreeLockGuard hold;
    // These tables only repeat pointers kept elsewhere, so they are cleared and not freed.
    std::fill(std::begin(m_stationNodes), std::end(m_stationNodes), nullptr);
    std::fill(std::begin(m_stationObjects), std::end(m_stationObjects), nullptr);
    const auto release = [](CTreeObjectNode* node) {
        if (!node)
            return;
        // Nodes are built by placement new in heap blocks, so the destructor is called by hand and
        // the block returned separately; a plain delete would go to the wrong allocator.
        node->~CTreeObjectNode();
        CInterHeap::FreeObject(node);
        gLiveNodes.fetch_sub(1, std::memory_order_relaxed);
    };
    // A node is held either by a page or by one of the maps, so the two loops free each one once.
    // The page's slot array is a heap block too and goes after its nodes.
    for (auto& [page, slots] : m_pages) {
        for (int i = 0; i < 1024; ++i)
            release(slots[i]);
        CInterHeap::FreeObject(slots);
    }
    for (Map* map : {&m_inputs, &m_stations, &m_devices, &m_groups, &m_folders})
        for (auto& [id, node] : *map)
            release(node);
    CTreeObject* self = this;
    // The global pointer is cleared only if it still names this tree, so a newer tree published in
    // the meantime stays reachable.
    gTree.compare_exchange_strong(self, nullptr);
}

long CTreeObject::LiveNodes() { return gLiveNodes.load(std::memory_order_relaxed); }

CTreeObjectNode* CTreeObject::NewNode(CInterParameter* object, int kind, DWORD id, CDescribe* record)
{
    void* block = nodeHeap().AllocObject(sizeof(CTreeObjectNode));
    if (!block)
        return nullptr;
    gLiveNodes.fetch_add(1, std::memory_order_relaxed);
    return new (block) CTreeObjectNode(object, kind, id, record);
}

bool CTreeObject::OnDemandAllowed()
{
    if (m_onDemand < m_onDemandLimit)
        return true;
    // The refusal is traced once per tree, so a stream of unknown identifiers does not flood the
    // trace.
    if (!m_limitTraced) {
        m_limitTraced = true;
        CString text;
        text.Format("tree: on-demand nodes limit %u reached; further unknown identifiers are refused",
                    m_onDemandLimit);
        traceError(text);
    }
    return false;
}

CTreeObjectNode** CTreeObject::ParameterSlot(DWORD id, bool create)
{
    // The halves are swapped so that the numbers of one station lie side by side. Station 1,
    // number 5 has the identifier 0x00050001 and the key 0x00010005, which is page 64, slot 5.
    const DWORD key = (id << 16) | (id >> 16);
    const DWORD page = key >> 10;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        if (!create)
            return nullptr;
        void* block = nodeHeap().AllocObject(1024 * sizeof(CTreeObjectNode*));
        if (!block)
            return nullptr;
        auto** slots = static_cast<CTreeObjectNode**>(block);
        // A null slot means that there is no node, so the new page must be cleared before it can
        // be searched.
        std::fill(slots, slots + 1024, nullptr);
        it = m_pages.emplace(page, slots).first;
    }
    // The slot's address outlives later insertions, because the map holds only a pointer to the
    // page and the page itself does not move.
    return &it->second[key & 1023];
}

// Nodes are collected under the lock and visited after this function has released it, so the
// callback may change the tree. The pointers stay good because nodes are freed only by the tree's
// destructor.
void CTreeObject::ForEachParameterNode(std::uint16_t station, const std::function<void(CTreeObjectNode*)>& each)
{
    std::vector<CTreeObjectNode*> nodes;
    {
        TreeLockGuard hold;
        // Keys are station << 16 | number; a page holds 1024 keys, so a station spans 64 pages.
        const DWORD first = DWORD(station) << 6;
        // Station 2 covers pages 128 to 191; pages that were never made are absent from the map
        // and cost nothing.
        for (auto it = m_pages.lower_bound(first); it != m_pages.end() && it->first < first + 64; ++it)
            for (int i = 0; i < 1024; ++i)
                if (CTreeObjectNode* node = it->second[i])
                    nodes.push_back(node);
    }
    for (CTreeObjectNode* node : nodes)
        each(node);
}

CTreeObjectNode* CTreeObject::FindIn(Map& map, DWORD id)
{
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}

// how: 0 find or create, 1 attach the object, 2 bind the record.
CTreeObjectNode* CTreeObject::Ensure(Map* map, int kind, DWORD id, CInterParameter* object, CDescribe* record, int how)
{
    // Refused before any lookup, so a none identifier makes neither a node nor a page, even with
    // an object or a record.
    if (isNone(kind, id))
        return nullptr;
    TreeLockGuard hold;
    CTreeObjectNode** slot = nullptr;
    CTreeObjectNode* node = nullptr;
    if (map) {
        node = FindIn(*map, id);
    } else {
        slot = ParameterSlot(id, true);
        if (!slot)
            return nullptr;
        node = *slot;
    }
    if (!node) {
        // Only nodes made by a mere lookup are bounded and counted. A node that gets its record
        // later stays in the count.
        if (how == 0 && !OnDemandAllowed())
            return nullptr;
        // A new node can take the object through its constructor because it has no dependants yet;
        // an existing one must go through SetObject, which hands the object on.
        node = NewNode(how == 1 ? object : nullptr, kind, id, how == 2 ? record : nullptr);
        if (!node)
            return nullptr;
        if (how == 0)
            ++m_onDemand;
        if (map)
            (*map)[id] = node;
        else
            *slot = node;
        // Low station numbers are also entered in the array that GetStationNode reads. Number 0
        // cannot arrive here, as it means none for a station.
        if (kind == CTreeObjectNode::KindStation && id <= 255)
            m_stationNodes[id] = node;
        return node;
    }
    if (how == 1)
        node->SetObject(object);
    else if (how == 2)
        node->m_record = record;
    return node;
}

CTreeObjectNode* CTreeObject::FindParameterNode(DWORD id)
{
    if (parameterIsNone(id))
        return nullptr;
    TreeLockGuard hold;
    // A search passes false, so asking for an unknown parameter does not allocate a page.
    CTreeObjectNode** slot = ParameterSlot(id, false);
    return slot ? *slot : nullptr;
}

CTreeObjectNode* CTreeObject::FindInputNode(DWORD id)
{
    if (id == kNone)
        return nullptr;
    TreeLockGuard hold;
    return FindIn(m_inputs, id);
}

CTreeObjectNode* CTreeObject::FindIUDeviceNode(DWORD id)
{
    if (id == kNone)
        return nullptr;
    TreeLockGuard hold;
    return FindIn(m_devices, id);
}

CTreeObjectNode* CTreeObject::FindGroupUserNode(DWORD id)
{
    if (id == kNone)
        return nullptr;
    TreeLockGuard hold;
    return FindIn(m_groups, id);
}

CTreeObjectNode* CTreeObject::FindFolderNode(DWORD id)
{
    if (id == kNone)
        return nullptr;
    TreeLockGuard hold;
    return FindIn(m_folders, id);
}

using K = CTreeObjectNode;
// A null map tells Ensure to use the paged parameter index; the other kinds pass their own map.
CTreeObjectNode* CTreeObject::FindOrCreateParameterNode(DWORD id) { return Ensure(nullptr, K::KindParameter, id, nullptr, nullptr, 0); }
CTreeObjectNode* CTreeObject::FindOrCreateInputNode(DWORD id) { return Ensure(&m_inputs, K::KindInput, id, nullptr, nullptr, 0); }
CTreeObjectNode* CTreeObject::FindOrCreateStationNode(DWORD n) { return Ensure(&m_stations, K::KindStation, n, nullptr, nullptr, 0); }
CTreeObjectNode* CTreeObject::FindOrCreateIUDeviceNode(DWORD id) { return Ensure(&m_devices, K::KindIUDevice, id, nullptr, nullptr, 0); }
CTreeObjectNode* CTreeObject::FindOrCreateGroupUserNode(DWORD id) { return Ensure(&m_groups, K::KindGroupUser, id, nullptr, nullptr, 0); }
CTreeObjectNode* CTreeObject::FindOrCreateFolderNode(DWORD id) { return Ensure(&m_folders, K::KindFolder, id, nullptr, nullptr, 0); }

CTreeObjectNode* CTreeObject::AttachParameter(DWORD id, CInterParameter* o) { return Ensure(nullptr, K::KindParameter, id, o, nullptr, 1); }
CTreeObjectNode* CTreeObject::AttachInput(DWORD id, CInterParameter* o) { return Ensure(&m_inputs, K::KindInput, id, o, nullptr, 1); }
CTreeObjectNode* CTreeObject::AttachIUDevice(DWORD id, CInterParameter* o) { return Ensure(&m_devices, K::KindIUDevice, id, o, nullptr, 1); }
CTreeObjectNode* CTreeObject::AttachGroupUser(DWORD id, CInterParameter* o) { return Ensure(&m_groups, K::KindGroupUser, id, o, nullptr, 1); }
CTreeObjectNode* CTreeObject::AttachFolder(DWORD id, CInterParameter* o) { return Ensure(&m_folders, K::KindFolder, id, o, nullptr, 1); }

CTreeObjectNode* CTreeObject::BindParameterRecord(DWORD id, CDescribe* r) { return Ensure(nullptr, K::KindParameter, id, nullptr, r, 2); }
CTreeObjectNode* CTreeObject::BindInputRecord(DWORD id, CDescribe* r) { return Ensure(&m_inputs, K::KindInput, id, nullptr, r, 2); }
CTreeObjectNode* CTreeObject::BindStationRecord(DWORD n, CDescribe* r) { return Ensure(&m_stations, K::KindStation, n, nullptr, r, 2); }
CTreeObjectNode* CTreeObject::BindIUDeviceRecord(DWORD id, CDescribe* r) { return Ensure(&m_devices, K::KindIUDevice, id, nullptr, r, 2); }
CTreeObjectNode* CTreeObject::BindGroupUserRecord(DWORD id, CDescribe* r) { return Ensure(&m_groups, K::KindGroupUser, id, nullptr, r, 2); }
CTreeObjectNode* CTreeObject::BindFolderRecord(DWORD id, CDescribe* r) { return Ensure(&m_folders, K::KindFolder, id, nullptr, r, 2); }

CTreeObjectNode* CTreeObject::GetStationNode(DWORD number) const
{
    // A station above 255 gives null here even if it exists; FindOrCreateStationNode reaches it
    // through the map.
    return number >= 1 && number <= 255 ? m_stationNodes[number] : nullptr;
}

// True means that the number was new. Replacing an object also succeeds but returns false, the
// same answer as for a null object, which is refused.
bool CTreeObject::SetStationObject(DWORD number, void* object)
{
    if (!object)
        return false;
    TreeLockGuard hold;
    auto [it, inserted] = m_stationObjectMap.emplace(number, object);
    if (!inserted)
        it->second = object;
    // Slot 0 is used here, unlike in the node table. Objects above 255 are kept in the map alone
    // and GetStationObject returns null for them.
    if (number <= 255)
        m_stationObjects[number] = object;
    return inserted;
}

bool CTreeObject::RemoveStationObject(DWORD number)
{
    TreeLockGuard hold;
    auto it = m_stationObjectMap.find(number);
    if (it == m_stationObjectMap.end())
        return false;
    if (number <= 255)
        m_stationObjects[number] = nullptr;
    m_stationObjectMap.erase(it);
    return true;
}

void* CTreeObject::GetStationObject(DWORD number) const { return number <= 255 ? m_stationObjects[number] : nullptr; }

bool CTreeObject::StationMatches(const CTreeObjectNode* node, const CString& text, bool isIp,
                                 const std::map<CString, CString>& aliases) const
{
    const auto* station = static_cast<const CDescribeOfStation*>(node->m_record);
    if (!station || station->typeDescribe != IDI_EDescribeOfStation)
        return false;
    if (isIp) {
        // The address field may be full without a terminating zero, so its length is bounded by
        // the field.
        CString address(station->ipAddress, static_cast<int>(strnlen(station->ipAddress, sizeof station->ipAddress)));
        // An alias replaces the station's own address before the comparison, so such a station is
        // found by the alias target and not by the address in its record.
        if (auto it = aliases.find(address); it != aliases.end())
            address = it->second;
        return address == text;
    }
    // The copy is one byte longer than the field and zero-filled, so the option parser finds an
    // end even when the field is full.
    char options[sizeof station->options + 1] = {};
    std::memcpy(options, station->options, sizeof station->options);
    CString project;
    if (!GetValueString(options, "project", project))
        return false;
    // The wanted text was put in upper case by the caller, so "plant1" finds a station with
    // "/project=Plant1".
    project.MakeUpper();
    return project == text;
}

int CTreeObject::CollectStationNodesByProject(std::map<DWORD, CTreeObjectNode*>& out, const char* text)
{
    // The result is the size of the whole map, including entries from earlier calls, so an empty
    // text returns what was there already and not necessarily 0.
    if (!text || !*text)
        return static_cast<int>(out.size());
    std::map<CString, CString> aliases;
    project::GetAlias(aliases);
    CString wanted(text);
    wanted.MakeUpper();
    // The form of the text decides once for all stations whether addresses or project options are
    // compared; the two are not mixed.
    const bool isIp = TCPIP_Space::ifip(wanted) != 0;
    TreeLockGuard hold;
    for (auto& [number, node] : m_stations)
        if (node->m_record && StationMatches(node, wanted, isIp, aliases))
            out.emplace(number, node);
    return static_cast<int>(out.size());
}

CTreeObjectNode* CTreeObject::FindStationNodeByProject(const char* text)
{
    std::map<DWORD, CTreeObjectNode*> found;
    CollectStationNodesByProject(found, text);
    // The map is ordered by station number, so among several matches the lowest number wins.
    return found.empty() ? nullptr : found.begin()->second;
}
