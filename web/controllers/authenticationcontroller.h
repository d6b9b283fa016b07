#pragma once
// AuthenticationController: HTTP Basic logins against "accounts.json" of the project web folder
// (accounts.h), automatic login by address, the paths "/login" and "/logout", and the identity of
// every request it passes on: the request properties "user" and "role" (empty texts for an
// anonymous request). It guards exactly the controllers after it in the "handlers" list.
//
// A request may change the server (Controller::mayWrite) only when it passed here as an account
// whose role `writeRoles` lists (an empty list: any role). A Basic login also gets a session
// (cookie "sessionid", HttpOnly, SameSite=Strict) holding "user", "role" and a stamp of the
// account's password, through which the websocket channel learns the account of the browser. A
// session only names the account: its rights are those the account has now, so an account removed
// or given another password (at the next start, when the accounts are read again) has none, and
// its role is the account's current one. "/logout" ends the session the request's cookie names
// (and tells the browser to drop the cookie) before it answers 401.
//
// No account is built in: "guest" is made, when the accounts file does not exist, only when the
// deployment setting "WebGuestPassword" (HKEY_LOCAL_MACHINE "Software\ulvo\Deployment") gives
// its password. Passwords are never logged.
//
// Guessing is slowed down (loginguard.h): after a few failed logins of one address or one name,
// the next attempts wait, unchecked, growing up to a minute; a refused request then carries
// "Retry-After". Each failure is logged with the wait it starts (name and address, never the
// password); the refused attempts are not, so a guessing client cannot flood the log.
#include "web/controller.h"

#include <QMutex>
#include <QStringList>

#include <memory>
#include <optional>

#include "web/controllers/accounts.h"
#include "web/controllers/loginguard.h"

class HttpSession;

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

    // The account of an "Authorization: Basic ..." header value sent from `peer`; none when it
    // names no account or the password does not match, or when failed logins of that address or
    // name make this attempt wait (then unchecked, and `refusedUntil` gets the guard's time it
    // waits for). A failure is counted and logged (the name and the address, never the password).
    // Any thread.
    std::optional<Account> basicAccount(const QByteArray& authorization, const QHostAddress& peer,
                                        qint64* refusedUntil = nullptr) const;
    // The guard of failed logins (its clock is a seam of the tests).
    LoginGuard& loginGuard() const { return m_guard; }
    // Whether an account of this role may change the server.
    bool roleMayWrite(const QString& role) const;
    // The account a session opened by a Basic login belongs to now; none when the session names
    // none, or the account is gone or has another password since. Any thread.
    std::optional<Account> sessionAccount(const HttpSession& session) const;
    // The account that logs in automatically from this address (only with allowAutologinIp).
    std::optional<Account> autologinAccount(const QHostAddress& address) const;
    // Whether a request without an account may go on (allowAnonimous).
    bool allowsAnonymous() const { return m_allowAnonimous; }

    // The deployment setting of the initial guest password; empty when not set.
    static QByteArray guestPassword();
    static constexpr const char* kRealm = "Norvene Access";

private:
    void refuse(HttpResponse& response, const QByteArray& body) const;
    void mark(HttpRequest& request, const Account* account) const;
    void openSession(HttpRequest& request, HttpResponse& response, const Account& account) const;
    std::shared_ptr<AccountProvider> provider() const;

    bool m_allowAnonimous = false;
    bool m_allowAutologinIp = false;
    QStringList m_writeRoles;
    std::shared_ptr<AccountProvider> m_provider;
    mutable QMutex m_providerLock;
    mutable LoginGuard m_guard;
};
