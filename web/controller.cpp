/*
 * Routes a request to an invokable method of a controller subclass and answers it. service()
 * compares the route, then execute() finds the action in a table built once from the meta-object,
 * converts the request's parameters to the action's types and calls it in the same thread. The
 * rest is shared help for subclasses: properties filled from JSON, files looked up in the
 * project's folder before the application's, and Socket.IO events sent to web sockets, where a
 * client with too much unsent output is flagged and then dropped.
 */
#include "web/controller.h"

#include "web/controllers/staticfilecontroller.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"
#include "web/http/pathsegments.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QTime>
#include <QTimer>
#include <QWebSocket>

const char* const Controller::cDefaultMethod = "index";
const char* const Controller::actionArgName = "arg";

IServer::~IServer() = default;

namespace {

const QRegularExpression& signaturePattern()
{
    // Splits "list(HttpRequest,HttpResponse&,int)" into "list" and
    // "HttpRequest,HttpResponse&,int".
    static const QRegularExpression pattern(QStringLiteral("^(\\w+)\\((.*)\\)"));
    return pattern;
}

// moc writes "const HttpRequest&" as "HttpRequest"; both forms are actions.
bool isActionParameters(const QString& parameters)
{
    return parameters.startsWith(QLatin1String("HttpRequest&,HttpResponse&")) ||
           parameters.startsWith(QLatin1String("HttpRequest,HttpResponse&"));
}

QString peerText(QWebSocket* client)
{
    bool ok = false;
    const quint32 v4 = client->peerAddress().toIPv4Address(&ok);
    return QStringLiteral("[%1:%2]").arg(ok ? QHostAddress(v4).toString() : QStringLiteral("0.0.0.0")).arg(client->peerPort());
}

} // namespace

void readPropertiesFromJson(const QJsonObject& json, QObject* object, bool all)
{
    const QMetaObject* meta = object->metaObject();
    // Property 0 is QObject's objectName, so `all` starts at 1 and takes in inherited properties;
    // otherwise only those declared by the object's most derived class are read.
    for (int i = all ? 1 : meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString name = QString::fromLatin1(property.name());
        if (name == QLatin1String("objectName") || !json.contains(name) || !property.isWritable())
            continue;
        const QJsonValue value = json.value(name);
        // A key that is absent leaves its property alone, but one of the wrong JSON type still
        // writes the conversion's default: "5" given as text to an int property stores 0.
        switch (property.userType()) {
        case QMetaType::Bool:
            property.write(object, value.toBool());
            break;
        case QMetaType::Int:
            property.write(object, value.toInt());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            property.write(object, value.toDouble());
            break;
        case QMetaType::QVariantList:
            property.write(object, value.toArray().toVariantList());
            break;
        case QMetaType::QStringList:
            // The write itself converts the variant list to the property's string list.
            property.write(object, value.toArray().toVariantList());
            break;
        case QMetaType::QString:
            property.write(object, value.toString());
            break;
        case QMetaType::QByteArray:
            // UTF-8: these texts end up in pages and file names that are UTF-8 (Latin-1 would turn
            // every Cyrillic letter of a message into "?").
            property.write(object, value.toString().toUtf8());
            break;
        default:
            break;
        }
    }
}

Controller::Controller(QObject* parent) : QObject(parent) {}

Controller::~Controller() = default;

// Derives the route from the class name: AppletsController gets "applets". It needs the finished
// object, since metaObject() called in this base's constructor would still name Controller.
void Controller::setDefaultRoute()
{
    QString name = QString::fromLatin1(metaObject()->className());
    name.remove(QStringLiteral("Controller"));
    m_route = name.toLower();
}

bool Controller::isMyRequest(const HttpRequest& request, HttpResponse&) const
{
    // The route "/" matches whatever the request names, so a controller asked after this one would
    // get nothing.
    if (m_route == QLatin1String("/"))
        return true;
    // Every controller before the one that takes a request asks this: an ASCII name (all routes
    // are) is compared as it is, without a text made of it for each of them.
    const QByteArray name = request.getControllerName();
    bool ascii = true;
    for (const char c : name)
        ascii = ascii && uchar(c) < 0x80;
    if (ascii)
        return m_route.compare(QLatin1String(name.constData(), name.size()), Qt::CaseInsensitive) == 0;
    return QString::fromUtf8(name).compare(m_route, Qt::CaseInsensitive) == 0;
}

// By default the route alone decides whether this controller takes the body; a subclass can judge
// the request further.
Controller::BodyVerdict Controller::screenBody(HttpRequest& request, HttpResponse& response)
{
    return isMyRequest(request, response) ? BodyVerdict::Take : BodyVerdict::Pass;
}

// False means the request belongs to another controller and the response is untouched; true means
// it has been answered here, even if with an error.
bool Controller::service(HttpRequest& request, HttpResponse& response)
{
    if (!isMyRequest(request, response))
        return false;
    // The page of the default action needs the closing slash: from "/applets" a browser would
    // resolve its relative links against "/", from "/applets/" against the controller.
    if (request.getControllerMethod().isEmpty() && !request.getRawPath().endsWith('/')) {
        response.redirect(localRedirect(request.getRawPath() + '/'));
        return true;
    }
    if (!execute(request, response)) {
        const QByteArray action =
            request.getControllerMethod().isEmpty() ? QByteArray(cDefaultMethod) : request.getControllerMethod();
        // The action's name comes from the request, so it is escaped before it goes into the page.
        response.writeNotFound(HttpResponse::htmlEscape("Not found method '" + m_route.toUtf8() + '/' + action + '\''));
    }
    return true;
}

bool Controller::execute(const HttpRequest& request, HttpResponse& response)
{
    const QMetaObject* meta = metaObject();
    // The tables are filled by the first request and only read afterwards, which lets concurrent
    // requests use them without a lock.
    std::call_once(m_actionsMade, [&] {
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            // Only Q_INVOKABLE methods count as Method; signals and slots cannot be reached by a
            // request even if their parameters fit.
            if (method.methodType() != QMetaMethod::Method)
                continue;
            const QRegularExpressionMatch match = signaturePattern().match(QString::fromLatin1(method.methodSignature()));
            if (!match.hasMatch() || !isActionParameters(match.captured(2)))
                continue;
            const QString name = match.captured(1).toCaseFolded();
            // The first method of a name wins, and base classes are listed first. For default
            // arguments moc lists the full signature before the shortened ones, so the full one is
            // kept and a parameter missing from the request arrives as converted empty text, not
            // as its C++ default.
            if (!m_actions.contains(name)) {
                m_actions.insert(name, i);
                m_parameterNames.insert(i, method.parameterNames());
            }
        }
    });
    const int index = actionIndex(request.getControllerMethod());
    if (index < 0)
        return false;
    const QMetaMethod chosen = meta->method(index);

    // Made with the table of actions (the names of an action's parameters were listed anew for
    // every request), and read in place, so that the threads do not count references to them.
    static const QList<QByteArray> kNoNames;
    const auto listed = m_parameterNames.constFind(index);
    const QList<QByteArray>& names = listed != m_parameterNames.constEnd() ? *listed : kNoNames;
    static const QByteArray kNoName;
    // QGenericArgument holds only pointers, so these variants must live until invoke() returns.
    QVariant values[8];
    QGenericArgument arguments[10];
    arguments[0] = QGenericArgument("HttpRequest&", &request);
    arguments[1] = QGenericArgument("HttpResponse&", &response);
    // The call below passes nine arguments at most, which leaves seven for an action besides the
    // request and the response.
    const int count = qMin(chosen.parameterCount(), 9);
    for (int p = 2; p < count; ++p) {
        const int type = chosen.parameterType(p);
        QByteArray text;
        const QByteArray& name = p < names.size() ? names.at(p) : kNoName;
        // A parameter named "arg" prefers the controller argument of the request and falls back on
        // the request parameter of that name.
        if (name == actionArgName) {
            text = request.getControllerArg();
            if (text.isEmpty())
                text = request.getParameter(actionArgName);
        } else {
            text = request.getParameter(name);
        }
        QVariant& value = values[p - 2];
        if (type == QMetaType::QByteArray)
            value = text; // the bytes as they came
        else
            typingAgruments(QString::fromUtf8(text), type, value);
        // A type that typingAgruments() does not know leaves the variant invalid. The empty
        // argument then ends the list early, invoke() finds too few arguments and the client gets
        // status 500.
        arguments[p] = value.isValid() ? QGenericArgument(value.typeName(), value.constData()) : QGenericArgument();
    }
    // The direct connection runs the action before invoke() returns, while the references to
    // request and response still hold.
    const bool invoked = chosen.invoke(this, Qt::DirectConnection, arguments[0], arguments[1], arguments[2], arguments[3],
                                       arguments[4], arguments[5], arguments[6], arguments[7], arguments[8]);
    if (!invoked)
        response.setStatus(500, "Internal Error");
    // A failed call also counts as executed, or service() would write "not found" over the status
    // 500.
    return true;
}

// Returns the method's index in the meta-object, or -1 when there is no such action; an empty name
// means "index". The folding must agree with the one that made the table's keys, so "GetList" is
// looked up as "getlist".
int Controller::actionIndex(const QByteArray& method) const
{
    const QByteArray action = method.isEmpty() ? QByteArray::fromRawData(cDefaultMethod, int(qstrlen(cDefaultMethod))) : method;
    // An ASCII name (every action's) folds to its lower case: looked up through a text on the
    // stack instead of two made for every request.
    constexpr int kShort = 64;
    if (action.size() <= kShort) {
        QChar folded[kShort];
        bool ascii = true;
        for (int i = 0; ascii && i < action.size(); ++i) {
            const uchar c = uchar(action.at(i));
            ascii = c < 0x80;
            folded[i] = QLatin1Char(char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        }
        if (ascii)
            return m_actions.value(QString::fromRawData(folded, action.size()), -1);
    }
    return m_actions.value(QString::fromUtf8(action).toCaseFolded(), -1);
}

// Text that does not parse still gives a valid variant: "abc" becomes 0 for an int, and a
// malformed date becomes an invalid QDate. For an unlisted type the value stays unset and the
// result is still true, so the caller has to test the variant.
bool Controller::typingAgruments(const QString& text, int type, QVariant& value)
{
    switch (type) {
    case QMetaType::Bool:
        value = QVariant(text == QLatin1String("true") || text == QLatin1String("1"));
        break;
    case QMetaType::Int:
        value = QVariant(text.toInt());
        break;
    case QMetaType::UInt:
        value = QVariant(text.toUInt());
        break;
    case QMetaType::LongLong:
        value = QVariant(text.toLongLong());
        break;
    case QMetaType::ULongLong:
        value = QVariant(text.toULongLong());
        break;
    case QMetaType::Double:
        value = QVariant(text.toDouble());
        break;
    case QMetaType::Float:
        value = QVariant(text.toFloat());
        break;
    case QMetaType::QString:
        value = QVariant(text);
        break;
    case QMetaType::QDate:
        // "20240131" is 31 January 2024.
        value = QVariant(QDate::fromString(text, QStringLiteral("yyyyMMdd")));
        break;
    case QMetaType::QTime:
        value = QVariant(QTime::fromString(text, QStringLiteral("HHmmss")));
        break;
    case QMetaType::QDateTime:
        value = QVariant(QDateTime::fromString(text, QStringLiteral("yyyyMMddHHmmss")));
        break;
    default:
        break;
    }
    return true;
}

void Controller::start() {}
void Controller::stop() {}

void Controller::readConfig(const QJsonObject& entry) { readPropertiesFromJson(entry, this, true); }

void Controller::ioClientConnected(QWebSocket* client) { trace(peerText(client) + QStringLiteral(" connected")); }

void Controller::ioClientDisconnected(QWebSocket* client)
{
    trace(peerText(client) + QStringLiteral(" disconnected"));
}

void Controller::appendViewLink(QJsonArray&) {}

// Reads a property put on the request beforehand; when none was set, the empty variant gives
// false, so writing is denied by default.
bool Controller::mayWrite(const HttpRequest& request) { return request.property("mayWrite").toBool(); }

bool Controller::hasAccount(const HttpRequest& request) { return !request.property("user").toString().isEmpty(); }

bool Controller::isSafeRelative(const QString& path)
{
    // A zero character would cut the name short in system calls that take C strings, and a
    // backslash separates folders on Windows.
    if (path.contains(QChar(0)) || path.contains(QLatin1Char('\\')))
        return false;
    return !hasParentSegment(path);
}

// Leaves exactly one slash in front: "//host/x" becomes "/host/x". Browsers read two leading
// slashes, or a backslash in their place, as the start of another host's address. An empty path
// gives "/".
QByteArray Controller::localRedirect(const QByteArray& path)
{
    int slashes = 0;
    while (slashes < path.size() && (path.at(slashes) == '/' || path.at(slashes) == '\\'))
        ++slashes;
    return '/' + path.mid(slashes);
}

// A Socket.IO event in the namespace named by the route: event "tick" with data 5 on the route
// "applets" gives 42/applets,["tick",5].
QString Controller::msgPack(const QString& event, const QJsonValue& data) const
{
    return QStringLiteral("42/") + m_route + QLatin1Char(',') +
           QString::fromUtf8(QJsonDocument(QJsonArray{event, data}).toJson(QJsonDocument::Compact));
}

QString Controller::msgPackPreBin(const QString& event, QJsonObject& data) const
{
    // Changes the caller's object: its "data" key is replaced by the placeholder that the client
    // fills from the one binary message that follows.
    data.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("_placeholder"), true}, {QStringLiteral("num"), 0}});
    return QStringLiteral("451-/") + m_route + QLatin1Char(',') +
           QString::fromUtf8(QJsonDocument(QJsonArray{event, data}).toJson(QJsonDocument::Compact));
}

namespace {

// A connection whose unsent output has grown past this is closed: a client that does not read
// must not make the server hold its events without end.
constexpr qint64 kMaxUnsent = 8 * 1024 * 1024;

bool writable(QWebSocket* client) { return client && !client->property("httpgate.closing").toBool(); }

// True when the connection is to be closed for its backlog (first time only).
bool checkBacklog(QWebSocket* client)
{
    // Measured after the message is queued: exactly 8388608 unsent bytes are still allowed, one
    // more closes the connection.
    if (client->bytesToWrite() <= kMaxUnsent)
        return false;
    // From here writable() refuses the client, so nothing more is queued before the abort and the
    // closing is logged once.
    client->setProperty("httpgate.closing", true);
    // Closed from the event loop: the caller may be handling a signal of what the close frees.
    QTimer::singleShot(0, client, [client] { client->abort(); });
    return true;
}

bool sendText(QWebSocket* client, const QString& text)
{
    if (!writable(client))
        return false;
    client->sendTextMessage(text);
    return checkBacklog(client);
}

// The bytes must directly follow the text that announces them, so the backlog is checked only
// after both and never splits a pair.
bool sendPair(QWebSocket* client, const QString& text, const QByteArray& bytes)
{
    if (!writable(client))
        return false;
    client->sendTextMessage(text);
    client->sendBinaryMessage(bytes);
    return checkBacklog(client);
}

} // namespace

void Controller::closedForBacklog(QWebSocket* client) const
{
    trace(peerText(client) + QStringLiteral(" closed: more than %1 bytes it does not read").arg(kMaxUnsent), webtrace::kWarn);
}

void Controller::emitData(const QString& event, const QJsonValue& data, QWebSocket* client)
{
    if (sendText(client, msgPack(event, data)))
        closedForBacklog(client);
}

void Controller::emitData(const QString& event, const QJsonValue& data, QSet<QWebSocket*>& clients)
{
    // Packed once for all clients. The set is not changed by this loop, as a client over the limit
    // is aborted later from the event loop.
    const QString text = msgPack(event, data);
    for (QWebSocket* client : qAsConst(clients))
        if (sendText(client, text))
            closedForBacklog(client);
}

void Controller::emitData(const QString& event, const QByteArray& bytes, QWebSocket* client, QJsonObject& data)
{
    // A null client is caught before packing, so `data` then stays unchanged.
    if (client && sendPair(client, msgPackPreBin(event, data), bytes))
        closedForBacklog(client);
}

void Controller::emitData(const QString& event, const QByteArray& bytes, QSet<QWebSocket*>& clients, QJsonObject& data)
{
    const QString text = msgPackPreBin(event, data);
    for (QWebSocket* client : qAsConst(clients))
        if (sendPair(client, text, bytes))
            closedForBacklog(client);
}

// Sends a text that the caller has already packed, such as one from msgPackPreBin(), so that the
// packing can be reused.
void Controller::emitBinaryFrames(const QString& text, const QByteArray& bytes, QWebSocket* client)
{
    if (client && sendPair(client, text, bytes))
        closedForBacklog(client);
}

// A file in `first` hides one of the same name in `second`. A refused name and a missing file get
// the same reply. Folder and name are joined as they are, so the separator must come with one of
// them.
bool Controller::writeFrom(const QString& first, const QString& second, const QString& name, HttpResponse& response)
{
    if (isSafeRelative(name) && !StaticFileController::isNeverServed(name, m_server ? m_server->tlsFiles : QStringList())) {
        if (response.writeFile(first + name, 3600))
            return true;
        if (response.writeFile(second + name, 3600))
            return true;
    }
    response.writeNotFound(QByteArray());
    return false;
}

bool Controller::writeFile(const QString& name, HttpResponse& response)
{
    // Without a server there are no folders to search, so the answer is "not found".
    if (!m_server) {
        response.writeNotFound(QByteArray());
        return false;
    }
    return writeFrom(m_server->prjWwwFolder, m_server->appWwwFolder, name, response);
}

// Works as writeFile() does, but on the folders of views.
bool Controller::writeView(const QString& name, HttpResponse& response)
{
    if (!m_server) {
        response.writeNotFound(QByteArray());
        return false;
    }
    return writeFrom(m_server->prjViewsFolder, m_server->appViewsFolder, name, response);
}
