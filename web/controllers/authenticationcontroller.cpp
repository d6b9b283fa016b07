#include "web/controllers/authenticationcontroller.h"

#include "runtime/environment/projectenv.h"
#include "web/controllers/accounts.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"
#include "web/http/httpsession.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

constexpr char kLoginBody[] =
    "<html><head><meta http-equiv=\"refresh\" content=\"0; url=/\" /></head><body></body></html>";
constexpr char kLogoutBody[] = "<html><head></head><body><h1>Unauthorized</h1><a href='/login'>Login</a></br><a "
                               "href='/'>Without authorization</a></body></html>";

// What a session keeps of the account it was opened for: a digest of the stored password hash, so
// that a password changed since ends the session's rights (the hash itself stays in the provider).
QByteArray stampOf(const Account& account)
{
    return QCryptographicHash::hash(account.name.toLower().toUtf8() + '\0' + account.pass.toUtf8(), QCryptographicHash::Sha256)
        .toHex();
}

} // namespace

AuthenticationController::AuthenticationController(QObject* parent) : Controller(parent) {}

AuthenticationController::~AuthenticationController() = default;

QByteArray AuthenticationController::guestPassword()
{
    return QByteArray(project::DeploymentSetting("WebGuestPassword").GetString());
}

void AuthenticationController::start()
{
    const QString path = server() ? server()->prjWebFolder + QStringLiteral("accounts.json") : QString();
    auto provider = std::make_shared<JsonAccountProvider>(path, guestPassword());
    QMutexLocker lock(&m_providerLock);
    m_provider = provider;
}

void AuthenticationController::stop()
{
    QMutexLocker lock(&m_providerLock);
    m_provider.reset();
}

void AuthenticationController::refuse(HttpResponse& response, const QByteArray& body) const
{
    response.setHeader("WWW-Authenticate", QByteArray("Basic realm=\"") + kRealm + '"');
    response.setStatus(401, "Unauthorized");
    response.write(body, true);
}

void AuthenticationController::mark(HttpRequest& request, const Account* account) const
{
    request.setProperty("user", account ? account->name : QString());
    request.setProperty("role", account ? account->role : QString());
    request.setProperty("mayWrite", account && roleMayWrite(account->role));
}

bool AuthenticationController::roleMayWrite(const QString& role) const
{
    bool write = m_writeRoles.isEmpty();
    for (const QString& one : m_writeRoles)
        write = write || one.compare(role, Qt::CaseInsensitive) == 0;
    return write;
}

std::shared_ptr<AccountProvider> AuthenticationController::provider() const
{
    QMutexLocker lock(&m_providerLock);
    return m_provider;
}

std::optional<Account> AuthenticationController::sessionAccount(const HttpSession& session) const
{
    const std::shared_ptr<AccountProvider> accounts = provider();
    const QString name = session.readValue("user").toString();
    if (!accounts || name.isEmpty())
        return std::nullopt;
    std::optional<Account> account = accounts->accountNamed(name);
    if (!account || account->pass.isEmpty() || session.readValue("stamp").toByteArray() != stampOf(*account))
        return std::nullopt;
    return account;
}

std::optional<Account> AuthenticationController::autologinAccount(const QHostAddress& address) const
{
    const std::shared_ptr<AccountProvider> accounts = provider();
    if (!m_allowAutologinIp || !accounts)
        return std::nullopt;
    return accounts->accountForAddress(webaddress::normalized(address));
}

std::optional<Account> AuthenticationController::basicAccount(const QByteArray& authorization, const QHostAddress& peer,
                                                              qint64* refusedUntil) const
{
    if (authorization.isEmpty())
        return std::nullopt; // most requests: no lock, no split
    const std::shared_ptr<AccountProvider> provider = this->provider();
    const QList<QByteArray> parts = authorization.split(' ');
    if (!provider || parts.size() != 2 || parts.at(0) != "Basic")
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(parts.at(1), QByteArray::AbortOnBase64DecodingErrors);
    const int colon = decoded ? decoded.decoded.indexOf(':') : -1;
    if (colon < 0)
        return std::nullopt;
    const QByteArray user = decoded.decoded.left(colon);
    const QString name = QString::fromUtf8(user);
    // The name goes to the log as the client sent it: bounded, one line.
    const QString shown = name.left(64).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QString from = webaddress::normalized(peer).toString();
    if (const qint64 until = m_guard.refusedUntil(peer, name)) {
        if (refusedUntil)
            *refusedUntil = until;
        return std::nullopt;
    }
    std::optional<Account> account = provider->authenticate(user, decoded.decoded.mid(colon + 1));
    if (account) {
        m_guard.succeeded(peer, name);
        return account;
    }
    const qint64 until = m_guard.failed(peer, name);
    if (until > 0) {
        const qint64 wait = until - m_guard.now();
        trace(QStringLiteral("login failed: '%1' from %2; further logins of that name or address wait %3 ms")
                  .arg(shown, from)
                  .arg(wait),
              webtrace::kWarn);
    } else {
        trace(QStringLiteral("login failed: '%1' from %2").arg(shown, from), webtrace::kWarn);
    }
    return std::nullopt;
}

void AuthenticationController::openSession(HttpRequest& request, HttpResponse& response, const Account& account) const
{
    HttpSessionStore* store = server() ? server()->sessionStore() : nullptr;
    if (!store)
        return;
    HttpSession session = store->sessionFor(request, response, false);
    const QByteArray stamp = stampOf(account);
    if (!session.isVoid() &&
        (session.readValue("user").toString() != account.name || session.readValue("stamp").toByteArray() != stamp)) {
        store->dropSession(session);
        session = HttpSession(false);
        response.getCookies().remove(store->property("cookieName").toByteArray());
    }
    if (session.isVoid())
        session = store->sessionFor(request, response, true);
    session.storeValue("user", account.name);
    session.storeValue("role", account.role);
    session.storeValue("stamp", stamp);
}

bool AuthenticationController::service(HttpRequest& request, HttpResponse& response)
{
    qint64 refusedUntil = 0;
    std::optional<Account> account = basicAccount(request.getHeader("Authorization"), request.getHostAddress(), &refusedUntil);
    const bool basic = account.has_value();
    mark(request, account ? &*account : nullptr);
    if (refusedUntil > 0) {
        // Whole seconds, rounded up: the client tries again when the wait is over.
        const qint64 wait = refusedUntil - m_guard.now();
        response.setHeader("Retry-After", QByteArray::number(std::max<qint64>(1, (wait + 999) / 1000)));
    }

    if (request.getPath() == "/login") {
        if (account)
            response.redirect("/");
        else
            refuse(response, kLoginBody);
        return true;
    }
    if (request.getControllerName() == "logout") {
        if (HttpSessionStore* store = server() ? server()->sessionStore() : nullptr)
            store->endSession(request, response);
        refuse(response, kLogoutBody);
        return true;
    }
    if (account) {
        if (basic)
            openSession(request, response, *account);
        return false;
    }
    // The provider is asked for only here: every request took its lock and its count.
    if (const std::shared_ptr<AccountProvider> provider = m_allowAutologinIp ? this->provider() : nullptr) {
        account = provider->accountForAddress(webaddress::normalized(request.getHostAddress()));
        mark(request, account ? &*account : nullptr);
        if (account)
            return false;
    }
    // The request is marked as without an account already (above).
    if (m_allowAnonimous)
        return false;
    refuse(response, "Unauthorized");
    return true;
}

Controller::BodyVerdict AuthenticationController::screenBody(HttpRequest& request, HttpResponse& response)
{
    if (request.getPath() == "/login" || request.getControllerName() == "logout")
        return BodyVerdict::Take;
    // A wrong password is counted here once: the request is refused before service sees it.
    if (m_allowAnonimous || basicAccount(request.getHeader("Authorization"), request.getHostAddress()))
        return BodyVerdict::Pass;
    if (autologinAccount(request.getHostAddress()))
        return BodyVerdict::Pass;
    refuse(response, "Unauthorized");
    return BodyVerdict::Refused;
}
