// The space's model operations (create, delete) and its packed model files.
#include "modelspace/phspace.h"
#include "modelspace/phbox_p.h"
#include "modelspace/phprogress_p.h"
#include "modelspace/xmlwriter.h"

#include "core/types/corelog.h"
#include "core/types/fileutils.h"
#include "core/types/zip.h"
#include "core/types/ziputils.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/win/pathsfolders.h"
#include "widgets/small/glasswidget.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

namespace phm {
inline namespace PHM_GENERATION {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("QObject", text); }

constexpr ulvo::TraceColor kInfoGreen = ulvo::TraceColor(128 | 255 << 8 | 128 << 16);

// Working folders and temporary files of packing and unpacking: unique, in the user's private
// temporary folder, so that operations of several spaces or processes never meet.
QString privateTemp() { return QString::fromStdString(win::privateTempFolder()); }

bool makeTempDir(QTemporaryDir& dir) { return dir.isValid(); }

// A model of the class its place asks for: a plain model under a parent, a root model at the top.
ModelPtr adaptClass(const ModelPtr& model, bool underParent)
{
    // The class already fits when a root model goes to the top or a plain one goes under a parent;
    // the same object is then returned.
    const bool isRoot = model->asRootModel() != nullptr;
    if (isRoot == !underParent)
        return model;
    ModelPtr adapted = underParent ? ModelPtr(new Model(model->name(), model->id()))
                                   : ModelPtr(new RootModel(model->name(), model->id()));
    // The new object takes over the components and children and the old one is emptied, so that
    // two models do not hold the same parts.
    adapted->setComponents(model->components());
    adapted->setChild(model->children());
    model->setComponents(ComponentVector());
    model->setChild(ModelVector());
    return adapted;
}

} // namespace

// Built on a worker thread from a const space; the const is cast away because emitting the signal
// needs a non-const object.
ProgressRelay::ProgressRelay(const Space* space) : m_space(const_cast<Space*>(space)) {}

ProgressRelay::~ProgressRelay()
{
    // A name held back by the 50 ms limit is sent at the end, so the last one is not lost.
    if (!m_pending.isEmpty())
        forward(m_pending);
}

void ProgressRelay::note(const QString& name)
{
    // Limits the signals to about one per 50 ms. With names at 0, 20, 40 and 60 ms, the first goes
    // out, the third overwrites the second as pending, and the fourth goes out and clears it.
    if (m_since.isValid() && m_since.elapsed() < 50) {
        m_pending = name;
        return;
    }
    forward(name);
}

void ProgressRelay::forward(const QString& name)
{
    m_since.start();
    m_pending.clear();
    // The relay works on a pool thread, so the emission is queued to the thread the space lives
    // in, with the name copied into the call.
    if (auto* space = qobject_cast<Space*>(m_space.data()))
        QMetaObject::invokeMethod(space, [space, name] { emit space->progressSubOperationChanged(name); },
                                  Qt::QueuedConnection);
}

// Runs the task on a pool thread while the caller waits in a local event loop, so windows stay
// responsive and the call still looks synchronous. Other slots can run during the wait, which is
// why the callers here set m_busy first.
template <class Task>
auto Space::runAndWait(Task task) -> decltype(task())
{
    using Result = decltype(task());
    QEventLoop loop;
    QFutureWatcher<Result> watcher;
    // Connected before setFuture, so that a task which ends at once cannot finish unheard.
    connect(&watcher, &QFutureWatcher<Result>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), task));
    // No loop is entered for a task that has already finished. A void task has no result to fetch,
    // hence the compile-time test below.
    if (!watcher.isFinished())
        loop.exec();
    watcher.waitForFinished();
    if constexpr (!std::is_void_v<Result>)
        return watcher.result();
}

// ---------------------------------------------------------------------------------------------
// Creation and deletion

void Space::_slotCreateModel(phm::ModelPtr model, phm::ModelPtr parentModel)
{
    if (!model)
        return;
    qInfo() << "Space _slotCreateModel" << model->name();
    // Created first, so that those who hear modelToBeCreated know the model's parent and the row it
    // will take (an item model must announce rows before they are there).
    model->Create(this, parentModel);
    emit modelToBeCreated(model.get());
    if (parentModel)
        parentModel->appendChild(model);
    else
        m_children.Insert(model);
    // The state is passed on once the model is in its list, and modelCreated comes last, so its
    // listeners find the model in place.
    model->OnUpdateState(model->state(), true);
    emit modelCreated(model.get());
}

void Space::deleteModel(const ModelPtr& model, bool noQuestion)
{
    if (!model)
        return;
    if (!noQuestion) {
        // The box shows rich text, so the name is escaped before it goes between the bold tags.
        const QString question = QString::fromUtf8("Вы действительно желаете удалить <b>%1</b>?").arg(model->name().toHtmlEscaped());
        if (richBoxOver(mainWidget(), question, tr("Deleting"), MB_YESNO | MB_ICONWARNING) != IDYES)
            return;
    }
    // The id is taken out of the rollback stack wherever it occurs. Ids of the model's children
    // may stay there: peekRollbackActivate and popRollbackActivate drop those they cannot find.
    const UniqueId id = model->id();
    m_rollback.erase(std::remove(m_rollback.begin(), m_rollback.end(), id), m_rollback.end());
    if (m_currentModel) {
        ModelPtr current(m_currentModel);
        // The current model is given up if it is the one to delete, or if hasChild finds either of
        // the two in the other. Pending events are then handled before the deletion is requested.
        if (current == model || model->hasChild(current) || current->hasChild(model)) {
            setCurrentModel(nullptr, false);
            QCoreApplication::processEvents();
        }
    }
    qInfo() << "Space emit _signalDeleteModel" << model->name();
    // This is a request: _slotDeleteModel does the work through a queued signal, so callers must
    // not expect the model to be gone when this returns.
    emit _signalDeleteModel(model);
}

void Space::upOrderModel(const ModelPtr& model)
{
    if (!model)
        return;
    ModelVector& list = model->parent() ? model->parent()->children() : m_children;
    // The position is compared before and after, so a call that does not move the model, as at the
    // edge of the list, emits nothing.
    const int before = list.indexOf(model);
    list.upOrderModel(model);
    if (list.indexOf(model) != before)
        emit modelOrderChanged(model.get());
}

void Space::downOrderModel(const ModelPtr& model)
{
    if (!model)
        return;
    ModelVector& list = model->parent() ? model->parent()->children() : m_children;
    const int before = list.indexOf(model);
    list.downOrderModel(model);
    if (list.indexOf(model) != before)
        emit modelOrderChanged(model.get());
}

bool Space::touchesBusyModel(const ModelPtr& model) const
{
    // Busy with a null m_busyModel means that there is no model to protect, so deletions go
    // through. loadFromFile relies on this when it replaces a model.
    if (!m_busy || !m_busyModel || !model)
        return false;
    // Parents and children count too, because a child's folder lies inside its parent's: deleting
    // either would change the files being worked on.
    return model == m_busyModel || model->hasChild(m_busyModel) || m_busyModel->hasChild(model);
}

void Space::_slotDeleteModel(phm::ModelPtr model)
{
    // Deleted already (a second queued deletion), or never ours.
    if (!model || model->space() != this || findModelById(model->id()) != model.get())
        return;
    // endBusy sends the signal again for the models kept here, and this slot then runs its checks
    // afresh.
    if (touchesBusyModel(model)) {
        // A packing is reading its folders: the deletion waits for the end of that operation.
        m_deferredDeletes.append(model);
        return;
    }
    qInfo() << "Space::_slotDeleteModel" << model->name();
    emit progressOperationChanged(
        templateGlassMessage(QString::fromUtf8("Удаление мнемосхемы \"%1\"").arg(model->name().toHtmlEscaped())));
    // Listeners hear this while the model is still in its list. Destroy follows the removal, and
    // the pointer passed by value keeps the object alive until modelDeleted has been emitted.
    emit modelToBeDeleted(model.get());
    if (ModelPtr parent = model->parent()) {
        parent->removeChild(model);
        parent->OnUpdateState(StateObject(), false);
    } else {
        m_children.Remove(model);
        updateState(StateObject());
    }
    model->Destroy(true);
    emit modelDeleted(model.get());
}

void Space::endBusy()
{
    // The busy state is cleared before the signals go out, or the slot could defer the same models
    // again. Emptying the list first lets later deferrals start a fresh one.
    m_busy = false;
    m_busyModel = nullptr;
    const QList<ModelPtr> deferred = std::exchange(m_deferredDeletes, {});
    for (const ModelPtr& model : deferred)
        emit _signalDeleteModel(model);
}

// ---------------------------------------------------------------------------------------------
// Packing

QString Space::withStorageSuffix(const QString& fileName) const
{
    // Letter case is ignored: with the suffix "abc", "plan.ABC" is kept and "plan" becomes
    // "plan.abc".
    const QString suffix = QStringLiteral(".") + m_storageSuffix;
    if (fileName.endsWith(suffix, Qt::CaseInsensitive))
        return fileName;
    return fileName + suffix;
}

bool Space::saveToFile(const QString& path, const ModelPtr& model)
{
    emit progressOperationChanged(QString::fromUtf8("Выполняется упаковка"));
    // The archive is written beside `path` and renamed over it: a file there survives a failure.
    return saveModelToCompressFile(model, path);
}

bool Space::saveModelToCompressFile(const ModelPtr& model, const QString& path)
{
    // There is one m_busyModel per space, so a second packing is refused instead of queued.
    if (!model || m_busy) {
        ulvoCritical("phm::Space::saveModelToCompressFile") << "another packing of the space is under way";
        return false;
    }
    m_busy = true;
    m_busyModel = model;
    // Ends the busy state on each return below. Being declared before the temporary folder, it is
    // destroyed after it, so deferred deletions are requested once the working folder has been
    // dropped.
    struct EndBusy {
        Space* space;
        ~EndBusy() { space->endBusy(); }
    } endBusyGuard{this};

    // Comes before the model is stored and its folder is read, so that both steps see what it
    // writes.
    saveOpenContent();
    model->setLastModified(TimeUlvo::systemTime(), true);
    QTemporaryDir work(privateTemp() + QStringLiteral("/tmp.model-XXXXXX"));
    if (!makeTempDir(work)) {
        ulvoCritical("phm::Space::saveModelToCompressFile") << "Can't create folder" << work.path();
        return false;
    }
    const QString w = work.path();
    {
        // The block closes ".model" before the folder is compressed. The head is written first
        // because readPackedModel compares it before restoring the object, and both sides must set
        // the same stream version.
        QFile file(w + QStringLiteral("/.model"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            ulvoCritical("phm::Space::saveModelToCompressFile") << "Can't open file" << file.fileName() << "for write";
            return false;
        }
        QDataStream out(&file);
        out.setVersion(17);
        out << modelStreamHead();
        storeObject(out, model.get());
        // Flushing pushes buffered bytes out now, so a write error such as a full disk shows here
        // and not after the archive is made.
        if (out.status() != QDataStream::Ok || !file.flush()) {
            ulvoCritical("phm::Space::saveModelToCompressFile") << "Can't write file" << file.fileName();
            return false;
        }
    }
    const QString content = w + QStringLiteral("/.content");
    const QString resource = w + QStringLiteral("/.resource");
    // The model's folder is packed where it lies, through a link in the working folder: a copy
    // would write every file once more (and wait for each to reach the disk) only to read it
    // again. Nothing changes the folder meanwhile: the space refuses a second packing and holds
    // back a deletion of the model until the packing has ended.
    const QString from = model->pathStorage();
    // Created if missing, so a model without a content folder still gives the link or the copy
    // something to start from. The copy is the fallback when no link can be made.
    QDir().mkpath(from);
    if (!QFile::link(from, content)) {
        QDir().mkpath(content);
        runAndWait([from, content] { return copyDirectoryWithHidden(from, content); });
    }
    QDir().mkpath(resource);
    runAndWait([this, model, resource] { collectResources(model, resource); });
    const Space* self = this;
    const QString written = runAndWait([self, w, path] {
        // The relay lives inside the task, so it outlasts the compression, and its destructor
        // forwards the last held name.
        ProgressRelay relay(self);
        CompressDirectoryArgs args;
        args.pathDirectory = w;
        args.pathZip = path;
        args.receiver = &relay;
        args.member = ProgressRelay::member();
        args.packHidden = true; // ".model", ".content", ".resource" and ".version"
        return compressDirectory(args);
    });
    // An empty text counts as failure.
    return !written.isEmpty();
}

void Space::saveModelToFile(const ModelPtr& model)
{
    if (!model)
        return;
    const QString proposed = getSafeNameFile(model->name(), QChar('_')) + QStringLiteral(".") + m_storageSuffix;
    const QString chosen = win::saveFileName(nullptr, tr("Save to file..."), proposed, saveFileFilter(false));
    // An empty name means that the dialog was cancelled: nothing is saved and no message appears.
    if (chosen.isEmpty())
        return;
    const QString name = withStorageSuffix(chosen);
    const bool ok = saveToFile(name, model);
    if (ok)
        win::messageBoxOver(mainWidget(), tr("The operation completed successfully."), QCoreApplication::applicationName(),
                            MB_OK | MB_ICONINFORMATION);
    else
        win::messageBoxOver(mainWidget(), tr("The operation completed error."), QCoreApplication::applicationName(),
                            MB_OK | MB_ICONERROR);
}

// ---------------------------------------------------------------------------------------------
// XML export

void Space::saveModelToXML(const ModelPtr& model)
{
    if (!model)
        return;
    // Runs before the dialog opens, so open content is saved even if the user then cancels.
    saveOpenContent();
    QString name = win::saveFileName(nullptr, tr("Save to file..."),
                                     getSafeNameFile(model->name(), QChar('_')) + QStringLiteral(".xml"),
                                     QStringLiteral("XML (*.xml)"));
    if (name.isEmpty())
        return;
    if (!name.endsWith(QLatin1String("xml"), Qt::CaseInsensitive))
        name += QStringLiteral(".xml");
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        win::messageBoxOver(mainWidget(),
                            tr("Cannot open file %1:\n%2.").arg(QDir::toNativeSeparators(name), file.errorString()),
                            QCoreApplication::applicationName(), MB_OK | MB_ICONWARNING);
        return;
    }
    bool ok = false;
    {
        // The inner block destroys the writer before the file is committed.
        XmlWriter writer(model);
        ok = writer.write(&file);
    }
    ok = file.commit() && ok;
    win::messageBoxOver(mainWidget(), ok ? tr("The operation completed successfully.") : tr("The operation completed error."),
                        QCoreApplication::applicationName(), ok ? MB_OK | MB_ICONINFORMATION : MB_OK | MB_ICONERROR);
}

// ---------------------------------------------------------------------------------------------
// Loading

void Space::reportLoadError(const QString& message)
{
    // The signal goes out before the box, which holds the caller until the user closes it.
    emit progressErrorChanged(message);
    richBoxOver(mainWidget(), message, QCoreApplication::applicationName(), MB_OK | MB_ICONERROR);
}

bool Space::loadModelFromFile(const ModelPtr& parent)
{
    const QStringList files = win::openFileNames(nullptr, tr("Load from file..."), QString(), openFileFilter(false));
    if (files.isEmpty())
        return false;
    // Files load one after the other, and with `replace` false a name clash asks the user. A file
    // that fails does not stop the rest; the result tells that files were chosen, not that they
    // loaded.
    for (const QString& file : files)
        loadFromFile(file, parent, false);
    return true;
}

ModelPtr Space::readPackedModel(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path).toHtmlEscaped();
    QTemporaryDir temp(privateTemp() + QStringLiteral("/unpack-XXXXXX"));
    ZipUtils zip;
    // Just ".model" is extracted, so head and object are checked before the bulky content is
    // touched. An invalid temporary folder also gives an empty name and ends in the same message.
    const QString stream = temp.isValid() ? zip.extractFile(path, QStringLiteral(".model"), temp.path() + QStringLiteral("/.model"))
                                          : QString();
    if (stream.isEmpty()) {
        reportLoadError(tr("Can't open file <b>%1</b>.<br>The file is corrupted.").arg(shown));
        return nullptr;
    }
    // Declared after the temporary folder and so closed before that folder is removed; Windows
    // would refuse to delete a file held open.
    QFile file(stream);
    if (!file.open(QIODevice::ReadOnly)) {
        reportLoadError(tr("Can't read file <b>%1</b>.").arg(shown));
        return nullptr;
    }
    QDataStream in(&file);
    in.setVersion(17);
    QByteArray head;
    if (!persist::readByteArray(in, head) || head != modelStreamHead()) {
        reportLoadError(tr("File <b>%1</b> has wrong signature.").arg(shown));
        return nullptr;
    }
    QPersistence* object = restoreObject(in);
    // The stream may restore an object of another class. The cast then gives null, and the object,
    // which no pointer owns, is deleted here.
    ModelPtr model(dynamic_cast<Model*>(object));
    if (object && !model)
        delete object;
    // The stream's status is tested after the restoring, so a truncated file that still yielded a
    // model is rejected.
    if (in.status() != QDataStream::Ok || !model) {
        reportLoadError(tr("Can't open file <b>%1</b>.<br>The file is corrupted.").arg(shown));
        return nullptr;
    }
    return model;
}

ModelPtr Space::loadFromFile(const QString& path, const ModelPtr& parent, bool replace)
{
    // Legacy files are recognised before the suffix test and take their own path. A file that is
    // neither legacy nor of the storage suffix gives null without a message.
    if (isLegacyModelFile(path, true)) {
        if (m_busy) {
            ulvoCritical("phm::Space::loadFromFile") << "another packing of the space is under way";
            return nullptr;
        }
        return loadLegacyModelFile(path, parent, replace, false);
    }
    if (QFileInfo(path).suffix().toLower() != m_storageSuffix.toLower())
        return nullptr;
    if (m_busy) {
        ulvoCritical("phm::Space::loadFromFile") << "another packing of the space is under way";
        return nullptr;
    }
    ModelPtr model = readPackedModel(path);
    if (!model)
        return nullptr;
    // The file may hold a root model that is now loaded under a parent, or the reverse.
    model = adaptClass(model, bool(parent));

    const ModelVector siblings = parent ? parent->children() : m_children;
    // Letter case is ignored: "pump" in the file clashes with "Pump" in the list.
    ModelPtr existing = siblings.findByName(model->name(), Qt::CaseInsensitive);
    int position = -1;
    if (existing) {
        int answer = IDYES;
        if (!replace) {
            // Yes replaces the model there, No appends the new one beside it.
            const QString text = tr("<b>%1</b> is exists.").arg(model->name().toHtmlEscaped()) + QStringLiteral("<br>")
                + tr("Yes: Replace, No: Append");
            answer = richBoxOver(mainWidget(), text, tr("Download"), MB_YESNOCANCEL | MB_ICONQUESTION);
        }
        if (answer == IDNO) {
            // With `existing` cleared nothing is deleted below, and `position` stays -1, so the
            // model remains where _slotCreateModel puts it.
            model->setName(siblings.nameUniqued(model->name() + QStringLiteral(" (%1)")));
            existing = nullptr;
        } else if (answer != IDYES) {
            return model;
        } else {
            // Remembered while the old model is still in the list, so that the new one can take
            // its place.
            position = siblings.indexOf(existing);
        }
    }

    m_busy = true;
    // Until the content is unpacked, a deletion of the model to be replaced waits. When appending
    // this is null, and deletions are not held back.
    m_busyModel = existing;
    struct EndBusy {
        Space* space;
        ~EndBusy() { space->endBusy(); }
    } endBusyGuard{this};

    // The content is unpacked beside the models' folders first; the model it replaces goes only
    // once the new content is complete.
    emit progressOperationChanged(QString::fromUtf8("Копирование мнемосхемы \"%1\"...").arg(model->name()));
    QElapsedTimer timer;
    timer.start();
    // Staged inside the space's storage, so that the content can usually be moved into place by a
    // rename instead of a copy.
    QTemporaryDir staging(getPathStorage() + QStringLiteral("/.unpack-XXXXXX"));
    if (!staging.isValid()) {
        reportLoadError(tr("Can't read file <b>%1</b>.").arg(QDir::toNativeSeparators(path).toHtmlEscaped()));
        return nullptr;
    }
    const QString unpacked = staging.path() + QStringLiteral("/content");
    const Space* self = this;
    const bool hasContent = runAndWait([self, path, unpacked] {
        ProgressRelay relay(self);
        return extractSubDirectory(
            ExtractSubDirectoryArgs{path, QStringLiteral(".content/"), unpacked, &relay, ProgressRelay::member()});
    });
    // An empty folder stands in, so that the move below finds something to move.
    if (!hasContent)
        QDir().mkpath(unpacked);
    QTemporaryDir resources(privateTemp() + QStringLiteral("/resource-XXXXXX"));
    if (resources.isValid()) {
        const QString folder = resources.path() + QStringLiteral("/.resource");
        // The resources go to the private temporary folder instead. It is removed when this
        // function returns, so indexResources must be waited for.
        runAndWait([self, path, folder] {
            ProgressRelay relay(self);
            return extractSubDirectory(
                ExtractSubDirectoryArgs{path, QStringLiteral(".resource/"), folder, &relay, ProgressRelay::member()});
        });
        emit progressSubOperationChanged(QString::fromUtf8("Индексация ресурсов"));
        runAndWait([self, model, folder] { self->indexResources(model, folder); });
    }
    emit progressSubOperationChanged(QString());

    if (existing) {
        // Cleared first, or _slotDeleteModel would defer this very deletion until endBusy and the
        // loop below would wait in vain. The loop stops when the model has left the space, or
        // after 1000 passes.
        m_busyModel = nullptr;
        deleteModel(existing, true);
        // The deletion completes through a queued signal.
        for (int pass = 0; pass < 1000 && existing->space() == this; ++pass)
            QCoreApplication::processEvents();
    }

    // The folder goes under the parent's folder or into the space's content folder. A folder
    // already there is removed and just the path above it is created, because a rename onto an
    // existing folder fails.
    const QString target = (parent ? parent->pathStorage() : getPathContent()) + QDir::separator() + model->fileName();
    if (QFileInfo::exists(target))
        removeDirectory(target);
    QDir().mkpath(QFileInfo(target).path());
    // A rename can fail, for example across volumes. The content is then copied, and the staged
    // original goes with its temporary folder.
    if (!QDir().rename(unpacked, target))
        copyDirectoryWithHidden(unpacked, target);
    if (m_tracer)
        m_tracer->trace(QString::fromUtf8(" >>>> Извлечение выполнено за %1 сек.").arg(double(timer.elapsed()) / 1000.0),
                        kInfoGreen);

    emit progressOperationChanged(QString::fromUtf8("Создание мнемосхемы \"%1\"...").arg(model->name()));
    // The content is in place before the model is announced, so those who hear modelCreated can
    // find its files.
    _slotCreateModel(model, parent);
    if (position >= 0) {
        ModelVector& list = parent ? parent->children() : m_children;
        // Moves the model up step by step to the place of the one it replaced. With the new model
        // at index 4 and `position` 1, p runs 4, 3, 2: three moves, each announced so that views
        // can follow.
        for (int p = list.indexOf(model); p > position; --p) {
            list.upOrderModel(model);
            emit modelOrderChanged(model.get());
        }
    }
    // The loaded model becomes current once it has its final place, and pending events are handled
    // before the caller goes on.
    setCurrentModel(model, false);
    QCoreApplication::processEvents();
    return model;
}

} // namespace PHM_GENERATION
} // namespace phm
