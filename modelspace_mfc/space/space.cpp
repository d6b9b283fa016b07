/*
 * Holds the models of one device as a tree, together with the storage file they live in and the
 * record of which model is active. Create opens a working copy of the space file and restores the
 * tree from it, saveAll and Destroy write the record and copy the file back. In between, models
 * are found by id through the register, and changes of activation, caption and state go out as
 * commands through Notify. The flags m_refused, m_loaded and m_dropWorkingCopy, set while opening,
 * decide what Destroy may write or delete.
 */
#include "modelspace_mfc/space/space.h"

#include "core/plugin/applicationconfig.h"
#include "core/plugin/values/receiverhost.h"
#include "core/types/corelog.h"
#include "core/types/timeulvo.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/persist/transfer.h"
#include "platform/mfc/codepage.h"
#include "platform/storage/storage.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/messagebox.h"
#include "platform/win/paths.h"
#include "platform/win/pathsfolders.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"
#include "runtime/records/enumnames.h"
#include "runtime/report.h"

#include <QString>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <vector>

PHM_BEGIN_NAMESPACE

namespace {
constexpr DWORD kReadWrite = stg::STGM_READWRITE;
constexpr const char* kSpaceStream = "_PhysicalSpace_";
constexpr std::uint32_t kTraceGreen = 0x0080FF80;  // RGB(128, 255, 128)
constexpr std::uint32_t kTraceYellow = 0x0080FFFF; // RGB(255, 255, 128)

CString local(const char* utf8) { return CString(cp1251::fromUtf8(utf8)); }
std::u16string wide(const CString& text) { return cp1251::toUtf16(text.view()); }

std::string native(const CString& path) { return win::toNativePath(cp1251::toUtf8(path.view())); }

bool fileExists(const CString& path) { return ::PathFileExistsA(path) != FALSE; }

void reportStorage(HRESULT hr, const char* what) { CRootStoragePersist::ReportError(hr, what); }

// The last change of a file's contents; 0 when it cannot be read.
std::int64_t modifiedAt(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    // Nanoseconds are included so that two files written within the same second still compare in
    // order: 5 s and 20 ns give 5000000020.
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The space record's stream, opened or created in the root storage.
std::unique_ptr<stg::Stream> openSpaceStream(stg::Storage& root, bool create, HRESULT* result)
{
    std::unique_ptr<stg::Stream> s;
    // Creating replaces the stream and so empties the old record, whereas opening leaves it alone
    // and fails if there is none. The result goes back to the caller, who decides whether it is
    // worth a report.
    const DWORD mode = kReadWrite | stg::STGM_SHARE_EXCLUSIVE | (create ? stg::STGM_CREATE : 0);
    *result = create ? root.createStream(wide(kSpaceStream), mode, &s) : root.openStream(wide(kSpaceStream), mode, &s);
    return s;
}

// Sub-storage names of a storage (streams are not collected).
std::multiset<CString> storageNames(stg::Storage& storage)
{
    std::multiset<CString> names;
    std::vector<stg::ElementInfo> elements;
    if (FAILED(storage.elements(&elements)))
        return names;
    for (const stg::ElementInfo& e : elements) {
        if (e.type == stg::STGTY_STORAGE)
            names.insert(CString(cp1251::fromUtf16(e.name)));
    }
    return names;
}
} // namespace

Space::Space() = default;

Space::~Space() = default;

// --- life -----------------------------------------------------------------------------------------

CString Space::SpaceFilePath() const
{
    CString project, text;
    GetProjectPath(project);
    // The device id in the name keeps devices of the same component apart within one project
    // folder.
    text.Format("%s\\%s_%s.storage", project.GetString(), CString(cp1251::fromUtf16(m_deviceId.toString().toStdU16String())).GetString(),
                m_componentName.GetString());
    return text;
}

// A starting content shared by the devices of one component, with no device id in its name. Create
// copies it when a device has no space file yet.
CString Space::DefaultFilePath() const
{
    CString project, text;
    GetProjectPath(project);
    text.Format("%s\\Default_%s.storage", project.GetString(), m_componentName.GetString());
    return text;
}

// The file that is really open during a run. Destroy deletes it after a normal run, so finding one
// at the start means that the last run did not get that far, or that another instance is running.
CString Space::WorkingCopyPath() const
{
    CString project, text;
    GetProjectPath(project);
    text.Format("%s\\~tmp_%s_%s.storage", project.GetString(), CString(cp1251::fromUtf16(m_deviceId.toString().toStdU16String())).GetString(),
                m_componentName.GetString());
    return text;
}

// Each exit sets m_created, the refusing ones too; whether there is usable content is told by
// m_loaded and m_refused. The device description has to be read before the paths are built, as
// they contain the device id and the component name.
void Space::Create(const SpaceCreateContext& context)
{
    if (context.trace)
        m_trace = ulvo::TracePagePtr(context.trace->createPage(1000, "PhSpace", nullptr));
    m_module = context.module;
    m_topLevel = context.topLevelWindow;
    if (const CDescribeOfIUDevice* device = context.device) {
        // The length is capped by the size of the array, so a name that fills it without a
        // terminating zero is not read past its end.
        m_name = CString(device->name, int(strnlen(device->name, sizeof device->name)));
        m_componentName = CString(device->nameDevice, int(strnlen(device->nameDevice, sizeof device->nameDevice)));
        m_deviceId = GID_Device(device->gid);
    }
    // Paired with UninitEmptyModel in Destroy; Find hands out this shared model in place of a null
    // pointer.
    Model::InitEmptyModel(this);
    // Equal format names get the same number in every process, so two programs with spaces of the
    // same component can exchange models.
    m_clipboardFormat = RegisterClipboardFormatA(CString("PhModes_" + m_componentName));

    const CString spaceFile = SpaceFilePath();
    const CString defaultFile = DefaultFilePath();
    const CString workingCopy = WorkingCopyPath();
    // TRUE forbids overwriting, so a space file that appeared since the check is not replaced by
    // the default one.
    if (!fileExists(spaceFile) && fileExists(defaultFile))
        ::CopyFileA(defaultFile, spaceFile, TRUE);

    // A working copy that another instance holds is left alone, and so is everything else.
    const bool workingCopyLeft = fileExists(workingCopy);
    if (workingCopyLeft) {
        // The probe lives in this block, so its exclusive hold ends before the real opening below.
        // Errors other than a sharing violation are left to that opening, which reports them.
        std::unique_ptr<stg::Storage> probe;
        if (stg::openFile(native(workingCopy), stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &probe) == stg::STG_E_SHAREVIOLATION) {
            CRootStoragePersist::ReportFile(workingCopy, CString(cp1251::fromUtf8(stg::errorText(stg::STG_E_SHAREVIOLATION))));
            m_refused = true;
            m_created = true;
            return;
        }
    }
    // A working copy that nobody holds was left by a run that ended without Destroy: it holds
    // what that run committed, so it is kept unless the space file was written after it.
    bool fromSpaceFile = fileExists(spaceFile);
    // A copy of 10:05 wins over a space file of 10:00, and equal times also keep the copy. With a
    // space file of 10:10 the copy is overwritten. If there is no space file at all, fromSpaceFile
    // is false already and the copy is used.
    if (fromSpaceFile && workingCopyLeft && modifiedAt(native(workingCopy)) >= modifiedAt(native(spaceFile))) {
        fromSpaceFile = false;
        traceLine("Рабочая копия пространства от прошлого запуска сохранена и используется", kTraceYellow);
    }
    if (fromSpaceFile)
        ::CopyFileA(spaceFile, workingCopy, FALSE);

    // With no file to open, the space starts empty. There is no record to read, so m_loaded is set
    // at once, which lets Destroy write one.
    if (!fileExists(workingCopy)) {
        if (m_storage.CreateFile(workingCopy))
            m_loaded = true;
        m_created = true;
        return;
    }
    // The last argument is the name shown to the user: the space file if the copy was just made
    // from it, else the copy itself.
    if (!m_storage.OpenFile(workingCopy, kReadWrite, fromSpaceFile ? spaceFile : workingCopy)) {
        // Reported by OpenFile; the space file stays as it is. A copy made of it just now holds
        // nothing else and goes with Destroy; a working copy left by an earlier run stays.
        m_refused = true;
        m_dropWorkingCopy = fromSpaceFile;
        m_created = true;
        return;
    }
    HRESULT hr = S_OK;
    std::unique_ptr<stg::Stream> stream = openSpaceStream(*m_storage.GetStorage(), false, &hr);
    std::uint64_t size = 0;
    if (stream)
        stream->size(&size);
    // An empty stream is treated like a missing one, and the branches below tell a damaged file
    // from a new space by whether model storages exist.
    if (stream && size != 0) {
        CStreamFile file(std::move(stream));
        CArchPersist ar(&file, CArchPersist::load);
        if (!restore(ar)) {
            // A damaged record: the space file is kept as it was, never overwritten by an empty
            // space.
            CRootStoragePersist::ReportFile(fromSpaceFile ? spaceFile : workingCopy,
                                            local("файл повреждён: запись пространства «_PhysicalSpace_» не читается"));
            m_refused = true;
            m_dropWorkingCopy = fromSpaceFile;
        }
    } else if (!storageNames(*m_storage.GetStorage()).empty()) {
        // Model storages without the record that lists them: a damaged file, not a new space
        // (taking it for one would write an empty record over it and drop the models later).
        stream.reset();
        CRootStoragePersist::ReportFile(fromSpaceFile ? spaceFile : workingCopy,
                                        local("файл повреждён: в нём есть хранилища моделей, но нет записи пространства "
                                              "«_PhysicalSpace_»"));
        m_refused = true;
        m_dropWorkingCopy = fromSpaceFile;
    } else {
        // An empty stream may still be open here. Its exclusive hold must end before the stream of
        // the same name can be created.
        stream.reset();
        stream = openSpaceStream(*m_storage.GetStorage(), true, &hr);
        if (!stream)
            reportStorage(hr, "CreateStream");
        else
            m_loaded = true;
    }
    m_created = true;
}

// The order matters: the record is written while the models still exist, then the models go, then
// the root is committed and closed, and then the file is copied. Copying earlier would miss what
// the commit brings to disk.
void Space::Destroy()
{
    m_created = false;
    const bool writeBack = !m_refused;
    // Without m_loaded the tree in memory does not stand for the content of the file, so no record
    // is written over the one there.
    if (writeBack && m_loaded && m_storage.IsOpen()) {
        HRESULT hr = S_OK;
        std::unique_ptr<stg::Stream> stream = openSpaceStream(*m_storage.GetStorage(), true, &hr);
        if (!stream) {
            reportStorage(hr, "CreateStream");
        } else {
            CStreamFile file(std::move(stream));
            CArchPersist ar(&file, CArchPersist::store);
            store(ar);
        }
    }
    // The models go before the root storage is closed, because their sub-storages lie inside it.
    m_children.Destroy(false);
    m_children.clear();
    if (m_storage.IsOpen()) {
        if (writeBack)
            m_storage.Commit();
        m_storage.Close();
    }
    m_activeRoot = nullptr;
    m_activeId = UniqueId();
    m_topLevel = nullptr;
    m_hosts.clear();
    m_trace.reset();
    m_module = nullptr;
    Model::UninitEmptyModel();
    const CString workingCopy = WorkingCopyPath();
    // After a refusal the space file is not touched, and the working copy is deleted just when
    // this run had made it from the space file. A copy left by an earlier run may hold work found
    // nowhere else, so it stays.
    if (writeBack) {
        if (fileExists(workingCopy)) {
            ::CopyFileA(workingCopy, SpaceFilePath(), FALSE);
            ::DeleteFileA(workingCopy);
        }
    } else if (m_dropWorkingCopy) {
        ::DeleteFileA(workingCopy);
    }
    // Cleared so that a later Create on the same object starts without the old decision.
    m_dropWorkingCopy = false;
}

// --- register -------------------------------------------------------------------------------------

void Space::Register(Model* model)
{
    // An entry already present under the id stays: a second model with the same id does not
    // displace the first.
    if (model)
        m_register.emplace(model->GetId(), model);
}

void Space::Unregister(Model* model)
{
    if (!model)
        return;
    const auto it = m_register.find(model->GetId());
    // The pointer is compared too, so a model that was not entered because its id was taken cannot
    // remove the entry of the one that holds it.
    if (it != m_register.end() && it->second == model)
        m_register.erase(it);
}

// By default an unknown id gives the shared empty model, so the result can be used without a null
// check. Callers that must tell absence apart pass true.
Model* Space::Find(const UniqueId& id, bool nullWhenAbsent) const
{
    const auto it = m_register.find(id);
    if (it != m_register.end())
        return it->second;
    return nullWhenAbsent ? nullptr : Model::GetEmptyModel();
}

Model* Space::Find(const GID_Par& gid) const
{
    for (const auto& [id, model] : m_register) {
        if (model->IsRegisterComponent(gid))
            return model;
    }
    return nullptr;
}

// --- activation -----------------------------------------------------------------------------------

void Space::SetActiveObject(RootModel* root)
{
    m_activeRoot = root;
    m_activeId = root ? root->GetId() : UniqueId();
    // A root without an active object becomes its own, so a newly set root has something active.
    // No command is sent here; Activate does that.
    if (root && !root->GetActiveObject())
        root->SetActiveObject(root);
}

// An unknown id, or the id of a model that is no root, gives null in the cast and thereby clears
// the activation.
void Space::SetIdActiveObject(const UniqueId& id) { SetActiveObject(dynamic_cast<RootModel*>(Find(id, true))); }

// Switches in a fixed order: the old model is deactivated, then the root is changed if the new
// model belongs to another one, then the model is set and announced, and last the caption. With
// record set, the model being left goes into the history. Activating the model that is active
// already does nothing.
void Space::Activate(Model* model, bool record)
{
    if (!model)
        return;
    if (m_activeRoot && m_activeRoot->GetActiveObject() == model)
        return;
    try {
        // Listeners run arbitrary code during the commands, so a reference is held to the end.
        SmartPtr<Model> hold(model);
        RootModel* root = model->GetRoot();
        const bool rootChanges = root != m_activeRoot;
        if (m_activeRoot && m_activeRoot->GetActiveObject())
            Deactivate(m_activeRoot->GetActiveObject(), rootChanges, record);
        if (rootChanges) {
            SetActiveObject(root);
            SmartPtr<Cmd> cmd(new CmdRootModelActivate(root));
            Notify(nullptr, cmd.get());
        }
        if (root) {
            root->SetActiveObject(model);
            SmartPtr<Cmd> cmd(new CmdModelActivate(model));
            root->Notify(nullptr, cmd.get());
            Notify(nullptr, cmd.get());
        }
        SmartPtr<Cmd> caption(new CmdSpaceChangeCaption);
        Notify(nullptr, caption.get());
        // The model now active is no goal for going back. With history A, B and C active,
        // activating B without recording leaves just A.
        while (!m_rollback.empty() && m_rollback.back() == model->GetId())
            m_rollback.pop_back();
    } catch (...) {
        MessageBoxA(nullptr, local("Space::Activate():Критическая ошибка!!!"), "Space", MB_OK | MB_ICONERROR);
    }
}

void Space::Deactivate(Model* model, bool withRoot, bool record)
{
    if (!model)
        return;
    RootModel* root = model->GetRoot();
    // A model with a parent is deactivated just when it is the active object; a model without a
    // parent passes this check in either case.
    if (model->GetParent() && (!m_activeRoot || m_activeRoot->GetActiveObject() != model))
        return;
    SmartPtr<Model> hold(model);
    SmartPtr<Cmd> cmd(new CmdModelDeactivate(model));
    Notify(nullptr, cmd.get());
    if (root)
        root->Notify(nullptr, cmd.get());
    if (withRoot) {
        // Cleared before the root command goes out, so listeners that ask the space already see no
        // active root.
        m_activeRoot = nullptr;
        m_activeId = UniqueId();
        SmartPtr<Cmd> rootCmd(new CmdRootModelDeactivate(root));
        Notify(nullptr, rootCmd.get());
    }
    if (record)
        PushRollbackActivate(model);
    SmartPtr<Cmd> caption(new CmdSpaceChangeCaption);
    Notify(nullptr, caption.get());
}

void Space::PushRollbackActivate(Model* model)
{
    if (!model)
        return;
    // Makes room before the push, dropping the oldest entry. If the limit were 3, pushing D onto
    // A, B, C would give B, C, D.
    if (m_rollback.size() > kRollbackLimit - 1)
        m_rollback.pop_front();
    // The same model twice in a row would make one step back lead nowhere.
    if (!m_rollback.empty() && m_rollback.back() == model->GetId())
        return;
    m_rollback.push_back(model->GetId());
}

// Leaves the found entry in place, as it serves the tooltip, but drops ids on the way whose models
// no longer exist. PopRollbackActivate also takes the found one out.
Model* Space::PeekRollbackActivate()
{
    while (!m_rollback.empty()) {
        Model* m = Find(m_rollback.back(), true);
        if (m && m != Model::GetEmptyModel())
            return m;
        m_rollback.pop_back();
    }
    return nullptr;
}

Model* Space::PopRollbackActivate()
{
    while (!m_rollback.empty()) {
        const UniqueId id = m_rollback.back();
        m_rollback.pop_back();
        Model* m = Find(id, true);
        if (m && m != Model::GetEmptyModel())
            return m;
    }
    return nullptr;
}

void Space::RollbackGoto()
{
    // Passes false so that the model being left is not recorded; otherwise two models would
    // alternate and the older history could not be reached.
    if (Model* m = PopRollbackActivate())
        Activate(m, false);
}

void Space::GetRollbackTips(CString& text)
{
    if (Model* m = PeekRollbackActivate()) {
        CString path;
        m->getPath(path, false);
        text.Format(local("Назад в <%s>").GetString(), path.GetString());
    } else {
        text = local("Назад");
    }
}

// --- model operations -----------------------------------------------------------------------------

void Space::CreateModel(Model* parent, bool showDialog)
{
    CString name;
    const CString pattern = local("Новый объект %d");
    // Takes the lowest free number among all registered models, not just the siblings: with 0 and
    // 2 in use the new one gets 1.
    for (int n = 0;; ++n) {
        name.Format(pattern.GetString(), n);
        const bool taken = std::any_of(m_register.begin(), m_register.end(),
                                       [&](const auto& entry) { return entry.second->Property().name == name; });
        if (!taken)
            break;
    }
    ModelProperty property(name, name, parent ? parent->Property().image : 0);
    // Asked before any object is made, so a cancelled dialog leaves nothing to undo.
    if (showDialog && !RunCreateDialog(property))
        return;
    // Top models must be RootModel: restore refuses a record in which one is not.
    SmartPtr<Model> model(parent ? new Model(property) : new RootModel(property));
    SmartPtr<CmdModelCreate> cmd(new CmdModelCreate(this, parent, model.get()));
    cmd->Execute();
}

Model* Space::CreateModelFromPath(const CString& path)
{
    Model* current = m_children.Find(CString("*"));
    if (!current) {
        SmartPtr<Model> star(new RootModel(CString("*")));
        SmartPtr<CmdModelCreate> cmd(new CmdModelCreate(this, nullptr, star.get()));
        cmd->Execute();
        // A plain pointer outlives the smart pointer here, which relies on the executed command
        // having put the model in the tree.
        current = star.get();
    }
    const std::string text = path.toStdString();
    std::size_t start = 0;
    // For "A\B", of size 3, the parts are [0,1) and [2,3); then start is 4 and the loop ends.
    // Empty parts, as from a doubled or trailing separator, are skipped, and an empty path returns
    // the "*" root itself. Parts that exist are entered, missing ones are created.
    while (start <= text.size()) {
        std::size_t end = text.find('\\', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start) {
            const CString part(text.substr(start, end - start));
            if (Model* child = current->Children().Find(part)) {
                current = child;
            } else {
                SmartPtr<Model> model(new Model(part));
                SmartPtr<CmdModelCreate> cmd(new CmdModelCreate(this, current, model.get()));
                cmd->Execute();
                current = model.get();
            }
        }
        start = end + 1;
    }
    return current;
}

void Space::DestroyModel(Model* model)
{
    if (!model)
        return;
    CString question;
    question.Format(local("Вы действительно желаете удалить \"%s\"?").GetString(), model->Property().name.GetString());
    if (MessageBoxA(m_topLevel, question, local("Удаление"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    const UniqueId id = model->GetId();
    m_rollback.erase(std::remove(m_rollback.begin(), m_rollback.end(), id), m_rollback.end());
    SmartPtr<Model> hold(model);
    SmartPtr<CmdModelDestroy> cmd(new CmdModelDestroy(this, model));
    cmd->Execute();
}

// Loads a model and puts it under the parent, or at the top when the parent is null. The load
// alone does not change the tree; the create command does, so each failure before it leaves the
// space as it was.
bool Space::LoadAndCreate(const CString& path, Model* parent)
{
    // A model file is only read: it may lie in a shared folder or belong to the user.
    CRootStoragePersist file;
    if (!file.OpenFile(path, stg::STGM_READ))
        return false;
    SmartPtr<Model> model = loadModelFromStorage(file, parent);
    if (!model) {
        file.Close();
        return false;
    }
    SmartPtr<CmdModelCreate> cmd(new CmdModelCreate(this, parent, model.get()));
    cmd->Execute();
    // m_remap belongs to the load just done, and the next one clears it, so it has to be passed on
    // here.
    if (m_presentSpace && !m_remap.empty())
        m_presentSpace->OnIdsRemapped(model.get(), m_remap);
    file.Close();
    return true;
}

// --- captions -------------------------------------------------------------------------------------

void Space::SetPrefixCaption(const CString& text)
{
    m_prefixCaption = text;
    SmartPtr<Cmd> caption(new CmdSpaceChangeCaption);
    Notify(nullptr, caption.get());
}

void Space::SetSufixCaption(const CString& text)
{
    m_suffixCaption = text;
    SmartPtr<Cmd> caption(new CmdSpaceChangeCaption);
    Notify(nullptr, caption.get());
}

// Solution S, project P, prefix X, space N, suffix Y and level L give "S. P. X - N - M [Y] [L]",
// where M is what the active model appends. Empty prefix and suffix vanish together with their
// separators.
void Space::BuildCaption(CString& text) const
{
    text = solution::GetName();
    text += ". ";
    text += project::GetName();
    text += ". ";
    if (!m_prefixCaption.IsEmpty()) {
        text += m_prefixCaption;
        text += " - ";
    }
    text += m_name;
    if (m_activeRoot) {
        text += " - ";
        if (Model* active = m_activeRoot->GetActiveObject())
            active->getCaption(text);
    }
    if (!m_suffixCaption.IsEmpty()) {
        text += " [";
        text += m_suffixCaption;
        text += "]";
    }
    text += " [";
    text += CreateNameLevelAccess(ERTLevelAccess(m_level));
    text += "]";
}

// --- command states -------------------------------------------------------------------------------

int Space::LevelNeeded(UINT id)
{
    switch (id) {
    case IdRootCreate:
    case IdRootLoad:
    case IdRootDelete:
    case IdRootCut:
    case IdRootCopy:
    case IdRootProperty:
    case IdRootSave:
    case IdRootPaste:
    case IdModelAdd:
    case IdModelCopy:
    case IdModelProperty:
    case IdModelSave:
    case IdModelLoad:
    case IdModelDelete:
    case IdModelCut:
    case IdModelPaste:
    case IdRepositoryLoad:
        return 1;
    case IdRepositorySave:
    case IdPublishUpdate:
        return 4;
    default:
        return -1;
    }
}

// Two gates: first the user's level, then the state of the selection. The caller tells through
// `clipboard` whether there is something to paste.
bool Space::IsCommandEnabled(UINT id, bool clipboard) const
{
    const int needed = LevelNeeded(id);
    if (needed < 0 || int(ERTLevelAccess(m_level)) < needed)
        return false;
    const bool activeRoot = m_activeRoot != nullptr;
    Model* active = activeRoot ? m_activeRoot->GetActiveObject() : nullptr;
    const bool activeModel = active != nullptr;
    // The model versions of delete and cut need a parent; a root is handled by the root commands
    // instead.
    const bool hasParent = active && active->GetParent();
    switch (id) {
    case IdRootCreate:
    case IdRootLoad:
        return true;
    case IdRootDelete:
    case IdRootCut:
    case IdRootCopy:
    case IdRootProperty:
    case IdRootSave:
        return activeRoot;
    case IdRootPaste:
        return clipboard;
    case IdModelAdd:
    case IdModelCopy:
    case IdModelProperty:
    case IdModelSave:
    case IdModelLoad:
        return activeModel;
    case IdModelDelete:
    case IdModelCut:
        return activeModel && hasParent;
    case IdModelPaste:
        return activeModel && clipboard;
    case IdRepositorySave:
        return activeRoot && applicationConfig().useRepositoryServer();
    case IdRepositoryLoad:
        return applicationConfig().useRepositoryServer();
    case IdPublishUpdate:
        return activeRoot && applicationConfig().useUpdateServer();
    default:
        return false;
    }
}

void Space::UpdateUI(const std::function<void(UINT, bool)>& enable, bool clipboard) const
{
    // The ids offered to the callback. A new command has to be entered here and in both switches
    // above, since an id unknown to them is shown as disabled.
    static constexpr UINT ids[] = {500, 501, 502, 503, 504, 505, 506, 507, 508, 510, 511,
                                   512, 513, 514, 515, 516, 517, 520, 521, 522};
    for (UINT id : ids)
        enable(id, IsCommandEnabled(id, clipboard));
}

// --- services -------------------------------------------------------------------------------------

ReceiverHost* Space::GetReceiverHost(const char* name)
{
    // A null name shares the host of the empty name. The host is made on the first request and
    // owned by m_hosts, so the pointer is good until Destroy clears that map.
    const std::string key = name ? name : "";
    auto it = m_hosts.find(key);
    if (it == m_hosts.end())
        it = m_hosts.emplace(key, std::make_unique<ReceiverHost>(key.c_str())).first;
    return it->second.get();
}

BOOL Space::GetRegEntry(CString& text) const
{
    text.Format("%s\\CLSID_%s\\GID_%s", project::GetPathRegistry().GetString(), m_componentName.GetString(),
                CString(cp1251::fromUtf16(m_deviceId.toString().toStdU16String())).GetString());
    return TRUE;
}

BOOL Space::GetProjectPath(CString& path)
{
    path = project::GetPath();
    return !path.IsEmpty();
}

BOOL Space::GetLibraryPath(CString& path)
{
    GetProjectPath(path);
    path += "\\Library";
    return TRUE;
}

BOOL Space::GetUpdateStoragePath(CString& path)
{
    GetProjectPath(path);
    path += "\\UpdateStorage";
    return TRUE;
}

BOOL Space::GetRepositoryPath(CString& path)
{
    // Emptied first, so that an exception from the settings leaves an empty path, which the return
    // value reports as FALSE.
    path.Empty();
    try {
        path = CString(cp1251::fromUtf16(applicationConfig().addressUpdateServer().toStdU16String()));
    } catch (const std::exception&) {
        // No update server in the settings.
    }
    if (!path.IsEmpty())
        path += "\\Repository";
    return !path.IsEmpty();
}

void Space::traceLine(const char* utf8, std::uint32_t colour) const
{
    if (m_trace)
        m_trace->trace(cp1251::fromUtf8(utf8).c_str(), ulvo::TraceColor{colour});
}

// --- summary state --------------------------------------------------------------------------------

void Space::updateState(const CStateObject&)
{
    // The argument is not used: the state is summed anew from the top models, and listeners hear
    // of it just when the sum differs.
    const CStateObject now = m_children.sumState();
    if (std::uint8_t(now) == std::uint8_t(m_state))
        return;
    m_state = now;
    SmartPtr<Cmd> cmd(new CmdSpaceChangeState);
    Notify(nullptr, cmd.get());
}

void Space::resetBlink()
{
    const bool blink = m_children.sumBlink();
    const bool was = (std::uint8_t(m_state) & kModelBlink) != 0;
    if (blink == was)
        return;
    // Clears the blink bit and sets it again if wanted, leaving the other bits of the state as
    // they are.
    m_state = CStateObject(std::uint8_t((std::uint8_t(m_state) & ~kModelBlink) | (blink ? kModelBlink : 0)));
    SmartPtr<Cmd> cmd(new CmdSpaceChangeState);
    Notify(nullptr, cmd.get());
}

// --- storage --------------------------------------------------------------------------------------

void Space::store(CArchPersist& ar)
{
    // The record is this leading zero, the tree of models and the id of the active root; restore
    // reads them in the same order.
    ar.WriteValue<DWORD>(0);
    m_children.Serialize(ar);
    ar.WriteValue(m_activeId);
}

// Reads the record into local variables first and takes it over once it is complete, so a damaged
// one leaves m_children unchanged. Each read depends on the success of the one before.
bool Space::restore(CArchPersist& ar)
{
    DWORD reserved = 0;
    ModelVector roots;
    UniqueId active;
    if (ar.ReadValue(reserved))
        roots.Serialize(ar);
    if (!ar.Failed())
        ar.ReadValue(active);
    if (ar.Failed()) {
        // The whole tree or none.
        ulvoCritical("phm::Space::restore") << "damaged space record:" << QString::fromStdString(ar.FailReason());
        return false;
    }
    for (const ModelPtr& m : roots) {
        if (!dynamic_cast<RootModel*>(m.get())) {
            ulvoCritical("phm::Space::restore") << "damaged space record: a top model is no root model";
            return false;
        }
    }
    m_children = roots;
    m_children.Create(this, nullptr);
    m_children.Sort();
    // An update that replaces the active root passes the activation on to the new one.
    m_activeId = active;
    // Updating comes before cleaning, because cleaning compares the storage with the names the
    // tree uses, and a replaced root can change those.
    updateModels();
    cleanStorage();
    // m_activeId was lent to updateModels, which may have changed it. It is cleared here and set
    // again by SetActiveObject, once the root has been found.
    active = m_activeId;
    m_activeId = UniqueId();
    // A record without an active id falls back to the first root.
    if (active.IsEmpty() && !m_children.empty())
        active = m_children.front()->GetId();
    if (!active.IsEmpty()) {
        if (auto* root = dynamic_cast<RootModel*>(Find(active, true))) {
            SetActiveObject(root);
        } else {
            ulvoCritical("phm::Space::restore") << "Not find model with id" << QString("0x%1").arg(active.value(), 0, 16);
            m_activeId = UniqueId();
        }
    }
    m_loaded = true;
    return true;
}

// The models commit first, since their changes must have reached the root storage before its own
// commit writes them out.
void Space::commitStorage()
{
    m_children.StorageCommit();
    if (m_storage.IsOpen())
        m_storage.Commit();
}

bool Space::saveAll()
{
    if (m_refused || !m_storage.IsOpen())
        return false;
    // The presentation hands over its pending content first, or the saved file would lack the
    // latest edits.
    if (m_presentSpace)
        m_presentSpace->StoreContent();
    HRESULT hr = S_OK;
    std::unique_ptr<stg::Stream> stream = openSpaceStream(*m_storage.GetStorage(), true, &hr);
    if (!stream) {
        reportStorage(hr, "CreateStream");
    } else {
        CStreamFile file(std::move(stream));
        CArchPersist ar(&file, CArchPersist::store);
        store(ar);
    }
    // Committed before the copy below, which takes the file as it is on disk and would miss
    // uncommitted changes.
    commitStorage();
    return ::CopyFileA(WorkingCopyPath(), SpaceFilePath(), FALSE) != FALSE;
}

void Space::cleanStorage()
{
    if (!m_storage.IsOpen())
        return;
    traceLine("Очистка хранилища PhSpace...", kTraceGreen);
    auto removeAll = [this](CStoragePersist& storage, std::multiset<CString>& names) {
        // Walks a set made from the names, so a name held twice is removed once.
        for (const CString& name : std::set<CString>(names.begin(), names.end())) {
            if (m_trace) {
                CString line;
                line.Format(local("Хранилище <%s> нуждается в удалении").GetString(), name.GetString());
                m_trace->trace(line.GetString(), ulvo::TraceColor{kTraceYellow});
            }
            storage.Remove(name);
            if (m_trace) {
                CString line;
                line.Format(local("Хранилище <%s> удалено").GetString(), name.GetString());
                m_trace->trace(line.GetString(), ulvo::TraceColor{kTraceYellow});
            }
        }
    };
    std::multiset<CString> names = storageNames(*m_storage.GetStorage());
    // Takes the names still in use by models out of the list; what remains belongs to no model and
    // is removed.
    m_children.ExcludeNameStorage(names, false);
    removeAll(m_storage, names);
    // The same for the storages inside each root. A root whose storage is closed is left out, as
    // there is nothing to list.
    for (const ModelPtr& root : m_children) {
        if (!root->Storage().IsOpen())
            continue;
        std::multiset<CString> inner = storageNames(*root->Storage().GetStorage());
        root->Children().ExcludeNameStorage(inner, true);
        removeAll(root->Storage(), inner);
    }
    traceLine("Очистка хранилища PhSpace окончена...", kTraceGreen);
}

// Replaces roots by newer versions from the update folder. Component ABC and a root named Pump
// look for UpdateStorage\ABC\Pump.ABC in the project folder. Trouble with one file skips that root
// and the loop goes on with the next.
void Space::updateModels()
{
    traceLine(" >>> Проверка новых версий корневых моделей в репозитории...", kTraceGreen);
    CString folder;
    GetUpdateStoragePath(folder);
    folder += "\\";
    folder += m_componentName;
    ::SHCreateDirectoryExA(nullptr, folder, nullptr);
    // Counts by index because a replaced root is written back into the same slot.
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        auto* root = dynamic_cast<RootModel*>(m_children[i].get());
        if (!root)
            continue;
        CString path;
        path.Format("%s\\%s.%s", folder.GetString(), root->Property().name.GetString(), m_componentName.GetString());
        // A model name is no path: one that would leave the folder is not looked for.
        const CString& name = root->Property().name;
        if (name.IsEmpty() || name == "." || name == ".." || name.Find('\\') >= 0 || name.Find('/') >= 0)
            continue;
        // Files that are no compound files are passed over here, since OpenFile would report them
        // to the user.
        if (!fileExists(path) || stg::isStorageFile(native(path)) != S_OK)
            continue;
        CRootStoragePersist file;
        if (!file.OpenFile(path, stg::STGM_READ))
            continue;
        const std::uint64_t version = ReadVersionStream(*file.GetStorage());
        const bool before = root->IsNeedUpdate();
        // Goes on just when the answer for the file's version differs from the state noted before
        // the call.
        if (root->CheckUpdate(CTimeUlvo(LONGLONG(version))) == before)
            continue;
        CString line;
        line.Format(local(" >>> >>> обнаружена новая версия <%s>").GetString(), name.GetString());
        if (m_trace)
            m_trace->trace(line.GetString(), ulvo::TraceColor{kTraceGreen});
        // The replacement is read before the old root goes: a broken file leaves the old one.
        const std::uint64_t oldVersion = root->Storage().IsOpen() ? ReadVersionStream(*root->Storage().GetStorage()) : 0;
        SmartPtr<Model> fresh = loadModelFromStorage(file, nullptr);
        auto* freshRoot = dynamic_cast<RootModel*>(fresh.get());
        if (!freshRoot)
            continue;
        // Noted while the old root is still in place, as the new one may bear another id.
        const bool wasActive = root->GetId() == m_activeId;
        // Keeps the old root alive past the assignment below, which drops the tree's reference,
        // while `name`, taken from this root, is still used in the trace lines.
        SmartPtr<Model> old(root);
        root->Destroy(false);
        m_children[i] = fresh;
        freshRoot->Create(this, nullptr);
        if (wasActive)
            m_activeId = freshRoot->GetId();
        // Stamps the new storage with the version of the file, which the next update then reads as
        // the old version.
        if (freshRoot->Storage().IsOpen())
            WriteVersionStream(*freshRoot->Storage().GetStorage(), version);
        CString done, oldText, newText;
        CTimeUlvo oldLocal, newLocal;
        CTimeUlvo(LONGLONG(oldVersion)).AsLocal(oldLocal).StringAsExist(oldText);
        CTimeUlvo(LONGLONG(version)).AsLocal(newLocal).StringAsExist(newText);
        done.Format(local(" >>> Для <%s> обновил версию с %s до %s").GetString(), name.GetString(), oldText.GetString(),
                    newText.GetString());
        if (m_trace)
            m_trace->trace(done.GetString(), ulvo::TraceColor{kTraceYellow});
    }
    traceLine(" >>> Проверка новых версий корневых моделей окончена...", kTraceGreen);
}

// Writes one model in exchange form: a sub-storage with a copy of the model's own storage, the
// group stream that names it, and for a root also the version stream. A null model gives a null
// reference and an empty copy. The caller still has to commit the target if it is to reach a file.
bool Space::saveModelToStorage(CStoragePersist& target, Model* model)
{
    if (!target.IsOpen())
        return false;
    if (m_presentSpace)
        m_presentSpace->StoreContent();
    // The model's subtree is published into its own storage, which is what the copy takes; the
    // space's file itself need not be written for that (saveAll and Destroy write it).
    if (model)
        model->StorageCommit();
    // Has no name yet, so Create gives it a new decimal one. It must be created before the group
    // stream, which records that name.
    CStoragePersist copy;
    if (!copy.Create(target, kReadWrite))
        return false;
    bool ok = WriteGroupStream(*target.GetStorage(), copy.GetName(), model);
    if (model && !model->GetParent()) {
        // One time goes into both the model's own storage and the target. The two versions are
        // then equal, and IsLaterVersion gives false for the pair.
        const std::uint64_t now = std::uint64_t(TimeUlvo::systemTime().value());
        if (model->Storage().IsOpen()) {
            WriteVersionStream(*model->Storage().GetStorage(), now);
            model->Storage().Commit();
        }
        ok = WriteVersionStream(*target.GetStorage(), now) && ok;
    }
    if (model && model->Storage().IsOpen())
        ok = model->Storage().CopyInto(copy) && ok;
    // The call stands before `&& ok` here and above, so each step runs even after an earlier
    // failure, and the result still remembers that failure.
    ok = copy.Commit() && ok;
    copy.Release();
    return ok;
}

// Rebuilds a model from the exchange form without putting it in the tree, which is left to the
// caller's create command. Null means that there is nothing usable; the ids changed on the way are
// left in m_remap.
SmartPtr<Model> Space::loadModelFromStorage(CStoragePersist& source, Model* parent)
{
    if (!source.IsOpen())
        return nullptr;
    GroupStream group = ReadGroupStream(*source.GetStorage());
    if (!group.present)
        return nullptr;
    if (!group.failure.empty()) {
        ReportApiError(DWORD(stg::STG_E_DOCFILECORRUPT), group.failure.c_str(), nullptr, 7);
        return nullptr;
    }
    auto* stored = dynamic_cast<Model*>(group.model.get());
    if (!stored)
        return nullptr;
    SmartPtr<Model> keepStored(stored);
    // The smart pointer holds the object now, so the unique_ptr must let go, or the object would
    // be deleted twice.
    group.model.release(); // owned by keepStored from now on
    CStoragePersist sub(group.storageName);
    if (!sub.Open(source, stg::STGM_READ))
        return nullptr;
    SmartPtr<Model> model;
    auto* storedRoot = dynamic_cast<RootModel*>(stored);
    // The place decides the kind: under a parent a stored root becomes a plain Model, and at the
    // top a stored plain model becomes a RootModel. If kind and place agree, the stored object
    // itself is used.
    if (parent && storedRoot) {
        model = new Model(stored->Property());
        model->Children() = stored->Children();
        model->Components() = stored->Components();
        // The storage name goes along, so that the new object refers to the same storage as the
        // stored one.
        model->Storage().SetName(stored->Storage().GetName());
    } else if (!parent && !storedRoot) {
        model = new RootModel(stored->Property());
        model->Children() = stored->Children();
        model->Storage().SetName(stored->Storage().GetName());
    } else {
        model = stored;
    }
    if (model.get() != stored) {
        // The stored object goes; what it held now belongs to the new model.
        stored->Children().clear();
        stored->Components().clear();
    }
    // Cleared for each load, so that LoadAndCreate and MoveModel pass on the ids of this model
    // alone.
    m_remap.clear();
    model->LoadFromStorage(this, parent, sub, m_remap);
    // Closed before returning, because the callers close the source that contains it soon after.
    sub.Release();
    return model;
}

PHM_END_NAMESPACE
