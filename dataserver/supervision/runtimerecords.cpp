// The record source of the runtime object tree and the loader that brings records to life.
#include "dataserver/supervision/runtimerecords.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/interparameter.h"
#include "dataserver/net/nettrace.h"
#include "dataserver/net/parameteracceptor.h"
#include "dataserver/supervision/recorditems.h"
#include "dataserver/supervision/treeobject.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/records/describe.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace {
// Holds a borrowed pointer, null until a source is installed. The atomic covers only the exchange
// of the pointer, not the calls made through it, so the source must stay alive for as long as it
// is installed.
std::atomic<IRuntimeRecords*> gRecords{nullptr};

// The class number whose creator makes the runtime object of the record; -1 for none.
int classOf(const CDescribe* record)
{
    switch (record->typeDescribe) {
    case IDI_EDescribeOfParameter: {
        const std::uint32_t type = static_cast<const CDescribeOfParameter*>(record)->type;
        // Only these four parameter types have a runtime class here. Type 55, for example, gives
        // -1, so Make returns null and the parameter stays bound to its node without an object,
        // with item word 0.
        return type == 54 || type == 56 || type == 57 || type == 71 ? static_cast<int>(type) : -1;
    }
    case IDI_EDescribeOfInput: return 61;
    case IDI_EDescribeOfModul: return 60;
    case IDI_EDescribeOfComplex: return 59;
    case IDI_EDescribeOfIUDevice: return 62;
    case IDI_EDescribeOfGroupUser: return 63;
    case IDI_EDescribeOfFolder: return 70;
    default: return -1;
    }
}

bool enabled(const CDescribe* record) { return record && (record->status & CDescribe::StatusEnableWork); }
// Set by the device that runs the record (an input, an interface device); the runtime objects of
// parameters and folders mark their own records with the same bit while they serve them, so it
// says nothing for those.
bool runningMarked(const CDescribe* record) { return record && (record->status & CDescribe::StatusWork); }
// These are the kinds whose release waits for the device. RecordInput covers complexes and modules
// too, since all three share that kind and differ only in their address.
bool keepsWhileRunning(int kind) { return kind == RecordInput || kind == RecordIUDevice || kind == RecordGroupUser; }

bool isFarParameter(const CDescribe* record)
{
    if (!record || record->typeDescribe != IDI_EDescribeOfParameter)
        return false;
    const std::uint16_t station = static_cast<const CDescribeOfParameter*>(record)->gid.GetIdRegistrator();
    // Station 0 counts as local. On station 3, parameters of stations 0 and 3 are near and one of
    // station 5 is far.
    return station != 0 && station != ThisStation();
}

constexpr DWORD kNoOwner = 0xFFFFFFFFu;

// 0 a complex, 1 a module, 2 an input.
int levelOf(DWORD address)
{
    CGID_Input at;
    at.AsRef() = address;
    // 0xFFFF means "no input" and 0xFF means "no module", so the input field has to be tested
    // first. Complex 2, module 3, input 0xFFFF is level 1.
    return at.GetIdInput() != 0xFFFF ? 2 : at.GetIdModule() != 0xFF ? 1 : 0;
}

// The module of an input, the complex of a module; none for a complex.
DWORD ownerOf(DWORD address)
{
    CGID_Input at;
    at.AsRef() = address;
    // Blanks the lowest field in use. Input 7 of module 3 in complex 2 gives (2, 3, 0xFFFF), that
    // module gives (2, 0xFF, 0xFFFF), and the complex gives kNoOwner, which MayServe reads as
    // "needs no owner".
    switch (levelOf(address)) {
    case 2: return CGID_Input(at.GetIdComplex(), at.GetIdModule(), 0xFFFF).AsValue();
    case 1: return CGID_Input(at.GetIdComplex(), 0xFF, 0xFFFF).AsValue();
    default: return kNoOwner;
    }
}
} // namespace

// The outputs are written only when the answer is true. Inputs, modules and complexes can share
// one kind because their addresses mark the unused fields, so levelOf can tell them apart again.
bool RuntimeKeyOf(const CDescribe* record, int* kind, DWORD* id)
{
    if (!record || !kind || !id)
        return false;
    switch (record->typeDescribe) {
    case IDI_EDescribeOfParameter:
        *kind = RecordParameter;
        *id = static_cast<const CDescribeOfParameter*>(record)->gid.AsValue();
        return true;
    case IDI_EDescribeOfInput:
        *kind = RecordInput;
        *id = static_cast<const CDescribeOfInput*>(record)->gid.AsValue();
        return true;
    case IDI_EDescribeOfModul:
        *kind = RecordInput;
        *id = static_cast<const CDescribeOfModul*>(record)->gid.AsValue();
        return true;
    case IDI_EDescribeOfComplex:
        *kind = RecordInput;
        *id = static_cast<const CDescribeOfComplex*>(record)->gid.AsValue();
        return true;
    case IDI_EDescribeOfStation:
        *kind = RecordStation;
        *id = static_cast<const CDescribeOfStation*>(record)->gid;
        return true;
    case IDI_EDescribeOfIUDevice:
        *kind = RecordIUDevice;
        *id = static_cast<const CDescribeOfIUDevice*>(record)->gid.AsValue();
        return true;
    case IDI_EDescribeOfGroupUser:
        *kind = RecordGroupUser;
        *id = static_cast<DWORD>(static_cast<const CDescribeOfGroupUser*>(record)->gid.AsValue());
        return true;
    case IDI_EDescribeOfFolder:
        *kind = RecordFolder;
        *id = static_cast<DWORD>(static_cast<const CDescribeOfFolder*>(record)->gid.AsValue());
        return true;
    case IDI_EDescribeOfComputer:
        *kind = RecordConnection;
        *id = record->idRecord;
        return true;
    default: return false;
    }
}

void SetRuntimeRecords(IRuntimeRecords* records) { gRecords.store(records); }
IRuntimeRecords* RuntimeRecords() { return gRecords.load(); }

// ---- loader

CRuntimeObjectLoader::CRuntimeObjectLoader(IRuntimeRecords& records, CTreeObject& tree) : m_records(records), m_tree(tree)
{
    // From here on the store may report changes, but records that already exist get no object
    // until LoadAll runs or a change or request reaches them.
    m_records.SetObserver(this);
}

CRuntimeObjectLoader::~CRuntimeObjectLoader()
{
    // The observer is removed before the objects close, so that a change reported meanwhile cannot
    // make new objects in a map that is being emptied.
    m_records.SetObserver(nullptr);
    CloseAll();
}

bool CRuntimeObjectLoader::Servable(int kind, CDescribe* record)
{
    // A null record and every other kind pass here; null is caught later by MayServe and Commit.
    if (kind != RecordParameter || !record || record->typeDescribe != IDI_EDescribeOfParameter)
        return true;
    const auto* p = static_cast<const CDescribeOfParameter*>(record);
    if (!p->gid.IsEmpty())
        return true;
    char line[360];
    // The name field may fill its array without a terminator, hence strnlen. With one byte per
    // character the fixed text takes 39, so 39 + 255 + 1 = 295 bytes at most, within the 360 of
    // the buffer.
    std::snprintf(line, sizeof line, runtime::detail::cp1251(u8"Обнаружен параметр с GID==NULL  name=<%.255s>").data(),
                  std::string(p->name, strnlen(p->name, sizeof p->name)).c_str());
    nettrace::Common(line, nettrace::kError);
    return false;
}

void CRuntimeObjectLoader::RunParameterCommands(DWORD id, CDescribe* record)
{
    if (!record || record->typeDescribe != IDI_EDescribeOfParameter)
        return;
    auto* p = static_cast<CDescribeOfParameter*>(record);
    std::string lines;
    if (!ApplyParameterCommands(p, m_tree, m_records, &lines)) {
        // Nothing to do: while the station's alarm switch is off the parameter's own options say
        // whether it alerts and blinks.
        if (m_tree.Alarm() != 0)
            return;
        // The object is looked up rather than assumed: without one there is nothing to give the
        // permissions to.
        auto it = m_objects.find({RecordParameter, id});
        if (it == m_objects.end())
            return;
        const std::string text(p->reservedText132, strnlen(p->reservedText132, sizeof p->reservedText132));
        int alarm = 0;
        int blink = 0;
        GetValueString(text.c_str(), "alarm", alarm);
        GetValueString(text.c_str(), "blink", blink);
        // The tree lock comes after the store lock and this loader's mutex, which the callers
        // already hold. It covers the query and both permission changes, so readers of the tree
        // cannot see one without the other.
        TreeLockGuard hold;
        if (auto* parameter = QueryAs<CInterParameter>(it->second, kIdParameter)) {
            static_cast<CParameter*>(parameter)->SetAlertPermission(alarm);
            static_cast<CParameter*>(parameter)->SetBlinkPermission(blink);
            // Gives back the reference that the query added; the one kept in m_objects remains.
            parameter->ReleaseObject();
        }
        return;
    }
    std::istringstream each(lines);
    for (std::string line; std::getline(each, line);)
        nettrace::Common(line.c_str(), nettrace::kGreen);
    // A new identifier: the object and the node of the old one let go of the record, the record
    // is served under the new one.
    const DWORD now = p->gid.AsValue();
    // The object is keyed by identifier, so a changed one means a move: close the object under the
    // old key, unbind the old node, bind the new node, then make the object again. Make is called
    // directly, without MayServe, because callers come here only after the record was found
    // served.
    if (now != id) {
        Drop(RecordParameter, id);
        Bind(RecordParameter, id, nullptr);
        Bind(RecordParameter, now, record);
        if (!m_objects.count({RecordParameter, now}))
            if (CInterParameter* object = Make(record))
                m_objects[{RecordParameter, now}] = object;
    }
    // Written last, when node and object already stand under the final identifier. If the store
    // reports this write back on the same thread, the recursive mutex lets it in, and the commands
    // that ran are already rewritten in the text, so they do not repeat.
    m_records.WriteRecord(record);
}

void CRuntimeObjectLoader::Bind(int kind, DWORD id, CDescribe* record)
{
    // A null record unbinds the node. Kinds without a tree node of their own, such as
    // RecordConnection, are ignored.
    switch (kind) {
    case RecordParameter: m_tree.BindParameterRecord(id, record); break;
    case RecordInput: m_tree.BindInputRecord(id, record); break;
    case RecordStation: m_tree.BindStationRecord(id, record); break;
    case RecordIUDevice: m_tree.BindIUDeviceRecord(id, record); break;
    case RecordGroupUser: m_tree.BindGroupUserRecord(id, record); break;
    case RecordFolder: m_tree.BindFolderRecord(id, record); break;
    default: break;
    }
}

CInterParameter* CRuntimeObjectLoader::Make(CDescribe* record)
{
    const int number = classOf(record);
    if (number < 0)
        return nullptr;
    CInterParameter* object = CreateInterObjAs<CInterParameter>(number, kIdInterParameter, number, record);
    if (!object)
        return nullptr;
    // An object that fails to open is released at once, so the caller receives either null or an
    // opened object whose single reference it now owns.
    if (!object->Open(record)) {
        object->ReleaseObject();
        return nullptr;
    }
    object->RefreshState();
    return object;
}

void CRuntimeObjectLoader::Drop(int kind, DWORD id)
{
    std::lock_guard hold(m_mutex);
    auto it = m_objects.find({kind, id});
    if (it == m_objects.end())
        return;
    CInterParameter* object = it->second;
    // The entry leaves the map before Close, so a call that comes back on this thread during
    // closing no longer finds the object. Neither the item word nor the children are touched here;
    // Unserve looks after those.
    m_objects.erase(it);
    object->Close();
    object->ReleaseObject();
}

void CRuntimeObjectLoader::LoadAll()
{
    std::lock_guard hold(m_mutex);
    // Records first, so that objects opening find their sources' and watched parameters' records.
    for (int kind : {RecordStation, RecordInput, RecordParameter, RecordIUDevice, RecordGroupUser, RecordFolder})
        m_records.ForEachRecord(kind, [&](DWORD id, CDescribe* record) {
            if (Servable(kind, record))
                Bind(kind, id, record);
        });
    m_records.ForEachRecord(RecordStation, [&](DWORD id, CDescribe* record) { Commit(RecordStation, id, record); });
    // Complexes before their modules, modules before their inputs: each is served only while its
    // owner is (making an owner makes its enabled children, the rest are then found served).
    std::vector<std::pair<DWORD, CDescribe*>> inputs;
    // Collected first because the store's order need not put owners before their children, and
    // MayServe refuses a child whose owner has no object yet.
    m_records.ForEachRecord(RecordInput, [&](DWORD id, CDescribe* record) { inputs.emplace_back(id, record); });
    // The sort is stable, so records of one level keep the store's order: levels 2, 0, 1, 2 become
    // 0, 1, 2, 2.
    std::stable_sort(inputs.begin(), inputs.end(),
                     [](const auto& a, const auto& b) { return levelOf(a.first) < levelOf(b.first); });
    for (const auto& [id, record] : inputs)
        Serve(RecordInput, id, record);
    std::vector<std::pair<DWORD, CDescribe*>> parameters;
    m_records.ForEachRecord(RecordParameter, [&](DWORD id, CDescribe* record) {
        // Tested directly instead of through Servable, which would trace the same parameter a
        // second time.
        if (record && static_cast<CDescribeOfParameter*>(record)->gid.IsEmpty()) {
            m_records.CommitItemData(record, 0);
            return;
        }
        // A far station's parameter waits for its first change or a consumer's request.
        if (isFarParameter(record)) {
            // No object exists yet, so this commits 0: the list learns that the item was handled
            // though it is not served.
            Commit(RecordParameter, id, record);
            return;
        }
        if (Serve(RecordParameter, id, record))
            parameters.emplace_back(id, record);
    });
    for (int kind : {RecordIUDevice, RecordGroupUser, RecordFolder})
        m_records.ForEachRecord(kind, [&](DWORD id, CDescribe* record) { Serve(kind, id, record); });
    // Commands wait until all kinds are served. They may change a record's identifier, which must
    // not happen during the walk over the records, and they may refer to other parameters or
    // inputs.
    for (const auto& [id, record] : parameters)
        RunParameterCommands(id, record);
}

void CRuntimeObjectLoader::CloseAll()
{
    std::lock_guard hold(m_mutex);
    // Closes everything regardless of running marks. Item words and node bindings are left as they
    // are.
    for (auto& [key, object] : m_objects) {
        object->Close();
        object->ReleaseObject();
    }
    m_objects.clear();
}

CInterParameter* CRuntimeObjectLoader::ObjectOf(int kind, DWORD id)
{
    std::lock_guard hold(m_mutex);
    auto it = m_objects.find({kind, id});
    // The pointer is lent without an added reference. It is valid only until the loader drops the
    // object, and the mutex protects just the lookup.
    return it == m_objects.end() ? nullptr : it->second;
}

bool CRuntimeObjectLoader::ServeParameter(DWORD id)
{
    std::lock_guard hold(m_mutex);
    // An object that is already there answers at once, without running the commands again.
    if (m_objects.count({RecordParameter, id}))
        return true;
    CDescribe* record = m_records.FindRecord(RecordParameter, id);
    // The same conditions as Servable, but without a trace, so repeated requests for such a
    // parameter do not fill the log.
    if (!record || record->typeDescribe != IDI_EDescribeOfParameter ||
        static_cast<CDescribeOfParameter*>(record)->gid.IsEmpty())
        return false;
    if (!Serve(RecordParameter, id, record))
        return false;
    RunParameterCommands(id, record);
    return true;
}

bool CRuntimeObjectLoader::MayServe(int kind, DWORD id, CDescribe* record)
{
    if (!record)
        return false;
    switch (kind) {
    case RecordFolder: return true;
    case RecordParameter:
    case RecordIUDevice:
    case RecordGroupUser: return enabled(record);
    case RecordInput: {
        if (!enabled(record))
            return false;
        const DWORD owner = ownerOf(id);
        // The owner must have an object in the map; being enabled is not enough. An input of an
        // enabled module is therefore refused while that module's complex is not served.
        return owner == kNoOwner || m_objects.count({RecordInput, owner}) != 0;
    }
    // Stations end here too: they are only bound, and their item word comes from Commit alone.
    default: return false;
    }
}

bool CRuntimeObjectLoader::Serve(int kind, DWORD id, CDescribe* record)
{
    std::lock_guard hold(m_mutex);
    // Makes the call repeatable. LoadAll relies on this when it reaches children that were already
    // made together with their owner.
    if (m_objects.count({kind, id}))
        return true;
    if (!MayServe(kind, id, record)) {
        Commit(kind, id, record);
        return false;
    }
    CInterParameter* object = Make(record);
    // Stored before Commit and before the children are served, since both look the object up in
    // the map. When Make failed nothing is stored, and Commit then writes 0.
    if (object)
        m_objects[{kind, id}] = object;
    Commit(kind, id, record);
    // ChildrenOf returns a copy, so the walk over the store has ended before any child is made.
    // The recursion goes from complex to module to input and stops there, as an input has level 2.
    if (object && kind == RecordInput && levelOf(id) < 2)
        for (const auto& [child, childRecord] : ChildrenOf(id))
            Serve(RecordInput, child, childRecord);
    return object != nullptr;
}

void CRuntimeObjectLoader::Unserve(int kind, DWORD id, CDescribe* record)
{
    std::lock_guard hold(m_mutex);
    // Children go before their owner. A child whose running mark is set is skipped together with
    // everything below it, so a running module keeps its object and its inputs when its complex
    // goes.
    if (kind == RecordInput && levelOf(id) < 2)
        for (const auto& [child, childRecord] : ChildrenOf(id))
            if (m_objects.count({RecordInput, child}) && !runningMarked(childRecord))
                Unserve(RecordInput, child, childRecord);
    // Dropped before Commit, which reads the map and so writes 0.
    Drop(kind, id);
    Commit(kind, id, record);
}

void CRuntimeObjectLoader::Commit(int kind, DWORD id, CDescribe* record)
{
    if (!record)
        return;
    // A station never has an entry in the map, so its word follows the enable flag; for other
    // kinds the presence of an object decides.
    const bool on = kind == RecordStation ? enabled(record) : m_objects.count({kind, id}) != 0;
    m_records.CommitItemData(record, on ? 1 : 0);
}

std::vector<std::pair<DWORD, CDescribe*>> CRuntimeObjectLoader::ChildrenOf(DWORD address)
{
    std::vector<std::pair<DWORD, CDescribe*>> children;
    // Walks all records of the kind on each call and picks direct children only: for a complex its
    // modules, not their inputs.
    m_records.ForEachRecord(RecordInput, [&](DWORD id, CDescribe* record) {
        if (id != address && ownerOf(id) == address)
            children.emplace_back(id, record);
    });
    return children;
}

void CRuntimeObjectLoader::OnRecordAdded(int kind, DWORD id, CDescribe* record)
{
    std::lock_guard hold(m_mutex);
    if (kind == RecordConnection)
        return; // the main window starts and stops links
    if (!Servable(kind, record)) {
        m_records.CommitItemData(record, 0);
        return;
    }
    // Bound before serving, so that the object finds its record in the tree when it opens.
    Bind(kind, id, record);
    if (kind == RecordStation) {
        Commit(kind, id, record);
        return;
    }
    if (kind == RecordParameter) {
        // An object that no longer suits its record is made again.
        auto it = m_objects.find({kind, id});
        if (it != m_objects.end() && !it->second->IsSuitable()) {
            it->second->RefreshState();
            Drop(kind, id);
        }
        // Serve is also true for a suitable object that was kept, so the commands run for an added
        // record in both cases.
        if (Serve(kind, id, record))
            RunParameterCommands(id, record);
        return;
    }
    Serve(kind, id, record);
}

void CRuntimeObjectLoader::OnRecordChanged(int kind, DWORD id, CDescribe* record)
{
    std::lock_guard hold(m_mutex);
    if (kind == RecordConnection)
        return; // the main window starts and stops links
    if (!Servable(kind, record)) {
        m_records.CommitItemData(record, 0);
        return;
    }
    Bind(kind, id, record);
    if (kind == RecordStation) {
        Commit(kind, id, record);
    } else if (MayServe(kind, id, record)) {
        auto it = m_objects.find({kind, id});
        if (it != m_objects.end()) {
            CInterParameter* object = it->second;
            // A different record under the same identifier also forces a new object, because the
            // old one was opened on the former record. Dropping a complex or module here leaves
            // its children's objects in the map, and Serve finds them there.
            if (!object->IsSuitable() || object->GetRecord() != record) {
                object->RefreshState();
                Drop(kind, id);
                Serve(kind, id, record);
            } else {
                // The source is chosen again first, so that the refresh already works with the new
                // one.
                object->ReselectSource();
                object->RefreshState();
            }
        } else {
            Serve(kind, id, record);
        }
        if (kind == RecordParameter && m_objects.count({kind, id})) {
            RunParameterCommands(id, record);
            // The commands may have given the record another identifier. It is read again so that
            // the item word and the node lookup below use the new one; with the old one, the
            // lookup would miss the node now holding the record.
            id = static_cast<CDescribeOfParameter*>(record)->gid.AsValue();
            Commit(kind, id, record);
        }
    } else if (auto it = m_objects.find({kind, id}); it != m_objects.end()) {
        // Disabled (or its owner not served): a record that a device still runs keeps its object
        // and its word until the device lets go.
        if (!(keepsWhileRunning(kind) && runningMarked(record))) {
            it->second->RefreshState();
            Unserve(kind, id, record);
        }
    } else {
        // Neither allowed nor served: the word becomes 0. A record kept for its running device
        // does not come this way, so its word stays as it was.
        Commit(kind, id, record);
    }
    CTreeObjectNode* node = nullptr;
    switch (kind) {
    case RecordParameter: node = m_tree.FindParameterNode(id); break;
    case RecordInput: node = m_tree.FindInputNode(id); break;
    case RecordIUDevice: node = m_tree.FindIUDeviceNode(id); break;
    case RecordGroupUser: node = m_tree.FindGroupUserNode(id); break;
    case RecordFolder: node = m_tree.FindFolderNode(id); break;
    case RecordStation: node = m_tree.GetStationNode(id); break;
    default: break;
    }
    // Proxies are told last, after objects, bindings and item word have settled, and also when the
    // record was only disabled. An identifier without a node is skipped.
    if (node)
        node->NotifyProxies();
}

void CRuntimeObjectLoader::OnRecordRemoved(int kind, DWORD id, CDescribe* record)
{
    std::lock_guard hold(m_mutex);
    if (kind == RecordConnection)
        return; // the main window starts and stops links
    // An input, interface device or user group that a device still runs keeps its object until
    // the loader closes; a complex or module goes with its children (those still running stay).
    const bool keep = keepsWhileRunning(kind) && runningMarked(record) && (kind != RecordInput || levelOf(id) == 2);
    if (!keep)
        Unserve(kind, id, record);
    // The node lets go of the record even when the object is kept, and the word below becomes 0 in
    // that case too, since Unserve did not run.
    Bind(kind, id, nullptr);
    if (record)
        m_records.CommitItemData(record, 0);
}
