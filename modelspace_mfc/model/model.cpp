/*
 * Builds the tree of models with their components, nests their storages like the tree and carries
 * state changes from the components up to the space. Create works from the parent down, because a
 * child opens its storage inside its parent's; Destroy takes components and children first and the
 * model's own storage and registration last. OnUpdateState and OnResetBlink climb through the
 * parents and stop at the first model whose state stays the same. For a stored tree, Serialize
 * fills the members before Create links and registers them. The empty model stands apart from the
 * tree, shared under a lock and a user count.
 */
#include "modelspace_mfc/model/model.h"

#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/persist/transfer.h"
#include "modelspace_mfc/space/space.h"
#include "platform/mfc/codepage.h"
#include "platform/storage/storage.h"
#include "runtime/report.h"
#include "runtime/basetypes/timeulvo.h"
#include "tracing/itracepage.h"

#include <algorithm>
#include <mutex>

PHM_BEGIN_NAMESPACE

namespace {
constexpr DWORD kReadWrite = stg::STGM_READWRITE;
constexpr const char* kDefaultName = "Новая модель";
constexpr const char* kEmptyName = "Удален(а) или никогда не существовал(а)";

// The literals above are UTF-8, while model names are kept in Windows-1251.
CString local(const char* utf8) { return CString(cp1251::fromUtf8(utf8)); }

// The process-wide empty model, counted by every space; the same lock guards the image lists.
std::mutex& emptyLock()
{
    static std::mutex m;
    return m;
}
// Carries one counted reference, taken by the first InitEmptyModel and given back by the last
// UninitEmptyModel.
Model* g_emptyModel = nullptr;
int g_emptyUsers = 0;

void commitReported(CStoragePersist& storage)
{
    // Commit reports its own failure (target 7); the storage is closed all the same.
    if (storage.IsOpen())
        storage.Commit();
}

template <class V>
void readModels(CArchPersist& ar, V& v)
{
    DWORD n = 0;
    if (!ar.ReadCount(&n))
        return;
    v.reserve(v.size() + n);
    for (DWORD i = 0; i < n && !ar.Failed(); ++i) {
        std::unique_ptr<IPersistence> object = ar.ReadObject();
        if (!object) {
            if (ar.Failed())
                return;
            continue; // an empty slot
        }
        auto* m = dynamic_cast<Model*>(object.get());
        if (!m) {
            ar.Fail("a model vector holds an object of another class");
            return;
        }
        // From here the vector's SmartPtr counts the model; left in the unique_ptr it would be
        // deleted a second time.
        object.release();
        v.emplace_back(m);
    }
}
} // namespace

CRTFactory Model::sm_rtf{"CPhysicalModel", 3, &Model::FactoryObject};
CRTFactory RootModel::sm_rtf{"CPhysicalGroup", 3, &RootModel::FactoryObject};
static const bool modelsRegistered = (RegisterFactory(Model::sm_rtf), RegisterFactory(RootModel::sm_rtf), true);

// --- vector of models -----------------------------------------------------------------------------

ModelVector::~ModelVector() = default;

void ModelVector::Insert(Model* model)
{
    if (!model)
        return;
    emplace_back(model);
    Sort();
}

void ModelVector::Remove(Model* model)
{
    const auto it = std::find_if(begin(), end(), [model](const ModelPtr& p) { return p.get() == model; });
    if (it != end()) {
        // The element's reference goes after the vector no longer holds it.
        ModelPtr keep = *it;
        erase(it);
    }
    Sort();
}

// Orders by the names as they are now, so a later renaming needs another call. The sort is not
// stable: models of equal name may change places.
void ModelVector::Sort()
{
    std::sort(begin(), end(), [](const ModelPtr& a, const ModelPtr& b) { return a->Property().name.Compare(b->Property().name) < 0; });
}

Model* ModelVector::Find(const CString& name) const
{
    for (const ModelPtr& m : *this) {
        if (m->Property().name == name)
            return m.get();
    }
    return nullptr;
}

Model* ModelVector::Find(const UniqueId& id) const
{
    for (const ModelPtr& m : *this) {
        if (m->GetId() == id)
            return m.get();
    }
    return nullptr;
}

void ModelVector::Create(Space* space, Model* parent)
{
    for (const ModelPtr& m : *this)
        m->Create(space, parent);
}

void ModelVector::Destroy(bool removeStorage)
{
    for (const ModelPtr& m : *this)
        m->Destroy(removeStorage);
}

void ModelVector::CorrectId(Space* space, std::map<UniqueId, UniqueId>& ids)
{
    for (const ModelPtr& m : *this)
        m->CorrectId(space, ids);
}

void ModelVector::ExcludeNameStorage(std::multiset<CString>& names, bool recursive)
{
    for (const ModelPtr& m : *this)
        m->ExcludeNameStorage(names, recursive);
}

void ModelVector::StorageCommit()
{
    for (const ModelPtr& m : *this)
        m->StorageCommit();
}

void ModelVector::acknowledgeChangeState(bool recursive)
{
    for (const ModelPtr& m : *this)
        m->VerifyChangeState(recursive);
}

// Looks at the direct elements only, since the state of each model already sums up what lies below
// it.
CStateObject ModelVector::sumState() const
{
    int code = CStateObject::StateNormal;
    bool blink = false;
    for (const ModelPtr& m : *this) {
        const std::uint8_t s = std::uint8_t(m->GetState());
        code = std::max(code, state2index(CStateObject::EStateObject(s & CStateObject::kCodeMask)));
        blink = blink || (s & kModelBlink) != 0;
    }
    return CStateObject(std::uint8_t(int(index2state(code)) | (blink ? kModelBlink : 0)));
}

bool ModelVector::sumBlink() const
{
    return std::any_of(begin(), end(), [](const ModelPtr& m) { return (m->GetState() & kModelBlink) != 0; });
}

void ModelVector::Serialize(CArchPersist& ar)
{
    if (ar.IsLoading()) {
        readModels(ar, *this);
        return;
    }
    ar.WriteValue<DWORD>(DWORD(size()));
    for (const ModelPtr& m : *this)
        ar.WriteObject(m.get());
}

// --- model ----------------------------------------------------------------------------------------

Model::Model() : Model(local(kDefaultName)) {}

Model::Model(const CString& name) : m_id(UniqueId::Generate()), m_property(name, name, 0) {}

Model::Model(const ModelProperty& property) : m_id(UniqueId::Generate()), m_property(property) {}

Model::~Model() = default;

IPersistence* Model::FactoryObject() { return new Model; }

// Climbs to the topmost model and answers null when that is not a RootModel. Before Create has set
// the parent, a model is its own top.
RootModel* Model::GetRoot()
{
    Model* top = this;
    while (Model* up = top->GetParent())
        top = up;
    return dynamic_cast<RootModel*>(top);
}

// The storage that encloses this model's own: the parent's or, for a top model, the space's. Null
// before Create and after Destroy, when neither link is set.
CStoragePersist* Model::parentStorage()
{
    if (m_parent)
        return &m_parent->Storage();
    return m_space ? &m_space->Storage() : nullptr;
}

// Goes one of three ways: without a name a new storage is created; a name found in the parent is
// opened; a name missing there is created and then filled from the root's storage if that still
// holds the old one. While the enclosing storage is closed nothing is done, and the model goes on
// without one.
void Model::openStorage()
{
    CStoragePersist* parent = parentStorage();
    if (!parent || !parent->IsOpen())
        return;
    if (m_storage.GetName().IsEmpty()) {
        m_storage.Create(*parent, kReadWrite);
        return;
    }
    if (parent->Contains(m_storage.GetName())) {
        m_storage.Open(*parent, kReadWrite);
        return;
    }
    // Taken before Create, so that the search in the root uses the name the model arrived with.
    const CString name = m_storage.GetName();
    if (!m_storage.Create(*parent, kReadWrite))
        return;
    // A model moved within its tree finds its old storage in the root model's.
    RootModel* root = GetRoot();
    // Directly below the root there is nothing to fetch: the Contains test above has already
    // searched that same storage.
    if (!root || root == this || &root->Storage() == parent || !root->Storage().IsOpen() || !root->Storage().Contains(name))
        return;
    CStoragePersist old(name);
    if (old.Open(root->Storage(), kReadWrite)) {
        // Copied, closed and only then removed from the root, so that the contents are not left in
        // two places.
        old.CopyInto(m_storage);
        old.Release();
        root->Storage().Remove(name);
    }
}

bool Model::Create(Space* space, Model* parent)
{
    m_space = space;
    m_parent = parent;
    if (m_space) {
        // Must come before Register, after which the model's own id would count as taken. A model
        // whose id is already in use in the space gets a new one here.
        while (m_space->IsRegister(m_id))
            m_id = UniqueId::Generate();
        m_space->Register(this);
    }
    // Own storage first, because the children open theirs inside it. The components come last: an
    // event arriving while their sources open climbs the parents and sums the children, which are
    // linked by then.
    openStorage();
    m_children.Create(space, this);
    m_children.Sort();
    m_components.Create(this);
    return true;
}

void Model::Destroy(bool removeStorage)
{
    // Components close their sources while they can still reach the space through this model, and
    // children leave before the storage around theirs is released.
    m_components.Destroy();
    m_children.Destroy(removeStorage);
    commitReported(m_storage);
    m_storage.Release();
    // The name outlives Release, so the closed storage can still be removed from the enclosing
    // one.
    if (removeStorage) {
        if (CStoragePersist* parent = parentStorage(); parent && parent->IsOpen() && !m_storage.GetName().IsEmpty())
            parent->Remove(m_storage.GetName());
    }
    if (m_space)
        m_space->Unregister(this);
    // Cleared last, because parentStorage and the unregistration above still need these links.
    m_parent = nullptr;
    m_space = nullptr;
}

// Only fills the storage: it is committed and released here, and a later Create opens it again by
// name through openStorage. The ids are corrected first, even when no target storage is open.
void Model::LoadFromStorage(Space* space, Model* parent, CStoragePersist& source, std::map<UniqueId, UniqueId>& ids)
{
    CorrectId(space, ids);
    CStoragePersist* target = parent ? &parent->Storage() : (space ? &space->Storage() : nullptr);
    if (!target || !target->IsOpen())
        return;
    if (!m_storage.Create(*target, kReadWrite))
        return;
    source.CopyInto(m_storage);
    m_storage.Commit();
    m_storage.Release();
}

void Model::CorrectId(Space* space, std::map<UniqueId, UniqueId>& ids)
{
    if (!space)
        return;
    const UniqueId old = m_id;
    while (space->IsRegister(m_id))
        m_id = UniqueId::Generate();
    if (!(m_id == old)) {
        // Only replaced ids are entered, old to new; if the same old id turns up twice, emplace
        // keeps the first pair.
        ids.emplace(old, m_id);
        if (ulvo::TracePagePtr page = space->tracer()) {
            CString line;
            line.Format(cp1251::fromUtf8("для PhModel<%s> id<%s> заменил на <%s>").c_str(), m_property.name.GetString(),
                        old.Text().GetString(), m_id.Text().GetString());
            page->trace(line.GetString(), ulvo::TraceColor{0x0080FFFF});
        }
    }
    // Registered just while the children are corrected, so that a child with the same id is
    // noticed. With parent and child both A, the parent keeps A, the child finds it taken and
    // becomes B, and ids gains A to B. The lasting registration is made by Create.
    space->Register(this);
    m_children.CorrectId(space, ids);
    space->Unregister(this);
}

void Model::ExcludeNameStorage(std::multiset<CString>& names, bool recursive)
{
    // Erasing by value removes all equal entries of the multiset, so after a recursive walk the
    // names left are those no visited model uses.
    names.erase(m_storage.GetName());
    if (recursive)
        m_children.ExcludeNameStorage(names, recursive);
}

namespace {
// The chain from the model up, without the models named "*" and the one just below each.
std::vector<const Model*> collected(const Model* model)
{
    std::vector<const Model*> chain;
    for (const Model* m = model; m; m = m->GetParent()) {
        // Walking up from C in the chain R, *, B, C first collects C and B; the "*" then drops B
        // and itself, and R follows, which leaves R, C after the reversal. If the starting model
        // is the "*", there is nothing to drop.
        if (m->Property().name == "*") {
            if (!chain.empty())
                chain.pop_back();
            continue;
        }
        chain.push_back(m);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}
} // namespace

void Model::getCaption(CString& text) const
{
    bool first = true;
    for (const Model* m : collected(this)) {
        if (!first)
            text += ". ";
        text += m->Property().name;
        first = false;
    }
}

void Model::getPath(CString& text, bool withSpaceName) const
{
    if (withSpaceName && m_space)
        text += m_space->GetName();
    for (const Model* m : collected(this)) {
        // The separator depends on the text, not on the position, so a space name or whatever the
        // caller passed in gets one too: "S" with the models R and C becomes "S\R\C". getCaption
        // instead joins its first name directly to the caller's text.
        if (!text.IsEmpty())
            text += "\\";
        text += m->Property().name;
    }
}

void Model::RegisterComponent(const GID_Par& gid)
{
    if (Component* c = m_components.Find(gid)) {
        c->AddPersistRef();
        return;
    }
    ComponentPtr component(new Component(gid));
    // Placed in the vector before Create, so that an event delivered while the source opens
    // already finds this component in the sums of OnUpdateState.
    m_components.push_back(component);
    component->Create(this);
    if (m_space) {
        SmartPtr<CmdComponentEnter> enter(new CmdComponentEnter(gid));
        m_space->Notify(nullptr, enter.get());
    }
    // A new component starts at 0, so the first registration ends at 1. Three registrations of one
    // parameter take three calls of UnregisterComponent before it leaves.
    component->AddPersistRef();
}

void Model::UnregisterComponent(const GID_Par& gid)
{
    // Counted here, so that the component outlives its removal from the vector.
    ComponentPtr component(m_components.Find(gid));
    if (!component)
        return;
    if (component->ReleasePersistRef() != 0)
        return;
    if (m_space) {
        SmartPtr<CmdComponentLeave> leave(new CmdComponentLeave(gid));
        m_space->Notify(nullptr, leave.get());
    }
    component->Destroy();
    const auto it = std::find(m_components.begin(), m_components.end(), component);
    if (it != m_components.end())
        m_components.erase(it);
    // Forced, because the model's own state is passed in and would otherwise count as no change.
    // The component may have been the only one blinking, and no event reports its leaving.
    OnUpdateState(CStateObject(std::uint8_t(m_state)), true);
}

bool Model::IsRegisterComponent(const GID_Par& gid) const { return m_components.Find(gid) != nullptr; }

// Takes the state an element below has just reported. With the model at code 3, a reported 4 is
// taken over directly; a reported 2 is not enough, since another element may still stand higher,
// so the sums of children and components are consulted instead. Force takes the second way
// whatever the report says.
void Model::OnUpdateState(const CStateObject& state, bool force)
{
    const std::uint8_t old = std::uint8_t(m_state);
    if (std::uint8_t(state) == old && !force)
        return;
    // The model may go while it announces (a view that lets go of it): hold it.
    SmartPtr<Model> self(this);
    const CStateObject children = m_children.sumState();
    const CStateObject components = m_components.sumState();
    int code;
    if (force || state.Code() < (old & CStateObject::kCodeMask))
        code = std::max(state2index(CStateObject::EStateObject(children.Code())), state2index(CStateObject::EStateObject(components.Code())));
    else
        code = state.Code();
    // Blink comes from the sums, not from the report: one element that stops blinking must not
    // stop the model while another still blinks.
    const bool blink = ((std::uint8_t(children) | std::uint8_t(components)) & kModelBlink) != 0;
    const std::uint8_t now = std::uint8_t((code & CStateObject::kCodeMask) | (blink ? kModelBlink : 0));
    // Stored before anyone is told, because the parent's sums read this model's state.
    m_state = now;
    if (now == old)
        return;
    SmartPtr<CmdModelChangeState> change(new CmdModelChangeState(this));
    change->Execute();
    // Only a model without a parent reports to the space; the others leave that to the top of the
    // chain.
    if (Model* parent = m_parent.get())
        parent->OnUpdateState(CStateObject(now), false);
    else if (m_space)
        m_space->updateState(CStateObject(now));
}

void Model::OnResetBlink()
{
    SmartPtr<Model> self(this);
    for (Model* m = this; m; m = m->GetParent()) {
        const bool blink = m->m_children.sumBlink() || m->m_components.sumBlink();
        const bool was = (m->m_state & kModelBlink) != 0;
        // Ends the climb: the parents see this model only through its blink bit, so theirs cannot
        // change either.
        if (blink == was)
            return;
        // Replaces the blink bit alone and keeps the code.
        m->m_state = ModelState((m->m_state & 0xFF & ~kModelBlink) | (blink ? kModelBlink : 0));
        SmartPtr<CmdModelChangeState> change(new CmdModelChangeState(m));
        change->Execute();
        // Reached only when the change has climbed as far as the top model.
        if (!m->GetParent() && m->m_space)
            m->m_space->resetBlink();
    }
}

void Model::VerifyChangeState(bool recursive)
{
    if (recursive)
        m_children.acknowledgeChangeState(recursive);
    m_components.VerifyChangeState();
}

void Model::StorageCommit()
{
    // Commits from the inside out, as Destroy does, since the children's storages lie within this
    // one.
    m_children.StorageCommit();
    commitReported(m_storage);
}

void Model::Serialize(CArchPersist& ar)
{
    if (ar.IsLoading()) {
        m_children.Serialize(ar);
        m_components.Serialize(ar);
        UniqueId id;
        CString storage, name;
        DWORD image = 0;
        // The model's own fields are set only after all four reads succeed; children and
        // components have been loaded by then. RootModel::Serialize repeats this sequence for
        // schema 1, so both must keep the same order.
        if (!ar.ReadValue(id) || !ar.ReadString(storage) || !ar.ReadString(name) || !ar.ReadValue(image))
            return;
        m_id = id;
        m_storage.SetName(storage);
        m_property.name = name;
        m_property.image = int(image);
        return;
    }
    m_children.Serialize(ar);
    m_components.Serialize(ar);
    ar.WriteValue(m_id);
    // Only the name goes into the archive; openStorage finds the contents by it.
    ar.WriteString(m_storage.GetName());
    ar.WriteString(m_property.name);
    ar.WriteValue<DWORD>(DWORD(m_property.image));
}

// The pointer is not counted for the caller and holds only while a user from InitEmptyModel
// remains. Null before the first and after the last.
Model* Model::GetEmptyModel()
{
    std::lock_guard lock(emptyLock());
    return g_emptyModel;
}

void Model::InitEmptyModel(Space* space)
{
    std::lock_guard lock(emptyLock());
    // The first user's space is the one the empty model is created with; later calls only raise
    // the count.
    if (g_emptyUsers++ > 0)
        return;
    auto* empty = new EmptyModel;
    empty->AddRef();
    empty->Create(space, nullptr);
    g_emptyModel = empty;
}

void Model::UninitEmptyModel()
{
    std::lock_guard lock(emptyLock());
    // A surplus call returns before the decrement, so the count does not fall below 0.
    if (g_emptyUsers <= 0 || --g_emptyUsers > 0)
        return;
    Model* empty = std::exchange(g_emptyModel, nullptr);
    empty->Destroy(false);
    empty->Release();
}

// --- root model -----------------------------------------------------------------------------------

RootModel::RootModel() = default;
RootModel::RootModel(const CString& name) : Model(name) {}
RootModel::RootModel(const ModelProperty& property) : Model(property) {}
RootModel::~RootModel() = default;

IPersistence* RootModel::FactoryObject() { return new RootModel; }

bool RootModel::Create(Space* space, Model* parent)
{
    // Comes first because it registers the whole tree, without which the active model could not be
    // found by its id.
    Model::Create(space, parent);
    // Also covers a null space: the id is emptied then, so the Find below is reached only with a
    // space.
    if (!m_activeId.IsEmpty() && !(space && space->IsRegister(m_activeId)))
        m_activeId = UniqueId();
    if (!m_activeId.IsEmpty())
        m_activeObject = space->Find(m_activeId, true);
    else
        m_activeObject = this;
    // An id may lead to a model under another root of the same space; the root then makes itself
    // active.
    if (!m_activeObject || m_activeObject->GetRoot() != this)
        SetActiveObject(this);
    return true;
}

void RootModel::Destroy(bool removeStorage)
{
    // Let go first, as it may be a model of the tree about to come down. The id stays, so a later
    // Create can look the same model up again.
    m_activeObject = nullptr;
    Model::Destroy(removeStorage);
}

void RootModel::LoadFromStorage(Space* space, Model* parent, CStoragePersist& source, std::map<UniqueId, UniqueId>& ids)
{
    Model::LoadFromStorage(space, parent, source, ids);
    // Read after the base call, which may have replaced m_id; a root loaded this way starts as its
    // own active object.
    m_activeId = m_id;
}

void RootModel::SetActiveObject(Model* model)
{
    m_activeObject = model;
    m_activeId = model ? model->GetId() : UniqueId();
}

bool RootModel::CheckUpdate(const CTimeUlvo& version)
{
    // Stays 0 when no storage is open, and the given version is then compared with 0.
    std::uint64_t stored = 0;
    if (stg::Storage* s = m_storage.GetStorage())
        stored = ReadVersionStream(*s);
    m_needUpdate = IsLaterVersion(std::uint64_t(LONGLONG(version)), stored);
    return m_needUpdate;
}

void RootModel::Serialize(CArchPersist& ar)
{
    if (!ar.IsLoading()) {
        Model::Serialize(ar);
        ar.WriteValue(m_activeId);
        ar.WriteValue<BYTE>(0);
        return;
    }
    // Schema 1 has no components, schema 2 adds them, and schema 3 adds the closing byte. Writing
    // produces the full form, so a change of layout needs a new schema number and its own branch
    // here.
    const WORD schema = ar.GetSchema();
    // The cast matters because WORD is unsigned: 0xFFFF counts as -1 and is turned away.
    if (std::int16_t(schema) <= 0)
        return; // schema 0 or below carries nothing
    if (schema == 1) {
        // The model record without its component vector.
        m_children.Serialize(ar);
        UniqueId id;
        CString storage, name;
        DWORD image = 0;
        if (!ar.ReadValue(id) || !ar.ReadString(storage) || !ar.ReadString(name) || !ar.ReadValue(image))
            return;
        m_id = id;
        m_storage.SetName(storage);
        m_property.name = name;
        m_property.image = int(image);
    } else {
        Model::Serialize(ar);
    }
    UniqueId active;
    if (!ar.ReadValue(active))
        return;
    m_activeId = active;
    if (schema >= 3) {
        BYTE reserved = 0;
        ar.ReadValue(reserved);
    }
}

// --- empty model ----------------------------------------------------------------------------------

EmptyModel::EmptyModel() : Model(local(kEmptyName)) {}

// Only notes the space. Unlike Model::Create it registers nothing and opens no storage, so Destroy
// has just this pointer to clear.
bool EmptyModel::Create(Space* space, Model*)
{
    m_space = space;
    return true;
}

void EmptyModel::Destroy(bool) { m_space = nullptr; }

PHM_END_NAMESPACE
