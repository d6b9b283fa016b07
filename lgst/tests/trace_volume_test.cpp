// The trace log a station gets from storing points: with the default settings (a program without
// viewer logs to file) channels write no line for each write, block or point, whatever their
// number; the detailed lines come only when "lgst.details" is asked for.
#include "lgst/processing/channels/lgst_channel.h"
#include "lgst/processing/operations/lgst_operation_write.h"
#include "lgst/storage/lgst_storage_manager.h"
#include "lgst/tests/lgst_testing.h"
#include "tests/support/testenv.h"
#include "tracing/tests/logfolder.h"
#include "tracing/tracer.h"

#include <QDir>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace lgsttest;
using norvane::lgst::channel_config;
using norvane::lgst::channel::lgst_channel;

const std::int64_t T0 = ticks(2024, 2, 1, 10, 0, 0);

// Texts of the lines a write, a block or a point gives.
const char* const kDetailTexts[] = {
    "buffer size before preprocessing", "buffer size after preprocessing", "data written", "data compressed from",
    "filter analog data", "filter discrete data", "filter logical data", "data will be compress",
    "data must be compressed", "last tag begin", "first receive tag", "size buffer", "save buffer", "data to save",
    "add buffer", "in cache", "insert data to block", "create_block", "time duplication", "early time",
};

// The channels' pages hang below a real top-level page, so their lines go where a station's go.
class traced_manager : public manager_double {
public:
    explicit traced_manager(ulvo::ITracePage* page) : m_real(page) {}
    ulvo::ITracePage* trace_page() override { return m_real; }

private:
    ulvo::ITracePage* m_real;
};

class TraceVolumeTest : public tracelogs::LogFolderTest {
protected:
    void SetUp() override
    {
        LogFolderTest::SetUp();
        static int serial = 0;
        storageRoot = QString::fromStdString(testenv::root()) + QStringLiteral("/lgst-volume-%1").arg(serial++);
        QDir().mkpath(storageRoot);
        norvane::lgst::storage::set_storage_root(storageRoot);
    }
    void TearDown() override
    {
        QLoggingCategory::setFilterRules(QString());
        norvane::lgst::storage::lgst_storage_manager::destroy();
        QDir(storageRoot).removeRecursively();
        norvane::lgst::storage::set_storage_root(QString());
    }

    // Stores `writes` writes of `points` points into a channel of each type; answers the number
    // of lines of the log files that hold a detail text.
    std::size_t storeAndCount(int writes, int points)
    {
        ulvo::ITracePage* root = ulvo::Tracer::createRootPage(100, "lgst", nullptr);
        EXPECT_NE(root, nullptr);
        EXPECT_TRUE(ulvo::Tracer::isLogging()) << "the default settings record";
        {
            traced_manager manager(root);
            struct typed {
                const char* type;
                std::uint32_t gid;
            };
            std::int64_t t = T0;
            for (const typed& c : {typed{"A", 131077}, typed{"D", 131078}, typed{"L", 131079}, typed{"S", 131080}}) {
                channel_config config;
                config.gid = c.gid;
                config.name = QStringLiteral("p");
                config.type = QString::fromLatin1(c.type);
                config.eps = 0.01;
                lgst_channel channel(&config, &manager);
                for (int w = 0; w < writes; ++w) {
                    std::vector<record> batch;
                    for (int i = 0; i < points; ++i) {
                        t += kSecond;
                        batch.push_back(*c.type == 'A' ? analog(t, float((w * points + i) % 7))
                                                                        : discrete(t, std::uint8_t(i % 2)));
                    }
                    // A point at the time of the one before it, and one before the stored ones.
                    batch.push_back(batch.back());
                    batch.push_back(analog(T0, 1.0f));
                    channel.put(write_task(config.gid, batch));
                    channel.run();
                    EXPECT_TRUE(channel.storage()->flush());
                }
            }
        }
        root->release(); // the trace thread ends and has written everything
        std::size_t lines = 0;
        for (const auto& file : files()) {
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);) {
                logged += line + "\n";
                for (const char* text : kDetailTexts)
                    if (line.find(text) != std::string::npos) {
                        ++lines;
                        break;
                    }
            }
        }
        return lines;
    }

    QString storageRoot;
    std::string logged; // every line read, for the failure messages
};

TEST_F(TraceVolumeTest, TheDefaultSettingsWriteNoLineForEachStoredPoint)
{
    EXPECT_EQ(storeAndCount(30, 50), 0u) << logged;
    ASSERT_FALSE(files().empty()) << "the log file was written";
}

TEST_F(TraceVolumeTest, TheDetailedLinesComeWhenAskedFor)
{
    QLoggingCategory::setFilterRules(QStringLiteral("lgst.details.debug=true"));
    EXPECT_GE(storeAndCount(3, 5), 4u * 3u) << logged;
}

} // namespace
