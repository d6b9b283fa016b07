/*
 * Implements the tree of models: each node holds child models and components, has a folder on disk
 * under its parent's, and sums up the states below it. A model is built by name and id, by a class
 * factory or by one of two readers, and joins a space only through Create, which registers it and
 * makes its folder; Destroy undoes this. State changes climb from a node to its parent and from
 * the top to the space. The current format is both written and read through QDataStream, while the
 * older archive is only read. Walks that may run the event loop work on copies of the lists.
 */
#include "modelspace/phmodel.h"
#include "modelspace_mfc/dialogs/lockdialog.h"
#include "platform/ui/dialogs.h"

#include <QApplication>

#include "modelspace/phspace.h"

#include "core/model/describeparameter.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/types/corelog.h"
#include "core/types/fileutils.h"
#include "core/types/stringconvert.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>

#include <mutex>

namespace phm {
inline namespace PHM_GENERATION {

namespace {

// A folder name that cannot climb out of its parent or vanish.
QString safeFolderName(const QString& name)
{
    QString safe = getSafeNameFile(name, QChar('_'));
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QStringLiteral("_");
    return safe;
}

bool isRunTimeProperty(const QByteArray& name)
{
    // Properties with these prefixes live only as long as the process: storeDynamicProperties
    // leaves them out.
    return name.startsWith("_m_") || name.startsWith("_$_");
}

// All three names start with "_$_", so an edit lock is not saved with the model. The first one
// marks the lock by merely existing; the other two hold the editor and the time.
const char kCloudEdit[] = "_$_cloud_edit";
const char kWhoCloudEdit[] = "_$_who_cloud_edit";
const char kWhenCloudEdit[] = "_$_when_cloud_edit";

} // namespace

// ---------------------------------------------------------------------------------------------
// ModelVector

ModelVector::~ModelVector() = default;

void ModelVector::Create(Space* space, const ModelPtr& parent) const
{
    const ModelVector copy = *this; // a model's Create may run the event loop
    for (const ModelPtr& model : copy)
        if (model)
            model->Create(space, parent);
}

void ModelVector::Destroy(bool removeFiles) const
{
    // The copy also holds a reference to each model, so one that leaves the original list during
    // the walk stays alive until its turn is over.
    const ModelVector copy = *this;
    for (const ModelPtr& model : copy)
        if (model)
            model->Destroy(removeFiles);
}

void ModelVector::Remove(const ModelPtr& model)
{
    const int i = QList<ModelPtr>::indexOf(model);
    if (i >= 0)
        removeAt(i);
}

// Unlike QList, this gives size() and not -1 for a model that is not in the list: 3 for a list of
// three. Callers have to compare with size().
int ModelVector::indexOf(const ModelPtr& model) const
{
    const int i = QList<ModelPtr>::indexOf(model);
    return i < 0 ? size() : i;
}

void ModelVector::upOrderModel(const ModelPtr& model)
{
    const int p = QList<ModelPtr>::indexOf(model);
    // The test covers two cases at once: a model that is not found (-1) and one that is already
    // first (0).
    if (p > 0)
        move(p, p - 1);
}

void ModelVector::downOrderModel(const ModelPtr& model)
{
    const int p = QList<ModelPtr>::indexOf(model);
    if (p >= 0 && p < size() - 1)
        move(p, p + 1);
}

// Looks at this list only, not at the children of its models. The raw pointer adds no reference,
// so it is good only while something else holds the model.
Model* ModelVector::findById(const UniqueId& id) const
{
    for (const ModelPtr& model : *this)
        if (model && model->id() == id)
            return model.get();
    return nullptr;
}

ModelPtr ModelVector::findByName(const QString& name, Qt::CaseSensitivity cs) const
{
    for (const ModelPtr& model : *this)
        if (model && model->name().compare(name, cs) == 0)
            return model;
    return nullptr;
}

ModelPtr ModelVector::findByLikeName(const QString& text, Qt::CaseSensitivity cs) const
{
    for (const ModelPtr& model : *this)
        if (model && model->name().contains(text, cs))
            return model;
    return nullptr;
}

// Counts up from 1 until no model in the list has the name, in any letter case. For "Pump (%1)"
// with "Pump (1)" taken, the result is "Pump (2)". A pattern without "%1" comes back after one
// round even if the name is taken, as the loop would otherwise not end.
QString ModelVector::nameUniqued(const QString& pattern) const
{
    for (int n = 1;; ++n) {
        const QString candidate = QString(pattern).replace(QLatin1String("%1"), QString::number(n));
        if (!findByName(candidate, Qt::CaseInsensitive))
            return candidate.simplified();
        if (!pattern.contains(QLatin1String("%1")))
            return candidate.simplified(); // no number to vary: the only candidate
    }
}

// The code is the highest one in the list, and the blink bit is set if any model blinks, whichever
// that is. Code 2 blinking beside code 5 steady gives 5 with blink. An empty list gives 0 without
// blink.
StateObject ModelVector::sumState() const
{
    unsigned char code = 0;
    bool blink = false;
    for (const ModelPtr& model : *this) {
        if (!model)
            continue;
        const unsigned char s = model->state().code();
        if ((s & PhValueEventSource::kCodeMask) > code)
            code = s & PhValueEventSource::kCodeMask;
        blink = blink || (s & PhValueEventSource::kBlinkBit);
    }
    return StateObject(CStateObject(static_cast<unsigned char>(code | (blink ? PhValueEventSource::kBlinkBit : 0))));
}

bool ModelVector::sumBlink() const
{
    for (const ModelPtr& model : *this)
        if (model && (model->state().code() & PhValueEventSource::kBlinkBit))
            return true;
    return false;
}

void ModelVector::acknowledgeChangeState(bool recursive)
{
    const ModelVector copy = *this;
    for (const ModelPtr& model : copy)
        if (model)
            model->acknowledgeChangeState(recursive);
}

void ModelVector::openComponents()
{
    const ModelVector copy = *this;
    for (const ModelPtr& model : copy)
        if (model)
            model->openComponents();
}

void ModelVector::store(QDataStream& out) const { persist::storeObjects(out, *this); }

void ModelVector::restore(QDataStream& in)
{
    persist::restoreObjects<Model>(in, *this, kMinObjectBytes, "phm::ModelVector::restore", "an entry that is no model");
}

// ---------------------------------------------------------------------------------------------
// Model

const QPersistenceClassFactory Model::sm_classFactory{QByteArrayLiteral("phm::Model"), 2, &Model::constructObject};

QPersistence* Model::constructObject()
{
    try {
        // The name and the null id are placeholders that restore() overwrites. An id that is still
        // null at Create is replaced by a generated one.
        return new Model(QCoreApplication::translate("QObject", "New model"), UniqueId());
    } catch (const std::bad_alloc&) {
        return nullptr; // the model heap is out of memory: the reader refuses the object
    }
}

Model::Model(const QString& name, const UniqueId& id) : m_id(id), m_name(name) {}

Model::~Model()
{
    // Components refer back to their model; a model that was never destroyed lets them go.
    for (const ComponentPtr& component : std::as_const(m_components))
        if (component && component->model().get() == this)
            component->destroy();
}

void Model::setName(const QString& newName)
{
    if (newName == m_name)
        return;
    if (m_space) {
        // pathStorage() is built from the current name, so the old path has to be taken before the
        // name changes and the new one after. Renaming the folder carries the children's folders
        // along. Names that differ but give the same folder name need no rename.
        const QString oldPath = pathStorage();
        m_name = newName;
        const QString newPath = pathStorage();
        if (oldPath != newPath && QFileInfo(oldPath).isDir())
            QDir().rename(oldPath, newPath);
    } else {
        m_name = newName;
    }
    if (m_tracer)
        m_tracer->setName(QStringLiteral("model: ") + m_name);
    emit nameChanged();
}

QString Model::fileName() const { return safeFolderName(m_name); }

// Built anew on each call from the chain of parents: model B under root A gives the content
// folder, then A, then B. It therefore follows every rename, but is right only while m_parent and
// m_space are set.
QString Model::pathStorage() const
{
    const QString base = m_parent ? m_parent->pathStorage() : (m_space ? m_space->getPathContent() : QString());
    return base + QDir::separator() + fileName();
}

QStringList Model::absolutePathList() const
{
    QStringList names;
    for (const Model* m = this; m; m = m->m_parent.get())
        names.prepend(m->m_name);
    return names;
}

QString Model::absolutePath(const QString& separator) const { return absolutePathList().join(separator); }

QString Model::relativePath(const ModelPtr& base, const QString& separator) const
{
    const QString own = absolutePath(separator);
    // A model that is not below the base, the base itself included, gets its absolute path.
    if (!base || !base->hasChild(ModelPtr(const_cast<Model*>(this))))
        return own;
    const QString prefix = QStringLiteral("$%1").arg(separator);
    // The "$" pins the removal to the start of the path. With "/" as separator, base A/B and model
    // A/B/C: "$/A/B/C" loses "$/A/B", "/C" is left, and the result is "$/C". A later "A/B" in the
    // path is not touched.
    QString rest = prefix + own;
    rest.remove(prefix + base->absolutePath(separator), Qt::CaseSensitive);
    return QStringLiteral("$") + rest;
}

// Climbs to the topmost model, which has to be a RootModel. For a detached plain model the result
// is null, so callers test it.
RootModelPtr Model::getRoot() const
{
    Model* top = const_cast<Model*>(this);
    while (top->m_parent)
        top = top->m_parent.get();
    if (RootModel* root = top->asRootModel())
        return RootModelPtr(root);
    ulvoCritical("phm::Model::getRoot") << "pRootModel == nullptr";
    return nullptr;
}

void Model::setCurrent(bool flag)
{
    if (m_space)
        m_space->setCurrentModel(ModelPtr(this), flag);
}

void Model::setChild(const ModelVector& children)
{
    // The list is emptied before the new one is read, so the argument must not be this model's own
    // list. The children learn their parent only in Create.
    while (!m_children.isEmpty())
        m_children.removeFirst();
    for (const ModelPtr& model : children)
        m_children.append(model);
}

// Counts all descendants but not the model itself: two children, one of them with three of its
// own, give 5.
int Model::countChild() const
{
    int n = 0;
    for (const ModelPtr& child : m_children)
        if (child)
            n += 1 + child->countChild();
    return n;
}

bool Model::hasChild(const ModelPtr& model) const
{
    if (!model)
        return false;
    for (const ModelPtr& child : m_children)
        if (child && (child == model || child->hasChild(model)))
            return true;
    return false;
}

// The model itself counts as its own parent here. A null argument gives false.
bool Model::isSuspectedParent(const ModelPtr& model) const
{
    for (const Model* m = this; m; m = m->m_parent.get())
        if (m == model.get())
            return true;
    return false;
}

// The order is depth first, with each model ahead of its own children.
ModelVector Model::allChildren() const
{
    ModelVector all;
    for (const ModelPtr& child : m_children) {
        if (!child)
            continue;
        all.append(child);
        all.append(child->allChildren());
    }
    return all;
}

ModelVector Model::allModels() const
{
    ModelVector all;
    all.append(ModelPtr(const_cast<Model*>(this)));
    all.append(allChildren());
    return all;
}

// A component exists once per gid in a model and is counted: the first call creates it, and later
// ones only add a reference. Each call needs a matching unregisterComponent.
void Model::registerComponent(const GID_Par& gid)
{
    ComponentPtr component = m_components.find(gid);
    if (!component) {
        component = ComponentPtr(new Component(gid));
        m_components.append(component);
        component->create(ModelPtr(this));
    }
    component->addPersistRef();
}

void Model::unregisterComponent(const GID_Par& gid)
{
    ComponentPtr component = m_components.find(gid);
    if (!component)
        return;
    // The count is read before the release: 1 means that this was the last reference. Going from 2
    // to 1 leaves the component in place.
    const int before = component->persistRef();
    component->releasePersistRef();
    if (before == 1) {
        component->destroy();
        m_components.removeOne(component);
        // Forced, because the state passed in equals the current one and would otherwise be
        // ignored. The removed component may have held the highest code, so the sums are taken
        // again.
        OnUpdateState(m_state, true);
    }
}

bool Model::hasComponents(bool recursive) const
{
    if (!m_components.isEmpty())
        return true;
    if (recursive)
        for (const ModelPtr& child : m_children)
            if (child && child->hasComponents(true))
                return true;
    return false;
}

int Model::countAllComponents() const
{
    int n = countComponents();
    for (const ModelPtr& child : m_children)
        if (child)
            n += child->countAllComponents();
    return n;
}

int Model::countComponentsWithSignaling() const
{
    int n = 0;
    for (const ComponentPtr& component : m_components) {
        if (!component)
            continue;
        const DescribeParameter& record = component->describe();
        if (!record.isValid())
            continue;
        if (record.isAnalog()) {
            if (record.propertyAnalog().hasActivedBorders())
                ++n;
        } else if (record.isDiscrete()) {
            for (const StateObject& state : record.propertyDiscrete().stateObjects()) {
                const unsigned c = state.code() & PhValueEventSource::kCodeMask;
                // A discrete component counts if at least one of its states has a code from 4 to
                // 7. The break keeps it to one count: states 1, 5 and 6 add 1, not 2.
                if (c >= 4 && c <= 7) {
                    ++n;
                    break;
                }
            }
        }
    }
    return n;
}

void Model::openComponents()
{
    ModelVector children = m_children;
    children.openComponents();
    const_cast<ComponentVector&>(m_components).openComponents();
    QCoreApplication::processEvents();
}

void Model::acknowledgeChangeState(bool recursive)
{
    // Lasts to the end of the method, so the lists below can still be read after events have run.
    ModelPtr self(this); // the event loop may release the model's last other reference
    QCoreApplication::processEvents();
    if (recursive) {
        ModelVector children = m_children;
        children.acknowledgeChangeState(true);
    }
    ComponentVector components = m_components;
    components.acknowledgeChangeState();
}

// The parent takes the new state in its own OnUpdateState, which calls this method again if its
// state changes too. The climb thus stops at the first model that stays the same, or at the space.
void Model::emitStateChange()
{
    emit stateChanged();
    if (m_parent)
        m_parent->OnUpdateState(m_state, false);
    else if (m_space)
        m_space->updateState(m_state);
}

// Takes in the state of something below this model. With force the passed state is not used and
// everything is summed anew.
void Model::OnUpdateState(const StateObject& newState, bool force)
{
    if (newState == m_state && !force)
        return;
    const unsigned char before = m_state.code();
    const unsigned char childSum = m_children.sumState().code();
    const unsigned char componentSum = m_components.getSumState().code();
    const unsigned char newCode = newState.code() & PhValueEventSource::kCodeMask;
    const unsigned char curCode = before & PhValueEventSource::kCodeMask;
    unsigned char code;
    // A code at least as high as the current one can be taken at once. A lower one cannot, since
    // another child or component may still be higher: at 5, a child that drops to 2 beside a
    // component at 4 gives 4, not 2.
    if (!force && newCode >= curCode)
        code = newCode;
    else
        code = std::max<unsigned char>(childSum & PhValueEventSource::kCodeMask,
                                       componentSum & PhValueEventSource::kCodeMask);
    // The blink bit comes from the sums in either case, not from the passed state, because other
    // children or components may still blink.
    const bool blink = ((childSum | componentSum) & PhValueEventSource::kBlinkBit) != 0;
    const unsigned char after = static_cast<unsigned char>(code | (blink ? PhValueEventSource::kBlinkBit : 0));
    if (after == before)
        return;
    m_state = StateObject(CStateObject(after));
    emitStateChange();
}

// Recomputes only the blink bit on the way up and leaves the code alone: a blinking 5 with nothing
// blinking below becomes a steady 5.
void Model::OnResetBlink()
{
    for (Model* m = this; m;) {
        const bool blink = m->m_children.sumBlink() || m->m_components.getSumBlink();
        const unsigned char before = m->m_state.code();
        const unsigned char after = static_cast<unsigned char>(
            (before & ~PhValueEventSource::kBlinkBit) | (blink ? PhValueEventSource::kBlinkBit : 0));
        // If this model's bit stays the same, the sums of the models above stay the same too, so
        // the climb can end.
        if (after == before)
            return;
        m->m_state = StateObject(CStateObject(after));
        emit m->stateChanged();
        if (!m->m_parent) {
            if (m->m_space)
                m->m_space->resetBlink();
            return;
        }
        m = m->m_parent.get();
    }
}

// The time is not kept in memory: every call reads the version file, 8 raw bytes holding the tick
// count. A missing, unreadable or short file gives a null time.
TimeUlvo Model::lastModified() const
{
    const QString path = pathStorage() + QDir::separator() + versionFileName();
    if (!QFile::exists(path))
        return TimeUlvo();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ulvoCritical("phm::Model::lastModified") << "Can't open file" << path << "for read";
        return TimeUlvo();
    }
    qint64 ticks = 0;
    if (file.read(reinterpret_cast<char*>(&ticks), sizeof ticks) != sizeof ticks)
        return TimeUlvo();
    return TimeUlvo(ticks);
}

QString Model::lastModifiedString(const QString& format) const { return lastModified().toString(format); }

void Model::setLastModified(const TimeUlvo& time, bool toRoot)
{
    // An unchanged time writes nothing and sends no signals.
    if (lastModified() == time)
        return;
    const QString path = pathStorage() + QDir::separator() + versionFileName();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const qint64 ticks = time.value();
        file.write(reinterpret_cast<const char*>(&ticks), sizeof ticks);
        file.close();
    } else {
        ulvoCritical("phm::Model::setLastModified") << "Can't open file" << path << "to write";
    }
    emit lastModifiedChanged(time);
    if (m_space)
        m_space->notifyLastModified(this, time);
    // The time goes straight to the root and skips the models between. The root has no parent, so
    // the recursion ends there.
    if (toRoot && m_parent)
        if (RootModelPtr root = getRoot())
            root->setLastModified(time, true);
}

bool Model::isCloudEditContent() const { return property(kCloudEdit).isValid(); }

QString Model::whoCloudEditContent() const { return property(kWhoCloudEdit).toString(); }

TimeUlvo Model::whenCloudEditContent() const
{
    const QVariant value = property(kWhenCloudEdit);
    if (value.canConvert<TimeUlvo>())
        return value.value<TimeUlvo>();
    return TimeUlvo();
}

void Model::setCloudEditContent(bool locked, const QString& whoEditor)
{
    // Locking a locked model changes nothing, not even the editor's name; it has to be unlocked
    // first.
    if (locked == isCloudEditContent())
        return;
    if (locked) {
        setProperty(kCloudEdit, true);
        setProperty(kWhoCloudEdit, whoEditor);
        setProperty(kWhenCloudEdit, QVariant::fromValue(TimeUlvo::systemTime()));
    } else {
        // Setting an invalid QVariant removes a dynamic property in Qt, and this is what makes
        // isCloudEditContent() false again.
        setProperty(kCloudEdit, QVariant());
        setProperty(kWhoCloudEdit, QVariant());
        setProperty(kWhenCloudEdit, QVariant());
    }
    emit cloudEditContentChanged(locked, whoEditor);
    if (m_space)
        m_space->notifyCloudEdit(this, locked, whoEditor);
}

// Attaches the model to the space and then its subtree, top down. Space and parent are set first
// because the folder path depends on them. Without a space there is no id check, no registration
// and no folder.
bool Model::Create(Space* space, const ModelPtr& parent)
{
    m_space = space;
    m_parent = parent;
    ulvo::TracePagePtr base = parent ? parent->tracer() : (space ? space->tracer() : ulvo::TracePagePtr());
    m_tracer = base ? ulvo::TracePagePtr(base->createPage(1000, QStringLiteral("model: ") + m_name, nullptr))
                    : ulvo::TracePagePtr();
    if (space) {
        // Repeats until the id is set and free in the space. A null id is replaced silently; an id
        // already in use is replaced with a warning, as when a copy of a registered model is
        // loaded.
        while (m_id.isNull() || space->isRegister(m_id)) {
            const UniqueId old = m_id;
            m_id = UniqueId::generate();
            if (!old.isNull())
                ulvoWarning("phm::Model::Create") << "model name:" << m_name << "id:" << old.toString()
                                                  << "is found, generate new id:" << m_id.toString();
        }
        // Registered before the children are created, so that a child with the same id finds it
        // taken and gets a new one.
        space->Register(this);
        QDir().mkpath(pathStorage());
    }
    m_children.Create(space, ModelPtr(this));
    m_components.create(ModelPtr(this));
    m_created = true;
    return true;
}

void Model::Destroy(bool removeFiles)
{
    // Dropping the references below could release the last one to this model; this one keeps it
    // alive until the method ends.
    ModelPtr self(this);
    m_components.destroy();
    m_children.Destroy(removeFiles);
    if (removeFiles && m_space) {
        // Only inside the space's content folder.
        const QString content = QDir(m_space->getPathContent()).canonicalPath();
        // canonicalPath() resolves links and dots, and is empty for a folder that does not exist.
        const QString folder = QDir(pathStorage()).canonicalPath();
        // The added slash makes the test end at a folder name: with content "/d/c", the folder
        // "/d/c2" does not match, and neither does "/d/c" itself.
        if (!content.isEmpty() && !folder.isEmpty() && folder.startsWith(content + QLatin1Char('/')))
            removeDirectory(folder);
    }
    if (m_space)
        m_space->Unregister(this);
    // Cleared last, since pathStorage() and Unregister above still need the parent and the space.
    m_parent = nullptr;
    m_space = nullptr;
    m_tracer = nullptr;
    m_created = false;
}

void Model::store(QDataStream& out) const
{
    // The order is id, name, children, components, dynamic properties, and restore() reads in the
    // same order. Parent and space are not stored; Create sets them after loading.
    persist::writeRaw(out, &m_id, sizeof m_id);
    out << m_name;
    m_children.store(out);
    m_components.store(out);
    storeDynamicProperties(out);
}

void Model::restore(QDataStream& in, quint16 version)
{
    // Children restore themselves through this same method, so the stream decides how deep the
    // calls nest; the guard can refuse a further level.
    persist::DepthGuard depth(in);
    if (!depth.ok)
        return;
    if (!persist::readRaw(in, &m_id, sizeof m_id) || !persist::readString(in, m_name))
        return;
    m_children.restore(in);
    m_components.restore(in);
    // Data of version 1 has no dynamic properties; reading them there would eat into whatever
    // follows the model.
    if (in.status() == QDataStream::Ok && version >= 2)
        restoreDynamicProperties(in);
}

void Model::storeDynamicProperties(QDataStream& out) const
{
    // The names are filtered first, because the count written ahead of the pairs has to match the
    // pairs that follow.
    QList<QByteArray> names;
    for (const QByteArray& name : dynamicPropertyNames())
        if (!isRunTimeProperty(name))
            names.append(name);
    out << qint32(names.size());
    for (const QByteArray& name : names)
        out << name << property(name.constData());
}

void Model::restoreDynamicProperties(QDataStream& in)
{
    qint32 count = 0;
    // a name and a variant take at least 4 + 5 bytes
    if (!persist::readCount(in, count, 9))
        return;
    for (qint32 i = 0; i < count; ++i) {
        QByteArray name;
        QVariant value;
        if (!persist::readByteArray(in, name))
            return;
        if (name.isEmpty())
            ulvoCritical("phm::Model::restoreDynamicProperties") << "property" << name << "has invalid value";
        if (!persist::readVariant(in, value))
            return;
        if (!value.isValid())
            ulvoCritical("phm::Model::restoreDynamicProperties") << "property" << name << "has invalid value";
        // Skipped only after its value has been read, so that the stream stands at the start of
        // the next pair.
        if (name.isEmpty())
            continue;
        // setProperty would write to the declared property of that name instead of adding a
        // dynamic one, so such an entry is dropped.
        if (metaObject()->indexOfProperty(name.constData()) >= 0) {
            ulvoCritical("phm::Model::restoreDynamicProperties")
                << "invalid set dynamic property:" << name << ", value:" << value
                << "object has the same static property";
            continue;
        }
        setProperty(name.constData(), value);
    }
    // A model comes out of a complete load unlocked, even if the stream carried the lock property.
    setCloudEditContent(false, QString());
}

// The older generation's archive -----------------------------------------------------------

namespace {
QString fromArchive(const CString& text) { return TextCodecWindows1251::instance()->toUnicode(static_cast<const char*>(text), text.GetLength()); }
} // namespace

CRTFactory Model::sm_rtf{"CPhysicalModel", 3, &Model::FactoryObject};
namespace {
// Registers the factory when the program starts. sm_rtf is defined above in the same source, so it
// is initialised before it is used here.
const bool g_ModelArchived = (RegisterFactory(Model::sm_rtf), true);
} // namespace

IPersistence* Model::FactoryObject()
{
    try {
        return new Model(QCoreApplication::translate("QObject", "New model"), UniqueId());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Reads id, storage name, name and a number that is only passed over. The two names are assigned
// only after all four reads succeed. The flags cover the differences between schemas: whether
// spaces in the name are tidied, and whether the storage name is UTF-8 or Windows-1251.
void Model::serializeFields(CArchPersist& ar, bool simplifyName, bool utf8StorageName)
{
    CString storage, name;
    std::uint32_t unused = 0;
    if (!ar.Read(&m_id, sizeof m_id) || !ar.ReadString(storage) || !ar.ReadString(name) || !ar.ReadValue(unused))
        return;
    m_storageName = utf8StorageName ? QString::fromUtf8(static_cast<const char*>(storage), storage.GetLength())
                                    : fromArchive(storage);
    m_name = simplifyName ? fromArchive(name).simplified() : fromArchive(name);
}

void Model::Serialize(CArchPersist& ar)
{
    if (!ar.IsLoading())
        return;
    // In the archive the children and components come before the model's own fields. After a
    // failure nothing more is read, and the caller sees it through ar.Failed().
    m_children.Serialize(ar);
    if (!ar.Failed())
        m_components.Serialize(ar);
    if (!ar.Failed())
        serializeFields(ar, true, false);
}

void ModelVector::Serialize(CArchPersist& ar)
{
    if (ar.IsLoading())
        readLegacyObjects<Model>(ar, *this);
}

// ---------------------------------------------------------------------------------------------
// RootModel

const QPersistenceClassFactory RootModel::sm_classFactory{QByteArrayLiteral("phm::RootModel"), 2,
                                                          &RootModel::constructObject};

QPersistence* RootModel::constructObject()
{
    try {
        return new RootModel(QCoreApplication::translate("QObject", "New root model"), UniqueId());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

RootModel::RootModel(const QString& name, const UniqueId& id) : Model(name, id) {}

RootModel::~RootModel() = default;

void RootModel::setCurrentModel(const ModelPtr& model)
{
    // A root that is its own current model would keep itself alive: hold no reference to itself.
    m_currentModel = model;
    // The id is what gets stored; Create uses it to find the model again after loading.
    m_currentId = model ? model->id() : UniqueId();
}

bool RootModel::Create(Space* space, const ModelPtr& parent)
{
    if (!Model::Create(space, parent))
        return false;
    // An id that nobody in the space has registered is dropped, and without a space any id is. The
    // lookup below can therefore rely on the space being there.
    if (!m_currentId.isNull() && (!space || !space->isRegister(m_currentId)))
        m_currentId = UniqueId();
    if (!m_currentId.isNull())
        m_currentModel = ModelPtr(space->findModelById(m_currentId));
    else
        setCurrentModel(ModelPtr(this));
    // The current model has to lie below this root. If a second copy of a root is loaded, its
    // models get new ids while the saved id still finds the model of the first copy; the root then
    // becomes its own current model.
    if (!m_currentModel || m_currentModel->getRoot().get() != this)
        setCurrentModel(ModelPtr(this));
    return true;
}

void RootModel::Destroy(bool removeFiles)
{
    m_currentModel = nullptr;
    Model::Destroy(removeFiles);
}

CRTFactory RootModel::sm_rtf{"CPhysicalGroup", 3, &RootModel::FactoryObject};
namespace {
const bool g_RootModelArchived = (RegisterFactory(RootModel::sm_rtf), true);
} // namespace

IPersistence* RootModel::FactoryObject()
{
    try {
        return new RootModel(QCoreApplication::translate("QObject", "New root model"), UniqueId());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void RootModel::Serialize(CArchPersist& ar)
{
    if (!ar.IsLoading())
        return;
    const WORD schema = ar.GetSchema();
    if (schema < 1)
        return;
    // Schema 1 has no components, an untidied name and a UTF-8 storage name. Schema 2 and later
    // use the layout of Model, and from 3 on one more byte follows the current id.
    if (schema == 1) {
        m_children.Serialize(ar);
        if (!ar.Failed())
            serializeFields(ar, false, true);
    } else {
        Model::Serialize(ar);
    }
    if (ar.Failed() || !ar.Read(&m_currentId, sizeof m_currentId))
        return;
    if (schema >= 3) {
        BYTE unused = 0;
        ar.ReadValue(unused);
    }
}

void RootModel::store(QDataStream& out) const
{
    Model::store(out);
    persist::writeRaw(out, &m_currentId, sizeof m_currentId);
}

void RootModel::restore(QDataStream& in, quint16 version)
{
    Model::restore(in, version);
    // The current id follows the base part, so it is read only if the stream is still good after
    // that.
    if (in.status() == QDataStream::Ok)
        persist::readRaw(in, &m_currentId, sizeof m_currentId);
}

// ---------------------------------------------------------------------------------------------
// EmptyModel

namespace {
// Guards the shared instance and its count, which init, uninit and instance may touch from
// different threads.
std::mutex g_emptyLock;
ModelPtr g_emptyInstance;
int g_emptyRefs = 0;
} // namespace

EmptyModel::EmptyModel() : Model(QString::fromUtf8("Удален(а) или никогда не существовал(а))"), UniqueId()) {}

void EmptyModel::init()
{
    std::lock_guard<std::mutex> lock(g_emptyLock);
    // Only the first of several init calls creates the instance. Each init needs its own uninit,
    // and the last one destroys the instance.
    if (g_emptyRefs++ == 0) {
        g_emptyInstance = ModelPtr(new EmptyModel());
        g_emptyInstance->Create(nullptr, nullptr);
    }
}

void EmptyModel::uninit()
{
    std::lock_guard<std::mutex> lock(g_emptyLock);
    // An uninit without a matching init finds the count at 0 and does nothing, so the count does
    // not go negative.
    if (g_emptyRefs > 0 && --g_emptyRefs == 0) {
        g_emptyInstance->Destroy(false);
        g_emptyInstance = nullptr;
    }
}

const Model* EmptyModel::instance()
{
    std::lock_guard<std::mutex> lock(g_emptyLock);
    // The pointer is null before the first init and after the last uninit. It adds no reference,
    // so a caller needs an init of its own in force while using it.
    return g_emptyInstance.get();
}

// Does without registration, id and folder, so the placeholder keeps its null id.
bool EmptyModel::Create(Space*, const ModelPtr&) { return true; }

void EmptyModel::Destroy(bool) { clearSpace(); }

namespace {
// Runs once at program start. The factories allow the stream reader to build both classes by name,
// and the metatypes let ids and model pointers travel through queued signals.
const bool g_registered = [] {
    registerClassFactory(&Model::sm_classFactory);
    registerClassFactory(&RootModel::sm_classFactory);
    qRegisterMetaType<phm::ModelPtr>("phm::ModelPtr");
    qRegisterMetaType<phm::UniqueId>("UniqueId");
    return true;
}();
} // namespace

// ---------------------------------------------------------------------------------------------
// Locks

void Model::lockParameters()
{
    // A dialog only where widgets can be (a process without a QApplication shows none).
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    CParameterLockerVector lockers;
    // One locker for each of the model's own components; those of the child models are not
    // included.
    for (const ComponentPtr& component : m_components)
        if (component)
            lockers.push_back(SmartPtr<CParameterLocker>(new CParameterLocker(component->gid(), component->eventSource().value())));
    // The dialog takes over the list of lockers, so lockers must not be used after this.
    CDlgLockParameter dialog(std::move(lockers), m_space ? m_space->getRegEntry() : QString(), LockRowName::IdAndName,
                             QApplication::activeWindow());
    win::execDialog(&dialog);
}

} // namespace PHM_GENERATION
} // namespace phm
