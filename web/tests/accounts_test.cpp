// Accounts: salted yescrypt hashes that python3's crypt verifies, legacy "sha:" digests accepted
// once and upgraded, plain passwords hashed at load, no built-in account, and files that stay
// whole when the writer is killed.
#include "platform/win/errors.h"
#include "platform/win/replacefile.h"
#include "platform/winreg/winreg.h"
#include "web/controllers/accounts.h"
#include "web/controllers/authenticationcontroller.h"
#include "web/controllers/loginguard.h"
#include "web/tests/webtesting.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <thread>
#include <vector>

using namespace webtesting;

namespace {

// Reads the file itself and not the provider, so the tests see what was saved. A missing or broken
// file reads as an empty array.
QJsonArray readAccounts(const QString& path) { return QJsonDocument::fromJson(readFile(path)).array(); }

QString passOf(const QString& path, const QString& name)
{
    for (const QJsonValue& v : readAccounts(path))
        if (v.toObject().value("name").toString() == name)
            return v.toObject().value("pass").toString();
    return QString();
}

// The legacy form: "sha:" and 40 lower-case hex digits, 44 characters in all, a length the child
// test below relies on.
QString shaOf(const QByteArray& bytes)
{
    return QStringLiteral("sha:") + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// python3's crypt says whether `hash` is the hash of `password`.
bool pythonVerifies(const QByteArray& password, const QString& hash)
{
    QByteArray out;
    // The arguments go to python as they are, without a shell, so the $ signs of a hash need no
    // quoting. Given a whole hash as salt, crypt takes method, cost and salt from it and yields
    // the same text only for the right password.
    const int code = run(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
                          QStringLiteral("import crypt,sys; h=sys.argv[2]; print(crypt.crypt(sys.argv[1], h) == h)"),
                          QString::fromUtf8(password), hash},
                         &out);
    return code == 0 && out.trimmed() == "True";
}

void setGuestPassword(const char* password)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "WebGuestPassword", 0, REG_SZ, reinterpret_cast<const BYTE*>(password), DWORD(qstrlen(password) + 1));
    RegCloseKey(key);
}

} // namespace

TEST(AccountsTest, PlainPasswordsBecomeHashesThatOthersVerify)
{
    application();
    const QString path = freshFolder(QStringLiteral("acc")) + QStringLiteral("/accounts.json");
    // Five entries for five cases: a plain password, none, an empty one, a digest in upper case,
    // and a number where an object belongs. Only the first may log in, and the 7 must not keep the
    // rest from loading.
    writeFile(path, QString::fromUtf8(R"([{"name":"Admin","pass":"пароль:1","role":"admin","autoLoginIp":"198.51.100.0/24,bad"},
                                       {"name":"nopass","role":"user"},
                                       {"name":"empty","pass":"","role":"user"},
                                       {"name":"upper","pass":"sha:A94A8FE5CCB19BA61C4C0873D391E987982FBBD3","role":"user"},
                                       7])")
                        .toUtf8());
    JsonAccountProvider provider(path);
    const QString hash = passOf(path, QStringLiteral("Admin"));
    ASSERT_TRUE(hash.startsWith(QStringLiteral("crypt:$y$"))) << hash.toStdString();
    EXPECT_FALSE(readFile(path).contains("пароль")) << "the plain password is gone from the file";
    EXPECT_TRUE(pythonVerifies(QString::fromUtf8("пароль:1").toUtf8(), hash.mid(6)));
    EXPECT_FALSE(pythonVerifies("other", hash.mid(6)));
    const auto admin = provider.authenticate("admin", QString::fromUtf8("пароль:1").toUtf8());
    ASSERT_TRUE(admin.has_value());
    EXPECT_EQ(admin->name, QStringLiteral("Admin"));
    EXPECT_TRUE(provider.authenticate("admin", QString::fromUtf8("пароль:1").toUtf8()).has_value()) << "remembered";
    // The password holds a colon, the separator of Basic credentials. The part before it must not
    // log in alone, as it would if the text were cut there.
    EXPECT_FALSE(provider.authenticate("admin", "пароль").has_value());
    for (const char* name : {"nopass", "empty"})
        EXPECT_FALSE(provider.authenticate(name, "").has_value()) << name << ": no password never matches";
    EXPECT_FALSE(provider.authenticate("upper", "test").has_value()) << "upper-case digits never match";
    QJsonObject written;
    for (const QJsonValue& v : readAccounts(path))
        if (v.toObject().value("name").toString() == QStringLiteral("Admin"))
            written = v.toObject();
    EXPECT_EQ(written.value("autoLoginIp").toArray(), (QJsonArray{"198.51.100.0/24", "bad"})) << "subnets kept as an array";
    // The first address lies in the /24 subnet, the second outside it. The entry "bad" is kept in
    // the file but must not let the second address in.
    EXPECT_EQ(provider.accountForAddress(QHostAddress("198.51.100.7"))->name, QStringLiteral("Admin"));
    EXPECT_FALSE(provider.accountForAddress(QHostAddress("203.0.113.1")).has_value());
}

TEST(AccountsTest, ALegacyDigestServesOnceAndIsUpgraded)
{
    application();
    const QString path = freshFolder(QStringLiteral("acc")) + QStringLiteral("/accounts.json");
    // Six bytes here against twelve in UTF-8. The login below sends UTF-8, so the digest can only
    // match if the provider also tries the Windows-1251 form.
    const QByteArray cp1251Password("\xEF\xE0\xF0\xEE\xEB\xFC"); // "пароль" in Windows-1251
    writeFile(path, "[{\"name\":\"old\",\"pass\":\"" + shaOf(cp1251Password).toUtf8() +
                        "\",\"role\":\"user\"},{\"name\":\"raw\",\"pass\":\"" + shaOf("plain").toUtf8() +
                        "\",\"role\":\"user\"}]");
    const QByteArray before = readFile(path);
    {
        // The block ends this provider before the file is read again, so the checks after it see
        // only what reached the disk.
        JsonAccountProvider provider(path);
        EXPECT_EQ(readFile(path), before) << "a file of digests only is not rewritten at load";
        // A failed login must leave the digest alone: an upgrade at this point would store the
        // hash of a wrong password.
        EXPECT_FALSE(provider.authenticate("old", "wrong").has_value());
        EXPECT_EQ(readFile(path), before);
        EXPECT_TRUE(provider.authenticate("old", QString::fromUtf8("пароль").toUtf8()).has_value());
        EXPECT_TRUE(provider.authenticate("raw", "plain").has_value());
    }
    EXPECT_TRUE(passOf(path, QStringLiteral("old")).startsWith(QStringLiteral("crypt:$y$")));
    EXPECT_TRUE(passOf(path, QStringLiteral("raw")).startsWith(QStringLiteral("crypt:$y$")));
    JsonAccountProvider again(path);
    EXPECT_TRUE(again.authenticate("old", QString::fromUtf8("пароль").toUtf8()).has_value());
    EXPECT_FALSE(again.authenticate("old", cp1251Password).has_value()) << "the new hash is of the UTF-8 text";
}

TEST(AccountsTest, NoAccountIsBuiltIn)
{
    application();
    const QString folder = freshFolder(QStringLiteral("acc"));
    {
        JsonAccountProvider provider(folder + QStringLiteral("/accounts.json"), QByteArray());
        EXPECT_TRUE(provider.isEmpty());
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/accounts.json")));
    }
    // Needs a registry without a guest password, so it has to come before setGuestPassword.
    EXPECT_TRUE(AuthenticationController::guestPassword().isEmpty());
    setGuestPassword("864x");
    EXPECT_EQ(AuthenticationController::guestPassword(), "864x");
    JsonAccountProvider provider(folder + QStringLiteral("/accounts.json"), AuthenticationController::guestPassword());
    const QJsonObject guest = readAccounts(folder + QStringLiteral("/accounts.json")).at(0).toObject();
    EXPECT_EQ(guest.value("name").toString(), QStringLiteral("guest"));
    EXPECT_EQ(guest.value("role").toString(), QStringLiteral("user"));
    EXPECT_TRUE(guest.value("pass").toString().startsWith(QStringLiteral("crypt:$y$")));
    EXPECT_TRUE(provider.authenticate("guest", "864x").has_value());
    EXPECT_EQ(QFile(folder + QStringLiteral("/accounts.json")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0)
        << "the accounts file is the owner's only";
}

// Run as a child by the next test: rewrites the accounts file through the provider forever.
TEST(AccountsTest, ChildRewritesForever)
{
    // Without the variable this is an ordinary test run, where the endless loop below would not
    // let the suite finish.
    const QByteArray path = qgetenv("ULVO_WEB_ACCOUNTS_CHILD");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of KillsDuringSavesLeaveTheFileWhole";
    application();
    // The accounts carry digests, which a load leaves as they are. With the one plain password put
    // in below, a pass of the loop has one password to hash and not 3000.
    QList<Account> accounts;
    for (int i = 0; i < 3000; ++i)
        accounts.append(Account{QStringLiteral("user%1").arg(i), shaOf(QByteArray::number(i)), QStringLiteral("user"), {}});
    QByteArray pristine = JsonAccountProvider::toJson(accounts);
    const int at = pristine.indexOf("sha:");
    // 44 is the length of "sha:" plus 40 digits, so the whole value of the first account is
    // replaced and the JSON stays valid.
    pristine.replace(at, 44, "the-only-plain-password"); // one plain password: the load rewrites the file
    for (;;) {
        // Puts the plain password back, since the load of the previous pass has turned it into a
        // hash and there would be nothing left to rewrite. The file thus alternates between two
        // complete states, and the kill may hit either write.
        win::replaceFile(path.toStdString(), std::string_view(pristine.constData(), size_t(pristine.size())));
        JsonAccountProvider provider(QString::fromUtf8(path));
    }
}

TEST(AccountsTest, KillsDuringSavesLeaveTheFileWhole)
{
    application();
    const QString path = freshFolder(QStringLiteral("kills")) + QStringLiteral("/accounts.json");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ULVO_WEB_ACCOUNTS_CHILD"), path);
    int killedDuringWrites = 0;
    for (int round = 0; round < 50; ++round) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=AccountsTest.ChildRewritesForever")});
        // If an ASSERT leaves the test from here on, the destructor of QProcess kills the child,
        // so the endless loop does not stay behind.
        ASSERT_TRUE(child.waitForStarted());
        // Kill once the child has written at least once, at a random moment of its loop.
        ASSERT_TRUE(testsupport::eventually([&] { return QFile::exists(path); }));
        QThread::msleep(QRandomGenerator::global()->bounded(5, 120));
        // SIGKILL on Unix: the child gets no chance to finish a write or tidy up, so only the way
        // the file is replaced can keep it whole.
        child.kill();
        child.waitForFinished();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(readFile(path), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << "round " << round << ": " << error.errorString().toStdString();
        ASSERT_EQ(document.array().size(), 3000) << "round " << round;
        // A hash in the first entry means the provider's rewrite was the last write to take
        // effect, a plain password that it was the reset. Which it is depends on timing, so the
        // number is recorded and not asserted.
        if (document.array().at(0).toObject().value("pass").toString().startsWith(QStringLiteral("crypt:")))
            ++killedDuringWrites;
    }
    RecordProperty("roundsAfterARewrite", killedDuringWrites);
}

TEST(AccountsTest, AnUnknownNameCostsTheSameHashAsAWrongPassword)
{
    const QString path = freshFolder(QStringLiteral("dummy")) + QStringLiteral("/accounts.json");
    writeFile(path, JsonAccountProvider::toJson({Account{QStringLiteral("Admin"), JsonAccountProvider::hashPassword("right"),
                                                         QStringLiteral("admin"), {}},
                                                 Account{QStringLiteral("nopass"), QString(), QStringLiteral("user"), {}}}));
    JsonAccountProvider provider(path);
    // Has to come before the count is taken: making the dummy hash is a cost that later unknown
    // names do not have.
    EXPECT_FALSE(provider.authenticate("nobody", "x")); // makes the dummy hash once
    // The counter is static and already holds the hashes made above and by earlier tests in the
    // process; only differences mean anything.
    const quint64 before = JsonAccountProvider::hashesComputed();
    EXPECT_FALSE(provider.authenticate("Admin", "wrong"));
    EXPECT_EQ(JsonAccountProvider::hashesComputed(), before + 1) << "a wrong password costs one hash";
    EXPECT_FALSE(provider.authenticate("nobody", "wrong"));
    EXPECT_EQ(JsonAccountProvider::hashesComputed(), before + 2) << "so does a name that is no account";
    EXPECT_FALSE(provider.authenticate("nopass", ""));
    EXPECT_EQ(JsonAccountProvider::hashesComputed(), before + 3) << "and an account that never logs in";
}

TEST(AccountsTest, ParallelLoginsComputeABoundedNumberOfHashesAtOnce)
{
    const QString path = freshFolder(QStringLiteral("parallel")) + QStringLiteral("/accounts.json");
    writeFile(path, JsonAccountProvider::toJson({Account{QStringLiteral("Admin"), JsonAccountProvider::hashPassword("right"),
                                                         QStringLiteral("admin"), {}}}));
    JsonAccountProvider provider(path);
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([&provider, i] {
            // The passwords all differ, from wrong0 to wrong92, so none of the 30 attempts can be
            // answered from an earlier one.
            for (int k = 0; k < 3; ++k)
                EXPECT_FALSE(provider.authenticate("Admin", "wrong" + QByteArray::number(i * 10 + k)));
        });
    for (std::thread& t : threads)
        t.join();
    // At least 1 shows that the mark is kept at all. It is static, so hashes of earlier tests may
    // count in it too.
    EXPECT_GE(JsonAccountProvider::mostHashesAtOnce(), 1);
    EXPECT_LE(JsonAccountProvider::mostHashesAtOnce(), JsonAccountProvider::kMaxHashesAtOnce)
        << "each computation holds megabytes: parallel logins must not add up";
    EXPECT_TRUE(provider.authenticate("Admin", "right"));
}

TEST(LoginGuardTest, FailedLoginsMakeTheNextAttemptsOfTheAddressAndTheNameWait)
{
    LoginGuard guard;
    qint64 clock = 1000000;
    // Time moves only where the test moves it, so exact limits can be compared.
    guard.setClock([&clock] { return clock; });
    const QHostAddress attacker(QStringLiteral("192.0.2.9"));
    const QHostAddress other(QStringLiteral("192.0.2.10"));
    for (int i = 1; i <= LoginGuard::kFreeFailures; ++i) {
        EXPECT_EQ(guard.failed(attacker, QStringLiteral("Admin")), 0) << "a few mistakes cost nothing: " << i;
        EXPECT_EQ(guard.refusedUntil(attacker, QStringLiteral("admin")), 0);
    }
    // One failure beyond the free ones. The result is the moment the wait ends, not its length;
    // refusedUntil returns that same moment, or 0 for no wait.
    const qint64 until = guard.failed(attacker, QStringLiteral("Admin"));
    EXPECT_EQ(until, clock + LoginGuard::kFirstDelayMs);
    EXPECT_EQ(guard.refusedUntil(attacker, QStringLiteral("someone")), until) << "the address waits, whatever name";
    EXPECT_EQ(guard.refusedUntil(other, QStringLiteral("ADMIN")), until) << "the name waits, from any address";
    EXPECT_EQ(guard.refusedUntil(other, QStringLiteral("someone")), 0) << "others do not";
    EXPECT_EQ(guard.refusedUntil(QHostAddress(QStringLiteral("::ffff:192.0.2.9")), QStringLiteral("x")), until)
        << "an IPv4 peer seen as IPv6 is the same address";

    // The end is exclusive: one millisecond earlier is refused, the moment itself is not.
    clock = until - 1;
    EXPECT_EQ(guard.refusedUntil(attacker, QStringLiteral("Admin")), until);
    clock = until;
    EXPECT_EQ(guard.refusedUntil(attacker, QStringLiteral("Admin")), 0) << "the wait is over";
    // Each further failure doubles the wait, up to the cap.
    qint64 previous = LoginGuard::kFirstDelayMs;
    for (int i = 0; i < 20; ++i) {
        // The clock stands at the end of the previous wait, so the difference is the new length.
        // The first pass gives twice kFirstDelayMs, the next four times, until the cap holds it.
        const qint64 next = guard.failed(attacker, QStringLiteral("Admin")) - clock;
        EXPECT_EQ(next, std::min(previous * 2, LoginGuard::kMaxDelayMs));
        previous = next;
        clock += next;
    }
    EXPECT_EQ(previous, LoginGuard::kMaxDelayMs);

    guard.succeeded(attacker, QStringLiteral("admin"));
    EXPECT_EQ(guard.failed(attacker, QStringLiteral("Admin")), 0) << "a login clears both counts";
    EXPECT_EQ(guard.entryCount(), 2);
    clock += LoginGuard::kForgetMs + 1;
    for (int i = 0; i < LoginGuard::kFreeFailures - 1; ++i)
        guard.failed(attacker, QStringLiteral("Admin"));
    EXPECT_EQ(guard.refusedUntil(attacker, QStringLiteral("Admin")), 0) << "an old count was forgotten";
}

TEST(LoginGuardTest, ASprayOfAddressesAndNamesKeepsABoundedNumberOfCounts)
{
    LoginGuard guard;
    qint64 clock = 1;
    guard.setClock([&clock] { return clock; });
    for (quint32 i = 0; i < quint32(LoginGuard::kMaxEntries); ++i) {
        ++clock;
        // A new address and a new name each time would make two counts per pass, twice kMaxEntries
        // in all, if nothing were dropped.
        guard.failed(QHostAddress(0x0A000000u + i), QStringLiteral("n%1").arg(i));
    }
    EXPECT_LE(guard.entryCount(), LoginGuard::kMaxEntries);
    // A million doublings would overflow 64 bits long before the end; the delay has to stop at the
    // cap.
    EXPECT_EQ(LoginGuard::delayAfter(1000000), LoginGuard::kMaxDelayMs);
}
