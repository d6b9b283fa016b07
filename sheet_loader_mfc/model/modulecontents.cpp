// The loader model's work on the configuration: the module of a run, new and changed parameters
// and inputs, their bindings and the archives of new parameters.
#include "sheet_loader_mfc/model/model.h"

#include "dataserver/store/ulvolistofitems.h"
#include "platform/officeconv/officeconv.h"
#include "runtime/aids/changeset.h"
#include "runtime/environment/projectenv.h"
#include "platform/mfc/qcodepage.h"
#include "platform/ui/messagebox.h"
#include "runtime/aids/descfinder.h"
#include "runtime/aids/listclients.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "sheet_loader_mfc/model/sheetlayout.h"
#include "sheet_loader_mfc/model/xldocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace sheetloader {

namespace {

// These texts are turned into Windows-1251 at compile time because MessageBoxA and CString::Format
// work on single-byte text; an argument put into a %s must be Windows-1251 as well.
constexpr auto kErrorCaption = runtime::detail::cp1251(u8"Ошибка!");
constexpr auto kBadCategory = runtime::detail::cp1251(u8"Не корректный GID категории!\nОперация прервана.");
constexpr auto kBadModule = runtime::detail::cp1251(u8"Не корректный GID модуля!\nОперация прервана.");
constexpr auto kBadType = runtime::detail::cp1251(u8"Тип должен быть <Модуль смешанный универсальный>!\nОперация прервана.");
constexpr auto kAnalogParameter = runtime::detail::cp1251(u8"Аналоговый параметр <%s>");
constexpr auto kDiscreteParameter = runtime::detail::cp1251(u8"Дискретный параметр <%s>");
// This text and kCreated begin with a space because they finish the line that kAnalogParameter or
// kDiscreteParameter began, giving for example "Аналоговый параметр <T1> не создан." in the log.
constexpr auto kNotCreated = runtime::detail::cp1251(u8" не создан.\r\n");
constexpr auto kCreated = runtime::detail::cp1251(u8" создан. Gid <%s>\r\n");
constexpr auto kInput = runtime::detail::cp1251(u8"Вход <%s>");
constexpr auto kInputNotCreated = runtime::detail::cp1251(u8" не создан. Добавление нового DescribeOfInput в список входов выполнено с ошибкой.\r\n");
constexpr auto kRefused = runtime::detail::cp1251(u8"Изменение отклонено сервером: %s\r\n");

constexpr auto kNoBatch = runtime::detail::cp1251(u8"Загрузка не начата: %s\r\n");
constexpr auto kNotCommitted = runtime::detail::cp1251(u8"Изменения не сохранены и отменены: %s\r\n");
constexpr auto kRecoverFailed = runtime::detail::cp1251(u8"Прерванная загрузка не отменена: %s\r\n");
constexpr auto kConverting = runtime::detail::cp1251(u8"Преобразование книги <%s> в формат xlsx...\r\n");
constexpr auto kConverted = runtime::detail::cp1251(u8"Книга преобразована в <%s>, исходная сохранена как <%s>.\r\n");
constexpr auto kNotConverted = runtime::detail::cp1251(u8"Книгу <%s> не удалось преобразовать: %s\r\n");

constexpr int kMixedUniversalModule = 840;
int g_killPoint = 0;

QString qtext(const CString& text) { return cp1251::toQString(text.view()); }
CString cptext(const QString& text) { return CString(cp1251::fromQString(text)); }
std::string nativePath(const CString& text) { return QFile::encodeName(QDir::fromNativeSeparators(qtext(text))).toStdString(); }
// Stands for no id: the value for a missing archive and for the idRecord of a record that is not
// yet in a list.
constexpr DWORD kNone = 0xFFFFFFFFu;

void errorBox(const char* text) { MessageBoxA(nullptr, text, kErrorCaption.data(), MB_OK | MB_ICONERROR); }

// Copies a text into a record's field of `size` bytes: at most size - 1 bytes, zero-filled.
void setField(char* field, std::size_t size, const CString& text)
{
    // Clearing the whole field first guarantees the closing zero and leaves no old bytes behind a
    // shorter text. A 12-character text in a 10-byte field keeps 9 bytes and the tenth stays zero.
    std::memset(field, 0, size);
    std::memcpy(field, text.GetString(), std::min<std::size_t>(static_cast<std::size_t>(text.GetLength()), size - 1));
}

// Whether a field holds the text, as the field would hold it after setField.
bool fieldEquals(const char* field, std::size_t size, const CString& text)
{
    // The text is cut as setField would cut it. Without that, a 12-character text for a 10-byte
    // field would differ from its own stored 9 bytes and be committed again on each load.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(text.GetLength()), size - 1);
    return strnlen(field, size) == n && std::memcmp(field, text.GetString(), n) == 0;
}

// Sets a field when it differs; true when it did.
bool assign(char* field, std::size_t size, const CString& text)
{
    if (fieldEquals(field, size, text))
        return false;
    setField(field, size, text);
    return true;
}
template <std::size_t N>
bool assign(char (&field)[N], const CString& text)
{
    return assign(field, N, text);
}

// Floats compared as the data server keeps them: an unordered pair (NaN) counts as different.
bool assignFloat(float& field, float value)
{
    // Because NaN equals nothing, a NaN from the sheet counts as a change on each run, even when
    // the field already holds NaN.
    if (field == value)
        return false;
    field = value;
    return true;
}
template <class T>
bool assignValue(T& field, T value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

std::uint64_t keyOf(const CGID_List& list)
{
    std::uint64_t key = 0;
    static_assert(sizeof list == sizeof key);
    std::memcpy(&key, &list, sizeof key);
    return key;
}

// The category of the model's text.
CGID_Categ categoryOf(const CString& text)
{
    CGID_Categ category;
    category = text.GetString();
    return category;
}

// Record images of a kind, freed with the scope.
struct Image {
    // The record can be null, and callers test it before using as(). After an add the new gid is
    // read from this record, which must happen before the scope ends.
    explicit Image(EInterface kind) : record(CDescribe::CreateDescribe(kind)) {}
    ~Image() { CDescribe::ReleaseDescribe(record); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    template <class T>
    T* as() const
    {
        return static_cast<T*>(record);
    }
    CDescribe* record;
};

} // namespace

// Counts the time of the outermost record operation running.
class RecordTime {
public:
    explicit RecordTime(Model& model) : m_model(model)
    {
        // Nested operations share the depth counter, so their time is counted once:
        // createAnalogParameter raises it to 1, the archiveNamed it calls to 2 and back, and just
        // the return to 0 adds to m_recordNs. addRecord and commitCopy hold no timer and are
        // counted through their callers.
        if (m_model.m_recordDepth++ == 0)
            m_start = std::chrono::steady_clock::now();
    }
    ~RecordTime()
    {
        if (--m_model.m_recordDepth == 0)
            m_model.m_recordNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_start).count();
    }
    RecordTime(const RecordTime&) = delete;
    RecordTime& operator=(const RecordTime&) = delete;

private:
    Model& m_model;
    std::chrono::steady_clock::time_point m_start;
};

// ---------------------------------------------------------------------------------------------
// The run

CDescribeOfModul* Model::findModule()
{
    CGID_Input id;
    id = m_moduleGid.GetString();
    CDescFinderBase finder;
    return finder.FindModule(id);
}

bool Model::openRun(bool load)
{
    // A load writes the category into parameter records, so an export may run without one. The
    // checks come before a list is opened or a member set, so a false answer leaves nothing for
    // closeRun to undo.
    if (load && categoryOf(m_categoryGid).IsNull()) {
        errorBox(kBadCategory.data());
        return false;
    }
    CDescribeOfModul* module = findModule();
    if (!module) {
        errorBox(kBadModule.data());
        return false;
    }
    if (load && static_cast<int>(module->type) != kMixedUniversalModule) {
        errorBox(kBadType.data());
        return false;
    }
    m_module = module;
    m_inputList = module->gidListInput;
    // A list that cannot be opened is reported by its client; the run goes on without it.
    inputs.Create(m_inputList, nullptr, 0);
    parameters.Create(CGID_List::GetGID_ListOfParameter(), nullptr, 0);
    return true;
}

void Model::closeRun()
{
    parameters.Release();
    inputs.Release();
    // Drops the clients that listOf opened during the run, including those that failed to open, so
    // the next run tries them afresh.
    m_otherLists.clear();
    m_module = nullptr;
    m_inputList = CGID_List();
}

void Model::setKillPoint(int entry) { g_killPoint = entry; }

// Converts beside the source and switches the model over at the very end. The source is renamed
// only after the converter has succeeded and the target exists, and m_fileName changes only after
// the rename, so a failure before that leaves both as they were.
bool Model::convertXls()
{
    const QString source = QDir::fromNativeSeparators(qtext(m_fileName));
    const QFileInfo file(source);
    // completeBaseName cuts at the last dot only: for "plant.v2.xls" the target is "plant.v2.xlsx"
    // and the backup "plant.v2_backup.xls".
    const QString target = file.absolutePath() + QLatin1Char('/') + file.completeBaseName() + QStringLiteral(".xlsx");
    const QString backup = file.absolutePath() + QLatin1Char('/') + file.completeBaseName() + QStringLiteral("_backup.") + file.suffix();
    CString text;
    text.Format(kConverting.data(), m_fileName.GetString());
    info(text);
    const auto fail = [&](const QString& why) {
        text.Format(kNotConverted.data(), m_fileName.GetString(), cptext(why).GetString());
        info(text);
        return false;
    };
    if (!file.exists())
        return fail(QStringLiteral("файл не найден"));
    if (QFileInfo::exists(target))
        return fail(QStringLiteral("файл %1 уже существует").arg(QDir::toNativeSeparators(target)));
    const QString converter = officeconv::findConverter();
    if (converter.isEmpty())
        return fail(QStringLiteral("преобразователь не найден"));
    const officeconv::Result result = officeconv::run(converter, source, target, officeconv::kTimeoutMs);
    // The target is looked for as well as the outcome; the log gets at most the first 200
    // characters of the converter's output.
    if (result.outcome != officeconv::Result::Converted || !QFileInfo::exists(target))
        return fail(result.output.trimmed().left(200));
    // QFile::rename does not replace an existing file, so an older backup has to go first.
    if (QFileInfo::exists(backup))
        QFile::remove(backup);
    if (!QFile::rename(source, backup))
        return fail(QStringLiteral("исходный файл не переименован в %1").arg(QDir::toNativeSeparators(backup)));
    text.Format(kConverted.data(), cptext(QDir::toNativeSeparators(target)).GetString(), cptext(QDir::toNativeSeparators(backup)).GetString());
    info(text);
    // Announces the new path with CmdChanged. It has to happen before loadFromWorkbook begins the
    // change set and opens the document, since both take m_fileName.
    setFileName(cptext(QDir::toNativeSeparators(target)));
    return true;
}

void Model::loadFromWorkbook()
{
    if (!openRun(true))
        return;
    // The whole suffix is compared, so "xlsx" is not taken for "xls". The conversion runs before
    // the batch begins and is therefore not part of what Rollback undoes.
    if (QFileInfo(qtext(m_fileName)).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0 && !convertXls()) {
        closeRun();
        return;
    }
    CString text;
    const std::string folder = nativePath(project::GetPath());
    std::string reason;
    // An interrupted batch is undone before a new one begins. If that fails the load stops, so
    // that no new batch starts on a configuration left part-way.
    if (CConfigChangeSet::Recover(folder, &reason) == CConfigChangeSet::Recovery::Failed) {
        text.Format(kRecoverFailed.data(), reason.c_str());
        info(text);
        closeRun();
        return;
    }
    CConfigChangeSet changes;
    changes.SetKillPoint(g_killPoint);
    if (!changes.Begin(folder, nativePath(m_fileName))) {
        text.Format(kNoBatch.data(), changes.Reason().c_str());
        info(text);
        closeRun();
        return;
    }
    // From here addRecord and commitCopy go through the journal. The pointer refers to a local
    // object, so it is cleared once the document is done and before that object goes.
    m_changes = &changes;
    bool opened = false;
    {
        XlDocument document(this);
        document.setStagedWorkbook(changes.StagedWorkbook());
        document.loadWorkbook(m_fileName);
        opened = document.wasOpened();
    }
    m_changes = nullptr;
    // A workbook that never opened gives nothing to keep, so the batch is rolled back. A commit
    // that fails is logged, and the run still closes normally.
    if (!opened)
        changes.Rollback();
    else if (!changes.Commit()) {
        text.Format(kNotCommitted.data(), changes.Reason().c_str());
        info(text);
    }
    closeRun();
}

void Model::exportToWorkbook()
{
    if (!openRun(false))
        return;
    {
        XlDocument document(this);
        document.exportWorkbook(m_fileName);
    }
    closeRun();
}

// ---------------------------------------------------------------------------------------------
// Committing copies

IUlvoListOfItems* Model::listOf(const CGID_List& list)
{
    // The clients opened by openRun are preferred. If one of them has no list, the search goes on
    // to m_otherLists, where a client of its own is tried.
    if (list == CGID_List::GetGID_ListOfParameter() && parameters.m_pList)
        return parameters.m_pList;
    if (list == m_inputList && inputs.m_pList)
        return inputs.m_pList;
    // The first request for a list creates its client and later ones reuse it until closeRun. A
    // client that failed to open is kept too, so callers must expect null.
    auto& other = m_otherLists[keyOf(list)];
    if (!other) {
        other = std::make_unique<CListItems>(kListOptions);
        other->Create(list, nullptr, 0);
    }
    return other->m_pList;
}

void Model::refused(IUlvoListOfItems* list)
{
    // The reason is the list's last error, so this must be called right after the failed
    // operation, before another call on that list. A null list gives an empty reason but still
    // counts.
    ++m_refusals;
    const CString reason = list ? list->GetLastError() : CString();
    CString text;
    text.Format(kRefused.data(), reason.GetString());
    info(text);
}

bool Model::copyOf(const CDescribe* live, CDescribe* image)
{
    RecordTime timing(*this);
    if (!live || !image)
        return false;
    IUlvoListOfItems* list = listOf(live->gidListOwner);
    CDescribe* current = nullptr;
    // Selecting by key makes the record the list's current one, which is what CopyCurrent copies;
    // the two calls must stay in this order.
    return list && list->SelectByKey(live->idRecord, &current) == 0 && current && list->CopyCurrent(image) == 0;
}

long Model::addRecord(IUlvoListOfItems* list, const CGID_List& owner, CDescribe* image)
{
    // Having no list is a failure without a log line or a counted refusal; the create methods
    // report it through the empty id they are left with.
    if (!list)
        return 1;
    const long hr = m_changes ? m_changes->Append(owner, list, image) : list->AddNewObject(image);
    if (hr != 0) {
        // A reason held by the change set goes to the log; when it has none, the list's last error
        // is used instead. Either way one refusal is counted.
        if (m_changes && !m_changes->Reason().empty()) {
            ++m_refusals;
            CString text;
            text.Format(kRefused.data(), m_changes->Reason().c_str());
            info(text);
        } else {
            refused(list);
        }
    }
    return hr;
}

// Select, copy, edit, journal, update, in that order. Edits touch just the copy, so a stop at a
// step before UpdateFrom leaves the live record as it was. False covers both no change and a
// refusal; a refusal also raises refusalCount.
bool Model::commitCopy(const CDescribe* live, const std::function<bool(CDescribe&)>& edit)
{
    if (!live)
        return false;
    IUlvoListOfItems* list = listOf(live->gidListOwner);
    Image copy(EInterface(live->typeDescribe));
    CDescribe* current = nullptr;
    if (!list || !copy.record || list->SelectByKey(live->idRecord, &current) != 0 || !current ||
        list->CopyCurrent(copy.record) != 0) {
        refused(list);
        return false;
    }
    if (!edit(*copy.record))
        return false;
    // The old image goes to the load's journal before the record changes.
    if (m_changes && !m_changes->Touch(list, current)) {
        ++m_refusals;
        CString text;
        text.Format(kRefused.data(), m_changes->Reason().c_str());
        info(text);
        return false;
    }
    if (list->UpdateFrom(copy.record) != 0) {
        refused(list);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Ids a sheet may name

bool Model::ownsInput(const CGID_Input& id)
{
    RecordTime timing(*this);
    if (!m_module || id.IsEmpty())
        return false;
    // The id's own parts are compared before the lookup; the record found must then also belong to
    // this run's input list. An id with the right parts but no record is refused.
    if (id.GetIdComplex() != m_module->gid.GetIdComplex() || id.GetIdModule() != m_module->gid.GetIdModule())
        return false;
    CDescFinderBase finder;
    const CDescribeOfInput* input = finder.FindInput(id);
    return input && input->gidListOwner == m_inputList;
}

// A parameter lacking either half of its binding, the list or the input id, counts as unbound. The
// module is recognised by its input list alone, so this relies on the m_inputList that openRun
// sets.
bool Model::mayTakeParameter(const CGID_Par& id)
{
    RecordTime timing(*this);
    if (id.IsEmpty())
        return false;
    CDescFinderBase finder;
    const CDescribeOfParameter* p = finder.FindParameter(id);
    if (!p || p->typeDescribe != IDI_EDescribeOfParameter)
        return false;
    // Unbound, or bound to an input of this module.
    return p->gidListInput.IsNull() || p->gidInput.IsEmpty() || p->gidListInput == m_inputList;
}

// ---------------------------------------------------------------------------------------------
// Archives

DWORD Model::analogArchive() { return archiveNamed("Аналоговые"); }

DWORD Model::discreteArchive() { return archiveNamed("Дискретные"); }

// Looks for the archive by name and adds one when none matches, so the first new parameter of a
// load may create it and later ones find it. kNone comes back when the list cannot be opened, the
// record cannot be made or the add is refused.
DWORD Model::archiveNamed(const char* nameUtf8)
{
    RecordTime timing(*this);
    const QString wanted = QString::fromUtf8(nameUtf8).toLower();
    CListItemsExBase archives(kListOptions);
    archives.Create(CGID_List::GetGID_ListOfArchive(), nullptr, 0);
    if (!archives.m_pList)
        return kNone;
    int count = 0;
    archives.m_pList->GetCount(&count);
    for (int i = 0; i < count; ++i) {
        CDescribe* record = nullptr;
        if (archives.m_pList->GetAt(i, &record) != 0 || !record || record->typeDescribe != IDI_EDescribeOfArchive)
            continue;
        const auto* archive = static_cast<const CDescribeOfArchive*>(record);
        // Lower-cased as Unicode: the Cyrillic capitals of the archives the loader makes must
        // match, or each load would add another archive of the same name.
        const QString name = cp1251::toQString(std::string_view(archive->name, strnlen(archive->name, sizeof archive->name)));
        if (name.toLower() == wanted)
            return archive->gid;
    }
    Image image(IDI_EDescribeOfArchive);
    if (!image.record)
        return kNone;
    auto* archive = image.as<CDescribeOfArchive>();
    archive->gidListOwner = CGID_List::GetGID_ListOfArchive();
    // kNone marks gid and idRecord as not yet given; after the add the gid is read back from this
    // same image.
    archive->gid = kNone;
    archive->idRecord = kNone;
    setField(archive->name, sizeof archive->name, CString(cp1251::fromQString(QString::fromUtf8(nameUtf8))));
    archive->SetStatusBit(CDescribe::StatusEnableWork, true);
    archive->eventPerRecord = 1000;
    archive->durationStore = 90;
    archive->daysForCopy = 30;
    if (addRecord(archives.m_pList, CGID_List::GetGID_ListOfArchive(), archive) != 0)
        return kNone;
    return archive->gid;
}

// ---------------------------------------------------------------------------------------------
// Parameters

namespace {

// Serves new records. An update compares field by field instead, to learn whether something
// changed, and leaves bordersAlgorithm alone.
void setAnalog(CDescribeOfParameter& p, const AnalogValues& v)
{
    p.propertyAnalog.minViewport = v.minValue;
    p.propertyAnalog.maxViewport = v.maxValue;
    p.propertyAnalog.precision = v.precision;
    p.propertyAnalog.activeBorders = v.activeBorders;
    p.propertyAnalog.borderHH = v.borderHH;
    p.propertyAnalog.borderH = v.borderH;
    p.propertyAnalog.borderL = v.borderL;
    p.propertyAnalog.borderLL = v.borderLL;
    std::memset(&p.propertyAnalog.bordersAlgorithm, 0, sizeof p.propertyAnalog.bordersAlgorithm);
}

bool setState(CPropertyLogicParameter& logic, int index, const CString& caption, BYTE code)
{
    bool changed = assign(logic.items[index].caption, caption);
    // The |= form runs this assignment even when the caption has changed; with || a new caption
    // would keep a new state code from being stored.
    changed |= assignValue(logic.items[index].state, code);
    return changed;
}

} // namespace

// Logs the start of a line, fills a fresh record and adds it, then finishes the line with the
// outcome. An empty id stands for no record, no parameter list or a refused add.
CGID_Par Model::createAnalogParameter(const CString& name, const CString& shortName, const CString& units, const AnalogValues& v)
{
    RecordTime timing(*this);
    CString line;
    line.Format(kAnalogParameter.data(), name.GetString());
    info(line);
    Image image(IDI_EDescribeOfParameter);
    CGID_Par id;
    if (image.record) {
        auto* p = image.as<CDescribeOfParameter>();
        p->gidListOwner = CGID_List::GetGID_ListOfParameter();
        p->type = kParameterAnalog;
        p->category = categoryOf(m_categoryGid);
        p->SetName(name);
        p->SetShortName(shortName);
        setField(p->units, sizeof p->units, units);
        p->SetStatusBit(CDescribe::StatusEnableWork, true);
        // May add the archive itself. With no archive to be had kNone is stored, and a later
        // updateParameter tries again.
        p->gidArchive = analogArchive();
        setAnalog(*p, v);
        p->gid = CGID_Par();
        p->idRecord = kNone;
        if (addRecord(parameters.m_pList, CGID_List::GetGID_ListOfParameter(), p) == 0)
            id = p->gid;
    }
    if (id.IsEmpty()) {
        info(kNotCreated.data());
    } else {
        CString text, idText;
        text.Format(kCreated.data(), id.String(idText).GetString());
        info(text);
    }
    return id;
}

CGID_Par Model::createDiscreteParameter(const CString& name, const CString& shortName, const CString& units, const DiscreteValues& v)
{
    RecordTime timing(*this);
    CString line;
    line.Format(kDiscreteParameter.data(), name.GetString());
    info(line);
    Image image(IDI_EDescribeOfParameter);
    CGID_Par id;
    if (image.record) {
        auto* p = image.as<CDescribeOfParameter>();
        CDescribeOfParameter::InitDescribe(p);
        p->gidListOwner = CGID_List::GetGID_ListOfParameter();
        p->type = kParameterDiscrete;
        p->category = categoryOf(m_categoryGid);
        p->SetName(name);
        p->SetShortName(shortName);
        setField(p->units, sizeof p->units, units);
        p->SetStatusBit(CDescribe::StatusEnableWork, true);
        p->gidArchive = discreteArchive();
        // A row describes states 0 and 1 and no more, so a larger count is lowered to 2.
        if (p->propertyLogic.count > 2)
            p->propertyLogic.count = 2;
        setState(p->propertyLogic, 0, v.caption0, v.code0);
        setState(p->propertyLogic, 1, v.caption1, v.code1);
        p->gid = CGID_Par();
        p->idRecord = kNone;
        if (addRecord(parameters.m_pList, CGID_List::GetGID_ListOfParameter(), p) == 0)
            id = p->gid;
    }
    if (id.IsEmpty()) {
        info(kNotCreated.data());
    } else {
        CString text, idText;
        text.Format(kCreated.data(), id.String(idText).GetString());
        info(text);
    }
    return id;
}

bool Model::updateParameter(const CGID_Par& id, const CString& name, const CString& shortName, const CString& units,
                            DWORD (Model::*archiveOfKind)(), const std::function<bool(CDescribeOfParameter&)>& kind)
{
    RecordTime timing(*this);
    CDescFinderBase finder;
    const CDescribeOfParameter* live = finder.FindParameter(id);
    if (!live || live->typeDescribe != IDI_EDescribeOfParameter)
        return false;
    const CGID_Categ category = categoryOf(m_categoryGid);
    // Settled before commitCopy starts, since the lookup can itself add an archive record. A
    // parameter that has an archive keeps it.
    const DWORD archive = live->gidArchive == kNone ? (this->*archiveOfKind)() : live->gidArchive;
    return commitCopy(live, [&](CDescribe& record) {
        auto& p = static_cast<CDescribeOfParameter&>(record);
        // The steps are joined with |=, so all fields are brought up to date and one difference is
        // enough to commit. With nothing different the record is left uncommitted.
        bool changed = kind(p);
        // Names are cut to 255 characters and short names to 59 before the comparison, so a
        // 300-character name matches its own stored beginning on the next load.
        changed |= assign(p.name, name.Left(255));
        changed |= assign(p.shortName, shortName.Left(59));
        changed |= assign(p.units, units);
        changed |= assignValue(p.category, category);
        // If no archive could be had, the value offered is kNone too; assignValue then sees no
        // difference and reports no change.
        if (p.gidArchive == kNone)
            changed |= assignValue(p.gidArchive, archive);
        return changed;
    });
}

bool Model::updateAnalogParameter(const CGID_Par& id, const CString& name, const CString& shortName, const CString& units, const AnalogValues& v)
{
    return updateParameter(id, name, shortName, units, &Model::analogArchive, [&](CDescribeOfParameter& p) {
        bool changed = false;
        // The viewport limits are taken from the sheet only when the parameter turns analog; one
        // that is analog already keeps its own, while precision and borders are updated in both
        // cases.
        if (p.type != kParameterAnalog) {
            p.propertyAnalog.minViewport = v.minValue;
            p.propertyAnalog.maxViewport = v.maxValue;
            p.type = kParameterAnalog;
            changed = true;
        }
        changed |= assignValue(p.propertyAnalog.precision, v.precision);
        changed |= assignValue(p.propertyAnalog.activeBorders, v.activeBorders);
        changed |= assignFloat(p.propertyAnalog.borderHH, v.borderHH);
        changed |= assignFloat(p.propertyAnalog.borderH, v.borderH);
        changed |= assignFloat(p.propertyAnalog.borderL, v.borderL);
        changed |= assignFloat(p.propertyAnalog.borderLL, v.borderLL);
        return changed;
    });
}

bool Model::updateDiscreteParameter(const CGID_Par& id, const CString& name, const CString& shortName, const CString& units, const DiscreteValues& v)
{
    return updateParameter(id, name, shortName, units, &Model::discreteArchive, [&](CDescribeOfParameter& p) {
        bool changed = false;
        if (p.type != kParameterDiscrete) {
            p.type = kParameterDiscrete;
            // Zero makes the next test true, so a parameter turned discrete always ends with two
            // states.
            p.propertyLogic.count = 0;
            changed = true;
        }
        // A parameter that is already discrete has its count raised but not lowered: one with 4
        // states keeps states 2 and 3, and only 0 and 1 take the row's values.
        if (p.propertyLogic.count < 2) {
            p.propertyLogic.count = 2;
            changed = true;
        }
        changed |= setState(p.propertyLogic, 0, v.caption0, v.code0);
        changed |= setState(p.propertyLogic, 1, v.caption1, v.code1);
        return changed;
    });
}

// ---------------------------------------------------------------------------------------------
// Inputs

CGID_Input Model::createInput(int type, const InputTexts& t)
{
    RecordTime timing(*this);
    CString line;
    line.Format(kInput.data(), t.name.GetString());
    info(line);
    CDescribeOfModul* module = m_module ? m_module : findModule();
    Image image(IDI_EDescribeOfInput);
    CGID_Input id;
    if (module && image.record) {
        auto* in = image.as<CDescribeOfInput>();
        in->gidListOwner = module->gidListInput;
        in->type = EInterface(type);
        in->SetName(t.name);
        setField(in->options, sizeof in->options, t.options);
        // The action text matters for discrete inputs alone; analog ones get -1, and another type
        // keeps what the new record holds.
        if (type == kInputAnalog)
            in->typeAction = EAction(-1);
        else if (type == kInputDiscrete)
            in->typeAction = EAction(inputAction(t.actionText));
        in->SetStatusBit(CDescribe::StatusEnableWork, true);
        in->periodGeneration = 1;
        in->deadbands = 0.001f;
        in->typeRefusal = ERefusal(0);
        in->refusalDeltaValue = 1.0f;
        in->refusalFrequency = 0xFFFF;
        in->lockStream = 0;
        in->SetExtAddress(t.extAddress);
        setField(in->extName, sizeof in->extName, t.extName);
        setField(in->extType, sizeof in->extType, t.extType);
        in->gid = CGID_Input();
        in->idRecord = kNone;
        if (addRecord(listOf(module->gidListInput), module->gidListInput, in) == 0)
            id = in->gid;
    }
    if (id.IsEmpty()) {
        info(kInputNotCreated.data());
        return id;
    }
    // The module record carries its own count of inputs, raised here in a second commit. Should
    // that be refused, the reason is logged, and the new input stays and its id is still returned.
    if (module)
        commitCopy(module, [](CDescribe& record) {
            ++static_cast<CDescribeOfModul&>(record).countInput;
            return true;
        });
    CString text, idText;
    text.Format(kCreated.data(), id.String(idText).GetString());
    info(text);
    return id;
}

bool Model::updateInput(const CGID_Input& id, int type, const InputTexts& t)
{
    RecordTime timing(*this);
    CDescFinderBase finder;
    const CDescribeOfInput* live = finder.FindInput(id);
    if (!live)
        return false;
    return commitCopy(live, [&](CDescribe& record) {
        auto& in = static_cast<CDescribeOfInput&>(record);
        bool changed = assignValue(in.type, EInterface(type));
        changed |= assign(in.name, t.name);
        changed |= assign(in.options, t.options);
        changed |= assign(in.extAddress, t.extAddress);
        changed |= assign(in.extName, t.extName);
        changed |= assign(in.extType, t.extType);
        // For an input of another type the stored action is left as it is.
        if (type == kInputDiscrete)
            changed |= assignValue(in.typeAction, EAction(inputAction(t.actionText)));
        return changed;
    });
}

bool Model::bindInputParameter(const CGID_Input& inputId, const CGID_Par& parameterId)
{
    RecordTime timing(*this);
    // The pause of the Windows design between the creation of records and their binding gave
    // the server's own threads time to take the new records; the list update needs none.
    CDescFinderBase parameterFinder;
    CDescFinderBase inputFinder;
    // An empty id is not looked up. Null then has two causes, an empty id or an unknown one, and
    // the unbinding branch below tells them apart by testing parameterId itself.
    const CDescribeOfParameter* p = parameterId.IsEmpty() ? nullptr : parameterFinder.FindParameter(parameterId);
    const CDescribeOfInput* in = inputId.IsEmpty() ? nullptr : inputFinder.FindInput(inputId);
    if (p && p->typeDescribe != IDI_EDescribeOfParameter)
        p = nullptr;

    const auto unbindParameter = [this](const CDescribeOfParameter* q) {
        return commitCopy(q, [](CDescribe& record) {
            auto& r = static_cast<CDescribeOfParameter&>(record);
            if (r.gidInput.IsEmpty() && r.gidListInput.IsNull())
                return false;
            r.gidInput = CGID_Input();
            r.gidListInput = CGID_List();
            r.SetStatusBit(CDescribe::StatusEnableWork, false);
            return true;
        });
    };

    if (p && in) {
        // All three links have to agree before the pair counts as bound. When just one side names
        // the other, the branch goes on and writes both.
        if (p->gidInput == in->gid && p->gidListInput == in->gidListOwner && in->gidParameter == p->gid)
            return false;
        // Taken by value because the commits below update the records that p and in point to.
        const CGID_Input inputGid = in->gid;
        const CGID_List inputList = in->gidListOwner;
        const CGID_Par parameterGid = p->gid;
        // The parameter that the input named before lets go of it.
        bool changed = false;
        // Say an input naming P1 is to take P2: P1 is released, P2 gets the input's id and list,
        // and the input gets P2, three commits in all. P1 is released only if it still names this
        // very input by id and list; otherwise its link belongs elsewhere and stays.
        if (!in->gidParameter.IsEmpty() && !(in->gidParameter == parameterGid)) {
            CDescFinderBase formerFinder;
            const CDescribeOfParameter* former = formerFinder.FindParameter(in->gidParameter);
            if (former && former->typeDescribe == IDI_EDescribeOfParameter && former->gidInput == inputGid &&
                former->gidListInput == inputList)
                changed |= unbindParameter(former);
        }
        // The commits stand alone: if one is refused the others still run, and a true answer means
        // that at least one went through.
        changed |= commitCopy(p, [&](CDescribe& record) {
            auto& r = static_cast<CDescribeOfParameter&>(record);
            r.gidInput = inputGid;
            r.gidListInput = inputList;
            r.SetStatusBit(CDescribe::StatusEnableWork, true);
            return true;
        });
        changed |= commitCopy(in, [&](CDescribe& record) {
            auto& r = static_cast<CDescribeOfInput&>(record);
            r.gidParameter = parameterGid;
            r.SetStatusBit(CDescribe::StatusEnableWork, true);
            return true;
        });
        return changed;
    }
    if (in && parameterId.IsEmpty()) {
        // The input is to have no parameter: the one it names lets go of it when it names the
        // input by both its list and its id.
        bool changed = false;
        if (!in->gidParameter.IsEmpty()) {
            CDescFinderBase formerFinder;
            const CDescribeOfParameter* q = formerFinder.FindParameter(in->gidParameter);
            if (q && q->typeDescribe == IDI_EDescribeOfParameter && q->gidInput == in->gid && q->gidListInput == in->gidListOwner)
                changed |= unbindParameter(q);
        }
        changed |= commitCopy(in, [](CDescribe& record) {
            auto& r = static_cast<CDescribeOfInput&>(record);
            // An input with no parameter but its work bit still on counts as a change, so it ends
            // switched off.
            if (r.gidParameter.IsEmpty() && !r.isEnableWork())
                return false;
            r.gidParameter = CGID_Par();
            r.SetStatusBit(CDescribe::StatusEnableWork, false);
            return true;
        });
        return changed;
    }
    // An id that names no record: nothing is bound or unbound on its account.
    return false;
}

} // namespace sheetloader
