#include "dataserver/supervision/jsoncommands.h"

#include "dataserver/net/interparameter.h"
#include "dataserver/net/parameteracceptor.h"
#include "dataserver/store/listitems.h"
#include "dataserver/store/propertyrows.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/storelock.h"
#include "dataserver/supervision/dllupdate.h"
#include "dataserver/supervision/runtimerecords.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/library.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectenv.h"
#include "runtime/querytext.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"
#include "tracing/tracer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTextCodec>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

namespace {

using runtime::detail::cp1251;

constexpr auto kNotReady = cp1251(u8"устройство не готово");
constexpr auto kNoHost = cp1251(u8"для idhost не найден  host");
constexpr auto kNotSent = cp1251(u8"запрос не передан на станцию ");
constexpr auto kNotForwardedTwice = cp1251(u8"запрос уже переслан другой станцией");
constexpr auto kNoRight = cp1251(u8"нет прав на изменение");
constexpr auto kNoVersionRight = cp1251(u8"нет прав на управление версией");
constexpr auto kNoChannel = cp1251(u8"не найден канал");
constexpr auto kNoRecord = cp1251(u8"не найден описатель");
constexpr auto kStartFailed = cp1251(u8"При запуске процесса <");
constexpr auto kNotEnded = cp1251(u8"процесс не завершился и остановлен");

constexpr ulvo::TraceColor kErrorColor = ulvo::TraceColor(0x8080FF); // 255, 128, 128
constexpr ulvo::TraceColor kInfo2Color = ulvo::TraceColor(0xFFFF00); // 0, 255, 255

// ---- texts: Windows-1251 in records and on the wire, Unicode inside the JSON writer

QTextCodec* Codec()
{
    static QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    return codec;
}

QString FromCp(const char* bytes, int length) { return Codec()->toUnicode(bytes, length); }
QString FromCp(const CString& text) { return FromCp(text.GetString(), text.GetLength()); }
QString FromField(const char* field, std::size_t size)
{
    return FromCp(field, static_cast<int>(strnlen(field, size)));
}

CString ToCp(const QByteArray& utf8)
{
    const QByteArray bytes = Codec()->fromUnicode(QString::fromUtf8(utf8));
    return CString(bytes.constData(), bytes.size());
}

// A text as a JSON string value: escaped by Qt's JSON writer.
QByteArray JsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The members of one JSON object in the order they are added (the rows of a record keep their
// order). Every member is written as "," + key + ":" + value; values are texts escaped by the
// writer, null, or JSON made by a writer.
class Members {
public:
    Members& Text(const QString& key, const QString& value)
    {
        m_body += ',' + JsonString(key) + ':' + JsonString(value);
        return *this;
    }
    Members& Text(const char* key, const QString& value) { return Text(QString::fromLatin1(key), value); }
    Members& Text(const char* key, const CString& value) { return Text(QString::fromLatin1(key), FromCp(value)); }
    Members& Null(const QString& key)
    {
        m_body += ',' + JsonString(key) + ":null";
        return *this;
    }
    // `json` is a complete JSON value made by a writer.
    Members& Raw(const QString& key, const QByteArray& json)
    {
        m_body += ',' + JsonString(key) + ':' + json;
        return *this;
    }
    // Members written by another Members (a "," in front of each).
    Members& Append(const QByteArray& members)
    {
        m_body += members;
        return *this;
    }
    const QByteArray& Body() const { return m_body; }
    QByteArray Object() const { return '{' + m_body.mid(1) + '}'; }

private:
    QByteArray m_body;
};

Members Head(const char* object)
{
    Members m;
    m.Text("object", QString::fromLatin1(object));
    return m;
}

QByteArray NotFound(const char* object) { return Head(object).Text("error", QStringLiteral("not found")).Object(); }

// ---- the state members of a parameter

// The store's state fragment, read back through the JSON parser so that only well-formed JSON
// goes out; a logic caption that the fragment does not escape is written again here.
QByteArray StateMembers(const CDescribeOfParameter* p)
{
    const std::string fragment = recordtype::FormatParameterStateJson(p);
    if (fragment.empty())
        return {};
    const QByteArray utf8 = FromCp(fragment.data(), static_cast<int>(fragment.size())).toUtf8();
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson('{' + utf8 + '}', &error);
    Members m;
    if (error.error == QJsonParseError::NoError && parsed.isObject()) {
        const QJsonObject object = parsed.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QJsonValue value = it.value();
            QByteArray json;
            if (value.isArray())
                json = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
            else if (value.isObject())
                json = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
            else
                continue;
            m.Raw(it.key(), json);
        }
        return m.Body();
    }
    if (p->type == CDescribeOfParameter::TypeDiscrete) {
        QJsonArray items;
        const int n = std::min(p->propertyLogic.Count(), CPropertyLogicParameter::kMaxItems);
        for (int i = 0; i < n; ++i)
            items.append(QJsonArray{FromCp(p->propertyLogic.Caption(i)), int(p->propertyLogic.items[i].state)});
        m.Raw(QStringLiteral("logic"), QJsonDocument(items).toJson(QJsonDocument::Compact));
    }
    return m.Body();
}

QByteArray RowsJson(CDescribe* record)
{
    Members m;
    if (!record)
        return {};
    try {
        const int count = recordtype::GetPropertyRowFlags(record, 0xFFFF);
        for (int i = 0; i < count; ++i) {
            PropertyRowRequest row{};
            row.group = -1;
            row.row = static_cast<std::int16_t>(i);
            if (!recordtype::GetPropertyRow(record, &row))
                continue;
            const QString name = FromField(row.name, sizeof row.name);
            if (std::strncmp(row.value, "NULL", sizeof row.value) == 0)
                m.Null(name);
            else
                m.Text(name, FromField(row.value, sizeof row.value));
        }
        if (record->typeDescribe == IDI_EDescribeOfParameter)
            m.Append(StateMembers(static_cast<CDescribeOfParameter*>(record)));
    } catch (...) {
        m.Text("error", QStringLiteral("catch(...)"));
    }
    return m.Body();
}

// ---- query texts

// The data of a message as a query text that GetQueryParam reads from its first key on.
CString QueryOf(const CString& data)
{
    if (data.GetLength() > 0 && (data[0] == '?' || data[0] == '&'))
        return data;
    return CString("?") + data;
}

bool Has(const CString& query, const char* key)
{
    const char* cursor = query.GetString();
    return FindQueryParam(&cursor, query.GetLength(), key, nullptr, nullptr) != 0;
}

CString Param(const CString& query, const char* key)
{
    CString out;
    GetQueryParam(out, query.GetString(), key, "");
    return out;
}

CString Trimmed(CString text)
{
    text.Trim();
    return text;
}

bool AllDigits(const CString& text)
{
    if (text.IsEmpty())
        return false;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

long long DecimalOf(const CString& text) { return std::strtoll(text.GetString(), nullptr, 10); }

// "%22" removed or blanked and "%20" made blanks, as the option texts of requests come.
CString OptionText(CString text, bool blankQuotes)
{
    text.Replace("%22", blankQuotes ? " " : "");
    text.Replace("%20", " ");
    return text;
}

void CopyField(char* field, std::size_t size, const CString& text)
{
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(text.GetLength()), size - 1);
    std::memset(field, 0, size);
    std::memcpy(field, text.GetString(), n);
}

// The kind word at the front of the object's field and the identifier behind it.
const char* const kKinds[] = {"complex", "module", "input", "stations", "station", "devices",
                              "device", "version", "folder", "parameter"};

CString KindOf(const CString& object, CString& identifier)
{
    CString text = Trimmed(object);
    CString lower = text;
    lower.MakeLower();
    // The first kind of the table that the field begins with ("stations" before "station").
    for (const char* kind : kKinds) {
        const int n = static_cast<int>(std::strlen(kind));
        if (lower.Left(n) == kind) {
            identifier = Trimmed(text.Mid(n));
            return CString(kind);
        }
    }
    identifier.Empty();
    return CString();
}

bool IsVersionAction(const CString& value)
{
    return value == "verify" || value == "update" || value == "restart" || value == "stop" || value == "stopsprelay";
}

// The level of access the request needs: 0 for a read.
int RequiredLevel(const CString& kind, const CString& q)
{
    if (kind == "version") {
        CString value = Param(q, "version");
        if (value.IsEmpty())
            value = Param(q, "action");
        return IsVersionAction(value) ? JsonCommandInterface::kLevelVersion : 0;
    }
    static const char* const kChanges[] = {
        "setkey", "setparams", "setname", "setipadr", "setevent", "setalgorithm", "setcheckborder",
        "settopemergencyborder", "setbottomemergencyborder", "settoppreemergencyborder",
        "setbottompreemergencyborder", "setalarmenable", "setblinkenable"};
    for (const char* key : kChanges)
        if (Has(q, key))
            return JsonCommandInterface::kLevelChange;
    // A folder's text read with "reset" is emptied.
    if (kind == "folder" && Has(q, "getevent") && Has(q, "reset"))
        return JsonCommandInterface::kLevelChange;
    return 0;
}

// ---- records through the tree

CDescribe* NodeRecord(CTreeObjectNode* node)
{
    if (!node)
        return nullptr;
    TreeLockGuard hold;
    return node->Record();
}

CDescribeOfStation* StationRecord(DWORD number)
{
    CTreeObject* tree = TreeObject();
    if (!tree || number == 0 || number > 255)
        return nullptr;
    auto* rec = static_cast<CDescribeOfStation*>(NodeRecord(tree->GetStationNode(number)));
    return rec && rec->typeDescribe == IDI_EDescribeOfStation ? rec : nullptr;
}

CString StationOption(const CDescribeOfStation* station, const char* key)
{
    char options[sizeof station->options + 1] = {};
    std::memcpy(options, station->options, sizeof station->options);
    CString value;
    GetValueString(options, key, value);
    return value;
}

// Commits a changed record through its list.
void WriteBack(CDescribe* record)
{
    if (IRuntimeRecords* records = RuntimeRecords())
        records->WriteRecord(record);
}

CString EventText(const CValueEvent& e, const char* pattern, const CDescribeOfParameter* p)
{
    CString out;
    e.ToString(out, pattern, p);
    return out;
}

struct Failure {
    CString text;
};

} // namespace

// ---- the interface

class JsonCommandInterface::Impl {
public:
    explicit Impl(JsonCommandPort& p) : port(p) {}

    struct PendingForward {
        unsigned long long id = 0;
        CString askerHost;
        CString askerService;
        CString askerContext;
    };

    JsonCommandPort& port;
    std::function<void(int)> ender = [](int pid) {
        if (pid > 0)
            ::kill(pid, SIGTERM);
    };
    std::string updateProgram;
    std::mutex mutex; // the forwards
    std::deque<PendingForward> forwards;
    // Port calls and process actions made after the locks are left and the answer is sent.
    std::vector<std::function<void()>> afterLocks;
    std::vector<std::function<void()>> afterAnswer;

    QByteArray Execute(const CString& kind, const CString& id, const CString& q);
    QByteArray Inputs(const CString& kind, const CString& id, const CString& q);
    QByteArray List(const char* object, int kind);
    QByteArray Station(const CString& id, const CString& q);
    QByteArray Device(const CString& id);
    QByteArray Version(const CString& q, JsonCommandInterface& self);
    QByteArray Folder(const CString& id, const CString& q);
    QByteArray Parameter(const CString& id, const CString& q);
    void RunAfterLocks() { Run(afterLocks); }
    void RunAfterAnswer() { Run(afterAnswer); }
    static void Run(std::vector<std::function<void()>>& list)
    {
        auto calls = std::move(list);
        list.clear();
        for (auto& call : calls)
            call();
    }
    bool inDataRead = false;
    // The asker's address and service for the trace of a failure.
    static CString TraceTitle(const CString& context);
    void Answer(const ServicePointSender& to, const CString& data, const CString& context);
    void RelayAnswer(const CString& data, const CString& context, const ServicePointSender& from);
    bool Forward(const CString& data, const CString& context, const CString& idhost, const ServicePointSender& from);
};

JsonCommandInterface::JsonCommandInterface(JsonCommandPort& port) : d(std::make_unique<Impl>(port)) {}
JsonCommandInterface::~JsonCommandInterface() = default;

void JsonCommandInterface::SetProcessEnder(std::function<void(int pid)> ender) { d->ender = std::move(ender); }
void JsonCommandInterface::SetUpdateProgram(const std::string& path) { d->updateProgram = path; }

CString JsonCommandInterface::WriteRecordRows(CDescribe* record)
{
    CStoreLockGuard hold;
    return ToCp(RowsJson(record));
}

int JsonCommandInterface::SenderLevel(const ServicePointSender& from)
{
    CTreeObject* tree = TreeObject();
    if (!tree || from.routerEvent || from.host.IsEmpty())
        return -1;
    CDescribeOfStation* station = nullptr;
    CString host = from.host;
    const CString instance = project::GetNameInstance();
    if (!instance.IsEmpty() && instance != "NULL" && host.CompareNoCase(instance) == 0) {
        station = StationRecord(ThisStation());
    } else if (host.CompareNoCase(project::const_serverconfig()) == 0) {
        station = StationRecord(1);
    } else if (CDescribe* rec = NodeRecord(tree->FindStationNodeByProject(host))) {
        station = static_cast<CDescribeOfStation*>(rec);
    } else {
        // "<project>_<type>_<number>": the station of that number whose project it is.
        const int last = host.ReverseFind('_');
        const CString number = last > 0 ? host.Mid(last + 1) : CString();
        const CString rest = last > 0 ? host.Left(last) : CString();
        const int middle = rest.ReverseFind('_');
        if (AllDigits(number) && middle > 0 && AllDigits(rest.Mid(middle + 1))) {
            CDescribeOfStation* candidate = StationRecord(static_cast<DWORD>(DecimalOf(number)));
            if (candidate && StationOption(candidate, "project").CompareNoCase(rest.Left(middle)) == 0)
                station = candidate;
        }
    }
    if (!station || station->typeDescribe != IDI_EDescribeOfStation)
        return -1;
    CStoreLockGuard hold;
    if (!station->isEnableWork())
        return -1;
    return static_cast<int>(station->levelAccess);
}

CString JsonCommandInterface::ExecuteJsonCommand(const CString& request, const ServicePointSender& from)
{
    const CString q = QueryOf(request);
    CString id;
    const CString kind = KindOf(Param(q, "object"), id);
    QByteArray answer;
    if (kind.IsEmpty()) {
        answer = Members().Text("error", QStringLiteral("unknown object")).Object();
    } else if (const int required = RequiredLevel(kind, q); required > 0 && SenderLevel(from) < required) {
        // The right is checked before anything changes.
        const char* head = kind == "stations" || kind == "devices" ? "station" : kind.GetString();
        answer = Head(head)
                     .Text("error", FromCp(required == kLevelVersion ? kNoVersionRight.data() : kNoRight.data()))
                     .Object();
    } else if (kind == "version") {
        // Not under the store lock: the update program may take a while.
        answer = d->Version(q, *this);
    } else {
        CStoreLockGuard hold;
        const std::size_t dirty = StoreLock().DirtyCount();
        answer = d->Execute(kind, id, q);
        const bool changed = StoreLock().DirtyCount() > dirty;
        // A change that the journal could not take is not reported as made (it stays in memory
        // and goes with the next commit that succeeds).
        if (!hold.Release() && changed) {
            const char* head = kind == "stations" || kind == "devices" ? "station" : kind.GetString();
            answer = Head(head).Text("error", QStringLiteral("the store could not write its journal")).Object();
        }
    }
    d->RunAfterLocks();
    if (!d->inDataRead)
        d->RunAfterAnswer();
    return ToCp(answer);
}

QByteArray JsonCommandInterface::Impl::Execute(const CString& kind, const CString& id, const CString& q)
{
    if (kind == "complex" || kind == "module" || kind == "input")
        return Inputs(kind, id, q);
    if (kind == "stations")
        return List("stations", RecordStation);
    if (kind == "devices")
        return List("devices", RecordIUDevice);
    if (kind == "station")
        return Station(id, q);
    if (kind == "device")
        return Device(id);
    if (kind == "folder")
        return Folder(id, q);
    if (kind == "parameter")
        return Parameter(id, q);
    return {};
}

// complex, module, input: the record of the input address; setkey for modules and inputs.
QByteArray JsonCommandInterface::Impl::Inputs(const CString& kind, const CString& id, const CString& q)
{
    // "c", "c.m", "c.m.i" (with or without the kind's word), or the identifier's 32-bit word.
    CGID_Input gid;
    if (AllDigits(id) && DecimalOf(id) > 255)
        gid.AsRef() = static_cast<std::uint32_t>(DecimalOf(id));
    else
        gid = id.GetString();
    const EInterface type = kind == "complex" ? IDI_EDescribeOfComplex
                            : kind == "module" ? IDI_EDescribeOfModul
                                               : IDI_EDescribeOfInput;
    CTreeObject* tree = TreeObject();
    CDescribe* rec = tree ? NodeRecord(tree->FindInputNode(gid.AsValue())) : nullptr;
    if (!rec || rec->typeDescribe != type)
        return NotFound(kind.GetString());
    if (kind != "complex") {
        const CString key = Param(q, "setkey");
        if (!key.IsEmpty()) {
            const auto value = static_cast<std::uint32_t>(DecimalOf(key));
            if (type == IDI_EDescribeOfModul)
                static_cast<CDescribeOfModul*>(rec)->externalData = value;
            else
                static_cast<CDescribeOfInput*>(rec)->ioExternalData = value;
            WriteBack(rec);
        }
    }
    return Head(kind.GetString()).Append(RowsJson(rec)).Object();
}

// stations, devices: every record of the list, each as a station object.
QByteArray JsonCommandInterface::Impl::List(const char* object, int kind)
{
    IRuntimeRecords* records = RuntimeRecords();
    if (!records || !StationRecord(ThisStation()))
        return NotFound("station");
    QByteArray items;
    records->ForEachRecord(kind, [&](DWORD, CDescribe* rec) {
        Members item = Head("station");
        if (rec)
            item.Append(RowsJson(rec));
        else
            item.Text("error", QStringLiteral("not found"));
        items += (items.isEmpty() ? "" : ",") + QByteArray("\r\n") + item.Object();
    });
    return Head(object).Raw(QStringLiteral("lst"), '[' + items + ']').Object();
}

QByteArray JsonCommandInterface::Impl::Station(const CString& id, const CString& q)
{
    const DWORD number = AllDigits(id) ? static_cast<DWORD>(DecimalOf(id)) : 0;
    CDescribeOfStation* station = StationRecord(number);
    if (!station)
        return NotFound("station");
    bool changed = false;
    if (Has(q, "setparams")) {
        CopyField(station->options, sizeof station->options, OptionText(Param(q, "setparams"), false));
        changed = true;
    }
    if (Has(q, "setname")) {
        CopyField(station->name, sizeof station->name, Param(q, "setname"));
        changed = true;
    }
    if (Has(q, "setipadr")) {
        station->SetIPAddress(Param(q, "setipadr").GetString());
        changed = true;
    }
    if (changed)
        WriteBack(station);
    Members m = Head("station");
    m.Append(RowsJson(station));
    if (Param(q, "version") == "verify") {
        CString report;
        CDllUpdate update;
        const int answer = update.Load(report);
        CString value;
        value.Format("%d %s", answer, report.GetString());
        m.Text("version", value);
    }
    return m.Object();
}

QByteArray JsonCommandInterface::Impl::Device(const CString& id)
{
    CGID_IUDevice gid;
    if (AllDigits(id)) {
        const auto word = static_cast<std::uint32_t>(DecimalOf(id));
        gid = CGID_IUDevice(static_cast<std::uint16_t>(word & 0xFFFF), static_cast<std::uint16_t>(word >> 16));
    } else {
        const int dot = id.Find('.');
        if (dot > 0)
            gid = CGID_IUDevice(static_cast<std::uint16_t>(DecimalOf(id.Left(dot))),
                                static_cast<std::uint16_t>(DecimalOf(id.Mid(dot + 1))));
    }
    CTreeObject* tree = TreeObject();
    CDescribe* rec = tree ? NodeRecord(tree->FindIUDeviceNode(gid.AsValue())) : nullptr;
    if (!rec || rec->typeDescribe != IDI_EDescribeOfIUDevice)
        return NotFound("device");
    return Head("device").Append(RowsJson(rec)).Object();
}

QByteArray JsonCommandInterface::Impl::Folder(const CString& id, const CString& q)
{
    CTreeObject* tree = TreeObject();
    const auto number = static_cast<std::int32_t>(AllDigits(id) ? DecimalOf(id) : -1);
    CTreeObjectNode* node = tree && AllDigits(id) ? tree->FindFolderNode(static_cast<DWORD>(number)) : nullptr;
    CDescribe* rec = NodeRecord(node);
    if (!rec || rec->typeDescribe != IDI_EDescribeOfFolder)
        return NotFound("folder");
    const bool setevent = Has(q, "setevent");
    const bool getevent = Has(q, "getevent");
    if (!setevent && !getevent)
        return Head("folder").Append(RowsJson(rec)).Object();

    // The folder object's current text (its runtime object, interface 501).
    CParameterAcceptor* object = nullptr;
    CString current;
    {
        TreeLockGuard hold;
        if (node->Object())
            object = static_cast<CParameterAcceptor*>(QueryAs<CInterParameter>(node->Object(), kIdParameterAcceptor));
        if (object)
            current = object->Text();
    }
    CString answerText;
    const char* key = "getevent";
    if (getevent && !setevent) {
        answerText = current;
        if (object && Has(q, "reset"))
            object->SetText(nullptr, 0);
    } else {
        key = "setevent";
        // URL-encoded UTF-8 from the asker; the data server's texts are Windows-1251.
        const CString decoded = project::UrlDecode(Param(q, "setevent"));
        const QByteArray bytes = Codec()->fromUnicode(QString::fromUtf8(decoded.GetString(), decoded.GetLength()));
        CString text(bytes.constData(), bytes.size());
        if (Has(q, "add"))
            text = current + text;
        auto event = std::make_shared<JsonTextEvent>();
        event->time = CTimeUlvo::GetServerTime();
        event->text = text;
        afterLocks.push_back([this, event, number] {
            port.DataCommand(event.get(), number, "global", "folder", "explorer", static_cast<UINT_PTR>(number), -1,
                             102, 0, 0, nullptr, nullptr);
        });
        answerText = text;
    }
    if (object)
        object->ReleaseObject();
    Members m;
    m.Text(key, FromCp(answerText));
    return m.Object();
}

QByteArray JsonCommandInterface::Impl::Parameter(const CString& id, const CString& q)
{
    CGID_Par gid;
    if (AllDigits(id)) {
        const auto word = static_cast<std::uint32_t>(DecimalOf(id));
        gid = CGID_Par(static_cast<std::uint16_t>(word & 0xFFFF), static_cast<std::uint16_t>(word >> 16));
    } else {
        gid = id.GetString();
    }
    CTreeObject* tree = TreeObject();
    CTreeObjectNode* node = tree && !gid.IsEmpty() ? tree->FindParameterNode(gid.AsValue()) : nullptr;
    auto* rec = static_cast<CDescribeOfParameter*>(NodeRecord(node));
    if (rec && rec->typeDescribe != IDI_EDescribeOfParameter)
        rec = nullptr;
    const bool setevent = Has(q, "setevent");
    const bool getevent = Has(q, "getevent");
    if (!rec) {
        if (!getevent)
            return NotFound("parameter");
        return Head("parameter").Text("action", FromCp(kNoRecord.data())).Object();
    }

    Members m = Head("parameter");
    bool changed = false;
    if (rec->type == CDescribeOfParameter::TypeAnalog) {
        auto& a = rec->propertyAnalog;
        if (Has(q, "setalgorithm")) {
            const int value = static_cast<int>(DecimalOf(Param(q, "setalgorithm")));
            std::memset(&a.bordersAlgorithm, 0, sizeof a.bordersAlgorithm);
            a.bordersAlgorithm.type = value >= 1 && value <= 3 ? value : 0;
            changed = true;
        }
        if (Has(q, "setcheckborder")) {
            a.activeBorders = static_cast<std::uint32_t>(DecimalOf(Param(q, "setcheckborder")));
            changed = true;
        }
        // The record is packed: its borders are written by value, never through a pointer.
        const char* const borders[] = {"settopemergencyborder", "setbottomemergencyborder",
                                       "settoppreemergencyborder", "setbottompreemergencyborder"};
        for (int i = 0; i < 4; ++i) {
            if (!Has(q, borders[i]))
                continue;
            const float value = std::strtof(Param(q, borders[i]).GetString(), nullptr);
            switch (i) {
            case 0: a.borderHH = value; break;
            case 1: a.borderLL = value; break;
            case 2: a.borderH = value; break;
            default: a.borderL = value; break;
            }
            changed = true;
        }
    }
    if (setevent) {
        CTimeUlvo time;
        if (Has(q, "time"))
            time = OptionText(Param(q, "time"), true);
        if (time.IsNull())
            time = CTimeUlvo::GetServerTime();
        const CString value = Param(q, "setevent");
        if (rec->type == CDescribeOfParameter::TypeString) {
            if (project::get_mode_syncrelay() != 0) {
                const std::uint16_t station = rec->gid.GetIdRegistrator();
                const std::uint16_t number = rec->gid.GetIdParameter();
                CString list;
                list.Format("%sparameter_%u", station == ThisStation() && station != 1 ? "#" : "", station);
                CString sub;
                sub.Format("%u", station);
                auto event = std::make_shared<JsonTextEvent>();
                event->time = time;
                event->text = value;
                afterLocks.push_back([this, event, list, sub, number] {
                    port.DataCommand(event.get(), number, list.GetString(), sub.GetString(), "explorer", 0, -1, 102, 0,
                                     0, nullptr, nullptr);
                });
            }
        } else {
            CValueEvent e(time, 0);
            if (rec->type == CDescribeOfParameter::TypeAnalog)
                e.SetFloat(std::strtof(value.GetString(), nullptr));
            else
                e.m_Value = static_cast<std::uint32_t>(std::strtoll(value.GetString(), nullptr, 10));
            bool fired = false;
            {
                TreeLockGuard hold;
                if (CInterParameter* object = node->Object()) {
                    object->FireEvent(e, nullptr);
                    fired = true;
                }
            }
            if (fired) {
                m.Text("action", QStringLiteral("fireevent"));
                m.Text("value", EventText(e, "%Value%Unit", rec));
                m.Text("time", EventText(e, "hh:mm:ss:zzz dd/MM/yy", rec));
            } else {
                m.Text("action", FromCp(kNoChannel.data()));
            }
        }
    }
    if (getevent) {
        const CValueEvent e = rec->lastEvent;
        m.Text("action", QStringLiteral("getevent"));
        m.Text("value", EventText(e, "%Value%Unit", rec));
        m.Text("time", EventText(e, "hh:mm:ss:zzz dd/MM/yy", rec));
    }
    if (Has(q, "setparams")) {
        CopyField(rec->reservedText132, sizeof rec->reservedText132, OptionText(Param(q, "setparams"), true));
        changed = true;
    }
    for (const char* key : {"setalarmenable", "setblinkenable"}) {
        if (!Has(q, key))
            continue;
        const int value = static_cast<int>(DecimalOf(Param(q, key)));
        TreeLockGuard hold;
        if (auto* parameter = node->Object() ? QueryAs<CInterParameter>(node->Object(), kIdParameter) : nullptr) {
            auto* p = static_cast<CParameter*>(parameter);
            if (key[3] == 'a')
                p->SetAlertPermission(value);
            else
                p->SetBlinkPermission(value);
            parameter->ReleaseObject();
        }
        m.Text(key[3] == 'a' ? "alarm" : "blink", QString::number(value));
    }
    if (changed)
        WriteBack(rec);
    if (!setevent && !getevent)
        m.Append(RowsJson(rec));
    return m.Object();
}

QByteArray JsonCommandInterface::Impl::Version(const CString& q, JsonCommandInterface& self)
{
    if (!StationRecord(ThisStation()))
        return NotFound("version");
    CString value = Param(q, "version");
    if (value.IsEmpty())
        value = Param(q, "action");
    Members m = Head("version");
    m.Text("query", value);
    if (value == "verify") {
        const int code = self.VerifyUpdate();
        m.Text("state", QString::number(code));
        m.Text("result", QString::number(code));
    } else if (value == "update" || value == "restart") {
        const HWND window = project::GetHwndMainWindow();
        if (window)
            PostMessageA(window, RegisterWindowMessageA("TyvelaUpdate"), value == "update" ? 1 : 0, 0);
        m.Text("state", QStringLiteral("0"));
    } else if (value == "stop") {
        const HWND window = project::GetHwndMainWindow();
        DWORD pid = 0;
        if (window)
            GetWindowThreadProcessId(window, &pid);
        if (pid != 0)
            afterAnswer.push_back([this, pid] { ender(static_cast<int>(pid)); });
    } else if (value == "stopsprelay") {
        if (port.HasRouter()) {
            CString context;
            context.Format("host=%s&service=%s", project::UrlEncode(CString(project::GetNameInstance())).GetString(),
                           project::const_rt_tyvela());
            afterLocks.push_back([this, context] {
                port.Send(port.DataHost().GetString(), project::const_SyncRelay(), CString("cmd=terminate"), context,
                          CString());
            });
        }
    }
    return m.Object();
}

// ---- messages

CString JsonCommandInterface::Impl::TraceTitle(const CString& context)
{
    int end = 0;
    while (end < context.GetLength() && context[end] != '\n' && context[end] != '&' && context[end] != '?')
        ++end;
    CString point;
    GetQueryParam(point, context.GetString(), "point", "web");
    return context.Left(end) + "/" + point;
}

void JsonCommandInterface::Impl::Answer(const ServicePointSender& to, const CString& data, const CString& context)
{
    if (!port.Send(to.host.GetString(), to.service.GetString(), data, context, CString()))
        ulvo::Tracer::traceThreadPage(TraceTitle(context).GetString(), (CString("send failed: ") + to.host + "/" + to.service).GetString(),
                                      kErrorColor);
}

bool JsonCommandInterface::Impl::Forward(const CString& data, const CString& context, const CString& idhost,
                                         const ServicePointSender& from)
{
    // A request that came forwarded is answered here, whatever the station: two data servers that
    // disagree on where a station lives must not pass it back and forth.
    if (Has(context, "fwdid"))
        throw Failure{CString(kNotForwardedTwice.data())};
    CTreeObject* tree = TreeObject();
    const long long number = DecimalOf(idhost);
    CDescribeOfStation* station = nullptr;
    if (number != 0)
        station = static_cast<CDescribeOfStation*>(NodeRecord(tree->GetStationNode(static_cast<DWORD>(number))));
    else if (!idhost.IsEmpty())
        station = static_cast<CDescribeOfStation*>(NodeRecord(tree->FindStationNodeByProject(idhost.GetString())));
    if (!station || station->typeDescribe != IDI_EDescribeOfStation)
        throw Failure{CString(kNoHost.data())};
    CString host;
    {
        CStoreLockGuard hold;
        host = StationOption(station, "project");
        if (host.IsEmpty())
            host = station->GetRealIPAddress();
        if (!station->isServer()) {
            CString suffix;
            suffix.Format("_4_%u", station->gid);
            host += suffix;
        }
    }
    // The answer comes back from that data server with this token in its context; only who saw
    // the forwarded request can know it.
    static std::mt19937_64 random{std::random_device{}()};
    PendingForward entry;
    {
        std::lock_guard hold(mutex);
        entry.id = random();
    }
    CString token;
    token.Format("%llu", static_cast<unsigned long long>(entry.id));
    const CString forwarded = context + "&fwdid=" + token;
    if (!port.Send(host.GetString(), project::const_rt_tyvela(), data, forwarded, CString()))
        throw Failure{CString(kNotSent.data()) + host};
    entry.askerHost = from.host;
    entry.askerService = from.service;
    entry.askerContext = context;
    std::lock_guard hold(mutex);
    forwards.push_back(entry);
    while (forwards.size() > kMaxPendingForwards)
        forwards.pop_front();
    return true;
}

void JsonCommandInterface::Impl::RelayAnswer(const CString& data, const CString& context, const ServicePointSender& from)
{
    const CString token = Param(context, "fwdid");
    PendingForward entry;
    bool found = false;
    if (AllDigits(token) && from.service == project::const_rt_tyvela()) {
        const unsigned long long id = std::strtoull(token.GetString(), nullptr, 10);
        std::lock_guard hold(mutex);
        for (auto it = forwards.begin(); it != forwards.end(); ++it) {
            if (it->id == id) {
                entry = *it;
                forwards.erase(it);
                found = true;
                break;
            }
        }
    }
    if (!found) {
        // An answer nobody here asked for: dropped, never taken for a request.
        ulvo::Tracer::traceThreadPage((from.host + "/" + from.service).GetString(),
                                      (CString("answer without request dropped: ") + data.Left(64)).GetString(),
                                      kErrorColor);
        return;
    }
    port.Send(entry.askerHost.GetString(), entry.askerService.GetString(), data, entry.askerContext, CString());
}

void JsonCommandInterface::OnDataRead(const CString& data, const CString& context, const CString& body,
                                      const ServicePointSender& from)
{
    (void)body;
    if (from.routerEvent || data.IsEmpty() || from.host.IsEmpty())
        return;
    // The answer of a request forwarded to another station's data server.
    if (data.Left(5) == "link=" && data.Find("\r\n") > 0) {
        d->RelayAnswer(data, context, from);
        return;
    }
    CString ctx = context;
    ctx.Replace(",", "\n");
    const CString q = QueryOf(data);
    const int link = GetQueryParamInt(q.GetString(), "link", 0);
    const CString idhost = Param(q, "idhost");
    CString object = Trimmed(Param(q, "object"));
    object.MakeLower();
    CString answer;
    answer.Format("link=%d\r\n", link);
    d->inDataRead = true;
    try {
        if (!TreeObject())
            throw Failure{CString(kNotReady.data())};
        const long long number = DecimalOf(idhost);
        CString id;
        const CString kind = KindOf(object, id);
        const int required = kind.IsEmpty() ? 0 : RequiredLevel(kind, q);
        // A change the sender may not make is refused here (by the local answer), not forwarded.
        const bool mayForward = required == 0 || SenderLevel(from) >= required;
        if (object.Left(7) != "station" && number != ThisStation() && idhost != project::GetName() && mayForward) {
            d->Forward(data, ctx, idhost, from);
            d->inDataRead = false;
            return;
        }
        answer += ExecuteJsonCommand(data, from);
    } catch (const Failure& failure) {
        answer.Format("link=%d\r\n", link);
        answer += ToCp(Members().Text("error", FromCp(failure.text)).Object());
        ulvo::Tracer::traceThreadPage(Impl::TraceTitle(ctx).GetString(), failure.text.GetString(), kErrorColor);
    } catch (...) {
        // Nothing half-done is carried on: the actions waiting for the locks or the answer go.
        d->afterLocks.clear();
        d->afterAnswer.clear();
        answer.Format("link=%d\r\n", link);
        answer += ToCp(Members().Text("error", QStringLiteral("catch(...)")).Object());
        ulvo::Tracer::traceThreadPage(Impl::TraceTitle(ctx).GetString(), "catch(...)", kErrorColor);
    }
    d->inDataRead = false;
    d->Answer(from, answer, ctx);
    d->RunAfterAnswer();
}

int JsonCommandInterface::VerifyUpdate()
{
    std::string program = d->updateProgram;
    if (program.empty()) {
        for (const std::string& folder : {win::platformFolder(), win::moduleFolder()}) {
            std::error_code error;
            const std::string candidate = folder + "/ulvoupdate";
            if (!folder.empty() && std::filesystem::is_regular_file(candidate, error)) {
                program = candidate;
                break;
            }
        }
        if (program.empty())
            program = win::platformFolder() + "/ulvoupdate";
    }
    const CString command = CString(program.c_str()) + " --mode=verify --hide";
    ulvo::Tracer::traceThreadPage("verifyupdate", command.GetString(), kInfo2Color);
    QProcess process;
    process.setProgram(QString::fromLocal8Bit(program.c_str()));
    process.setArguments({QStringLiteral("--mode=verify"), QStringLiteral("--hide")});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(30000)) {
        const QByteArray reason = Codec()->fromUnicode(process.errorString());
        const CString text = CString(kStartFailed.data()) + command + "> " + CString(reason.constData(), reason.size());
        ulvo::Tracer::traceThreadPage("verifyupdate", text.GetString(), kErrorColor);
        return -1;
    }
    // Its end is awaited in short steps; a program that never ends is stopped so that the router
    // client's thread goes on.
    int waited = 0;
    while (!process.waitForFinished(50)) {
        if (process.state() == QProcess::NotRunning)
            break;
        waited += 50;
        if (waited >= kVerifyLimitMs) {
            process.kill();
            process.waitForFinished(5000);
            const CString text = CString(kStartFailed.data()) + command + "> " + kNotEnded.data();
            ulvo::Tracer::traceThreadPage("verifyupdate", text.GetString(), kErrorColor);
            return -1;
        }
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}
