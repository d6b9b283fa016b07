#pragma once
// AuthenticationController: HTTP Basic logins against "accounts.json" of the project web folder
// (accounts.h), automatic login by address, the paths "/login" and "/logout", and the identity of
// every request it passes on: the request properties "user" and "role" (empty texts for an
// anonymous request). It guards exactly the controllers after it in the "handlers" list.
//
// A request may change the server (Controller::mayWrite) only when it passed here as an account
// whose role `writeRoles` lists (an empty list: any role). A Basic login also gets a session
// (cookie "sessionid", HttpOnly, SameSite=Strict) holding "user" and "role", through which the
// websocket channel learns the account of the browser.
//
// No account is built in: "guest" is made, when the accounts file does not exist, only when the
// deployment setting "WebGuestPassword" (HKEY_LOCAL_MACHINE "Software\ulvo\Deployment") gives
// its password. Passwords are never logged.
#include "web/controller.h"

#include <QMutex>
#include <QStringList>

#include <memory>
#include <optional>

#include "web/controllers/accounts.h"

class HTTPGATE_API AuthenticationController : public Controller {
    Q_OBJECT
    Q_CLASSINFO("info", "Проверка учётных записей")
    Q_PROPERTY(bool allowAnonimous MEMBER m_allowAnonimous)
    Q_PROPERTY(bool allowAutologinIp MEMBER m_allowAutologinIp)
    Q_PROPERTY(QStringList writeRoles MEMBER m_writeRoles)
public:
    Q_INVOKABLE explicit AuthenticationController(QObject* parent = nullptr);
    ~AuthenticationController() override;

    void start() override;
    void stop() override;
    bool service(HttpRequest& request, HttpResponse& response) override;
    // A request that would be refused for want of an account is refused before its body is
    // stored; "/login" and "/logout" are taken (answered by service as always).
    BodyVerdict screenBody(HttpRequest& request, HttpResponse& response) override;

    // The account of an "Authorization: Basic ..." header value; none when it names no account or
    // the password does not match. Any thread.
    std::optional<Account> basicAccount(const QByteArray& authorization) const;
    // Whether an account of this role may change the server.
    bool roleMayWrite(const QString& role) const;

    // The deployment setting of the initial guest password; empty when not set.
    static QByteArray guestPassword();
    static constexpr const char* kRealm = "Norvene Access";

private:
    void refuse(HttpResponse& response, const QByteArray& body) const;
    void mark(HttpRequest& request, const Account* account) const;
    void openSession(HttpRequest& request, HttpResponse& response, const Account& account) const;

    bool m_allowAnonimous = false;
    bool m_allowAutologinIp = false;
    QStringList m_writeRoles;
    std::shared_ptr<AccountProvider> m_provider;
    mutable QMutex m_providerLock;
};
