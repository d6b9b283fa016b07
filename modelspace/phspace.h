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

#include <deque>
#include <memory>

#ifndef Q_MOC_RUN
#include "modelspace_mfc/persist/storagepersist.h"
#include "core/model/describedevice.h"
#include "core/types/gid.h"
#include "core/types/levelaccess.h"
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"
#include "tracing/itracepage.h"
#endif

class ProjectConfig;
class QProgressDialog;
class QWidget;
class QXmlStreamWriter;

namespace phm {
inline namespace PHM_GENERATION {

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
    // What a viewer hands from rootModelsForUpdate() to updateRootModels(); its meaning is the
    // viewer's (the space fills none).
    struct UpdateModelItem {
        UniqueId id;
        QString path;
    };

    // Reads the project file (project::getProjectFileName()); a project that cannot be read leaves
    // a critical line and a configuration that answers what an unread one answers.
    Space(const SpaceCreateContext& context, QObject* parent);
    ~Space() override;

    // The project configuration read at construction.
    ProjectConfig& config() { return *m_config; }
    const ProjectConfig& config() const { return *m_config; }
    // "<application>. <project>. <space>", then " - <current model's path>" (". " between its
    // names), " [<station>]" when this station's name is another than the project's, and always
    // " [<level of access>]".
    QString getCaption();

    const QString& getName() const { return m_name; }
    const QString& getNameDevice() const { return m_nameDevice; }
    QString strStorageSuffics() const { return m_storageSuffix; }
    const GID_Device& gid() const { return m_gid; }
    ulvo::TracePagePtr tracer() const { return m_tracer; }
    ulvo::TracePagePtr tracerChangeState() const { return m_tracerChangeState; }
    bool isValid() const { return m_valid; }
    const StateObject& GetState() const { return m_state; }

    // The device's registry entry: the project's registry path and "\CLSID_<device name>\GID_<id>".
    QString getRegEntry() const;
    // Associates the storage suffix with the program under HKEY_CURRENT_USER\Software\Classes
    // (class "Norvane.<suffix>": its text, icon and open command with the program's path quoted).
    // Failures are passed over.
    void registerAssociateFileSuffics(const QString& executable, int iconIndex) const;
    static void registerAssociateFileSuffics(const QString& executable, const QString& deviceName, const QString& suffix,
                                             int iconIndex);

    // The user's level of access (a user at first).
    const LevelAccess& levelAccess() const { return m_levelAccess; }
    void setLevelAccess(const LevelAccess& level);
    bool isLevelAdvancedUser() const { return m_levelAccess.isAdvancedUser(); }
    bool isLevelEditor() const { return m_levelAccess.isEditor(); }
    bool isLevelAdvancedEditor() const { return m_levelAccess.isAdvancedEditor(); }
    bool isLevelAdministrator() const { return m_levelAccess.isAdministrator(); }

    // Paths (native separators). The content and resource folders are created when asked for.
    static QString getProjectPath();
    // The machine's common application-data folder (created when missing) and the organisation's
    // name below it.
    static QString getAppDataPath();
    static QString getUpdateStoragePath();
    // Server addresses: "http://" is put in front unless the text already names a scheme
    // ("http://" or "https://", case ignored); an empty address stays empty (no server).
    static QString withHttpScheme(const QString& address);
    // The repository's desktop pages: the address with its scheme, then "/repositorydesktop";
    // empty when the address is empty.
    static QString getAddressRepositoryServer(const QString& address);
    // The repository of the project file ("network.repositoryServer.address"); empty: none.
    QString getAddressRepositoryServer() const;
    // The update server of the application settings, with its scheme; empty: none.
    static QString getAddressUpdateServer();
    // The web server of the project, with its scheme and without one trailing slash; empty: none.
    QString getAddressHttpGate() const;
    // The project's name from its project file; empty when there is none to read.
    static QString projectName();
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
    // The update step of load(): a viewer that answers a list here is handed it in
    // updateRootModels() after the profile was read or converted.
    virtual QList<UpdateModelItem> rootModelsForUpdate() const { return {}; }
    virtual void updateRootModels(const QList<UpdateModelItem>& items) { Q_UNUSED(items); }
    // The older generation's storage file of this device: "<project>/<gid>_<device>.storage".
    // load() converts it once when there is no profile yet.
    QString legacyStoragePath() const;
    // The viewer reads a model's own content from its legacy storage into the model's folder.
    virtual void convertModelContent(const ModelPtr& model, CStoragePersist* storage) = 0;
    virtual QWidget* mainWidget() = 0;
    // The viewer writes what its open editors hold into the models' folders.
    virtual void saveOpenContent() = 0;
    // Run on a pool thread while a model is packed / unpacked: the viewer puts the model's
    // resources into `folder` / takes them from it. Touch no widget.
    virtual void collectResources(const ModelPtr& model, const QString& folder) = 0;
    virtual void indexResources(const ModelPtr& model, const QString& folder) const = 0;
    // XML export: the viewer writes its own elements for a model (inside its "node", after the
    // children) and the resources of the exported model (inside "resource"); it leaves the stream
    // at the element depth it was given.
    virtual void writeModelXml(const ModelPtr& model, QXmlStreamWriter* writer) = 0;
    virtual void writeResourcesXml(const ModelPtr& model, QXmlStreamWriter* writer) = 0;
    // Asks for a file name and exports the model into it; the outcome in a message box.
    void saveModelToXML(const ModelPtr& model);

    // Model operations. A creation completes at once; a deletion on a later pass of the event
    // loop. A deletion of a model that a packing or unpacking of this space is working on waits
    // until that operation has ended.
    //
    // createModel: a model (under `parent`) or a root model (parent null) named `name`, made
    // unique in the whole space by " 1", " 2", ... when a model of the space bears it already
    // (case counts; only a uniqued name is simplified). With `showDialog` the user confirms the
    // name in the create dialog first (false when it is not accepted). The new model is current
    // on return.
    bool createModel(const ModelPtr& parent, const QString& name, bool showDialog, const QString& title);
    void _slotCreateModel(phm::ModelPtr model, phm::ModelPtr parentModel);
    // After a question over mainWidget() unless `noQuestion`; the model leaves the rollback stack
    // and stops being current (also when the current model lies in its subtree) at once.
    void deleteModel(const ModelPtr& model, bool noQuestion);
    // The model choice dialog over the active window; null when cancelled.
    Model* chooseModel(const QString& title, Model* initial);
    // The model property dialog, modal and without a parent.
    static void propertyModel(const ModelPtr& model);
    // The position among its siblings (their count when it is not among them).
    int orderModel(const ModelPtr& model) const;
    // Move a model one place among its siblings, then announce modelOrderChanged.
    void upOrderModel(const ModelPtr& model);
    void downOrderModel(const ModelPtr& model);

    // Packed model files: a zip archive with ".model" (the head "Ulvo:phModel" and one object
    // record), ".content" (the model's folder tree) and ".resource". The long steps run on the
    // global thread pool while this thread waits in a local event loop; a second packing or
    // unpacking started from that loop is refused (false / null).
    //
    // The name a chosen file is saved under: the storage suffix is added unless the name ends with
    // it after a dot (case ignored).
    QString withStorageSuffix(const QString& fileName) const;
    // Lets the user choose a file and packs the model into it; the outcome in a message box.
    void saveModelToFile(const ModelPtr& model);
    // Lets the user choose files and loads each under `parent`; false when none was chosen.
    bool loadModelFromFile(const ModelPtr& parent);
    // Packs the model into `path`: the archive is written beside it and renamed over it, so a
    // file that was there survives a failure.
    bool saveToFile(const QString& path, const ModelPtr& model);
    // Loads a packed model file (its suffix is the storage suffix, case ignored) under `parent`
    // (null: as a root model). A sibling of the same name is replaced (asked, or at once with
    // `replace`), appended beside under a new name, or the load is cancelled. Answers the model read
    // (not inserted after a cancel), null when the file cannot be read. Errors go to
    // progressErrorChanged and a message box.
    ModelPtr loadFromFile(const QString& path, const ModelPtr& parent, bool replace);
    bool isBusy() const { return m_busy; }
    // A model exchange file of the older generation: its suffix is "Mnemoscheme3" or
    // "Mnemoscheme4" (or, with `orDeviceName`, the device's name), or its complete suffix holds
    // "Mnemoscheme4.zip" (a zip archive with the exchange file in the entry "." + device name).
    bool isLegacyModelFile(const QString& path, bool orDeviceName) const;
    // Loads a packed model file or an exchange file of the older generation under `parent`; a
    // sibling of the same name (or id) is replaced without a question, and the model is not made
    // current. Null when the file cannot be read.
    ModelPtr loadModelFromCompressFile(const QString& path, const ModelPtr& parent);

    // Filters of the model files the viewer offers: a file-dialog filter, or (patternsOnly) the
    // comma-separated glob patterns the repository's pages filter by.
    virtual QString openFileFilter(bool patternsOnly) = 0;
    virtual QString saveFileFilter(bool patternsOnly) = 0;

    // Exchange with the repository (its pages in RepositoryDialog): the user chooses packed model
    // files there, which are downloaded and loaded under `parent` (false when the dialog was
    // cancelled or there is no repository); or a place, where the model is uploaded packed.
    bool loadModelFromRepository(const ModelPtr& parent);
    void saveModelToRepository(const ModelPtr& model, const QString& other);

    // Exchange with the update server and the web server: a packed model file, or the model's XML
    // export, in one multipart upload below the server's address ("%1/upload",
    // "%1/repository/upload"), the device's name as the folder of each file. A translucent overlay
    // covers mainWidget() while the transfer runs in a local event loop; the server's answer is
    // shown in a box that closes itself after 30 s, a failure in a critical box. The files are
    // written to a folder of their own in the private temporary folder and go with it.
    //
    // After a question (Yes to send).
    void saveModelToUpdateServer(const ModelPtr& model);
    // Nothing without an address or a model; `other` names a further file to send with it.
    void saveModelToHttpGate(const QString& address, const ModelPtr& model, const QString& other);

    // Clipboard: the model as a packed model file in one entry of mimeType(), which names the
    // device class, so only spaces of the same kind of viewer see it. Through the platform's
    // clipboard service (the system clipboard under a display, else one inside the process).
    QString mimeType() const;
    // False when nothing was put on the clipboard.
    bool copyModelToClipboard(const ModelPtr& model);
    // Copies, then deletes the model without a question; a failed copy deletes nothing.
    bool cutModelToClipboard(const ModelPtr& model);
    // Loads the clipboard's model under `parent` (null: as a root model); null when there is none.
    ModelPtr pasteModelFromClipboard(const ModelPtr& parent);

    // Root models and register.
    const ModelVector& children() const { return m_children; }
    ModelVector& children() { return m_children; }
    const ModelRegister& regObjects() const { return m_register; }
    bool isRegister(const UniqueId& id) const { return m_register.contains(id); }
    void Register(Model* model);
    // Removes the model's own entry only: an entry of the same identity that belongs to another
    // model stays.
    void Unregister(Model* model);
    Model* findModelById(const UniqueId& id) const { return id.isNull() ? nullptr : m_register.value(id, nullptr); }
    int countRegister() const { return int(m_register.size()); }
    // A path of names split at `separator` (case ignored). It starts at the root models, or, when
    // its first part is "$", below `from` (null: below the current model). When that walk finds
    // nothing, the path is compared with every model's absolute path ("\\"), then again without
    // its leading parts one by one.
    Model* findModelByPath(const QString& path, const Model* from, QChar separator) const;
    // Every model: each root model followed by all its descendants, depth first.
    ModelVector allModels() const;
    // Every model (same order) with a component bound to the parameter.
    ModelVector getContextModel(const GID_Par& gid) const;
    // The root models without any signal.
    void insertChild(const ModelPtr& model) { m_children.Insert(model); }
    void removeChild(const ModelPtr& model) { m_children.Remove(model); }
    int countChild() const;
    int countComponents() const;

    // State: the sum of the root models.
    void updateState(const StateObject& state);
    void resetBlink();
    void acknowledgeChangeState() { m_children.acknowledgeChangeState(true); }
    void openComponents();
    bool needOpenComponents() const { return m_needOpenComponents; }
    bool isOpenedComponents() const { return m_openedComponents; }

    // Current model. setCurrentModel completes on a later pass of the event loop; with
    // `pushRollback` the model that is current now goes on the rollback stack.
    Model* currentModel() const { return m_currentModel; }
    const UniqueId& currentId() const { return m_currentId; }
    UniqueId idCurrentModel() const { return m_currentModel ? m_currentModel->id() : UniqueId(); }
    void setCurrentModel(const ModelPtr& model, bool pushRollback = true);

    // Rollback stack of earlier current models (identities, newest last, at most 257; entries of
    // deleted models are skipped and dropped by the readers).
    void pushRollbackActivate(const ModelPtr& model);
    Model* peekRollbackActivate();
    Model* popRollbackActivate();
    // Makes the popped model current (the switch has happened on return).
    void goRollback();
    bool isRollback() const { return !m_rollback.empty(); }
    const std::deque<UniqueId>& rollbackStack() const { return m_rollback; }
    // "Back to <b>path</b>" (the path escaped), or "Back".
    QString getRollbackTips();

    // Renames a model as its rename command does, once and without undo: the name simplified,
    // then captionChanged (also when the name did not change).
    void renameModel(const ModelPtr& model, const QString& name);

    // The models announce these.
    void notifyLastModified(Model* model, const TimeUlvo& time) { emit lastModifiedModelChanged(model, time); }
    void notifyCloudEdit(Model* model, bool locked, const QString& who)
    {
        emit cloudEditContentModelChanged(model, locked, who);
    }

signals:
    void _signalCreateModel(phm::ModelPtr model, phm::ModelPtr parentModel);
    void _signalDeleteModel(phm::ModelPtr model);
    void _signalSetCurrentModel(phm::ModelPtr model);
    void modelToBeCreated(phm::Model* model);
    void modelCreated(phm::Model* model);
    void modelToBeDeleted(phm::Model* model);
    void modelDeleted(phm::Model* model);
    void modelOrderChanged(phm::Model* model);
    void currentModelChanged(phm::Model* current, phm::Model* prev);
    void opened();
    void levelAccessChanged();
    void captionChanged();
    void stateChanged();
    void componentsOpened();
    void lastModifiedModelChanged(phm::Model* model, TimeUlvo date);
    void cloudEditContentModelChanged(phm::Model* model, bool b, QString whoEditor);
    void progressCaptionChanged(const QString& text) const;
    void progressOperationChanged(const QString& text) const;
    void progressSubOperationChanged(const QString& text) const;
    void progressErrorChanged(const QString& text) const;
    void progressPaused() const;
    void progressResumed() const;

protected:
    bool saveModelToCompressFile(const ModelPtr& model, const QString& path);

private slots:
    void _slotDeleteModel(phm::ModelPtr model);
    void _slotSetCurrentModel(phm::ModelPtr model);
    void _slotActivateCurrentObject();

private:
    bool readProfile(const QString& path, ModelVector& roots, UniqueId& currentId);
    // save()'s work; false when the profile was not written.
    bool writeProfile();
    ModelPtr readPackedModel(const QString& path);
    void reportLoadError(const QString& message);
    bool touchesBusyModel(const ModelPtr& model) const;
    // One upload of the exchange; false when it failed (the box has been shown).
    bool upload(const QString& url, const QStringList& files, const QString& folder, QObject* parent);
    void endBusy();
    // Runs `task` on the global pool and waits in a local event loop.
    template <class Task>
    auto runAndWait(Task task) -> decltype(task());
    void chooseCurrentModel();
    void convertLegacyStorage();
    void convertToNewScheme(const ModelPtr& model, CStoragePersist* parentStorage, QProgressDialog* dialog);
    // The older generation's branch of loadFromFile (`quiet`: of loadModelFromCompressFile).
    ModelPtr loadLegacyModelFile(const QString& path, const ModelPtr& parent, bool replace, bool quiet);

    ulvo::TracePagePtr m_tracer;
    ulvo::TracePagePtr m_tracerChangeState;
    QString m_name;
    QString m_nameDevice;
    QString m_storageFolderName;
    QString m_storageSuffix;
    std::unique_ptr<ProjectConfig> m_config;
    GID_Device m_gid;
    bool m_valid = true;
    LevelAccess m_levelAccess;
    StateObject m_state;
    ModelRegister m_register;
    ModelVector m_children;
    bool m_needOpenComponents = false;
    bool m_openedComponents = false;
    UniqueId m_currentId;
    Model* m_currentModel = nullptr;
    std::deque<UniqueId> m_rollback;
    bool m_busy = false;
    ModelPtr m_busyModel;
    QList<ModelPtr> m_deferredDeletes;
};

} // namespace PHM_GENERATION
} // namespace phm
