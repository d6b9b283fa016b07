// The long-term storage on the configuration server: the station's router sends under
// "serverconfig" (a name the broker reserves for it), so that name is this station and may change
// channels; other hosts still may not.
#include "lgst/processing/channels/lgst_channel_manager.h"
#include "lgst/tests/lgst_testing.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace lgsttest;
using norvane::lgst::channel::lgst_channel_manager;
using norvane::lgst::communication::servicepoint::servicepoint_client_iif;
using testsupport::eventually;

namespace {

// Takes the place of the service point client and counts the answers the manager sends. The
// manager's loop runs in a thread of its own while the test polls the count, so both sides take
// the lock. The task is dropped when send() returns.
class sink_double : public servicepoint_client_iif {
public:
    bool send(std::unique_ptr<lgst_task>, void*, void*) override
    {
        std::lock_guard guard(lock);
        ++count;
        return true;
    }
    void stop() override {}
    std::size_t answers()
    {
        std::lock_guard guard(lock);
        return count;
    }
    std::mutex lock;
    std::size_t count = 0;
};

// The project of this process: a configuration server named "plant", read from its project file
// as a station reads it.
QString config_project()
{
    // The static makes the files and sets the project paths once per process; later calls just
    // return the folder.
    static const QString dir = [] {
        const QString base =
            QFileInfo(QString::fromStdString(testenv::root())).absolutePath() + QStringLiteral("/configproject");
        QDir(base).removeRecursively();
        QDir().mkpath(base + QStringLiteral("/storage/plant/_buffer"));
        QFile file(base + QStringLiteral("/.ulvoproj"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("version = \"3.3.1\";\n"
                                  "common: { name = \"plant\"; type = \"server_configuration\"; idStation = 1; };\n"
                                  "network: { offline = true; };\n"
                                  "storage: { path = \"%1/storage\"; };\n")
                       .arg(base)
                       .toUtf8());
        file.close();
        QFile solution(base + QStringLiteral("/solution.cfg"));
        EXPECT_TRUE(solution.open(QIODevice::WriteOnly));
        solution.write("common: { name = \"plants\"; title = \"ulvo\"; };\n");
        solution.close();
        solution::SetConfig((base + QStringLiteral("/solution.cfg")).toUtf8().constData());
        project::SetPath(base.toUtf8().constData());
        return base;
    }();
    return dir;
}

std::unique_ptr<lgst_task> command(const QString& data, const QString& sender)
{
    // The sender travels as `host` in the context; an empty sender gives "host=&service=history",
    // a host that is present but empty.
    return std::make_unique<lgst_task>(QString(), QString(), data, QString(),
                                       QStringLiteral("s_id=1&host=%1&service=history").arg(sender));
}

class ConfigStationTest : public storage_test {};

} // namespace

TEST_F(ConfigStationTest, TheConfigurationServersNameIsThisStation)
{
    config_project();
    // Both checks come first because the rest rests on them: without the project file in effect
    // the station would not be called "plant" and the cases below would prove nothing.
    ASSERT_STREQ(project::GetNameInstance(), "plant");
    ASSERT_EQ(project::GetType(), 1u);
    EXPECT_EQ(lgst_channel_manager::station_senders(),
              (QStringList{QStringLiteral("plant"), QStringLiteral("serverconfig")}));

    sink_double sink;
    lgst_channel_manager* manager = lgst_channel_manager::instance();
    manager->set_sender(&sink);
    // run() holds its thread until the manager is deleted at the end of the test, so commands are
    // given from this thread and handled in the other.
    std::thread loop([manager] { manager->run(); });
    struct Case {
        const char* sender;
        bool taken;
    };
    // The name is compared without regard to case, as SERVERCONFIG is taken, and as a whole, as
    // serverconfig2 is refused. An empty sender counts as this station.
    const Case cases[] = {{"serverconfig", true}, {"plant", true}, {"SERVERCONFIG", true},
                          {"far", false},         {"serverconfig2", false}, {"", true}};
    // 65537 is 1 * 65536 + 1. Adding 0x10000 for every case changes the high word and leaves the
    // low word at 1, so no case meets a channel that an earlier one made.
    std::uint32_t gid = 65537;
    std::size_t channels = 0;
    for (const Case& c : cases) {
        manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=P&type=A").arg(gid), QString::fromUtf8(c.sender)));
        if (c.taken)
            ++channels;
        // The session command is a marker: it is queued after the create, so once its answer is
        // there the create has been dealt with and the channel count can be compared. Without it a
        // refused create would look the same as one not yet handled.
        const std::size_t answers = sink.answers();
        manager->receive(command(QStringLiteral("cmd=session"), QStringLiteral("plant")));
        ASSERT_TRUE(eventually([&] { return sink.answers() == answers + 1; }));
        EXPECT_EQ(manager->channel_count(), channels) << "sender \"" << c.sender << "\"";
        gid += 0x10000;
    }
    // Deleting the manager ends run(); only then can join() return. The sink is a local declared
    // earlier and outlives both.
    delete manager;
    loop.join();
}
