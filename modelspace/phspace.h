#pragma once
// phm::Space: every model tree of one viewer device of the Qt generation. A viewer derives its own
// space class, passes a SpaceCreateContext (device, trace page, storage folder name, suffix of its
// packed files), calls load() once, lets the user work, calls save() and destroys the space.
//
// Storage: below the project folder, the space's storage folder holds the profile ".space" (the
// trees and the current identity), ".content" with one folder per model and ".resource".
//
// Profile (QDataStream version 17, big-endian; raw blocks little-endian):
//   OFFSET  SIZE      CONTENT
//   0       4 + 12    QByteArray "Ulvo:phSpace"
//   16      variable  root models: qint32 count, then each root model as an object reference
//   ...     8         the stored current identity, raw
// The reader checks the head and the stream's status: a profile that is damaged, truncated or
// written by a newer version loads no model, clears the valid flag (so no later save() overwrites
// it) and is kept as it is. save() writes a temporary file beside the profile and renames it, so
// the old profile survives a failed or interrupted save.
//
// Register: identity to model, non-owning; a model enters it when it is created in the space and
// leaves it when it is destroyed. Switches of the current model complete on a later pass of the
// event loop (a queued connection of the space to itself).
//
// Threads: the space's thread (the viewer's GUI thread) only.
#include "modelspace/phmodel.h"
#include "modelspace/schemespace_api.h"
#include "modelspace/uniqueid.h"

#include <QHash>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include "core/model/describedevice.h"
#include "core/types/gid.h"
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"
#include "tracing/itracepage.h"
#endif

class QWidget;

namespace phm {
inline namespace qtgen {

struct SCHEMESPACE_API SpaceCreateContext {
    DescribeDevice device;
    ulvo::TracePagePtr tracer;
    QString storageFolderName;
    QString storageSuffix;
};

using ModelRegister = QHash<UniqueId, Model*>;

class SCHEMESPACE_API Space : public QObject {
    Q_OBJECT
public:
    Space(const SpaceCreateContext& context, QObject* parent);
    ~Space() override;

    const QString& getName() const { return m_name; }
    const QString& getNameDevice() const { return m_nameDevice; }
    QString strStorageSuffics() const { return m_storageSuffix; }
    const GID_Device& gid() const { return m_gid; }
    ulvo::TracePagePtr tracer() const { return m_tracer; }
    ulvo::TracePagePtr tracerChangeState() const { return m_tracerChangeState; }
    bool isValid() const { return m_valid; }
    const StateObject& GetState() const { return m_state; }

    // Paths (native separators). The content and resource folders are created when asked for.
    static QString getProjectPath();
    // The folder the storage folder lies in: the project folder (tests name another).
    virtual QString projectFolder() const { return getProjectPath(); }
    QString getPathStorage() const;
    QString getPathContent() const;
    QString getPathResource() const;
    QString profilePath() const;

    // Profile (see the file comment).
    virtual void load();
    virtual void save();
    virtual bool cleanOldStorage() const { return true; }
    virtual QWidget* mainWidget() = 0;

    // Root models and register.
    const ModelVector& children() const { return m_children; }
    ModelVector& children() { return m_children; }
    const ModelRegister& regObjects() const { return m_register; }
    bool isRegister(const UniqueId& id) const { return m_register.contains(id); }
    void Register(Model* model);
    // Removes the model's own entry only: an entry of the same identity that belongs to another
    // model stays.
    void Unregister(Model* model);
    Model* findModelById(const UniqueId& id) const { return m_register.value(id, nullptr); }
    int countChild() const;
    int countComponents() const;

    // State: the sum of the root models.
    void updateState(const StateObject& state);
    void resetBlink();
    void acknowledgeChangeState() { m_children.acknowledgeChangeState(true); }
    void openComponents();
    bool needOpenComponents() const { return m_needOpenComponents; }
    bool isOpenedComponents() const { return m_openedComponents; }

    // Current model. setCurrentModel completes on a later pass of the event loop.
    Model* currentModel() const { return m_currentModel; }
    const UniqueId& currentId() const { return m_currentId; }
    void setCurrentModel(const ModelPtr& model, bool flag = true);

    // The models announce these.
    void notifyLastModified(Model* model, const TimeUlvo& time) { emit lastModifiedModelChanged(model, time); }
    void notifyCloudEdit(Model* model, bool locked, const QString& who)
    {
        emit cloudEditContentModelChanged(model, locked, who);
    }

signals:
    void _signalSetCurrentModel(phm::ModelPtr model);
    void currentModelChanged(phm::Model* current, phm::Model* prev);
    void opened();
    void captionChanged();
    void stateChanged();
    void componentsOpened();
    void lastModifiedModelChanged(phm::Model* model, TimeUlvo date);
    void cloudEditContentModelChanged(phm::Model* model, bool b, QString whoEditor);

private slots:
    void _slotSetCurrentModel(phm::ModelPtr model);
    void _slotActivateCurrentObject();

private:
    bool readProfile(const QString& path, ModelVector& roots, UniqueId& currentId);
    void chooseCurrentModel();

    ulvo::TracePagePtr m_tracer;
    ulvo::TracePagePtr m_tracerChangeState;
    QString m_name;
    QString m_nameDevice;
    QString m_storageFolderName;
    QString m_storageSuffix;
    GID_Device m_gid;
    bool m_valid = true;
    StateObject m_state;
    ModelRegister m_register;
    ModelVector m_children;
    bool m_needOpenComponents = false;
    bool m_openedComponents = false;
    UniqueId m_currentId;
    Model* m_currentModel = nullptr;
};

} // namespace qtgen
} // namespace phm
