#pragma once
// lgst_confdb: the configuration database "lgst.confdb" of the long-term storage, an SQLite 3
// file in the project folder with one row of core settings and one row per channel:
//
//   CREATE TABLE core(id INTEGER NOT NULL, threads_channels INTEGER NOT NULL, threads_read
//     INTEGER NOT NULL, threads_write INTEGER NOT NULL, tags_in_block INTEGER NOT NULL,
//     blocks_in_file INTEGER NOT NULL, master TEXT)
//   CREATE TABLE channels(gid INTEGER NOT NULL, gid_txt TEXT NOT NULL, name TEXT NOT NULL,
//     type CHAR(2) NOT NULL, compress CHAR(1) NOT NULL, eps DOUBLE NOT NULL, PRIMARY KEY(gid))
//
// A new file gets both tables and the seed row (1, 4, 4, 2, 1000, 1000, NULL); a file whose core
// table exists is taken as it is. gid is the unsigned 32-bit identifier in decimal, gid_txt its
// text form ("5.12" for 786437), compress "1" or "0". Texts are UTF-8.
//
// One connection per process, shared by every object and call and guarded by one lock: calls
// may come from any thread. Every value is bound to its statement, never pasted into SQL.
//
// Failures: every SQLite result is checked; a failure is traced on the common page as
// "lgst.confdb: <what>: <SQLite's message>" and answered as such: false from insert_channel and
// update_channel, empty results elsewhere. Thread counts read as 0 or less (or a missing row)
// answer the defaults 4, 4, 2, so no pool is ever sized 0.
#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>


namespace norvane::lgst::channel {
class lgst_channel;
}

namespace norvane::lgst {

// The record of one channel: the channel manager's three members, then the stored configuration.
struct channel_config {
    channel::lgst_channel* channel = nullptr;
    bool open = false;
    bool busy = false;
    std::uint32_t gid = 0;
    QString name;
    QString type; // up to two characters (see lgst_channel: data-type codes)
    bool compress = false;
    double eps = 0.01;
};

class lgst_confdb {
public:
    // Makes the process-wide object for `path` (replacing an earlier one, which is deleted) and
    // answers it.
    static lgst_confdb* create(const QString& path);
    // The process-wide object; null before create.
    static lgst_confdb* instance();
    // Deletes the process-wide object and closes the connection (tests, shut-down).
    static void destroy();

    explicit lgst_confdb(const QString& path);
    ~lgst_confdb();
    lgst_confdb(const lgst_confdb&) = delete;
    lgst_confdb& operator=(const lgst_confdb&) = delete;

    // Whether the file opened and holds its tables.
    bool is_open() const;
    const QString& path() const { return m_path; }

    // threads_channels, threads_read, threads_write of the first core row; a missing row or a
    // count below 1 gives the defaults 4, 4, 2 for that count.
    std::vector<int> thread_counts();
    // The gid of every channel row.
    std::vector<std::uint32_t> channel_ids();
    // A new record per channel row into `channels` under its gid; the caller owns them.
    // Answers false when the rows could not be read.
    bool load_channels(QHash<std::uint32_t, channel_config*>& channels);
    bool has_channel(std::uint32_t gid);
    // Adds a row: gid, gid_txt, name, type, compress "1"/"0", eps 0.01 (the record's eps is not
    // used). False when the row was not stored (a stored gid, no channels table, an SQLite error).
    bool insert_channel(const channel_config& record);
    // Changes name, compress and eps (6 significant digits) of the row of the record's gid;
    // false when no row changed or SQLite failed.
    bool update_channel(const channel_config& record);
    // The master station; empty for NULL or no row.
    QString master();

private:
    QString m_path;
};

} // namespace norvane::lgst
