/*
 * Loads the web accounts from a JSON file into a map and checks logins against it. A login copies
 * its account under the read lock, does the slow hashing with the map unlocked, and takes the
 * write lock only to store a result: an upgraded hash, or the key of a password that matched.
 * Password hashing goes through one helper that hands out a fixed number of turns for the whole
 * process. Changed hashes reach the file through save, which takes the read lock itself and so
 * needs the map unlocked.
 */
#include "web/controllers/accounts.h"

#include "core/types/stringconvert.h"
#include "platform/win/replacefile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <QSemaphore>

#include <crypt.h>
#include <atomic>
#include <cstring>
#include <memory>

namespace {

constexpr char kCrypt[] = "crypt:";
constexpr char kSha[] = "sha:";

QString shaHex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// Goes through all bytes even after a difference, so the time does not tell how many leading bytes
// match. Only a differing length ends early.
bool equalConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

std::atomic<quint64> g_hashes{0};
std::atomic<int> g_running{0};
std::atomic<int> g_mostRunning{0};

QSemaphore& hashTurns()
{
    static QSemaphore turns(JsonAccountProvider::kMaxHashesAtOnce);
    return turns;
}

QByteArray cryptWith(const QByteArray& password, const QByteArray& setting)
{
    // Each computation holds megabytes: parallel logins wait for a turn instead of adding up.
    hashTurns().acquire();
    QSemaphoreReleaser turn(hashTurns());
    const int running = ++g_running;
    int most = g_mostRunning.load();
    // Raises the maximum without a lock: a failed exchange reloads most, and the loop ends once
    // another thread has stored an equal or higher count. With most 1 and running 2 it stores 2.
    while (running > most && !g_mostRunning.compare_exchange_weak(most, running)) {
    }
    ++g_hashes;
    // Declared after turn and so destroyed before it: the count drops before the next thread gets
    // the turn, and g_running never exceeds kMaxHashesAtOnce.
    struct Leave {
        ~Leave() { --g_running; }
    } leave;
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* out = crypt_rn(password.constData(), setting.constData(), data.get(), int(sizeof(crypt_data)));
    // libcrypt reports failure as null or as a text starting with '*', which no real hash does;
    // both become an empty array.
    if (!out || out[0] == '*')
        return QByteArray();
    return QByteArray(out);
}

} // namespace

AccountProvider::~AccountProvider() = default;

std::optional<Account> AccountProvider::accountForAddress(const QHostAddress&) const { return std::nullopt; }

std::optional<Account> AccountProvider::accountNamed(const QString&) const { return std::nullopt; }

quint64 JsonAccountProvider::hashesComputed() { return g_hashes.load(); }

int JsonAccountProvider::mostHashesAtOnce() { return g_mostRunning.load(); }

QString JsonAccountProvider::dummyHash()
{
    // Held while the hash is computed, so threads that arrive together make one dummy, not one
    // each.
    QMutexLocker lock(&m_dummyLock);
    if (m_dummy.isEmpty()) {
        QByteArray random(16, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), 4);
        // Hexadecimal because libcrypt reads the password as a C string: a zero among the random
        // bytes would cut it short.
        m_dummy = hashPassword(random.toHex());
    }
    return m_dummy;
}

QString JsonAccountProvider::hashPassword(const QByteArray& password)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE] = {};
    // Count 0 selects libcrypt's default cost, and null random bytes let it draw the salt itself,
    // so the same password gives a different hash each time.
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting))
        return QString();
    const QByteArray hash = cryptWith(password, setting);
    return hash.isEmpty() ? QString() : QString::fromLatin1(kCrypt) + QString::fromLatin1(hash);
}

bool JsonAccountProvider::verify(const QString& stored, const QByteArray& password)
{
    if (stored.startsWith(QLatin1String(kCrypt))) {
        // sizeof counts the closing NUL, so 6 characters are cut: "crypt:$y$..." leaves "$y$...".
        // The whole hash then serves as the setting, since it begins with the method, cost and
        // salt it was made with.
        const QByteArray hash = stored.mid(int(sizeof kCrypt) - 1).toLatin1();
        const QByteArray computed = cryptWith(password, hash);
        return !computed.isEmpty() && equalConstantTime(computed, hash);
    }
    if (stored.startsWith(QLatin1String(kSha))) {
        const QByteArray digest = stored.mid(int(sizeof kSha) - 1).toLatin1();
        if (equalConstantTime(shaHex(password).toLatin1(), digest))
            return true;
        // The digest may come from the Windows-1251 bytes, so the password is read as UTF-8 and
        // converted for a second try. For plain ASCII both tries hash the same bytes.
        const QByteArray cp1251 = TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(password));
        return equalConstantTime(shaHex(cp1251).toLatin1(), digest);
    }
    return false;
}

QByteArray JsonAccountProvider::toJson(const QList<Account>& accounts)
{
    QJsonArray array;
    for (const Account& account : accounts) {
        // Only these members survive a rewrite: a new field of Account must be written here and
        // read in the constructor.
        QJsonObject object{{QStringLiteral("name"), account.name},
                           {QStringLiteral("pass"), account.pass},
                           {QStringLiteral("role"), account.role}};
        if (!account.autoLoginIp.isEmpty()) {
            QJsonArray subnets;
            for (const webaddress::Subnet& subnet : account.autoLoginIp)
                subnets.append(webaddress::toText(subnet));
            object.insert(QStringLiteral("autoLoginIp"), subnets);
        }
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

JsonAccountProvider::JsonAccountProvider(const QString& path, const QByteArray& guestPassword) : m_path(path)
{
    m_cacheSecret.resize(32);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_cacheSecret.data()), 8);

    // The guest goes to the file first and is then read back below like the other accounts.
    if (!QFile::exists(path) && !guestPassword.isEmpty()) {
        const QString hash = hashPassword(guestPassword);
        if (!hash.isEmpty()) {
            Account guest{QStringLiteral("guest"), hash, QStringLiteral("user"), {}};
            win::ReplaceOptions options;
            options.keepExisting = true; // an existing file is never replaced here
            options.newFileMode = 0600;
            const QByteArray text = toJson({guest});
            win::replaceFile(QFile::encodeName(path).toStdString(), std::string_view(text.constData(), size_t(text.size())),
                             options);
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return;
    bool rewrite = false;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        Account account;
        account.name = object.value(QStringLiteral("name")).toString();
        account.role = object.value(QStringLiteral("role")).toString();
        const QString pass = object.value(QStringLiteral("pass")).toString();
        if (pass.isEmpty() || pass.startsWith(QLatin1String(kCrypt)) || pass.startsWith(QLatin1String(kSha))) {
            account.pass = pass;
        } else {
            account.pass = hashPassword(pass.toUtf8());
            rewrite = true;
        }
        account.autoLoginIp = webaddress::parseSubnetList(object.value(QStringLiteral("autoLoginIp")));
        m_accounts.insert(account.name.toLower(), account);
    }
    if (rewrite)
        save();
}

JsonAccountProvider::~JsonAccountProvider() = default;

bool JsonAccountProvider::save()
{
    QByteArray text;
    {
        QReadLocker lock(&m_lock);
        text = toJson(m_accounts.values());
    }
    QMutexLocker fileLock(&m_fileLock);
    win::ReplaceOptions options;
    options.newFileMode = 0600;
    return win::replaceFile(QFile::encodeName(m_path).toStdString(), std::string_view(text.constData(), size_t(text.size())),
                            options);
}

bool JsonAccountProvider::isEmpty() const
{
    QReadLocker lock(&m_lock);
    return m_accounts.isEmpty();
}

QList<Account> JsonAccountProvider::accounts() const
{
    QReadLocker lock(&m_lock);
    return m_accounts.values();
}

QByteArray JsonAccountProvider::cacheKeyOf(const QString& lowered, const QByteArray& password) const
{
    // The zero byte keeps name and password apart: without it "ab" with "c" and "a" with "bc"
    // would give the same key.
    return QMessageAuthenticationCode::hash(lowered.toUtf8() + '\0' + password, m_cacheSecret, QCryptographicHash::Sha256);
}

std::optional<Account> JsonAccountProvider::authenticate(const QByteArray& user, const QByteArray& password)
{
    const QString lowered = QString::fromUtf8(user).toLower();
    Account account;
    QByteArray remembered;
    {
        QReadLocker lock(&m_lock);
        const auto it = m_accounts.constFind(lowered);
        if (it != m_accounts.cend()) {
            account = it.value();
            remembered = m_verified.value(lowered);
        }
    }
    if (account.pass.isEmpty()) {
        // No such account, or one that never logs in: the same work as a wrong password.
        verify(dummyHash(), password);
        return std::nullopt;
    }
    const QByteArray key = cacheKeyOf(lowered, password);
    // A repeated login ends here at the cost of one HMAC. A different password does not match the
    // key and goes on to the full check.
    if (!remembered.isEmpty() && equalConstantTime(remembered, key))
        return account;
    if (!verify(account.pass, password))
        return std::nullopt;
    if (account.pass.startsWith(QLatin1String(kSha))) {
        // The legacy digest has served once: it becomes a salted hash.
        const QString hash = hashPassword(password);
        if (!hash.isEmpty()) {
            {
                QWriteLocker lock(&m_lock);
                auto it = m_accounts.find(lowered);
                // Another login of the same account may have stored its own new hash while this
                // one was computed; then that one stays.
                if (it != m_accounts.end() && it->pass == account.pass)
                    it->pass = hash;
            }
            // Called after the block above has ended: save takes the read side of m_lock and would
            // deadlock if this thread still held the write side.
            save();
        }
    }
    // Reached only after the password matched, so wrong ones are never remembered. Each name keeps
    // one key, the latest.
    QWriteLocker lock(&m_lock);
    m_verified.insert(lowered, key);
    return account;
}

std::optional<Account> JsonAccountProvider::accountForAddress(const QHostAddress& address) const
{
    QReadLocker lock(&m_lock);
    // The map is ordered by lowered name, so when several accounts list the address, the first
    // name in that order is returned.
    for (const Account& account : m_accounts)
        if (webaddress::containsAny(account.autoLoginIp, address))
            return account;
    return std::nullopt;
}

std::optional<Account> JsonAccountProvider::accountNamed(const QString& name) const
{
    QReadLocker lock(&m_lock);
    const auto it = m_accounts.constFind(name.toLower());
    if (it == m_accounts.cend())
        return std::nullopt;
    return it.value();
}
