#include "web/controllers/authenticationcontroller.h"

#include "runtime/environment/projectenv.h"
#include "web/controllers/accounts.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"
#include "web/http/httpsession.h"


namespace {

constexpr char kLoginBody[] =
    "<html><head><meta http-equiv=\"refresh\" content=\"0; url=/\" /></head><body></body></html>";
constexpr char kLogoutBody[] = "<html><head></head><body><h1>Unauthorized</h1><a href='/login'>Login</a></br><a "
                               "href='/'>Without authorization</a></body></html>";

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
    request.setProperty("httpgate.mayWrite", account && roleMayWrite(account->role));
}

bool AuthenticationController::roleMayWrite(const QString& role) const
{
    bool write = m_writeRoles.isEmpty();
    for (const QString& one : m_writeRoles)
        write = write || one.compare(role, Qt::CaseInsensitive) == 0;
    return write;
}

std::optional<Account> AuthenticationController::basicAccount(const QByteArray& authorization) const
{
    std::shared_ptr<AccountProvider> provider;
    {
        QMutexLocker lock(&m_providerLock);
        provider = m_provider;
    }
    const QList<QByteArray> parts = authorization.split(' ');
    if (!provider || parts.size() != 2 || parts.at(0) != "Basic")
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(parts.at(1), QByteArray::AbortOnBase64DecodingErrors);
    const int colon = decoded ? decoded.decoded.indexOf(':') : -1;
    if (colon < 0)
        return std::nullopt;
    return provider->authenticate(decoded.decoded.left(colon), decoded.decoded.mid(colon + 1));
}

void AuthenticationController::openSession(HttpRequest& request, HttpResponse& response, const Account& account) const
{
    HttpSessionStore* store = server() ? server()->sessionStore() : nullptr;
    if (!store)
        return;
    HttpSession session = store->sessionFor(request, response, false);
    if (!session.isVoid() && session.readValue("user").toString() != account.name) {
        store->dropSession(session);
        session = HttpSession(false);
        response.getCookies().remove(store->property("cookieName").toByteArray());
    }
    if (session.isVoid())
        session = store->sessionFor(request, response, true);
    session.storeValue("user", account.name);
    session.storeValue("role", account.role);
}

bool AuthenticationController::service(HttpRequest& request, HttpResponse& response)
{
    std::shared_ptr<AccountProvider> provider;
    {
        QMutexLocker lock(&m_providerLock);
        provider = m_provider;
    }
    std::optional<Account> account = basicAccount(request.getHeader("Authorization"));
    const bool basic = account.has_value();
    mark(request, account ? &*account : nullptr);

    if (request.getPath() == "/login") {
        if (account)
            response.redirect("/");
        else
            refuse(response, kLoginBody);
        return true;
    }
    if (request.getControllerName() == "logout") {
        refuse(response, kLogoutBody);
        return true;
    }
    if (account) {
        if (basic)
            openSession(request, response, *account);
        return false;
    }
    if (m_allowAutologinIp && provider) {
        account = provider->accountForAddress(webaddress::normalized(request.getHostAddress()));
        mark(request, account ? &*account : nullptr);
        if (account)
            return false;
    }
    if (m_allowAnonimous) {
        mark(request, nullptr);
        return false;
    }
    refuse(response, "Unauthorized");
    return true;
}

Controller::BodyVerdict AuthenticationController::screenBody(HttpRequest& request, HttpResponse& response)
{
    if (request.getPath() == "/login" || request.getControllerName() == "logout")
        return BodyVerdict::Take;
    if (m_allowAnonimous || basicAccount(request.getHeader("Authorization")))
        return BodyVerdict::Pass;
    std::shared_ptr<AccountProvider> provider;
    {
        QMutexLocker lock(&m_providerLock);
        provider = m_provider;
    }
    if (m_allowAutologinIp && provider &&
        provider->accountForAddress(webaddress::normalized(request.getHostAddress())))
        return BodyVerdict::Pass;
    refuse(response, "Unauthorized");
    return BodyVerdict::Refused;
}
