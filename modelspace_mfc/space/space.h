#pragma once
// The model space of a viewer device: its forest of root models, the register of every model by
// identifier, the active root model with the stack of earlier activations, and the structured
// storage file that keeps them.
//
// Files (project folder): the space file "<gid>_<component>.storage", the default file
// "Default_<component>.storage" copied to it when it is missing, and the working copy
// "~tmp_<gid>_<component>.storage" that the space holds open (exclusively) from Create to Destroy.
// Destroy and saveAll copy the working copy back over the space file through a temporary file and
// a rename, so the space file is always the old one or the new one.
//
// A working copy that is held by another instance, or a file that does not open (damaged, no
// compound file), is reported and kept: the space then works without storage and writes nothing
// back, so a second instance or a broken file never costs the user the space file.
//
// Threads: the space, its models, components and commands belong to the thread that calls Create
// (the viewer's device thread); the receiver hosts deliver the components' notifications there.
// Nothing is locked but the process-wide empty model.
//
// The space keeps no undo stack: model changes run as commands executed at once; activation and
// captions are announced to the observers with command messages (cmd/modelcmds.h).
#include "core/types/gid.h"
#include "core/types/levelaccess.h"
#include "modelspace_mfc/model/model.h"
#include "modelspace_mfc/persist/storagepersist.h"
#include "tracing/itracepage.h"
#include "tracing/mvc/model.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

class ReceiverHost;
class CDescribeOfIUDevice;
class QXmlStreamWriter;

PHM_BEGIN_NAMESPACE

// What the frame that presents a space offers it.
class PHM_API IPresentSpace {
public:
    // Writes the content the frame shows back into the storage of the model it shows.
    virtual void StoreContent() = 0;
    // A model was loaded with identifiers that had to be replaced (old -> new).
    virtual void OnIdsRemapped(Model* model, const std::map<UniqueId, UniqueId>& ids) = 0;
    // Adds the frame's own elements to a model's element of the XML dump.
    virtual void ExportModelXml(Model* model, QXmlStreamWriter* writer) = 0;

protected:
    ~IPresentSpace() = default;
};

struct PHM_API SpaceCreateContext {
    HWND topLevelWindow = nullptr;
    // The viewer device's record: its name, component name and identifier are copied.
    const CDescribeOfIUDevice* device = nullptr;
    // Parent of the space's trace page "PhSpace" (none: no page).
    ulvo::TracePagePtr trace;
    void* module = nullptr;
};

using ModelRegister = std::map<UniqueId, Model*, std::less<UniqueId>, ulvo::allocator_owner_heap<std::pair<const UniqueId, Model*>>>;

class PHM_API Space : public mvc::MvcModel {
public:
    // Command ids of the space's menus (the table of UpdateUI).
    enum CommandId : UINT {
        IdRootCreate = 500, IdRootDelete, IdRootCut, IdRootCopy, IdRootPaste, IdRootProperty, IdRootLoad, IdRootSave,
        IdReserved508,
        IdModelAdd = 510, IdModelDelete, IdModelCut, IdModelCopy, IdModelPaste, IdModelProperty, IdModelSave, IdModelLoad,
        IdRepositorySave = 520, IdRepositoryLoad, IdPublishUpdate,
    };
    static constexpr std::size_t kRollbackLimit = 257;

    Space();
    ~Space() override;
    Space(const Space&) = delete;
    Space& operator=(const Space&) = delete;

    // Binds the space to its device and opens its working copy (see the file comment).
    void Create(const SpaceCreateContext& context);
    // Writes the space record, destroys the trees, commits and closes the working copy, copies it
    // back over the space file and deletes it.
    void Destroy();
    bool IsCreated() const { return m_created; }
    bool IsLoaded() const { return m_loaded; }
    // True when the working copy was refused (held by another instance, damaged): nothing is
    // written back.
    bool IsStorageRefused() const { return m_refused; }

    // --- tree and register
    ModelVector& Children() { return m_children; }
    const ModelRegister& regModels() const { return m_register; }
    void Register(Model* model);
    // Removes the entry of the model's id only when it holds this model.
    void Unregister(Model* model);
    bool IsRegister(const UniqueId& id) const { return m_register.count(id) != 0; }
    // The model of that id; when none, null with `nullWhenAbsent`, else the empty model.
    Model* Find(const UniqueId& id, bool nullWhenAbsent) const;
    // The first model (in id order) with a component of that parameter.
    Model* Find(const GID_Par& gid) const;

    // --- activation and rollback
    RootModel* GetActiveObject() const { return m_activeRoot; }
    const UniqueId& GetIdActiveObject() const { return m_activeId; }
    void SetActiveObject(RootModel* root);
    void SetIdActiveObject(const UniqueId& id);
    void Activate(Model* model, bool record);
    void Deactivate(Model* model, bool withRoot, bool record);
    void PushRollbackActivate(Model* model);
    Model* PeekRollbackActivate();
    Model* PopRollbackActivate();
    void RollbackGoto();
    void GetRollbackTips(CString& text);
    bool IsRollbackActivate() const { return !m_rollback.empty(); }
    const std::deque<UniqueId>& Rollback() const { return m_rollback; }

    // --- model operations (no level check: the command states gate them)
    // Names a new model "Новый объект <n>" and creates it under `parent` (a root model for none).
    // With `showDialog` the caller's create dialog (setCreateDialog) may change or refuse it.
    void CreateModel(Model* parent, bool showDialog);
    Model* CreateModelFromPath(const CString& path);
    // Asks, then destroys the model with its storage.
    void DestroyModel(Model* model);
    // The create dialog in place of the library's (a viewer's own, a test's): answers false to
    // cancel.
    void setCreateDialog(std::function<bool(ModelProperty&)> dialog) { m_createDialog = std::move(dialog); }
    // The create dialog on the GUI thread (this thread waits); false when it was cancelled.
    bool RunCreateDialog(ModelProperty& property);
    // The model's property page, on the GUI thread; its changes are executed here after OK.
    void PropertyModel(Model* model);
    // The model choice dialog; the chosen model after OK, else null.
    Model* ChooseModel(Model* unused);

    // --- captions
    const CString& GetName() const { return m_name; }
    const CString& GetComponentName() const { return m_componentName; }
    const GID_Device& GetDeviceId() const { return m_deviceId; }
    const CString& GetPrefixCaption() const { return m_prefixCaption; }
    const CString& GetSufixCaption() const { return m_suffixCaption; }
    void SetPrefixCaption(const CString& text);
    void SetSufixCaption(const CString& text);
    void BuildCaption(CString& text) const;

    // --- access
    const LevelAccess& GetLevelAccess() const { return m_level; }
    void SetLevelAccess(const LevelAccess& level) { m_level = level; }
    bool IsLevelUser() const { return int(ERTLevelAccess(m_level)) >= 0; }
    bool IsLevelAdvancedUser() const { return int(ERTLevelAccess(m_level)) >= 1; }
    bool IsLevelAdministrator() const { return int(ERTLevelAccess(m_level)) >= 4; }
    // Whether the command of that id may run now (the table of the menus); `clipboard` tells
    // whether the clipboard offers the space's format.
    bool IsCommandEnabled(UINT id, bool clipboard) const;
    // The level of access a command of the table needs besides its other conditions (1 advanced
    // user, 4 administrator); -1 for an id that no level gates.
    static int LevelNeeded(UINT id);
    // Calls `enable` for every command of the table with its state.
    void UpdateUI(const std::function<void(UINT id, bool enabled)>& enable, bool clipboard) const;

    // --- services
    const CStateObject& GetState() const { return m_state; }
    UINT GetClipboardFormat() const { return m_clipboardFormat; }
    HWND GetTopLevelWindow() const { return m_topLevel; }
    void* GetModule() const { return m_module; }
    IPresentSpace* GetPresentSpace() const { return m_presentSpace; }
    void SetPresentSpace(IPresentSpace* frame) { m_presentSpace = frame; }
    CRootStoragePersist& Storage() { return m_storage; }
    ulvo::TracePagePtr tracer() const { return m_trace; }
    // The receiver host of that name, made on first demand by the calling thread.
    ReceiverHost* GetReceiverHost(const char* name);
    BOOL GetRegEntry(CString& text) const;
    static BOOL GetProjectPath(CString& path);
    static BOOL GetLibraryPath(CString& path);
    static BOOL GetUpdateStoragePath(CString& path);
    static BOOL GetRepositoryPath(CString& path);
    // The three files (Windows-1251 paths).
    CString SpaceFilePath() const;
    CString DefaultFilePath() const;
    CString WorkingCopyPath() const;

    // --- summary state
    void updateState(const CStateObject& state);
    void resetBlink();

    // --- storage
    // Writes the space record, commits everything and copies the working copy over the space file.
    bool saveAll();
    // Replaces root models of which the update folder holds a newer version.
    void updateModels();
    // The identifiers the last model load had to replace.
    const std::map<UniqueId, UniqueId>& RemappedIds() const { return m_remap; }

    // The exchange form of one model into an (empty) root storage / a model read from it, fitted
    // to where it goes (null parent: a root model). None when the storage holds no readable model.
    bool saveModelToStorage(CStoragePersist& target, Model* model);
    SmartPtr<Model> loadModelFromStorage(CStoragePersist& source, Model* parent);
    // Opens a model file (read-only) and creates its model under `parent`; false when nothing was
    // created.
    bool LoadAndCreate(const CString& path, Model* parent);

    // --- exchange of single models (the exchange form through files)
    // A model name that serves as a file name: not empty, no "\" or "/", not "." or "..". A
    // refused name is reported (a message box) and the operation ends.
    bool CheckFileName(const CString& name) const;
    // Writes the exchange file of `model` (replacing the file through a temporary one).
    bool writeExchangeFile(const CString& path, Model* model);
    // The clipboard's exchange file: in the user's private temporary folder, shared by the spaces
    // of this component name.
    CString ClipboardExchangePath() const;
    bool copyModelToClipboard(Model* model);
    // Copies, and destroys the model only when the copy is good.
    bool cutModelToClipboard(Model* model);
    // Loads the model named by the clipboard (only from the clipboard's exchange file).
    bool pasteModelFromClipboard(Model* parent);
    // The library folder of the component (created when missing).
    CString LibraryFolder() const;
    void loadModelFromFile(Model* parent);
    bool saveModelToFile(Model* model);
    // The repository: a folder mounted outside the suite (the "RepositoryFolder" setting of the
    // application's registry key "ModelSpace"), used while an update server is configured.
    static CString RepositoryFolder();
    void loadModelFromRepository(Model* parent);
    // Writes the new file first, then keeps the two before it as "~" and "~~".
    bool saveModelToRepository(Model* model);
    // Moves `model` under `target` within the space through the exchange form in a temporary
    // storage (the clipboard is left alone); the original goes only after a good copy. The moved
    // subtree gets fresh identifiers (the frame hears of them, as after a load).
    bool MoveModel(Model* model, Model* target);
    // The update server's address from the settings, "http://" added when it names no scheme;
    // empty when none is set.
    static QString getUpdatePath();
    // Asks, writes the model into a unique private temporary file and uploads it to the update
    // server ("<address>/upload"), within the "PublishTimeoutSeconds" setting (60 s); shows the
    // answer. True for a 2xx answer.
    bool publishModelToServerUpdate(Model* model);

    // --- XML dump (read by other tools; never read back)
    // Asks for the file in the library folder and writes the dump; false when cancelled or the
    // file cannot be written.
    bool saveToXML();
    // Writes the dump to `path` (UTF-8; through a temporary file renamed over the old one).
    // `progress`, when given, hears each model's path before its element is written.
    bool writeXML(const QString& path, const std::function<void(const CString& modelPath)>& progress = {});
    int getCountRegister() const { return int(m_register.size()); }

    void commitStorage();
    void cleanStorage();
    void store(CArchPersist& ar);
    // False (the space left empty) when the record is damaged.
    bool restore(CArchPersist& ar);

private:
    void traceLine(const char* utf8, std::uint32_t colour) const;

    bool m_created = false;
    bool m_loaded = false;
    bool m_refused = false;
    // The refused working copy is an unchanged copy of the space file, made by this Create.
    bool m_dropWorkingCopy = false;
    UINT m_clipboardFormat = 0;
    std::map<UniqueId, UniqueId> m_remap;
    CString m_suffixCaption;
    CString m_prefixCaption;
    ulvo::TracePagePtr m_trace;
    void* m_module = nullptr;
    HWND m_topLevel = nullptr;
    CString m_name;
    CString m_componentName;
    GID_Device m_deviceId;
    LevelAccess m_level;
    CStateObject m_state{CStateObject::StateNormal};
    CRootStoragePersist m_storage;
    ModelRegister m_register;
    ModelVector m_children;
    UniqueId m_activeId;
    RootModel* m_activeRoot = nullptr;
    std::deque<UniqueId> m_rollback;
    std::map<std::string, std::unique_ptr<ReceiverHost>> m_hosts;
    IPresentSpace* m_presentSpace = nullptr;
    std::function<bool(ModelProperty&)> m_createDialog;
};

PHM_END_NAMESPACE
