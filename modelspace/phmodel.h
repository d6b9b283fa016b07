#pragma once
// The model tree of a space: phm::Model (a node with children and components), phm::RootModel
// (the top of a tree, which remembers its current model), phm::EmptyModel (the process-wide
// placeholder for a model that was deleted or never existed) and phm::ModelVector (an ordered
// list of models: a model's children and a space's root models).
//
// Life: a model is built unattached (by the stream factories, by a user's creation, by a paste or
// a load), filled, then Create()d into a space with its whole subtree: only then is it registered,
// has a folder (pathStorage) with its ".version" file, a trace page and live components.
// Destroy() reverses that; Destroy(true) also removes the folders. The object lives while any
// SmartPtr refers to it (the space's register holds plain pointers) and comes from the heap of
// ulvo::HeapOwnerAllocator<Model>.
//
// Empty entries: a list read from a stream may hold a null entry ("NullObject"); every operation
// here skips null entries.
//
// Threads: the space's thread (the viewer's GUI thread). Reference counts are atomic, so SmartPtr
// copies may be held and dropped on other threads (the packing tasks). openComponents and
// acknowledgeChangeState let the event loop run once: callers hold no iterators across them.
#include "core/types/heapowner.h"
#include "modelspace/phcomponent.h"
#include "modelspace/phpersistence.h"
#include "modelspace/schemespace_api.h"
#include "modelspace/uniqueid.h"
#include "modelspace_mfc/persist/atlpersist.h"
#include "tracing/mvc/queryguid.h"
#include "tracing/mvc/refcount.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#ifndef Q_MOC_RUN
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"
#include "tracing/itracepage.h"
#endif

namespace phm {
inline namespace PHM_GENERATION {

class Model;
class RootModel;
class Space;

using SafeRefCount = SafeRefCountImpl<IRefCount>;
using ModelPtr = SmartPtr<Model>;
using RootModelPtr = SmartPtr<RootModel>;

class SCHEMESPACE_API ModelVector : public QList<ModelPtr> {
public:
    ModelVector() = default;
    ModelVector(const QList<ModelPtr>& list) : QList<ModelPtr>(list) {}
    virtual ~ModelVector();

    // Both walk a copy: a model's operation may change the vector.
    void Create(Space* space, const ModelPtr& parent) const;
    void Destroy(bool removeFiles) const;
    void Insert(const ModelPtr& model) { append(model); }
    void Remove(const ModelPtr& model);

    // The position, or the length when the model is not here (not -1).
    int indexOf(const ModelPtr& model) const;
    int orderModel(const ModelPtr& model) const { return indexOf(model); }
    void upOrderModel(const ModelPtr& model);
    void downOrderModel(const ModelPtr& model);

    // The vector's own models only, not their descendants.
    Model* findById(const UniqueId& id) const;
    ModelPtr findByName(const QString& name, Qt::CaseSensitivity cs) const;
    ModelPtr findByLikeName(const QString& text, Qt::CaseSensitivity cs) const;
    // The pattern with "%1" replaced by the first n = 1, 2, ... whose text no model of the vector
    // carries (case ignored), simplified.
    QString nameUniqued(const QString& pattern) const;

    StateObject sumState() const;
    bool sumBlink() const;
    void acknowledgeChangeState(bool recursive);
    void openComponents();

    void store(QDataStream& out) const;
    // Appends what it reads (null entries as empty entries); on a failure the stream's status is
    // not Ok and what was appended must be dropped by the caller.
    void restore(QDataStream& in);
    // The older generation's list (a 32-bit count, then tagged objects); loading only. An object
    // of a class this library does not know is an empty entry; a failure shows in ar.Failed().
    void Serialize(CArchPersist& ar);
};

class SCHEMESPACE_API Model : public QObject,
                              public SafeRefCount,
                              public QPersistence,
                              public IPersistence,
                              public ulvo::HeapOwnerAllocator<Model> {
    Q_OBJECT
public:
    Model(const QString& name, const UniqueId& id);
    ~Model() override;

    using ulvo::HeapOwnerAllocator<Model>::operator new;
    using ulvo::HeapOwnerAllocator<Model>::operator delete;

    // Identity, naming and position.
    const UniqueId& id() const { return m_id; }
    const QString& name() const { return m_name; }
    const QString& storageName() const { return m_storageName; }
    void setStorageName(const QString& name) { m_storageName = name; }
    StateObject state() const { return m_state; }
    Space* space() const { return m_space; }
    const ModelPtr& parent() const { return m_parent; }
    bool isRoot() const { return !m_parent; }
    bool isCreated() const { return m_created; }
    const ModelVector& children() const { return m_children; }
    ModelVector& children() { return m_children; }
    const ComponentVector& components() const { return m_components; }
    ComponentVector& components() { return m_components; }
    ulvo::TracePagePtr tracer() const { return m_tracer; }

    // Renames; when created, the folder follows the name. No uniqueness check.
    void setName(const QString& name);
    // The name made safe for a file name ('_' for forbidden characters); never empty, "." or
    // "..", which become "_".
    QString fileName() const;
    QString pathStorage() const;
    QStringList absolutePathList() const;
    QString absolutePath(const QString& separator) const;
    QString fullName(const QString& separator) const { return absolutePath(separator); }
    QString relativePath(const ModelPtr& base, const QString& separator) const;
    // The root model at the top; null (with a critical line) when the top is no root model.
    RootModelPtr getRoot() const;
    void setCurrent(bool flag);
    // This model as a root model, or null.
    virtual RootModel* asRootModel() { return nullptr; }

    // Tree.
    void appendChild(const ModelPtr& model) { m_children.append(model); }
    void removeChild(const ModelPtr& model) { m_children.Remove(model); }
    void setChild(const ModelVector& children);
    void upOrderModel(const ModelPtr& model) { m_children.upOrderModel(model); }
    void downOrderModel(const ModelPtr& model) { m_children.downOrderModel(model); }
    int countChild() const;
    bool hasChilds() const { return countChild() != 0; }
    bool hasChild(const ModelPtr& model) const;
    bool isSuspectedParent(const ModelPtr& model) const;
    ModelVector allChildren() const;
    ModelVector allModels() const;

    // Components.
    void registerComponent(const GID_Par& gid);
    void unregisterComponent(const GID_Par& gid);
    bool isRegisterComponent(const GID_Par& gid) const { return m_components.contains(gid); }
    void setComponents(const ComponentVector& components) { m_components = components; }
    bool hasComponents(bool recursive) const;
    int countComponents() const { return int(m_components.size()); }
    int countAllComponents() const;
    int countComponentsWithSignaling() const;
    void openComponents();
    void acknowledgeChangeState(bool recursive);
    // The lock dialog over this model's own components (not its children's), modal over the
    // active window; its size is kept below the space's registry entry.
    void lockParameters();

    // State.
    void OnUpdateState(const StateObject& state, bool force);
    void OnResetBlink();

    // Last modification (the ".version" file) and the cloud-edit marks.
    TimeUlvo lastModified() const;
    QString lastModifiedString(const QString& format) const;
    void setLastModified(const TimeUlvo& time, bool toRoot);
    bool isCloudEditContent() const;
    QString whoCloudEditContent() const;
    TimeUlvo whenCloudEditContent() const;
    void setCloudEditContent(bool locked, const QString& whoEditor);

    // Life cycle.
    virtual bool Create(Space* space, const ModelPtr& parent);
    virtual void Destroy(bool removeFiles);

    // Persistence ("phm::Model", version 2).
    static const QPersistenceClassFactory sm_classFactory;
    static QPersistence* constructObject();
    const QPersistenceClassFactory& classFactory() const override { return sm_classFactory; }
    void store(QDataStream& out) const override;
    void restore(QDataStream& in, quint16 version) override;

    static QString versionFileName() { return QStringLiteral(".version"); }

    // The older generation's archive ("CPhysicalModel", schema 3), read only: children,
    // components, id, storage name, name (simplified) and a word that is not kept. An archive
    // that is storing is left untouched.
    static CRTFactory sm_rtf;
    static IPersistence* FactoryObject();
    const CRTFactory& GetRTFactory() const override { return sm_rtf; }
    void Serialize(CArchPersist& ar) override;

signals:
    void nameChanged();
    void stateChanged();
    void lastModifiedChanged(TimeUlvo version);
    void cloudEditContentChanged(bool locked, QString whoEditor);

protected:
    // The fields of a "CPhysicalModel" after its lists.
    void serializeFields(CArchPersist& ar, bool simplifyName, bool utf8StorageName);
    void storeDynamicProperties(QDataStream& out) const;
    void restoreDynamicProperties(QDataStream& in);
    void setId(const UniqueId& id) { m_id = id; }
    void emitStateChange();
    void clearSpace() { m_space = nullptr; }

private:
    friend class RootModel;

    bool m_created = false;
    UniqueId m_id;
    QString m_storageName;
    StateObject m_state;
    QString m_name;
    Space* m_space = nullptr;
    ModelPtr m_parent;
    ModelVector m_children;
    ComponentVector m_components;
    ulvo::TracePagePtr m_tracer;
};

class SCHEMESPACE_API RootModel : public Model {
    Q_OBJECT
public:
    RootModel(const QString& name, const UniqueId& id);
    ~RootModel() override;

    RootModel* asRootModel() override { return this; }
    const ModelPtr& currentModel() const { return m_currentModel; }
    const UniqueId& currentId() const { return m_currentId; }
    void setCurrentModel(const ModelPtr& model);

    bool Create(Space* space, const ModelPtr& parent) override;
    void Destroy(bool removeFiles) override;

    // Persistence ("phm::RootModel", version 2): the model record, then the current id (raw).
    static const QPersistenceClassFactory sm_classFactory;
    static QPersistence* constructObject();
    const QPersistenceClassFactory& classFactory() const override { return sm_classFactory; }
    void store(QDataStream& out) const override;
    void restore(QDataStream& in, quint16 version) override;

    // "CPhysicalGroup", schema 3: schema 1 holds children (no components), id, storage name
    // (UTF-8), name (as read), a word and the current id; schema 2 the model's fields and the
    // current id; schema 3 and later one more byte.
    static CRTFactory sm_rtf;
    static IPersistence* FactoryObject();
    const CRTFactory& GetRTFactory() const override { return sm_rtf; }
    void Serialize(CArchPersist& ar) override;

private:
    UniqueId m_currentId;
    ModelPtr m_currentModel;
};

// The placeholder: one instance (id 0) while at least one space exists.
class SCHEMESPACE_API EmptyModel : public Model {
    Q_OBJECT
public:
    static void init();
    static void uninit();
    static const Model* instance();

    bool Create(Space* space, const ModelPtr& parent) override;
    void Destroy(bool removeFiles) override;

private:
    EmptyModel();
};

// The smallest stored object head with a model record behind it: used to bound counts.
inline constexpr int kMinObjectBytes = 4;

// A vector of object references in a legacy file, appended to `objects`: each object of class
// `Object` as its reference, a null reference or an object of another class as a null entry
// (dropped, the file stays readable); an archive that fails stops the reading.
template <class Object, class Vector>
void readLegacyObjects(CArchPersist& ar, Vector& objects)
{
    using Reference = typename Vector::value_type;
    DWORD count = 0;
    if (!ar.ReadCount(&count))
        return;
    objects.reserve(objects.size() + int(count));
    for (DWORD i = 0; i < count && !ar.Failed(); ++i) {
        std::unique_ptr<IPersistence> object = ar.ReadObject();
        if (ar.Failed())
            return;
        auto* typed = dynamic_cast<Object*>(object.get());
        if (typed)
            object.release();
        objects.append(Reference(typed));
    }
}

} // namespace PHM_GENERATION
} // namespace phm

Q_DECLARE_METATYPE(phm::ModelPtr)
