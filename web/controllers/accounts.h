#pragma once
// Accounts of the web server, kept in "accounts.json" (a JSON array of objects with "name",
// "pass", "role" and optionally "autoLoginIp").
//
// Passwords are stored as salted yescrypt hashes ("crypt:$y$..."), made from the UTF-8 bytes of
// the password. Older files hold "sha:" and the hexadecimal SHA-1 of the password (of its
// Windows-1251 bytes or of the bytes as received): such a digest is accepted once, at the next
// successful login, and replaced by a yescrypt hash. A password written in plain text is hashed at
// load and the file rewritten. An account without a password never logs in. Every rewrite goes to a
// temporary file renamed over the old one, so a crash leaves the old file or the new one, whole.
//
// A verified login is remembered as an HMAC of name and password under a key made for this
// provider (never the password), so that a browser that sends its credentials with every request
// costs one yescrypt computation, not one per request. A name that is no account, or an account
// without a password, is checked against a dummy hash all the same, so the time of the answer
// does not tell which names exist. At most kMaxHashesAtOnce yescrypt computations run at once in
// the process (each takes several megabytes); further ones wait for their turn.
//
// Threads: authenticate and accountForAddress run on the connection threads, several at once; the
// map is guarded by a read-write lock (an upgrade takes the write side).
#include "web/addressmatch.h"
#include "web/httpgate_api.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QReadWriteLock>
#include <QString>

#include <optional>

struct Account {
    QString name;
    // "crypt:<yescrypt hash>", "sha:<40 lower-case hexadecimal digits>" or empty (no password).
    QString pass;
    QString role;
    QList<webaddress::Subnet> autoLoginIp;
};

class HTTPGATE_API AccountProvider {
public:
    virtual ~AccountProvider();
    virtual bool isEmpty() const = 0;
    virtual std::optional<Account> authenticate(const QByteArray& user, const QByteArray& password) = 0;
    virtual std::optional<Account> accountForAddress(const QHostAddress& address) const;
    // The account of this name (letter case ignored) as the provider holds it now; none when there
    // is no such account. The base holds none.
    virtual std::optional<Account> accountNamed(const QString& name) const;
};

class HTTPGATE_API JsonAccountProvider : public AccountProvider {
public:
    // Reads `path`. When it does not exist and `guestPassword` is not empty, it is created with the
    // account "guest" (role "user") of that password; with an empty one no account is made.
    explicit JsonAccountProvider(const QString& path, const QByteArray& guestPassword = QByteArray());
    ~JsonAccountProvider() override;

    bool isEmpty() const override;
    std::optional<Account> authenticate(const QByteArray& user, const QByteArray& password) override;
    std::optional<Account> accountForAddress(const QHostAddress& address) const override;
    std::optional<Account> accountNamed(const QString& name) const override;
    QList<Account> accounts() const;

    static constexpr int kMaxHashesAtOnce = 2;

    // "crypt:" and a new salted yescrypt hash of `password`; empty when libcrypt fails.
    static QString hashPassword(const QByteArray& password);
    // Yescrypt computations of the process so far, and the most that ran at once (for tests).
    static quint64 hashesComputed();
    static int mostHashesAtOnce();
    // Whether `password` matches a stored "crypt:" or "sha:" form (both SHA-1 readings).
    static bool verify(const QString& stored, const QByteArray& password);
    // The indented JSON text of the accounts, as written to the file.
    static QByteArray toJson(const QList<Account>& accounts);

private:
    bool save();
    QByteArray cacheKeyOf(const QString& lowered, const QByteArray& password) const;

    QString m_path;
    QMap<QString, Account> m_accounts; // by lowered name
    mutable QReadWriteLock m_lock;
    QMutex m_fileLock;
    // The hash unknown names are checked against; made at the first such check.
    QString dummyHash();
    QMutex m_dummyLock;
    QString m_dummy;
    QByteArray m_cacheSecret;
    QMap<QString, QByteArray> m_verified; // lowered name -> HMAC of a password that matched
};
