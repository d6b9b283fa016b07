// Finding and creating the configuration objects a download needs: the I/O driver, its complex
// and module, the inputs, the archives of the tag kinds and the folders of a path. Records are
// appended through the task thread's lists; while a change set is given (the download) every
// append goes through its journal.
#include "sheet_loader/model/downloadmodel.h"

#include "core/lists/describearchivelist.h"
#include "core/lists/describecomplexlist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describefolderlist.h"
#include "core/lists/describeinputlist.h"
#include "core/lists/describemodulelist.h"
#include "core/model/describearchive.h"
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describedummy.h"
#include "core/model/describefolder.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/types/corelog.h"
#include "dataserver/store/ulvolistofitems.h"
#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/aids/changeset.h"
#include "sheet_loader/model/taskwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

using namespace sheetloader;

namespace {

// The records of a list, each a handle of the list's kind.
template <class T>
QList<T> recordsOf(const DescribeListT<T>& list)
{
    // The handles are gathered into a list of their own, so a caller can append to the source list
    // without disturbing its loop. Positions that give a null handle are skipped.
    QList<T> out;
    for (int i = 0; i < list.count(); ++i) {
        const T record = list.at(i);
        if (!record.isNull())
            out.append(record);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Appends through the change set

namespace {

// Appends `record` to `list` (a list on `owner`), through the change set when there is one; the
// list's own handle of the new record, or a null one when the data server refused it.
template <class List, class Dummy>
Describe appendRecord(CConfigChangeSet* changeSet, List& list, const CGID_List& owner, const Dummy& record)
{
    // Without a change set the list appends directly and its result is returned as it is.
    if (!changeSet)
        return list.append(record);
    CDescribe* image = record.ptr();
    // Append() returning 0 is taken as success. A list or record without an object behind it is
    // treated like a refusal, so callers have just the null handle to test.
    if (!list.ptr() || !image || changeSet->Append(owner, list.ptr(), image) != 0)
        return Describe();
    CDescribe* added = nullptr;
    // The lookup relies on the image holding the new record's key after the append. A return of 1
    // counts as not found, and the pointer is tested as well before a handle is made from it.
    if (list.ptr()->FindByKey(image->idRecord, &added) != 1 && added)
        return Describe(added);
    return Describe();
}

} // namespace

// To be called before an existing record is changed, as archiveByName does. On false the caller
// must leave the record as it is, since the change would not be in the journal.
bool DownloadModel::journalChange(const DescribeList& list, const Describe& record)
{
    // With no change set there is nothing to record, and the change may go ahead.
    if (!m_changeSet)
        return true;
    if (m_changeSet->Touch(list.ptr(), record.ptr()))
        return true;
    error(QStringLiteral("Журнал изменений не записан: %1").arg(QString::fromStdString(m_changeSet->Reason())));
    return false;
}

// ---------------------------------------------------------------------------------------------
// I/O driver, complex, module

DescribeDevice DownloadModel::findIoDriver(const QString& name)
{
    DescribeDeviceList devices;
    QList<DescribeDevice> found;
    // Driver names are compared without regard to case, and devices of other types with the same
    // name are passed over.
    for (const DescribeDevice& device : recordsOf(devices))
        if (device.type() == DescribeDevice::Type::IoDriver && device.name().compare(name, Qt::CaseInsensitive) == 0)
            found.append(device);
    // Two drivers of one name are an error and not a choice. The null result then looks the same
    // as "none found", and createIoDriver tells them apart by the error count.
    if (found.size() > 1) {
        error(QStringLiteral("Драйвер ввода/вывода с именем \"%1\" должен быть один").arg(name));
        return DescribeDevice();
    }
    return found.isEmpty() ? DescribeDevice() : found.first();
}

// Returns the driver of that name, making it if there is none. An existing one is handed back with
// a warning and keeps its settings; the library name is not compared.
DescribeDevice DownloadModel::createIoDriver(const QString& name, const QString& library)
{
    // Must be read before the search: a count that has grown afterwards means that findIoDriver
    // found several.
    const int errorsBefore = m_errorCount;
    const DescribeDevice existing = findIoDriver(name);
    if (!existing.isNull()) {
        warning(QStringLiteral("Драйвер ввода/вывода с именем \"%1\" уже существует").arg(name));
        return existing;
    }
    if (m_errorCount != errorsBefore)
        return DescribeDevice(); // several of that name: none is made
    DescribeDeviceDummy record;
    record.setEnableWork(true);
    record.setNameDevice(library);
    record.setName(name);
    record.setBorderSleepingForExit(0);
    record.setDequeExecute(10);
    record.setLevelAccess(LevelAccess());
    record.setType(DescribeDevice::Type::IoDriver);
    record.setEnableExecute(true);
    record.setAutoRun(true);
    Permission permission;
    permission.setAll();
    record.setPermission(permission);
    DescribeDeviceList devices;
    const DescribeDevice made(appendRecord(m_changeSet, devices, GID_List::gidListDevice(), record));
    if (made.isNull()) {
        error(QStringLiteral("Драйвер ввода-вывода %1 \"%2\" не создан").arg(library, name));
        return DescribeDevice();
    }
    logInfo(QStringLiteral("Создал драйвер ввода-вывода %1 \"%2\"").arg(library, name));
    return made;
}

// Complexes of all drivers share one list, so both the driver and the name must agree. The name is
// compared exactly, with case, unlike the names of drivers and modules. Of several matches the
// last is taken, with a warning.
DescribeComplex DownloadModel::findComplex(const QString& name, const DescribeDevice& driver)
{
    // Without a driver there is no identifier to compare with, so the answer is "none".
    if (driver.isNull())
        return DescribeComplex();
    DescribeComplexList complexes;
    QList<DescribeComplex> found;
    for (const DescribeComplex& complex : recordsOf(complexes))
        if (complex.gidDevice() == driver.gid() && complex.name() == name)
            found.append(complex);
    if (found.size() > 1)
        warning(QStringLiteral("Комплекс с именем \"%1\" должен быть один").arg(name));
    return found.isEmpty() ? DescribeComplex() : found.last();
}

DescribeComplex DownloadModel::createComplex(const QString& name, const DescribeDevice& driver)
{
    const DescribeComplex existing = findComplex(name, driver);
    if (!existing.isNull()) {
        warning(QStringLiteral("Комплекс с именем \"%1\" уже существует").arg(name));
        return existing;
    }
    // Reached with a null driver because findComplex answers null for it too; nothing is appended
    // and no message is given.
    if (driver.isNull())
        return DescribeComplex();
    DescribeComplexList complexes;
    int ofDriver = 0;
    // The comparison counts as 0 or 1, so the sum is the number of complexes belonging to this
    // driver and not the length of the shared list.
    for (const DescribeComplex& complex : recordsOf(complexes))
        ofDriver += complex.gidDevice() == driver.gid();
    // With 253 complexes one more is made; with 254 the request is refused.
    if (ofDriver >= 254) {
        error(QStringLiteral("Количество комплексов в драйвере ввода-вывода %1 достигло предела").arg(driver.name()));
        return DescribeComplex();
    }
    DescribeComplexDummy record;
    record.setGidDevice(driver.gid());
    record.setName(name);
    // The new complex starts with work switched off, while drivers and modules made here start
    // with it on.
    record.setEnableWork(false);
    const DescribeComplex made(appendRecord(m_changeSet, complexes, GID_List::gidListComplex(), record));
    if (made.isNull()) {
        error(QStringLiteral("Комплекс \"%1\" для драйвера ввода-вывода \"%2\" не создан").arg(name, driver.name()));
        return DescribeComplex();
    }
    logInfo(QStringLiteral("Создал комплекс \"%1\" для драйвера ввода-вывода \"%2\"").arg(name, driver.name()));
    return made;
}

// The list is built for one complex, so the name alone decides, without regard to case. Of several
// matches the last is taken, with a warning.
DescribeModule DownloadModel::findModule(const QString& name, const DescribeComplex& complex)
{
    if (complex.isNull())
        return DescribeModule();
    DescribeModuleList modules(complex);
    QList<DescribeModule> found;
    for (const DescribeModule& module : recordsOf(modules))
        if (module.name().compare(name, Qt::CaseInsensitive) == 0)
            found.append(module);
    if (found.size() > 1)
        warning(QStringLiteral("Модуль с именем \"%1\" должен быть один").arg(name));
    return found.isEmpty() ? DescribeModule() : found.last();
}

DescribeModule DownloadModel::createModule(const QString& name, const DescribeComplex& complex)
{
    const DescribeModule existing = findModule(name, complex);
    if (!existing.isNull()) {
        warning(QStringLiteral("Модуль с именем \"%1\" уже существует").arg(name));
        return existing;
    }
    if (complex.isNull())
        return DescribeModule();
    DescribeModuleList modules(complex);
    // This list belongs to the complex, so its length can be compared with the limit directly,
    // without the filtering createComplex needs.
    if (modules.count() >= 254) {
        error(QStringLiteral("Количество модулей в комплексе %1 достигло предела").arg(complex.name()));
        return DescribeModule();
    }
    DescribeModuleDummy record;
    record.setName(name);
    record.setType(DescribeModule::Type::Universal);
    // Modules live in a list of their complex, so the record must name that list as its owner, and
    // the append below must be given the same one.
    record.ptr()->gidListOwner = complex.gidListModule().toCGID_List();
    record.setEnableWork(true);
    const DescribeModule made(appendRecord(m_changeSet, modules, complex.gidListModule().toCGID_List(), record));
    if (made.isNull()) {
        error(QStringLiteral("Модуль \"%1\" для комплекса \"%2\" не создан").arg(name, complex.name()));
        return DescribeModule();
    }
    logInfo(QStringLiteral("Создал модуль \"%1\" для комплекса \"%2\"").arg(name, complex.name()));
    return made;
}

// ---------------------------------------------------------------------------------------------
// Inputs

DescribeInput DownloadModel::createInput(int inputType, const QString& name)
{
    // The number is cast to the input type further down, so a value outside these three has to be
    // stopped here.
    ULVO_ASSERT(inputType == InputTypeAnalog || inputType == InputTypeDiscrete || inputType == InputTypeString,
                "DownloadModel::createInput");
    // The equipment step makes the list as a DescribeInputList.
    ULVO_ASSERT(!m_gidModule.isEmpty() && m_listInputs && m_listInputs->isCreated()
                    && dynamic_cast<DescribeInputList*>(m_listInputs.get()),
                "DownloadModel::createInput");
    // The module is looked up again from its stored identifier on each call; its input list
    // becomes the owner of the new record.
    const DescribeModule module = DescribeModule::find(GID_Module(m_gidModule));
    ULVO_ASSERT(!module.isNull(), "DownloadModel::createInput");

    DescribeInputDummy record;
    record.setType(static_cast<DescribeInput::Type>(inputType));
    record.setName(name);
    record.setTypeAction(static_cast<EAction>(4098));
    record.setTypeRefusal(static_cast<ERefusal>(0));
    record.setPeriodGeneration(1);
    record.setDeadbands(0.01f);
    record.ptr()->gidListOwner = module.gidListInput().toCGID_List();
    // The cast is not checked at this point; it leans on the dynamic_cast in the assertion above.
    const DescribeInput appended(appendRecord(m_changeSet, static_cast<DescribeInputList&>(*m_listInputs), module.gidListInput().toCGID_List(), record));
    // The data server refused the record, and its reason is read from the list the append went to.
    if (appended.isNull()) {
        refused(QStringLiteral("Вход '%1' не создан. Добавление новой записи в список входов выполнено с ошибкой").arg(name),
                refusalReason(m_listInputs->ptr()));
        return DescribeInput();
    }
    const GID_Input gid = appended.gid();
    // The data server has the record; this thread's lists learn of it through its notice.
    int misses = 0;
    // The handle returned to the caller is the one this wait finds, not the one from the append.
    // The misses counted on the way appear in the log line when there were any.
    const DescribeInput found = awaitRecord<DescribeInput>(gid, misses);
    if (found.isNull()) {
        error(QStringLiteral("Вход '%1' не создан. Описатель новой записи не найден").arg(name));
        return DescribeInput();
    }
    QString line = QStringLiteral("Вход Gid:'%1' name:'%2' создан").arg(gid.toString(), name);
    if (misses > 0)
        line += QStringLiteral(" ,ждал %1 тиков").arg(misses);
    logInfo(line);
    return found;
}

// ---------------------------------------------------------------------------------------------
// Archives and folders

GID_Archive DownloadModel::archiveByName(const QString& name)
{
    DescribeArchiveList archives;
    QList<DescribeArchive> found;
    // Archive names are compared without regard to case.
    for (const DescribeArchive& archive : recordsOf(archives))
        if (archive.name().compare(name, Qt::CaseInsensitive) == 0)
            found.append(archive);
    // Switches on an archive that is off, with the journal entry made before the change. If the
    // journal refuses, the archive stays off, but its identifier is still returned.
    auto enabled = [&](DescribeArchive archive) {
        if (!archive.isEnableWork() && journalChange(archives, archive)) {
            archive.setEnableWork(true);
            archives.update(archive);
        }
        return archive.gid();
    };
    if (found.size() == 1)
        return enabled(found.first());
    // Several archives of one name are only a warning: the first is used as it stands and is not
    // switched on.
    if (found.size() > 1) {
        warning(QStringLiteral("Архив с именем \"%1\" должен быть один").arg(name));
        return found.first().gid();
    }
    DescribeArchiveDummy record;
    record.setName(name);
    record.setEventPerRecord(1000);
    record.setDurationStore(180);
    record.setEnableWork(true);
    const DescribeArchive made(appendRecord(m_changeSet, archives, GID_List::gidListArchive(), record));
    if (made.isNull()) {
        error(QStringLiteral("Архив \"%1\" не создан").arg(name));
        return GID_Archive();
    }
    logInfo(QStringLiteral("Создал архив \"%1\"").arg(name));
    // The record was made with work on, so this normally just returns the identifier; it acts if
    // the new archive came back switched off.
    return enabled(made);
}

// Looks the archive up, or makes it, on first use and keeps the identifier. A failure leaves the
// field empty, so the next call tries again.
GID_Archive DownloadModel::archiveAnalog()
{
    if (m_gidArchiveAnalog.isEmpty())
        m_gidArchiveAnalog = archiveByName(QStringLiteral("Аналоговый"));
    return m_gidArchiveAnalog;
}

// Keeps its identifier in the same way as archiveAnalog, in a field of its own.
GID_Archive DownloadModel::archiveDiscrete()
{
    if (m_gidArchiveDiscrete.isEmpty())
        m_gidArchiveDiscrete = archiveByName(QStringLiteral("Дискретный"));
    return m_gidArchiveDiscrete;
}

DescribeFolder DownloadModel::folderByPath(const QStringList& path)
{
    // An empty path gives a null folder without any message.
    if (path.isEmpty())
        return DescribeFolder();
    DescribeFolderList folders;
    DescribeFolder current;
    // Starts empty, which stands for the top level. For the path A, B the first round looks for A
    // under the empty parent and the second looks for B under A's identifier, creating whichever
    // is not there.
    GID_Folder parent;
    for (const QString& name : path) {
        QList<DescribeFolder> found;
        // Parent and name must both agree, so a folder of the same name in another branch is not
        // taken. The list is read anew for every level and so can include a folder just created.
        for (const DescribeFolder& folder : recordsOf(folders))
            if (folder.gidParent() == parent && folder.name() == name)
                found.append(folder);
        // Cleared at each level, so that the folder of the level above can't be mistaken for this
        // one.
        current = DescribeFolder();
        // With several folders of one name under one parent the path is ambiguous, and the walk
        // ends with an error instead of picking one.
        if (found.size() > 1) {
            errorAt(-1, -1, 101, tr("Found %n folders", nullptr, found.size()) + tr(" with name '%1'").arg(name));
            return DescribeFolder();
        }
        if (found.size() == 1) {
            current = found.first();
        } else {
            DescribeFolderDummy record;
            record.setName(name);
            record.setGidParent(parent);
            const DescribeFolder made(appendRecord(m_changeSet, folders, GID_List::gidListFolder(), record));
            if (made.isNull())
                return DescribeFolder();
            // The name is compared with what was stored. A folder kept under a different name
            // would not be found by the next search for this path, and another would be created.
            if (made.name() != name) {
                error(tr("Created folder with name '%1', it mush be with name '%2'").arg(made.name(), name));
                return DescribeFolder();
            }
            logInfo(tr("Created folder <%1>").arg(name));
            current = made;
        }
        if (current.isNull()) {
            error(tr("Can't found folder from path '%1'").arg(path.join(QLatin1Char('\\'))));
            return DescribeFolder();
        }
        // The folder just found or made is the parent for the next name; after the last name it is
        // the result.
        parent = current.gid();
    }
    return current;
}
