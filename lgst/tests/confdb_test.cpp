// The configuration database against Debian's sqlite3 shell: the exact table texts, the seed
// row, rows the shell adds, identifiers of 2^31 and more, texts with quotes.
#include "lgst/processing/channels/lgst_confdb.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QHash>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using norvane::lgst::channel_config;
using norvane::lgst::lgst_confdb;

// Each test gets a folder of its own, and `path` names a database file in it that does not exist
// yet: either create() makes the file, or the shell makes it first with contents of the test's
// choosing. The database object is reached through the static create() and destroy(), so the tests
// that check what it stored destroy it before they ask the shell.
class ConfdbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // gtest builds a new fixture object for every test, so the counter has to be static to go
        // on from one test to the next: confdb-0, confdb-1 and so on.
        static std::atomic<int> serial{0};
        dir = QString::fromStdString(testenv::root()) + QStringLiteral("/confdb-%1").arg(serial++);
        QDir().mkpath(dir);
        path = dir + QStringLiteral("/lgst.confdb");
    }
    void TearDown() override
    {
        // The object goes before its folder, so the file is not removed under an open database.
        // Some tests have called destroy() themselves by now, so it must bear a second call.
        lgst_confdb::destroy();
        QDir(dir).removeRecursively();
    }
    // Runs SQL through the sqlite3 shell; its standard output.
    std::string shell(const QString& sql)
    {
        QProcess p;
        // The file and the SQL are two separate arguments and no command shell reads them, so
        // quotes and semicolons in the SQL arrive unchanged.
        p.start(QStringLiteral("sqlite3"), QStringList{path, sql});
        // This also fails when the sqlite3 program is missing, since waitForFinished() returns
        // false for a process that never started.
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // Trimming takes off the line end after the last row; line ends between rows stay, so a
        // result of two rows is compared with "\n" in the middle.
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
    }
    QString dir;
    QString path;
};

TEST_F(ConfdbTest, ANewFileGetsBothTablesWithTheirExactTextsAndTheSeedRow)
{
    lgst_confdb* db = lgst_confdb::create(path);
    ASSERT_TRUE(db->is_open());
    // These are also the values given when no usable row exists, so the seed row itself is proved
    // by the SELECT at the end of the test.
    EXPECT_EQ(db->thread_counts(), (std::vector<int>{4, 4, 2}));
    lgst_confdb::destroy();
    // SQLite keeps the text of the CREATE statement, so a changed space, column order or type in
    // the SQL fails here.
    EXPECT_EQ(shell(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='core'")),
              "CREATE TABLE core(id INTEGER NOT NULL, threads_channels INTEGER NOT NULL, threads_read INTEGER NOT NULL, "
              "threads_write INTEGER NOT NULL, tags_in_block INTEGER NOT NULL, blocks_in_file INTEGER NOT NULL, master TEXT)");
    EXPECT_EQ(shell(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='channels'")),
              "CREATE TABLE channels(gid INTEGER NOT NULL, gid_txt TEXT NOT NULL, name TEXT NOT NULL, type CHAR(2) NOT NULL, "
              "compress CHAR(1) NOT NULL, eps DOUBLE NOT NULL, PRIMARY KEY(gid))");
    // The shell prints NULL as nothing, like an empty text; IS NULL turns the difference into a
    // visible 1.
    EXPECT_EQ(shell(QStringLiteral("SELECT id, threads_channels, threads_read, threads_write, tags_in_block, blocks_in_file, "
                                   "master IS NULL FROM core")),
              "1|4|4|2|1000|1000|1");
}

TEST_F(ConfdbTest, AnExistingCoreTableIsKeptAndShellRowsAreLoaded)
{
    shell(QStringLiteral(
        "CREATE TABLE core(id INTEGER NOT NULL, threads_channels INTEGER NOT NULL, threads_read INTEGER NOT NULL, threads_write "
        "INTEGER NOT NULL, tags_in_block INTEGER NOT NULL, blocks_in_file INTEGER NOT NULL, master TEXT);"
        "INSERT INTO core VALUES(1, 8, 3, 1, 1000, 1000, 'master-host');"
        "CREATE TABLE channels(gid INTEGER NOT NULL, gid_txt TEXT NOT NULL, name TEXT NOT NULL, type CHAR(2) NOT NULL, "
        "compress CHAR(1) NOT NULL, eps DOUBLE NOT NULL, PRIMARY KEY(gid));"
        "INSERT INTO channels VALUES(131077, '5.2', 'Давление \"П1\"', 'A', '1', 0.5);"
        "INSERT INTO channels VALUES(4294967295, '65535.65535', 'o''clock', 'R', '0', 0.01);"));
    lgst_confdb* db = lgst_confdb::create(path);
    // The row holds 8, 3 and 1, all different from the defaults 4, 4 and 2, so the counts must
    // come from the file.
    EXPECT_EQ(db->thread_counts(), (std::vector<int>{8, 3, 1}));
    EXPECT_EQ(db->master().toStdString(), "master-host");
    // 4294967295 is the largest 32-bit identifier; read as a signed 32-bit number it would come
    // back as -1.
    EXPECT_EQ(db->channel_ids(), (std::vector<std::uint32_t>{131077u, 4294967295u}));
    QHash<std::uint32_t, channel_config*> channels;
    ASSERT_TRUE(db->load_channels(channels));
    // Fatal on purpose: value() gives a null pointer for a gid that is not in the hash, and the
    // lines below dereference it.
    ASSERT_EQ(channels.size(), 2);
    EXPECT_EQ(channels.value(131077)->name, QStringLiteral("Давление \"П1\""));
    EXPECT_EQ(channels.value(131077)->type.toStdString(), "A");
    EXPECT_TRUE(channels.value(131077)->compress);
    EXPECT_DOUBLE_EQ(channels.value(131077)->eps, 0.5);
    EXPECT_EQ(channels.value(4294967295u)->name.toStdString(), "o'clock");
    EXPECT_FALSE(channels.value(4294967295u)->compress);
    EXPECT_TRUE(db->has_channel(4294967295u));
    EXPECT_FALSE(db->has_channel(7));
    // The loaded objects belong to the caller, who has to delete them.
    qDeleteAll(channels);
    // Still one row: create() adds no seed row to a core table that was there before.
    EXPECT_EQ(shell(QStringLiteral("SELECT count(*) FROM core")), "1");
}

TEST_F(ConfdbTest, ChannelsAreStoredWithTextFormEpsAndValuesBound)
{
    lgst_confdb* db = lgst_confdb::create(path);
    channel_config c;
    c.gid = 786437; // high word 12, low word 5
    // Pasted into SQL text this name would end the literal and drop the table; as a bound value it
    // is stored like any other, and the later calls still find the table.
    c.name = QStringLiteral("x'); DROP TABLE channels; --\"");
    c.type = QStringLiteral("A");
    c.compress = true;
    c.eps = 7.5; // not used: a new row gets 0.01
    ASSERT_TRUE(db->insert_channel(c));
    EXPECT_FALSE(db->insert_channel(c)); // the gid is stored already
    channel_config big;
    // 2^31 is the first value that does not fit a signed 32-bit integer. Its low word is 0 and its
    // high word 32768, hence the text form 0.32768 below.
    big.gid = 2147483648u;
    big.name = QStringLiteral("big");
    big.type = QStringLiteral("D");
    ASSERT_TRUE(db->insert_channel(big));
    EXPECT_TRUE(db->has_channel(2147483648u));
    // Unlike an insert, an update does store eps; the value read back below is 0.123457, six
    // digits after the point.
    c.eps = 0.123456789;
    c.name = QStringLiteral("renamed");
    c.compress = false;
    ASSERT_TRUE(db->update_channel(c));
    channel_config missing;
    // No row has gid 99: the update reports failure and adds nothing, as the two rows read at the
    // end show.
    missing.gid = 99;
    EXPECT_FALSE(db->update_channel(missing));
    lgst_confdb::destroy();
    EXPECT_EQ(shell(QStringLiteral("SELECT gid, gid_txt, name, type, compress, eps FROM channels ORDER BY gid")),
              "786437|5.12|renamed|A|0|0.123457\n2147483648|0.32768|big|D|0|0.01");
}

TEST_F(ConfdbTest, AFileWithCoreButNoChannelsTableStaysSoAndAnswersEmpty)
{
    // The row holds the counts 0, -3 and 2. The third is valid but equals its default, so this
    // test does not tell whether valid counts are kept beside invalid ones.
    shell(QStringLiteral(
        "CREATE TABLE core(id INTEGER NOT NULL, threads_channels INTEGER NOT NULL, threads_read INTEGER NOT NULL, threads_write "
        "INTEGER NOT NULL, tags_in_block INTEGER NOT NULL, blocks_in_file INTEGER NOT NULL, master TEXT);"
        "INSERT INTO core VALUES(1, 0, -3, 2, 1000, 1000, NULL);"));
    lgst_confdb* db = lgst_confdb::create(path);
    // Counts below 1 would make pools without threads: the defaults stand in.
    EXPECT_EQ(db->thread_counts(), (std::vector<int>{4, 4, 2}));
    EXPECT_TRUE(db->channel_ids().empty());
    QHash<std::uint32_t, channel_config*> channels;
    // The false result tells a missing table apart from a table without rows.
    EXPECT_FALSE(db->load_channels(channels));
    channel_config c;
    c.gid = 5;
    EXPECT_FALSE(db->insert_channel(c));
    EXPECT_TRUE(db->master().isEmpty());
    lgst_confdb::destroy();
    // Opening the file did not add the channels table, because core was already there.
    EXPECT_EQ(shell(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='channels'")), "0");
}

TEST_F(ConfdbTest, AFileThatCannotBeOpenedAnswersEmptyResults)
{
    // SQLite can create a file but not the folders above it, so the open fails. TearDown() removes
    // `dir`, which this change of `path` leaves alone.
    path = dir + QStringLiteral("/no/such/folder/lgst.confdb");
    lgst_confdb* db = lgst_confdb::create(path);
    EXPECT_FALSE(db->is_open());
    EXPECT_EQ(db->thread_counts(), (std::vector<int>{4, 4, 2}));
    EXPECT_TRUE(db->channel_ids().empty());
    EXPECT_FALSE(db->has_channel(1));
    channel_config c;
    c.gid = 1;
    EXPECT_FALSE(db->insert_channel(c));
}

} // namespace
