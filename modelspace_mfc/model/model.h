#pragma once
// The model tree of a space: root models at the top, models below them, and in every model the
// components that bind parameters of the project to their live states.
//
// Ownership: a parent holds its children (ModelVector of SmartPtr), a model its components; a
// child holds its parent, a component its model, only between Create and Destroy, so a destroyed
// tree that nobody references is freed from the top down. The space pointer of a model and the
// active object of a root model are not counted. Counts are plain integers: the tree, its space
// and their commands belong to the thread that owns the space.
//
// State: a model's state byte is the worst code of its components and children (bits 0-4) with
// the blink bit 0x40 set while any of them blinks. A worse state coming up is taken over at once;
// a better one makes the model recompute from everything below it. Every change is announced by
// executing a CmdModelChangeState and goes on up to the space.
//
//   SmartPtr<RootModel> root = new RootModel(CString("A"));
//   space.Children().Insert(root);   // or execute a CmdModelCreate
//   root->Create(&space, nullptr);   // registered, storage open, children and components open
//   ...
//   root->Destroy(true);             // closed, storage removed from the space's file
#include "modelspace_mfc/model/component.h"
#include "modelspace_mfc/model/uniqueid.h"
#include "modelspace_mfc/persist/atlpersist.h"
#include "modelspace_mfc/persist/storagepersist.h"
#include "runtime/events/stateobject.h"
#include "tracing/mvc/model.h"
#include "tracing/mvc/refcount.h"

#include <map>
#include <set>
#include <vector>

class CTimeUlvo;

PHM_BEGIN_NAMESPACE

class Space;
class RootModel;
class Model;

// The editable properties of a model. The short name is transient: a copy leaves it empty and
// it is never stored.
struct PHM_API ModelProperty {
    CString name;      // Windows-1251
    CString shortName; // Windows-1251
    int image = 0;     // index into the picture lists

    ModelProperty() = default;
    ModelProperty(const CString& n, const CString& s, int i) : name(n), shortName(s), image(i) {}
    ModelProperty(const ModelProperty& other) : name(other.name), image(other.image) {}
    ModelProperty& operator=(const ModelProperty& other)
    {
        name = other.name;
        shortName.Empty();
        image = other.image;
        return *this;
    }
};

// The state of a model: code in bits 0-4 of the low byte, the blink mark 0x40; the high byte is
// reserved and cleared on every update.
using ModelState = WORD;
inline constexpr BYTE kModelBlink = 0x40;

// The ranking of state codes in every aggregation: the code itself.
inline int state2index(CStateObject::EStateObject state) { return int(state); }
inline CStateObject::EStateObject index2state(int index) { return CStateObject::EStateObject(index); }

using ModelPtr = SmartPtr<Model>;

// Child models (or a space's root models), kept in name order by Insert and Remove.
class PHM_API ModelVector : public std::vector<ModelPtr, ulvo::allocator_owner_heap<ModelPtr>> {
public:
    ModelVector() = default;
    ModelVector(const ModelVector&) = default;
    ModelVector& operator=(const ModelVector&) = default;
    virtual ~ModelVector();

    // Appends a counted reference and sorts.
    void Insert(Model* model);
    // Removes the first element that is this model and sorts.
    void Remove(Model* model);
    // Ascending by name, byte order (not stable).
    void Sort();
    // The first direct element of exactly this name / this id, not counted; null when none.
    Model* Find(const CString& name) const;
    Model* Find(const UniqueId& id) const;

    void Create(Space* space, Model* parent);
    void Destroy(bool removeStorage);
    void CorrectId(Space* space, std::map<UniqueId, UniqueId>& ids);
    void ExcludeNameStorage(std::multiset<CString>& names, bool recursive);
    void StorageCommit();
    void acknowledgeChangeState(bool recursive);
    // Worst code (1 for none) with the blink bit of any element.
    CStateObject sumState() const;
    bool sumBlink() const;

    // Count and tagged elements; reading appends. Elements of another class stop the load.
    void Serialize(CArchPersist& ar);
};

class PHM_API Model : public CRefCountImpl<mvc::MvcModel>, public IPersistence {
public:
    Model();
    explicit Model(const CString& name);
    explicit Model(const ModelProperty& property);
    ~Model() override;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Registers the model under an id the space does not hold, opens or creates its sub-storage
    // below the parent's (the space's root storage for none), creates the children (sorted by
    // name afterwards) and the components. Always true.
    virtual bool Create(Space* space, Model* parent);
    // Closes components and children, commits and closes the storage (removed from the parent's
    // with `removeStorage`), unregisters, and lets go of parent and space.
    virtual void Destroy(bool removeStorage);
    // Takes over a model saved for transfer: fresh ids for the subtree (old -> new into `ids`), a
    // sub-storage below the parent's filled with a copy of `source`, committed and closed (the
    // model opens it again when it is created).
    virtual void LoadFromStorage(Space* space, Model* parent, CStoragePersist& source, std::map<UniqueId, UniqueId>& ids);

    const CRTFactory& GetRTFactory() const override { return sm_rtf; }
    void Serialize(CArchPersist& ar) override;

    const UniqueId& GetId() const { return m_id; }
    ModelProperty& Property() { return m_property; }
    const ModelProperty& Property() const { return m_property; }
    const ModelState& GetState() const { return m_state; }
    DWORD GetData() const { return m_data; }
    void SetData(DWORD data) { m_data = data; }
    DWORD GetDataEx() const { return m_dataEx; }
    void SetDataEx(DWORD data) { m_dataEx = data; }
    Model* GetParent() const { return m_parent.get(); }
    bool IsRoot() const { return !m_parent; }
    // The topmost ancestor as a root model; null when that one is no root model.
    RootModel* GetRoot();
    Space* GetSpace() const { return m_space; }
    ModelVector& Children() { return m_children; }
    const ModelVector& Children() const { return m_children; }
    ComponentVector& Components() { return m_components; }
    const ComponentVector& Components() const { return m_components; }
    CStoragePersist& Storage() { return m_storage; }

    // New ids for the model and its subtree while the space holds theirs (each change traced).
    void CorrectId(Space* space, std::map<UniqueId, UniqueId>& ids);
    void ExcludeNameStorage(std::multiset<CString>& names, bool recursive);
    // Appends the names from the top down joined by ". " ("*" hides itself and the model below).
    void getCaption(CString& text) const;
    // Appends the names joined by "\", after the space's name when asked.
    void getPath(CString& text, bool withSpaceName) const;

    void RegisterComponent(const GID_Par& gid);
    void UnregisterComponent(const GID_Par& gid);
    bool IsRegisterComponent(const GID_Par& gid) const;
    // The lock dialog for the model's parameters, modal over the active window (GUI thread; this
    // thread waits).
    void LockParameters();

    void OnUpdateState(const CStateObject& state, bool force);
    void OnResetBlink();
    void VerifyChangeState(bool recursive);
    void StorageCommit();

    static Model* GetEmptyModel();
    static void InitEmptyModel(Space* space);
    static void UninitEmptyModel();
    static IPersistence* FactoryObject();
    static CRTFactory sm_rtf;

protected:
    // The storage steps of Create: the parent storage, or the space's root storage.
    CStoragePersist* parentStorage();
    void openStorage();
    void setState(ModelState state) { m_state = state; }

    UniqueId m_id;
    CStoragePersist m_storage;
    ModelState m_state = 0;
    ModelProperty m_property;
    DWORD m_data = 0;
    DWORD m_dataEx = 0;
    Space* m_space = nullptr;
    SmartPtr<Model> m_parent;
    ModelVector m_children;
    ComponentVector m_components;
};

class PHM_API RootModel : public Model {
public:
    RootModel();
    explicit RootModel(const CString& name);
    explicit RootModel(const ModelProperty& property);
    ~RootModel() override;

    bool Create(Space* space, Model* parent) override;
    void Destroy(bool removeStorage) override;
    void LoadFromStorage(Space* space, Model* parent, CStoragePersist& source, std::map<UniqueId, UniqueId>& ids) override;
    const CRTFactory& GetRTFactory() const override { return sm_rtf; }
    void Serialize(CArchPersist& ar) override;

    Model* GetActiveObject() const { return m_activeObject; }
    const UniqueId& GetIdActiveObject() const { return m_activeId; }
    void SetActiveObject(Model* model);
    bool IsNeedUpdate() const { return m_needUpdate; }
    // Whether `version` is later than the root's "_Version_" stream (0 when missing); kept.
    bool CheckUpdate(const CTimeUlvo& version);

    static IPersistence* FactoryObject();
    static CRTFactory sm_rtf;

private:
    bool m_needUpdate = false;
    UniqueId m_activeId;
    Model* m_activeObject = nullptr;
};

// The stand-in for a model that was deleted or never existed: created only to know its space.
class PHM_API EmptyModel : public Model {
public:
    EmptyModel();
    bool Create(Space* space, Model* parent) override;
    void Destroy(bool removeStorage) override;
};

PHM_END_NAMESPACE
