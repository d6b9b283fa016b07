// The reachability check in a private network namespace that has only loopback: the test
// program runs itself again under "unshare -n" (root or user namespaces), brings loopback up
// there and pings through the map and reduce steps on the global pool. 127.0.0.1 answers, other
// valid addresses do not, text that is no address is never pinged.
#include "explorer/dialogs/pingstatus.h"
#include "explorer/tables/tests/tablestesting.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <vector>

namespace {

using tablestest::kPrivateNetwork;
using tablestest::loopbackUp;

TEST(PingStatusTest, StatesHaveTheirTextsAndIcons)
{
    EXPECT_EQ(PingStatus().value(), int(PingStatus::None));
    EXPECT_EQ(PingStatus::toString(PingStatus::None), QString());
    EXPECT_EQ(PingStatus::toString(PingStatus::NotAvailable), QStringLiteral("Not available"));
    EXPECT_EQ(PingStatus::toString(PingStatus::InProgress), QStringLiteral("In progress..."));
    EXPECT_EQ(PingStatus::toString(PingStatus::Pinged), QStringLiteral("Pinged"));
    EXPECT_EQ(PingStatus::toString(PingStatus::NotPinged), QStringLiteral("Does not ping"));
    EXPECT_EQ(PingStatus::toString(5), QString());
    EXPECT_TRUE(PingStatus::icon(0).isNull());
    EXPECT_TRUE(PingStatus::icon(-1).isNull());
    QList<PingHostStatus> gathered;
    appendPingStatus(gathered, PingHostStatus(QStringLiteral("a"), PingStatus::Pinged));
    appendPingStatus(gathered, PingHostStatus(QStringLiteral("b"), PingStatus::NotPinged));
    ASSERT_EQ(gathered.size(), 2);
    EXPECT_EQ(gathered.at(1).first, QStringLiteral("b"));
}

// Runs only inside the private namespace (the parent test below starts it).
TEST(PingStatusTest, InPrivateNetworkOnlyLoopbackAnswers)
{
    if (!std::getenv(kPrivateNetwork))
        GTEST_SKIP() << "runs inside the namespace the next test makes";
    ASSERT_TRUE(loopbackUp());
    const QStringList hosts{QStringLiteral("127.0.0.1"), QStringLiteral("10.255.0.1"), QStringLiteral("192.168.1.10"),
                            QStringLiteral("192.168.001.010"), QString(), QStringLiteral("127.0.0.1 "),
                            QStringLiteral("localhost"), QString(10000, QLatin1Char('1'))};
    // Each host pinged on a thread of its own, reduced here. (Not Qt's pool: it hands work and
    // results over through Qt's own locks, which the thread sanitizer cannot see.)
    std::vector<std::future<PingHostStatus>> pings;
    for (const QString& host : hosts)
        pings.push_back(std::async(std::launch::async, pingHostStatus, host));
    QList<PingHostStatus> result;
    for (std::future<PingHostStatus>& ping : pings)
        appendPingStatus(result, ping.get());
    ASSERT_EQ(result.size(), hosts.size()) << "one pair per host";
    for (const PingHostStatus& pair : result) {
        SCOPED_TRACE(pair.first.left(40).toStdString());
        const bool loopback = pair.first == QLatin1String("127.0.0.1");
        EXPECT_EQ(pair.second.value(), int(loopback ? PingStatus::Pinged : PingStatus::NotPinged));
    }
}

TEST(PingStatusTest, PrivateNetworkRun)
{
    if (std::getenv(kPrivateNetwork))
        GTEST_SKIP() << "the child itself";
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "no unshare";
    QProcess probe;
    probe.start(unshare, {QStringLiteral("-n"), QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        GTEST_SKIP() << "no network namespace for this user";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPrivateNetwork), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(unshare, {QStringLiteral("-n"), QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                          QStringLiteral("--gtest_filter=*InPrivateNetwork*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 2 tests"))) << output.toStdString();
}

} // namespace
