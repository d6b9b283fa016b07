/*
 * Serves the data of the station: histories, last values and writes of parameters, pages and
 * counts of the describe lists, the folder tree, enum constants, and the update and restart
 * commands. Histories and values share one pattern: the describe record is looked up, a
 * ValueSourceParameter is opened on it, and a local event loop with a timer waits for its signals
 * while the request's thread stays in the action. The three history actions differ in how they
 * read their times and meet in answerHistory. Lists go through withList, except the parameter
 * pages, which come from an object the requests share.
 */
#include "web/controllers/apicontroller.h"

#include "core/lists/describealgorithmlist.h"
#include "core/lists/describearchivelist.h"
#include "core/lists/describecomplexlist.h"
#include "core/lists/describeconnectionlist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describefolderlist.h"
#include "core/lists/describeparameterlist.h"
#include "core/lists/describestationlist.h"
#include "core/lists/describeusergrouplist.h"
#include "core/model/jsonparcer.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "core/types/valueevent.h"
#include "web/controllers/parameterpages.h"
#include "web/controllers/writeroad.h"
#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/environment/projectenv.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"
#include "web/jsonforms.h"
#include "web/startup.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QMutex>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>
#include <limits>

namespace {

constexpr int kHistoryWaitMs = 10000;
constexpr int kEventWaitMs = 3000;
// A parameter of another station: the link opens it on its owner, whose answer comes back.
constexpr int kLinkWaitMs = 10000;
// The parent id under which the top folders are found.
constexpr std::uint32_t kRootFolder = 0xFFFFFFFF;

QJsonObject enumObject(const QMetaEnum& meta, bool signedWords)
{
    QJsonObject object;
    for (int i = 0; i < meta.keyCount(); ++i) {
        const qint64 value = signedWords ? qint64(qint32(quint32(meta.value(i)))) : qint64(meta.value(i));
        object.insert(QString::fromLatin1(meta.key(i)), value);
    }
    return object;
}

// Text of a value for the history page.
QString valueText(const ValueEvent& event)
{
    // Texts stay as they are and numbers get 9 significant digits, so 1234567.891 becomes
    // 1234567.89. Any other JSON value, such as null, gives an empty text.
    const QJsonValue value = valueToJson(event);
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 9);
    return QString();
}

QByteArray escaped(const QString& text) { return HttpResponse::htmlEscape(text.toUtf8()); }

// The unfiltered list of a kind as JSON records, or its count; false for a kind without one.
bool withList(int type, const std::function<void(const QJsonArray&, int)>& page, int begin, int count, bool countOnly)
{
    // Generic because each list is a type of its own. A count converts no records; a page comes
    // with the full count next to its slice.
    auto answer = [&](const auto& list) {
        if (countOnly)
            page(QJsonArray(), list.count());
        else
            page(JsonParcer::toJson(list.mid(begin, count)), list.count());
    };
    // The numbers must agree with the values of Describe::TypeDescribe, which list passes in, and
    // with the table in count.
    switch (type) {
    case 104: answer(DescribeConnectionList()); return true;
    case 105: answer(DescribeStationList()); return true;
    case 106: answer(DescribeArchiveList()); return true;
    case 109: answer(DescribeAlgorithmList()); return true;
    case 116: answer(DescribeComplexList()); return true;
    case 117: answer(DescribeParameterList()); return true;
    case 118: answer(DescribeDeviceList()); return true;
    case 119: answer(DescribeUserGroupList()); return true;
    case 862: answer(DescribeFolderList()); return true;
    default: return false;
    }
}

// Returns the folders directly under parent. With deep it calls itself for each of them, which
// costs one filtered list per folder.
QJsonArray folderChildren(std::uint32_t parent, bool deep, int depth = 0)
{
    QJsonArray children;
    DescribeFolderList list(new DescribeFolderList::FilterByParent(GID_Folder(parent)));
    for (const DescribeFolder& folder : list.toList()) {
        QJsonObject node = folderToJson(folder);
        const std::uint32_t id = folder.gid().toUINT();
        if (deep) {
            // A damaged tree (a folder among its own ancestors) must not recurse without end.
            const QJsonArray below = (id == parent || depth > 64) ? QJsonArray() : folderChildren(id, true, depth + 1);
            // An empty result marks a leaf, also where the check above stopped the descent.
            // Without deep neither member is set, because the folders below were not looked up.
            if (below.isEmpty())
                node.insert(QStringLiteral("leaf"), true);
            else
                node.insert(QStringLiteral("children"), below);
        }
        children.append(node);
    }
    return children;
}

// The last millisecond a history request can name. The storages take the times of a request as
// text with a four-digit year, the long-term storage as this station's local time: a later time is
// held at 9999-12-31 23:59:59.999 in UTC and in local time, before which everything stored lies.
quint64 lastHistoryMSecs()
{
    constexpr qint64 kUtcEnd = 253402300799999; // 9999-12-31 23:59:59.999 UTC
    std::time_t seconds = std::time_t(kUtcEnd / 1000);
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return quint64(kUtcEnd);
    // East of UTC the local year 9999 ends earlier: at UTC+3 the offset is 10800 s and the end is
    // 253402300799999 - 10800000 = 253402289999999. West of it the UTC end comes first and nothing
    // is taken off.
    return quint64(local.tm_gmtoff > 0 ? kUtcEnd - qint64(local.tm_gmtoff) * 1000 : kUtcEnd);
}

// A time of a history request in milliseconds since 1970-01-01 UTC as sent: ASCII digits only
// (false for anything else); a number too long to read is past every end.
bool readMSecs(const QByteArray& text, quint64& msecs)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    // The digits are checked first because toULongLong would also accept surrounding blanks. After
    // that the one failure left is overflow: a number of 25 digits becomes the largest quint64,
    // which heldRange brings down to the end.
    bool ok = false;
    msecs = text.toULongLong(&ok);
    if (!ok)
        msecs = std::numeric_limits<quint64>::max();
    return true;
}

// The range from `from` to `to` (milliseconds) held within the times a request can name: a range
// that runs past the end keeps its start (or the last millisecond before the end), so it still
// asks for what the storage holds up to the end.
TimeUlvoRange heldRange(quint64 from, quint64 to)
{
    const quint64 end = lastHistoryMSecs();
    // Worked out before to is cut, from the times as sent: with the end at E, E+5 to E+10 becomes
    // E-1 to E, while E+5 to E+5 becomes E to E. Comparing after the cut would turn the first
    // range into an empty one.
    from = std::min(from, from < to ? end - 1 : end);
    to = std::min(to, end);
    return TimeUlvoRange(TimeUlvo::fromMSecsSinceEpoch(qint64(from)), TimeUlvo::fromMSecsSinceEpoch(qint64(to)));
}

QByteArray noTime(const QByteArray& text)
{
    return HttpResponse::htmlEscape("\"" + text + "\" is no time: the times of a history are whole milliseconds since "
                                                   "1970-01-01 UTC");
}

Controller* makeApi(StartUp* startUp) { return new ApiController(startUp->page()); }

const bool g_registered = (StartUp::registerTailController(20, "ApiController", &makeApi), true);

} // namespace

ApiController::ApiController(ulvo::ITracePage* startUpPage, QObject* parent)
    : Controller(parent), m_parameterPages(std::make_unique<webpages::ParameterPages>())
{
    Q_UNUSED(g_registered);
    setDefaultRoute();
    createPage(startUpPage, route(), 500, nullptr);
}

ApiController::~ApiController() = default;

// Adds the types that the actions here take and leaves any other to the base. It returns true even
// for text that fits no form, which gives a default or zero value, so the actions must check what
// they get.
bool ApiController::typingAgruments(const QString& text, int type, QVariant& value)
{
    static const QRegularExpression pair(QStringLiteral("^\\d{1,5}\\.\\d{1,5}$"));
    static const QRegularExpression number(QStringLiteral("^\\d{1,10}$"));
    if (type == qMetaTypeId<TimeUlvo>()) {
        // Empty text means now. Text that is no number silently reads as 0, the start of 1970,
        // which is why history reads its parameters again.
        value = QVariant::fromValue(text.isEmpty() ? TimeUlvo::systemTime()
                                                   : TimeUlvo::fromMSecsSinceEpoch(qint64(text.toULongLong())));
    } else if (type == qMetaTypeId<GID_Par>()) {
        GID_Par gid;
        // The numeric forms come first: "12.345" is a pair, "117" a plain number, and the rest is
        // tried as a name. A parameter named "117" is therefore not found by that text.
        if (pair.match(text).hasMatch()) {
            gid = GID_Par(text);
        } else if (number.match(text).hasMatch()) {
            gid = GID_Par(std::uint32_t(text.toULongLong()));
        } else {
            // Only the part after the last slash is searched: "plant/boiler/T1" looks for "T1",
            // and of several parameters with that name the first is taken. Without a hit, a text
            // under 64 characters is left to GID_Par to read.
            const QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
            DescribeParameterList list(new DescribeParameterList::FilterByName(name));
            if (!name.isEmpty() && !list.isEmpty())
                gid = list.first().gid();
            else if (!text.isEmpty() && text.size() < 64)
                gid = GID_Par(text);
        }
        value = QVariant::fromValue(gid);
    } else if (type == qMetaTypeId<StateObject>()) {
        value = QVariant::fromValue(
            text.isEmpty() ? StateObject(StateObject::Normal) : StateObject(CStateObject(std::uint8_t(text.toUInt()))));
    } else if (type == qMetaTypeId<TimeUlvoRange>()) {
        const QStringList parts = text.split(QLatin1Char(','));
        value = QVariant::fromValue(parts.size() == 2
                                        ? TimeUlvoRange(TimeUlvo::fromMSecsSinceEpoch(qint64(parts[0].toULongLong())),
                                                        TimeUlvo::fromMSecsSinceEpoch(qint64(parts[1].toULongLong())))
                                        : TimeUlvoRange());
    } else {
        return Controller::typingAgruments(text, type, value);
    }
    return true;
}

const QByteArray& ApiController::constsText()
{
    static const QByteArray text = [] {
        QJsonObject root;
        root.insert(QStringLiteral("EventState"),
                    enumObject(QMetaEnum::fromType<StateObject::Status>(), false));
        root.insert(QStringLiteral("ParameterType"),
                    enumObject(QMetaEnum::fromType<DescribeParameter::Type>(), false));
        root.insert(QStringLiteral("Posts"), enumObject(QMetaEnum::fromType<AbstractValueSource::Post>(), true));
        root.insert(QStringLiteral("TypeDescribe"), enumObject(QMetaEnum::fromType<Describe::TypeDescribe>(), false));
        return QByteArray("var api=") + QJsonDocument(root).toJson(QJsonDocument::Compact);
    }();
    return text;
}

void ApiController::consts(HttpRequest&, HttpResponse& resp)
{
    resp.setContentType("application/json; charset=utf-8");
    resp.write(constsText(), true);
}

void ApiController::storage(HttpRequest& req, HttpResponse& resp, GID_Par arg, QDateTime from, QDateTime to,
                            QString format)
{
    // A date that is not one is the client's mistake (400), not a refusal of the storage.
    for (const auto& [name, time] : {std::pair{"from", &from}, std::pair{"to", &to}}) {
        const QByteArray text = req.getParameter(name);
        // The typed argument alone does not show what was sent, so the text is looked at too: an
        // empty one passes, one that gave no valid date is answered 400.
        if (!text.isEmpty() && !time->isValid()) {
            resp.writeBadRequest(HttpResponse::htmlEscape("\"" + text + "\" is no date of the form yyyyMMddHHmmss"));
            return;
        }
    }
    answerHistory(resp, arg, TimeUlvoRange(from, to), format);
}

void ApiController::history(HttpRequest& req, HttpResponse& resp, GID_Par arg, TimeUlvo from, TimeUlvo to,
                            QString format)
{
    // Read again as sent: a text that is no number is answered 400, and a time past the end of
    // the times the storages take (year 10000 and later) is held at that end.
    quint64 bounds[2] = {0, 0};
    const TimeUlvo* typed[2] = {&from, &to};
    const char* names[2] = {"from", "to"};
    for (int i = 0; i < 2; ++i) {
        const QByteArray text = req.getParameter(names[i]);
        if (text.isEmpty()) {
            // Nothing was sent, so the typed value counts. It is held at 0 because a time before
            // 1970 is negative and would wrap to a huge quint64.
            bounds[i] = quint64(std::max<qint64>(0, typed[i]->toMSecsSinceEpoch()));
        } else if (!readMSecs(text, bounds[i])) {
            resp.writeBadRequest(noTime(text));
            return;
        }
    }
    answerHistory(resp, arg, heldRange(bounds[0], bounds[1]), format);
}

void ApiController::historyRange(HttpRequest& req, HttpResponse& resp, GID_Par arg, TimeUlvoRange range,
                                 QString format)
{
    const QList<QByteArray> parts = req.getParameter("range").split(',');
    // Read again as sent, like the bounds in history: "5,10" gives 5 to 10 ms. With one part or
    // three, the range stays as typingAgruments made it.
    if (parts.size() == 2) {
        quint64 bounds[2] = {0, 0};
        for (int i = 0; i < 2; ++i)
            if (!readMSecs(parts[i], bounds[i])) {
                resp.writeBadRequest(noTime(parts[i]));
                return;
            }
        range = heldRange(bounds[0], bounds[1]);
    }
    answerHistory(resp, arg, range, format);
}

// The common end of storage, history and historyRange: collects the vectors of the history, then
// writes them as binary records, an HTML table or, for any other format, compact JSON. The
// describe record found here is also needed to turn the raw events into values.
void ApiController::answerHistory(HttpResponse& resp, const GID_Par& arg, const TimeUlvoRange& range,
                                  const QString& format)
{
    const DescribeParameter describe = DescribeParameter::find(arg);
    if (!describe.isValid() || describe.isNull()) {
        resp.writeNotFound("Parameter not found");
        return;
    }
    ValueSourceParameter source;
    if (!source.open(describe.gid(), AbstractValueSource::Nothing)) {
        resp.writeForbidden("Parameter::open return false");
        return;
    }
    QList<VectorEventPtr> vectors;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool ended = false;
    // Both signals are connected before the request goes out, because the answer may come while
    // requestHistory is still running.
    QObject::connect(&source, &AbstractValueSource::historyRequestReply, &source,
                     [&vectors](VectorEventPtr vector) { vectors.append(vector); }, Qt::DirectConnection);
    QObject::connect(&source, &AbstractValueSource::historyRequestEnd, &loop, [&](UINT) {
        ended = true;
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (!source.requestHistory(range, 0)) {
        resp.writeForbidden("Parameter::requestHistory return false");
        return;
    }
    // If the end came inside requestHistory, its quit had no running loop to stop, and exec would
    // sit until the timer ran out. The flag therefore decides whether to wait at all.
    if (!ended) {
        timer.start(int(win::scaled(kHistoryWaitMs)));
        loop.exec();
    }
    source.close();
    // Without the end signal the vectors may cover only part of the range, so they are dropped and
    // the client gets a timeout instead of a history that looks complete.
    if (!ended) {
        resp.writeTimeout();
        return;
    }
    timer.stop();
    if (format == QLatin1String("bin")) {
        QByteArray bytes;
        for (const VectorEventPtr& vector : qAsConst(vectors))
            webrecords::appendRecords(bytes, vector.data());
        resp.write(bytes, true);
        return;
    }
    if (format == QLatin1String("html")) {
        const QString timeFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss");
        QByteArray page = "<html><head><meta charset=\"utf-8\"></head><body>";
        page += "<h3>" + escaped(describe.name()) + "</h3>";
        page += escaped(range.start().toString(timeFormat)) + " - " + escaped(range.stop().toString(timeFormat)) +
                "</br></br>";
        page += "<table>";
        for (const VectorEventPtr& vector : qAsConst(vectors)) {
            if (!vector)
                continue;
            for (unsigned i = 0; i < vector->Count(); ++i) {
                ValueEvent event;
                event.set((*vector)[i], describe);
                page += "<tr><td>" + escaped(event.time().toString(timeFormat)) + "</td><td>" +
                        escaped(valueText(event)) + "</td><td>" + escaped(event.state().shortName()) + "</td></tr>";
            }
        }
        page += "</table></body></html>";
        resp.write(page, true);
        return;
    }
    // Written straight into one buffer sized from the count: a QJsonArray of small arrays cost an
    // allocation or more per event, from the allocator every connection's thread shares.
    qsizetype events = 0;
    for (const VectorEventPtr& vector : qAsConst(vectors))
        events += vector ? qsizetype(vector->Count()) : 0;
    QByteArray text;
    // Two brackets and an estimate of 32 bytes per event: 1000 events reserve 32002 bytes. The cap
    // of 2^26 bytes (64 MiB) limits what a long history reserves up front; a longer text still
    // grows by append.
    text.reserve(int(std::min<qsizetype>(2 + events * 32, qsizetype(1) << 26)));
    text.append('[');
    // Kept outside both loops, so a comma also separates the last event of one vector from the
    // first of the next, and an empty vector adds none.
    bool first = true;
    for (const VectorEventPtr& vector : qAsConst(vectors)) {
        if (!vector)
            continue;
        for (unsigned i = 0; i < vector->Count(); ++i) {
            ValueEvent event;
            event.set((*vector)[i], describe);
            if (!first)
                text.append(',');
            first = false;
            appendValueEventArray(text, event);
        }
    }
    text.append(']');
    resp.writeCompactJson(text);
}

void ApiController::event(HttpRequest& req, HttpResponse& resp, GID_Par arg, QString value, TimeUlvo time,
                          StateObject state)
{
    const bool post = req.getMethod() == "POST";
    if (post && !mayWrite(req)) {
        resp.writeForbidden();
        return;
    }
    if (arg.isEmpty()) {
        resp.writeNotFound();
        return;
    }
    const DescribeParameter describe = DescribeParameter::find(arg);
    if (!describe.isValid() || describe.isNull()) {
        resp.writeNotFound();
        return;
    }
    // A parameter of another station is opened on its owner only for a source that subscribes:
    // its last value and a written value both wait until the owner has answered over the link.
    const bool far = webwrite::foreign(describe.gid());
    ValueSourceParameter source;
    QEventLoop loop;
    bool connected = false;
    bool expired = false;
    // If this fires inside open, the quit is lost because the loop is not running yet; connected
    // keeps the news for the wait below.
    QObject::connect(&source, &AbstractValueSource::describeConnected, &loop, [&] {
        connected = true;
        loop.quit();
    });
    // Values and states from the owner wake the loop so that ownerAnswers is asked again. For a
    // local parameter only the connection and the timer end a round.
    if (far) {
        QObject::connect(&source, &AbstractValueSource::dataValueChanged, &loop, [&] { loop.quit(); });
        QObject::connect(&source, &AbstractValueSource::dataStateChanged, &loop, [&] { loop.quit(); });
    }
    const AbstractValueSource::Posts posts =
        far ? AbstractValueSource::Posts(AbstractValueSource::Value | AbstractValueSource::State)
            : AbstractValueSource::Posts(AbstractValueSource::Nothing);
    if (!source.open(describe.gid(), posts)) {
        resp.writeForbidden("Parameter::open return false");
        return;
    }
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        expired = true;
        loop.quit();
    });
    timer.start(int(win::scaled(far ? kLinkWaitMs : kEventWaitMs)));
    // Each signal ends one round of exec and the condition is checked anew, since a far parameter
    // can be connected before its owner has answered. When both hold from the start, the loop is
    // never entered.
    while (!expired && !(connected && webwrite::ownerAnswers(source)))
        loop.exec();
    timer.stop();
    // Only a missing connection is a timeout. A connected source whose owner stayed silent goes
    // on: GET answers with what there is, and POST is refused below by the second ownerAnswers
    // check.
    if (!connected) {
        source.close();
        resp.writeTimeout();
        return;
    }
    if (req.getMethod() == "GET") {
        // A parameter whose owner did not answer shows what this station has: its value without
        // a state.
        ValueEvent last;
        last.set(source.getLastEvent(), describe);
        source.close();
        resp.write(valueEventToJson(last));
        return;
    }
    if (post) {
        // The client hears why a value goes nowhere; a value taken by the data server answers 200.
        ValueEvent written;
        // A refusal from prepare takes precedence; the link is checked only for a value that could
        // be written, and fireEvent runs only when neither objects.
        webwrite::Refusal refusal = webwrite::prepare(source, value, time, state, written);
        if (!refusal && !webwrite::ownerAnswers(source))
            refusal = webwrite::unlinked(source);
        const bool fired = !refusal && source.fireEvent(written);
        source.close();
        // The reason may quote the written text: it is escaped for the HTML body it goes in.
        const QByteArray why = HttpResponse::htmlEscape(refusal.why);
        // A refusal carries its status: 400 and 503 are answered as such, any other as forbidden.
        // A value that was not refused but that fireEvent did not take is a server error.
        if (refusal.status == 400) {
            resp.writeBadRequest(why);
        } else if (refusal.status == 503) {
            trace(QStringLiteral("%1 could not write %2 to %3: %4")
                      .arg(req.property("user").toString(), value, arg.toString(), QString::fromUtf8(refusal.why)),
                  webtrace::kWarn);
            resp.setStatus(503, "Service Unavailable");
            resp.setContentType("text/html; charset=utf-8");
            resp.write(why, true);
        } else if (refusal) {
            resp.writeForbidden(why);
        } else if (!fired) {
            resp.writeServerError("the data server did not take the value");
        } else {
            // A value taken leaves a trace of who wrote which text to which parameter; the 503
            // branch traces the failed try as a warning.
            trace(QStringLiteral("%1 wrote %2 to %3").arg(req.property("user").toString(), value, arg.toString()));
        }
        return;
    }
    source.close();
}

void ApiController::folders(HttpRequest&, HttpResponse& resp, QString arg)
{
    // No argument gives the whole tree; an id gives only its direct children, so a client can open
    // the tree step by step.
    if (arg.isEmpty()) {
        resp.write(folderChildren(kRootFolder, true));
        return;
    }
    bool ok = false;
    const long long id = arg.toLongLong(&ok);
    // The id is cut to 32 bits, so "-1" becomes 0xFFFFFFFF, the root, and gives the top folders
    // alone. Text that is no number gives an empty array, not an error.
    resp.write(ok ? folderChildren(std::uint32_t(id), false) : QJsonArray());
}

void ApiController::application(HttpRequest& req, HttpResponse& resp, QString arg)
{
    if (req.property("role").toString() != QLatin1String("admin")) {
        resp.writeForbidden();
        return;
    }
    if (req.getMethod() != "POST") {
        resp.writeNotAllowed();
        return;
    }
    // Tells the main window what to do: update sets 1, restart keeps 0.
    WPARAM command = 0;
    QByteArray body;
    if (arg == QLatin1String("update")) {
        command = 1;
        body = "Do Update...";
    } else if (arg == QLatin1String("restart")) {
        body = "Do Restart...";
    } else {
        resp.writeNotFound();
        return;
    }
    // Windows gives the same number to every program that registers this name in the session, so
    // the receiver can recognize it. PostMessageA does not wait, so the answer does not depend on
    // the window having handled the command.
    static const UINT message = RegisterWindowMessageA("TyvelaUpdate");
    PostMessageA(project::GetHwndMainWindow(), message, command, 0);
    trace(QString::fromLatin1(body) + QStringLiteral(" by ") + req.property("user").toString(), webtrace::kInfo);
    resp.write(body, true);
}

void ApiController::count(HttpRequest&, HttpResponse& resp, QString arg)
{
    static const QMap<QString, int> kinds{
        {QStringLiteral("parameter"), 117}, {QStringLiteral("station"), 105},    {QStringLiteral("algorithm"), 109},
        {QStringLiteral("archive"), 106},   {QStringLiteral("complex"), 116},    {QStringLiteral("connection"), 104},
        {QStringLiteral("device"), 118},    {QStringLiteral("folder"), 862},     {QStringLiteral("usergroup"), 119},
    };
    // The argument is lowered, so the keys of the table must be lower case. An unknown word fails
    // the first test below and never reaches withList.
    const auto kind = kinds.constFind(arg.toLower());
    int total = 0;
    if (kind == kinds.constEnd() ||
        !withList(kind.value(), [&total](const QJsonArray&, int n) { total = n; }, 0, 0, true)) {
        resp.writeNotFound();
        return;
    }
    resp.write(QJsonObject{{QStringLiteral("count"), total}});
}

void ApiController::list(HttpRequest& req, HttpResponse& resp, QString arg, int begin, int count)
{
    const QMetaEnum kinds = QMetaEnum::fromType<Describe::TypeDescribe>();
    // The argument is compared with the enum's key names, letter case ignored. A kind the enum
    // knows but withList has no list for is still answered as not found, by listType.
    for (int i = 0; i < kinds.keyCount(); ++i) {
        if (arg.compare(QLatin1String(kinds.key(i)), Qt::CaseInsensitive) == 0) {
            listType(req, resp, kinds.value(i), begin, count);
            return;
        }
    }
    resp.writeNotFound();
}

void ApiController::listType(HttpRequest&, HttpResponse& resp, int type, int begin, int count)
{
    // The list that pages ask for most, kept between requests while its records stay as they are.
    if (type == int(Describe::TypeDescribe::Parameter)) {
        resp.writeCompactJson(m_parameterPages->page(begin, count));
        return;
    }
    // Other kinds are read anew for each request. withList runs the callback before it returns, so
    // page is filled by the time it is written.
    QJsonArray page;
    if (!withList(type, [&page](const QJsonArray& records, int) { page = records; }, begin, count, false)) {
        resp.writeNotFound();
        return;
    }
    resp.write(page);
}

void ApiController::parameter(HttpRequest&, HttpResponse& resp, QString arg, int begin, int len)
{
    if (arg.isEmpty()) {
        resp.writeCompactJson(m_parameterPages->page(begin, len));
        return;
    }
    // The text goes straight to GID_Par, without the search by name in typingAgruments. An unknown
    // parameter is answered with the null discrete record, not with 404, so the client still gets
    // a record to read.
    const DescribeParameter describe = DescribeParameter::find(GID_Par(arg));
    resp.write(describeParameterToJson(describe.isValid() && !describe.isNull()
                                           ? describe
                                           : DescribeParameter::getNullDiscreteDescribe()));
}

void ApiController::parameters(HttpRequest&, HttpResponse&) {}
