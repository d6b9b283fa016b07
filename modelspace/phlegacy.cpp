// What the space takes over from the older generation: its storage file (converted once, when
// the space has no profile yet) and its model exchange files (plain, named after the device, or
// zipped), read through the structured-storage layer and the older generation's archive.
#include "modelspace/phspace.h"
#include "modelspace/phbox_p.h"

#include "core/types/corelog.h"
#include "core/types/fileutils.h"
#include "core/types/stringconvert.h"
#include "core/types/ziputils.h"
#include "modelspace_mfc/persist/atlpersist.h"
#include "platform/storage/storage.h"
#include "platform/ui/messagebox.h"
#include "platform/win/pathsfolders.h"
#include "widgets/small/glasswidget.h"
#include "widgets/small/progressdialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

namespace phm {
// The namespace is inline, so callers write phm::Space while the linker symbols also carry the
// generation's name.
inline namespace PHM_GENERATION {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("QObject", text); }

constexpr ulvo::TraceColor kInfo = ulvo::TraceColor(0x00000000);

// Storage element names are UTF-16. The string copies the characters, so it outlives the local
// QString it is built from.
std::u16string u16(const char* name)
{
    const QString text = QString::fromLatin1(name);
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

CString cp1251(const QString& text)
{
    const QByteArray bytes = TextCodecWindows1251::instance()->fromUnicode(text);
    return CString(bytes.constData());
}

// The stream of that name in the storage, for reading; none when it is not there.
std::unique_ptr<stg::Stream> openStream(const CStoragePersist& storage, const char* name)
{
    std::unique_ptr<stg::Stream> stream;
    // A missing stream is an ordinary case, so it is asked for before the open. The null result
    // ends up in a CStreamFile, and the callers test IsOpen() on that instead of checking here for
    // an error.
    if (!storage.GetStorage() || !storage.GetStorage()->hasStream(u16(name)))
        return nullptr;
    if (FAILED(storage.GetStorage()->openStream(u16(name), stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &stream)))
        return nullptr;
    return stream;
}

// The "_Version_" stream: a TimeUlvo, 8 raw bytes; 0 when it is missing or short.
TimeUlvo readVersion(const CStoragePersist& storage)
{
    CStreamFile file(openStream(storage, "_Version_"));
    if (!file.IsOpen())
        return TimeUlvo();
    CArchPersist ar(&file, CArchPersist::load);
    qint64 ticks = 0;
    if (!ar.ReadValue(ticks))
        return TimeUlvo();
    return TimeUlvo(ticks);
}

// A model of the class its place asks for (the older generation wrote groups at the top).
ModelPtr adaptLegacyClass(const ModelPtr& model, bool underParent)
{
    const bool isRoot = model->asRootModel() != nullptr;
    // Nothing changes when the class already fits: a RootModel at the top or a plain Model under a
    // parent. The other two pairings are rebuilt. Only id, name, storage name, components and
    // children move over; a root's current model id has no place in a plain Model and is dropped.
    if (isRoot == !underParent)
        return model;
    ModelPtr adapted = underParent ? ModelPtr(new Model(model->name(), model->id()))
                                   : ModelPtr(new RootModel(model->name(), model->id()));
    adapted->setStorageName(model->storageName());
    adapted->setComponents(model->components());
    adapted->setChild(model->children());
    // The source gives up both lists, so that the adapted model is the only one of the two that
    // holds these components and children.
    model->setComponents(ComponentVector());
    model->setChild(ModelVector());
    return adapted;
}

// The progress dialog of a conversion: only where widgets can be (a service or a test without a
// QApplication converts without one).
std::unique_ptr<ProgressDialog> progressDialog(const QString& title, QWidget* parent, int range)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    // The bar text uses the placeholders of Qt's progress bar: %v is the value, %m the maximum and
    // %p the percentage. With 3 of 12 models done it reads "3 of 12 (25%)".
    auto dialog = std::make_unique<ProgressDialog>(title, tr("%v of %m (%p%)"), parent, true);
    dialog->setRange(0, range);
    return dialog;
}

} // namespace

QString Space::legacyStoragePath() const
{
    // Both values go in through one arg() call, so a "%1" inside the device name is left as text
    // and not filled in again.
    return QDir::toNativeSeparators(projectFolder() + QDir::separator()
                                    + QStringLiteral("%1_%2.storage").arg(m_gid.toString(), m_nameDevice));
}

// ---------------------------------------------------------------------------------------------
// The storage file

void Space::convertLegacyStorage()
{
    QDir().mkpath(projectFolder());
    const QString path = legacyStoragePath();
    // The file goes only when what it holds was read whole (or it holds nothing at all) and the
    // profile that now holds it was written; anything else keeps it for another attempt.
    bool readWhole = false;
    // The root storage stays open until the models are converted, because each model's content is
    // read from a storage nested in it. It is closed before the file is removed.
    CRootStoragePersist root;
    ModelVector roots;
    UniqueId current;
    if (QFileInfo::exists(path) && root.OpenFile(cp1251(path), stg::STGM_READWRITE)) {
        std::unique_ptr<stg::Stream> stream;
        std::uint64_t size = 0;
        if (root.GetStorage()->hasStream(u16("_PhysicalSpace_"))
            && SUCCEEDED(root.GetStorage()->openStream(
                u16("_PhysicalSpace_"), stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE, &stream)))
            stream->size(&size);
        // A missing stream, one that does not open and an empty one all leave the size at 0 and go
        // to the other branch, which decides whether the file holds anything at all.
        if (std::uint32_t(size) != 0) {
            CStreamFile file(std::move(stream));
            CArchPersist ar(&file, CArchPersist::load);
            DWORD word = 0;
            ar.ReadValue(word);
            // The record is a number that is read only to get past it, then the model tree, then
            // the id of the current model. It is read into locals, so a record that breaks off
            // halfway brings no models into the space.
            ModelVector read;
            if (!ar.Failed())
                read.Serialize(ar);
            UniqueId id;
            if (!ar.Failed())
                ar.Read(&id, sizeof id);
            if (ar.Failed()) {
                ulvoCritical("phm::Space::load") << "the older generation's space file" << path
                                                 << "is damaged:" << QString::fromStdString(ar.FailReason());
                CRootStoragePersist::ReportFile(
                    cp1251(path), cp1251(QString::fromUtf8("файл повреждён: запись пространства «_PhysicalSpace_» не читается")));
            } else {
                readWhole = true;
                // With no parent above them, the top models must be RootModel objects; any that
                // the archive gives as plain models are rebuilt here.
                for (const ModelPtr& model : read)
                    if (model)
                        roots.append(adaptLegacyClass(model, false));
                current = id;
            }
        } else {
            std::vector<stg::ElementInfo> elements;
            // Without a space record the file counts as read only if its elements can be listed
            // and none of them is a storage. A file with nothing but streams passes; a single
            // nested storage means that there are models, and the file is kept.
            readWhole = SUCCEEDED(root.GetStorage()->elements(&elements))
                        && std::none_of(elements.begin(), elements.end(), [](const stg::ElementInfo& e) {
                               return e.type == stg::STGTY_STORAGE;
                           });
            if (!readWhole) {
                // Model storages without the record that lists them: nothing to convert them by.
                ulvoCritical("phm::Space::load") << "the older generation's space file" << path
                                                 << "holds models but no space record";
                CRootStoragePersist::ReportFile(
                    cp1251(path), cp1251(QString::fromUtf8("файл повреждён: в нём есть хранилища моделей, но нет записи "
                                                           "пространства «_PhysicalSpace_»")));
            }
        }
    }
    m_children = roots;
    m_currentId = current;
    // Create comes before the conversion because it registers the models and makes their folders,
    // and the version files written during the conversion go into those folders. With nothing
    // read, the space simply starts empty.
    m_children.Create(this, nullptr);
    if (!m_children.isEmpty() && root.IsOpen()) {
        auto dialog = progressDialog(tr("Converting model..."), mainWidget(), countChild());
        // The walk runs over a copy, because each conversion lets the event loop run and
        // m_children may change meanwhile.
        const ModelVector walk = m_children;
        for (const ModelPtr& model : walk)
            if (model)
                convertToNewScheme(model, &root, dialog.get());
        if (dialog)
            dialog->close();
    }
    const bool written = writeProfile();
    // The storage is closed before the removal below, since Windows normally refuses to delete a
    // file that is still open.
    root.Close();
    if (m_tracer)
        m_tracer->trace(QString::fromUtf8("construct phm::Space. presentSpace convert to new scheme выполнено..."), kInfo);
    if (readWhole && written && cleanOldStorage() && QFileInfo::exists(path))
        QFile::remove(path);
}

// Converts one model and then its descendants, parent first. Each model's storage is nested in
// that of its parent, so the parent's storage stays open for the whole recursion and is released
// on the way back.
void Space::convertToNewScheme(const ModelPtr& model, CStoragePersist* parentStorage, QProgressDialog* dialog)
{
    if (!model)
        return;
    if (dialog)
        dialog->setLabelText(model->absolutePath(QStringLiteral("\\")));
    QCoreApplication::processEvents();
    CStoragePersist storage(cp1251(model->storageName()));
    const bool opened = !model->storageName().isEmpty()
                        && storage.Open(*parentStorage, stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE);
    // An empty name skips the open and gets a made-up one; a name whose storage is not there is
    // kept and created again. The model takes the storage's name only when the creation succeeds.
    if (!opened) {
        // Created under a fresh decimal name when the model has none or its own is missing.
        if (model->storageName().isEmpty())
            storage.SetName(CStoragePersist::MakeName(parentStorage->GetStorage()));
        if (storage.Create(*parentStorage, stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE))
            model->setStorageName(TextCodecWindows1251::instance()->toUnicode(storage.GetName().GetString()));
    }
    const TimeUlvo version = readVersion(storage);
    // A model without a version keeps what it has. Otherwise the time is written to the model's
    // folder and handed on to its root as well.
    if (!version.isNull())
        model->setLastModified(version, true);
    convertModelContent(model, &storage);
    if (dialog)
        dialog->setValue(dialog->value() + 1);
    QCoreApplication::processEvents();
    // A copy again: the events processed above and in the recursion may change the model's
    // children.
    const ModelVector children = model->children();
    for (const ModelPtr& child : children)
        convertToNewScheme(child, &storage, dialog);
    storage.Release();
}

// ---------------------------------------------------------------------------------------------
// Exchange files

bool Space::isLegacyModelFile(const QString& path, bool orDeviceName) const
{
    const QFileInfo info(path);
    // completeSuffix() starts at the first dot, so "a.b.Mnemoscheme4.zip" yields
    // "b.Mnemoscheme4.zip". That is why the text is searched for and not compared. The match is
    // case-sensitive.
    if (info.completeSuffix().contains(QLatin1String("Mnemoscheme4.zip")))
        return true;
    const QString suffix = info.suffix();
    if (suffix == QLatin1String("Mnemoscheme4") || suffix == QLatin1String("Mnemoscheme3"))
        return true;
    // The check for an empty device name matters: without it, a file with no suffix at all would
    // match.
    return orDeviceName && !m_nameDevice.isEmpty() && suffix == m_nameDevice;
}

ModelPtr Space::loadModelFromCompressFile(const QString& path, const ModelPtr& parent)
{
    // The old formats are tried first, with replace and quiet both set: an existing model is
    // replaced without a question, and the loaded one does not become current.
    if (isLegacyModelFile(path, false))
        return loadLegacyModelFile(path, parent, true, true);
    // Only packed model files besides: a file named after the device is none of them here.
    if (QFileInfo(path).suffix().compare(m_storageSuffix, Qt::CaseInsensitive) != 0)
        return nullptr;
    return loadFromFile(path, parent, true);
}

// Reads one exchange file, settles a clash with an existing sibling, creates the model in the
// space and converts its content. The result is null when the file cannot be read. After a
// cancelled question the model that was read is returned, but it has not been created in the
// space.
ModelPtr Space::loadLegacyModelFile(const QString& path, const ModelPtr& parent, bool replace, bool quiet)
{
    const QString shown = QDir::toNativeSeparators(path).toHtmlEscaped();
    // A zipped exchange file is unpacked first, into a folder of its own in the private
    // temporary folder; the folder goes when the load ends, whatever its end.
    QString file = path;
    // Declared before the root storage and so destroyed after it: the unpacked file is closed by
    // the time its folder is removed.
    QTemporaryDir unpackFolder(QString::fromStdString(win::privateTempFolder()) + QStringLiteral("/legacy-XXXXXX"));
    if (QFileInfo(path).suffix() == QLatin1String("zip")) {
        emit progressOperationChanged(templateGlassMessage(QString::fromUtf8("Извлечение из архива...")));
        const QString entry = QStringLiteral(".") + m_nameDevice;
        ZipUtils zip;
        // The unpacked file is named by the suffix alone: for a device "ABC" it is ".ABC" in the
        // unpack folder. An unusable temporary folder and a failed extraction both give an empty
        // name and end in the same error.
        file = unpackFolder.isValid() ? zip.extractFile(path, entry, unpackFolder.path() + QStringLiteral("/") + entry)
                                      : QString();
        if (file.isEmpty()) {
            reportLoadError(tr("Can't open file <b>%1</b>.<br>The file is corrupted.").arg(shown));
            return nullptr;
        }
    }
    if (!quiet)
        emit progressOperationChanged(templateGlassMessage(QString::fromUtf8("Загрузка из файла...")));

    CRootStoragePersist root;
    if (!root.OpenFile(cp1251(file), stg::STGM_READ)) {
        reportLoadError(tr("Can't open file <b>%1</b>.<br>The file is corrupted.").arg(shown));
        return nullptr;
    }
    ModelPtr model;
    CString subStorage;
    {
        CStreamFile group(openStream(root, "_Group_"));
        if (group.IsOpen()) {
            CArchPersist ar(&group, CArchPersist::load);
            DWORD format = 0;
            ar.ReadValue(format);
            if (!ar.Failed())
                ar.ReadString(subStorage);
            if (!ar.Failed()) {
                std::unique_ptr<IPersistence> object = ar.ReadObject();
                if (!ar.Failed())
                    if (auto* read = dynamic_cast<Model*>(object.get())) {
                        // Ownership passes from the unique_ptr to the ModelPtr; without the
                        // release the object would be deleted twice.
                        object.release();
                        model = ModelPtr(read);
                    }
            }
        }
    }
    if (!model) {
        reportLoadError(tr("Can't open file <b>%1</b>.<br>The file is corrupted.").arg(shown));
        return nullptr;
    }
    model = adaptLegacyClass(model, bool(parent));
    if (quiet)
        emit progressOperationChanged(templateGlassMessage(QString::fromUtf8("Подготовка мнемосхем...")));

    const ModelVector siblings = parent ? parent->children() : m_children;
    // A sibling clashes if it has the same name in any letter case or, failing that, the same id.
    ModelPtr existing = siblings.findByName(model->name(), Qt::CaseInsensitive);
    if (!existing)
        if (Model* byId = siblings.findById(model->id()))
            existing = ModelPtr(byId);
    if (existing) {
        int answer = IDYES;
        if (!replace) {
            const QString text = QString::fromUtf8("Модель <b>%1</b> уже существует.<br><b>Да</b> - Заменить на новую<br>"
                                                   "<b>Нет</b> - Добавить<br><b>Отменить</b> - Отменить операцию.")
                                     .arg(model->name().toHtmlEscaped());
            // The cursor only where there is a screen to show it on.
            const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
            if (gui)
                QApplication::setOverrideCursor(Qt::ArrowCursor);
            // The third button, Cancel, is the default, so a hasty Enter replaces nothing.
            answer = richBoxOver(mainWidget(), text, QCoreApplication::applicationName(),
                                 MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3);
            if (gui)
                QApplication::restoreOverrideCursor();
        }
        if (answer == IDYES) {
            deleteModel(existing, true);
            // The old model has to leave the space first: while its id is registered, Create would
            // give the new model another id, and both may share one folder path. The wait is
            // limited to 1000 passes.
            for (int pass = 0; pass < 1000 && existing->space() == this; ++pass)
                QCoreApplication::processEvents();
        } else if (answer == IDNO) {
            // "Pump" becomes "Pump (1)", or "Pump (2)" if that is taken. The model is in no space
            // yet, so no folder is renamed.
            model->setName(siblings.nameUniqued(model->name() + QStringLiteral(" (%1)")));
        } else {
            return model;
        }
    }
    if (!quiet)
        emit progressOperationChanged(templateGlassMessage(QString::fromUtf8("Подготовка мнемосхем")));
    _slotCreateModel(model, parent);
    // The version of an exchange file lies in its root storage, not in the model's own as in the
    // space file, so it is read here. It is written after the creation because it goes into the
    // model's folder.
    const TimeUlvo version = readVersion(root);
    if (!version.isNull())
        model->setLastModified(version, true);

    // The model itself is converted below, outside convertToNewScheme, so the range counts only
    // its descendants.
    auto dialog = progressDialog(quiet ? tr("Converting model...") : tr("Converting mnemoschemes at actual version..."),
                                 mainWidget(), model->countChild());
    if (dialog)
        dialog->setLabelText(model->absolutePath(QStringLiteral("\\")));
    QCoreApplication::processEvents();
    CStoragePersist storage(subStorage);
    if (storage.Open(root, stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE)) {
        convertModelContent(model, &storage);
        const ModelVector children = model->children();
        for (const ModelPtr& child : children)
            convertToNewScheme(child, &storage, dialog.get());
        storage.Release();
    } else {
        // Without its storage the model still stays in the space, just with nothing converted.
        ulvoWarning("phm::Space::loadFromFile") << "the exchange file" << path << "has no storage of its model";
    }
    if (!quiet)
        setCurrentModel(model, false);
    QCoreApplication::processEvents();
    if (dialog)
        dialog->close();
    root.Close();
    return model;
}

} // namespace PHM_GENERATION
} // namespace phm
