// Single models in and out of a space: the clipboard, model files in the library folder and the
// repository folder. Every channel carries the exchange form of one model (saveModelToStorage),
// and every load ends in LoadAndCreate.
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/location/sharemapping.h"
#include "modelspace_mfc/space/space.h"
#include "modelspace_mfc/upload/httpuploader_p.h"
#include "platform/mfc/codepage.h"
#include "platform/storage/storage.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/win/errors.h"
#include "platform/win/paths.h"
#include "platform/win/pathsfolders.h"
#include "platform/win/time.h"
#include "platform/winreg/regsettings.h"
#include "runtime/environment/projectenv.h"
#include "runtime/report.h"
#include "core/plugin/applicationconfig.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>

// Moves single models between a space and the clipboard, files, the repository share and the
// update server, or to another parent in the same space. Saving to a file goes through
// writeExchangeFile, and loading a file goes through LoadAndCreate, which also puts the model in
// the tree. The clipboard carries just the path of an exchange file, not the model. MoveModel
// makes the same round trip inside one temporary storage and runs the destroy and create commands
// itself.
PHM_BEGIN_NAMESPACE

namespace {
CString local(const char* utf8) { return CString(cp1251::fromUtf8(utf8)); }
QString fromLocal(const CString& text) { return QString::fromStdString(cp1251::toUtf8(text.view())); }
CString toLocal(const QString& text) { return CString(cp1251::fromUtf8(text.toStdString())); }
bool exists(const CString& path) { return ::PathFileExistsA(path) != FALSE; }

// The model spaces' settings of the application: "RepositoryFolder", "PublishTimeoutSeconds".
std::unique_ptr<QSettings> modelSpaceSettings()
{
    return win::openRegistrySettings(QStringLiteral("HKEY_CURRENT_USER\\") + fromLocal(GetPathRegistry()) + QStringLiteral("\\ModelSpace"));
}

void info(HWND owner, const char* utf8, const char* captionUtf8 = "")
{
    MessageBoxA(owner, local(utf8), local(captionUtf8), MB_OK | MB_ICONINFORMATION);
}
} // namespace

// Model names become file names, so a name with a separator, or one that means a folder, would
// lead to another place: "Pump/1" is refused, "Pump 1" passes. The user is told here, and callers
// just return.
bool Space::CheckFileName(const CString& name) const
{
    const bool bad = name.IsEmpty() || name == "." || name == ".." || name.Find('\\') >= 0 || name.Find('/') >= 0;
    if (!bad)
        return true;
    CString text;
    text.Format(local("Имя модели <%s> нельзя сделать именем файла").GetString(), name.GetString());
    MessageBoxA(m_topLevel, text, local("Модель"), MB_OK | MB_ICONERROR);
    return false;
}

bool Space::writeExchangeFile(const CString& path, Model* model)
{
    CRootStoragePersist file;
    // The file is written on the root commit, through a temporary file renamed over the old one.
    if (!file.CreateFile(path))
        return false;
    bool ok = saveModelToStorage(file, model);
    ok = file.Commit() && ok;
    file.Close();
    return ok;
}

// One path for each component name: "ABC" gives a file TmpStorage.ABC, and the next copy
// overwrites it. Copy and paste both build the path here, and the paste compares the two texts, so
// a change of the format has to reach both sides together.
CString Space::ClipboardExchangePath() const
{
    CString path(win::privateTempFolder());
    path += "/TmpStorage.";
    path += m_componentName;
    return path;
}

bool Space::copyModelToClipboard(Model* model)
{
    if (!model)
        return false;
    const CString path = ClipboardExchangePath();
    if (!writeExchangeFile(path, model))
        return false; // reported by the storage layer; the clipboard stays as it was
    // The inner block ends the archive before the bytes are taken from the memory file.
    CMemoryFile memory;
    {
        CArchPersist ar(&memory, CArchPersist::store);
        ar.WriteString(path);
    }
    const std::string& bytes = memory.Bytes();
    // SetClipboardData needs a movable block, so the bytes are copied in under a lock.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, bytes.size());
    if (!block)
        return false;
    if (void* p = GlobalLock(block)) {
        std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    if (!OpenClipboard(nullptr)) {
        GlobalFree(block);
        return false;
    }
    EmptyClipboard();
    // On success the system owns the block, and freeing it here would destroy the clipboard's
    // data. Until then it is ours, which is why the failing exits free it.
    const bool set = SetClipboardData(m_clipboardFormat, block) != nullptr;
    CloseClipboard();
    if (!set)
        GlobalFree(block);
    return set;
}

// The copy comes first: if it fails, the model stays in the space and nothing is lost.
bool Space::cutModelToClipboard(Model* model)
{
    if (!copyModelToClipboard(model))
        return false;
    // Holds a reference so that the object outlives its removal from the tree until the command is
    // done.
    SmartPtr<Model> hold(model);
    // The id leaves the history so that going back does not aim at a model that is gone.
    m_rollback.erase(std::remove(m_rollback.begin(), m_rollback.end(), model->GetId()), m_rollback.end());
    SmartPtr<CmdModelDestroy> cmd(new CmdModelDestroy(this, model));
    cmd->Execute();
    return true;
}

bool Space::pasteModelFromClipboard(Model* parent)
{
    if (!OpenClipboard(nullptr)) {
        info(m_topLevel, "Не могу открыть буфер обмена!");
        return false;
    }
    HANDLE block = GetClipboardData(m_clipboardFormat);
    std::string bytes;
    if (block) {
        if (const void* p = GlobalLock(block)) {
            // GlobalSize may be larger than the size asked for at allocation. The extra bytes do
            // no harm, because the archive reads one string and ignores the rest.
            bytes.assign(static_cast<const char*>(p), GlobalSize(block));
            GlobalUnlock(block);
        }
    }
    CString path;
    bool readable = false;
    if (!bytes.empty()) {
        CMemoryFile memory(bytes);
        CArchPersist ar(&memory, CArchPersist::load);
        readable = ar.ReadString(path) && !ar.Failed();
    }
    // The clipboard names a file: only our own exchange file is ever opened from it.
    if (!readable || path != ClipboardExchangePath()) {
        CloseClipboard();
        info(m_topLevel, "Ошибка данных в буфере обмена!");
        return false;
    }
    // Closed before loading: as long as it is open, other programs cannot use the clipboard, and
    // loading can take time or show messages.
    CloseClipboard();
    return LoadAndCreate(path, parent);
}

// Creates the folder as well as naming it, so that file dialogs can start there on the first use.
// Project C:\P and component ABC give C:\P\Library\ABC.
CString Space::LibraryFolder() const
{
    CString folder;
    GetLibraryPath(folder);
    folder += "\\";
    folder += m_componentName;
    ::SHCreateDirectoryExA(nullptr, folder, nullptr);
    return folder;
}

void Space::loadModelFromFile(Model* parent)
{
    const QString component = fromLocal(m_componentName);
    // Each %1 takes the component name: ABC gives the patterns *.ABC, *.ABCGroup and *.ABCModel.
    const QString filter = QString::fromUtf8("Модели (*.%1 *.%1Group *.%1Model)").arg(component);
    const QStringList files = win::openFileNames(nullptr, QString::fromUtf8("Загрузить из файла..."),
                                                 QString::fromStdString(win::toNativePath(cp1251::toUtf8(LibraryFolder().view()))), filter);
    // The files are loaded one by one and a failing one does not stop the rest. A cancelled dialog
    // gives an empty list and nothing happens.
    for (const QString& file : files)
        LoadAndCreate(toLocal(file), parent);
}

bool Space::saveModelToFile(Model* model)
{
    if (!model || !CheckFileName(model->Property().name))
        return false;
    const QString component = fromLocal(m_componentName);
    const QString proposed = QString::fromStdString(win::toNativePath(cp1251::toUtf8(LibraryFolder().view()))) + "/" +
                             fromLocal(model->Property().name) + "." + component;
    const QString file = win::saveFileName(nullptr, QString::fromUtf8("Сохранить в файле..."), proposed,
                                           QString::fromUtf8("Модели (*.%1)").arg(component));
    if (file.isEmpty())
        return false;
    return writeExchangeFile(toLocal(file), model);
}

// The repository needs two settings: an update server address, which serves here as a mere switch,
// and the folder itself. If either is missing the result is empty, and the callers test
// RemoteName() for that.
CString Space::RepositoryFolder()
{
    CString address;
    if (!GetRepositoryPath(address))
        return CString(); // no update server: the repository is switched off
    return toLocal(modelSpaceSettings()->value(QStringLiteral("RepositoryFolder")).toString());
}

void Space::loadModelFromRepository(Model* parent)
{
    // Stays in scope until the last file is loaded, since the chosen paths start from its local
    // name.
    ShareDriveMapping share(RepositoryFolder());
    if (share.RemoteName().IsEmpty() || !share.Connect(CString(), CString()))
        return;
    CString folder = share.LocalName();
    folder += "\\";
    folder += m_componentName;
    ::SHCreateDirectoryExA(nullptr, folder, nullptr);
    const QString component = fromLocal(m_componentName);
    const QStringList files = win::openFileNames(nullptr, QString::fromUtf8("Загрузить из репозитория..."),
                                                 QString::fromStdString(win::toNativePath(cp1251::toUtf8(folder.view()))),
                                                 QString::fromUtf8("Модели (*.%1)").arg(component));
    for (const QString& file : files)
        LoadAndCreate(toLocal(file), parent);
}

bool Space::saveModelToRepository(Model* model)
{
    if (!model || !CheckFileName(model->Property().name))
        return false;
    ShareDriveMapping share(RepositoryFolder());
    if (share.RemoteName().IsEmpty() || !share.Connect(CString(), CString()))
        return false;
    CString folder;
    folder.Format("%s\\%s", share.LocalName().GetString(), m_componentName.GetString());
    ::SHCreateDirectoryExA(nullptr, folder, nullptr);
    CString target;
    target.Format("%s\\%s.%s", folder.GetString(), model->Property().name.GetString(), m_componentName.GetString());
    const CString caption = local("Сохранение в репозитории");
    if (exists(target)) {
        CString question;
        question.Format(local("Модель с именем <%s> уже существует.\nПродолжить выполнение операции?").GetString(),
                        model->Property().name.GetString());
        // The second button, No, is the default, so a quick Enter does not replace a colleague's
        // model.
        if (MessageBoxA(m_topLevel, question, caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return false;
    }
    // The new version is complete on disk before any older one moves.
    const CString fresh = target + "~new";
    if (!writeExchangeFile(fresh, model)) {
        ::DeleteFileA(fresh);
        return false;
    }
    // Keeps two older generations. With M.ABC and M.ABC~ present, M.ABC~ becomes M.ABC~~ (the
    // former one is deleted), M.ABC becomes M.ABC~, and the name M.ABC is free for the new file.
    // The oldest must move first, or the renames would meet existing files.
    if (exists(target)) {
        ::DeleteFileA(target + "~~");
        if (exists(target + "~"))
            ::MoveFileA(target + "~", target + "~~");
        ::MoveFileA(target, target + "~");
    }
    // By now the previous version is called target~, and if this rename fails the new one remains
    // under the ~new name.
    if (!::MoveFileA(fresh, target)) {
        ReportApiError(GetLastError(), nullptr, nullptr, 7);
        return false;
    }
    MessageBoxA(m_topLevel, local("Операция выполнена успешно"), caption, MB_OK | MB_ICONINFORMATION);
    return true;
}

// Moves by saving, loading and then swapping: the copy is complete before the original is
// destroyed, so a failure up to that point leaves the tree as it was. The result under the target
// is a new object, and pointers to the old one must not be kept.
bool Space::MoveModel(Model* model, Model* target)
{
    if (!model || !target || model == target)
        return false;
    SmartPtr<Model> hold(model);
    CRootStoragePersist temporary;
    // The empty path gives a temporary file. It is read back through the same open root, so no
    // commit of the root is needed in between.
    if (!temporary.CreateFile(CString()) || !saveModelToStorage(temporary, model))
        return false;
    SmartPtr<Model> moved = loadModelFromStorage(temporary, target);
    temporary.Close();
    if (!moved)
        return false;
    m_rollback.erase(std::remove(m_rollback.begin(), m_rollback.end(), model->GetId()), m_rollback.end());
    SmartPtr<CmdModelDestroy>(new CmdModelDestroy(this, model))->Execute();
    SmartPtr<CmdModelCreate>(new CmdModelCreate(this, target, moved.get()))->Execute();
    // Told after the create command, when the moved model already has its place in the tree.
    if (m_presentSpace && !m_remap.empty())
        m_presentSpace->OnIdsRemapped(moved.get(), m_remap);
    return true;
}

// Settings that cannot be read count as no server and give an empty string. An address without
// "://" gets the http scheme, while one that names its scheme is kept.
QString Space::getUpdatePath()
{
    QString address;
    try {
        address = applicationConfig().addressUpdateServer();
    } catch (const std::exception&) {
        return QString();
    }
    if (!address.isEmpty() && !address.contains(QLatin1String("://")))
        address.prepend(QStringLiteral("http://"));
    return address;
}

bool Space::publishModelToServerUpdate(Model* model)
{
    // "*" is the collecting root that CreateModelFromPath makes, and it is not published.
    if (!model || model->Property().name == "*")
        return false;
    const CString caption = local("Отправка на сервер обновлений");
    CString question;
    question.Format(local("Отправить набор \"%s\" на сервер обновлений?").GetString(), model->Property().name.GetString());
    if (MessageBoxA(m_topLevel, question, caption, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    if (!CheckFileName(model->Property().name))
        return false;
    const QString address = getUpdatePath();
    if (address.isEmpty())
        return false;
    // A folder of our own in the private temporary folder keeps the file's name the model's.
    QTemporaryDir folder(QString::fromStdString(win::privateTempFolder()) + QStringLiteral("/publish-XXXXXX"));
    if (!folder.isValid())
        return false;
    const QString file = folder.path() + QLatin1Char('/') + fromLocal(model->Property().name) + QLatin1Char('.') + fromLocal(m_componentName);
    if (!writeExchangeFile(toLocal(file), model))
        return false;
    // Zero, a negative number or a text that is no number falls back to 60 seconds below. A
    // setting of 30 gives 30000 ms before scaling.
    const int seconds = modelSpaceSettings()->value(QStringLiteral("PublishTimeoutSeconds"), 60).toInt();
    bool succeeded = false;
    QString answer;
    {
        phm_upload::HttpUploader uploader(address + QStringLiteral("/upload"), QStringList{file}, fromLocal(m_componentName),
                                          int(win::scaled(DWORD(seconds > 0 ? seconds : 60) * 1000)));
        // Blocks the caller until the upload ends; the outcome and the answer are read after that,
        // while the uploader still exists.
        uploader.start();
        uploader.wait();
        succeeded = uploader.succeeded();
        answer = uploader.result();
    } // the file goes with the uploader
    MessageBoxA(m_topLevel, toLocal(answer), caption, MB_OK | (succeeded ? MB_ICONINFORMATION : MB_ICONERROR));
    return succeeded;
}

PHM_END_NAMESPACE
