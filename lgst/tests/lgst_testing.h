#pragma once
// Shared helpers of the long-term storage's tests: a recording trace page, a double of the
// channel manager, record builders, a private storage root per test and the independent Python
// reader of the channel files.
#include "lgst/communication/lgst_task.h"
#include "lgst/processing/channels/lgst_interfaces.h"
#include "lgst/storage/files/lgst_data_storage_file.h"
#include "lgst/storage/lgst_storage_manager.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lgsttest {

using norvane::lgst::communication::lgst_task;

// Ticks of a calendar time, without zone.
std::int64_t ticks(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0);
inline constexpr std::int64_t kSecond = 10000000;

struct record {
    std::int64_t time;
    std::uint32_t value_bits;
    std::uint8_t state;
};
record analog(std::int64_t time, float value, std::uint8_t state = 1);
record discrete(std::int64_t time, std::uint8_t value, std::uint8_t state = 1);
std::string bytes_of(const std::vector<record>& records);
std::vector<record> records_of(const char* bytes, std::size_t size);
inline std::vector<record> records_of(const std::string& b) { return records_of(b.data(), b.size()); }
bool operator==(const record& a, const record& b);
std::ostream& operator<<(std::ostream& out, const record& r);

// One trace line of a recording page tree.
struct line {
    std::string page; // full name, "/"-joined
    std::string text;
    std::uint32_t color;
};

// A trace page that records every line of itself and its children into one shared log.
class recording_page : public ulvo::ITracePage {
public:
    struct log_t {
        std::mutex lock;
        std::vector<line> lines;
    };
    explicit recording_page(const std::string& name, std::shared_ptr<log_t> log = nullptr);
    std::vector<line> lines() const;
    bool has(const std::string& part) const;
    int count(const std::string& part) const;
    void clear();
    // Destroys the page (tests own their root page directly).
    void destroy() { delete this; }

    void trace(const char* text, const char* text2, ulvo::TraceColor color) override;
    void trace(const wchar_t* text, const wchar_t* text2, ulvo::TraceColor color) override;
    void trace(const QString& text, const QString& text2, ulvo::TraceColor color) override;
    void trace(const char* text, ulvo::TraceColor color) override;
    void trace(const wchar_t* text, ulvo::TraceColor color) override;
    void trace(const QString& text, ulvo::TraceColor color) override;
    void release() override;
    ITracePage* createPage(int capacity, const char* name, HICON icon) override;
    ITracePage* createPage(int capacity, const wchar_t* name, HICON icon) override;
    ITracePage* createPage(int capacity, const QString& name, HICON icon) override;
    ulvo::ITraceTable* createTable(int reserved) override { return nullptr; }
    void setName(const char* name) override {}
    void setName(const wchar_t* name) override {}
    void setName(const QString& name) override {}
    QString name() override;
    QString fullName(QChar separator) override;
    void setIcon(HICON icon) override {}
    ulvo::ITraceTable* table() override { return nullptr; }

    std::shared_ptr<log_t> log() const { return m_log; }

private:
    std::string m_name;
    std::shared_ptr<log_t> m_log;
};

// The channel manager as the channels see it: answers are collected, reads run on a pool.
class manager_double : public norvane::lgst::channel::lgst_channel_manager_iif {
public:
    manager_double();
    ~manager_double() override;

    bool send(std::unique_ptr<lgst_task> task) override;
    ulvo::ITracePage* trace_page() override { return m_page; }
    void channel_started(std::uint32_t gid) override { ++started; }
    void channel_finished(std::uint32_t gid) override { ++finished; }
    void channel_notify(std::uint32_t gid) override {}
    QThreadPool* read_pool() override { return &m_pool; }
    QThreadPool* write_pool() override { return nullptr; }

    // Answers of one session, in arrival order (waits for its eof).
    std::vector<std::unique_ptr<lgst_task>> take_session(std::uint32_t session);
    bool wait_eof(std::uint32_t session);
    recording_page* page() const { return m_page; }

    std::atomic<int> started{0};
    std::atomic<int> finished{0};

private:
    std::mutex m_lock;
    std::vector<std::unique_ptr<lgst_task>> m_answers;
    recording_page* m_page;
    QThreadPool m_pool;
};

// A private storage root for each test, set as the process's storage root.
class storage_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString channel_dir(std::uint32_t gid) const;
    QString root;
};

// Runs the independent Python reader on a channel directory: its JSON answer; `ok` tells
// whether it found no problem (problems are added to the test's failures by the caller).
QJsonObject read_with_python(const QString& channel_dir, bool* ok);
std::vector<record> python_records(const QJsonObject& answer);
// The reader over several directories at once: one answer each.
std::vector<QJsonObject> read_many_with_python(const QStringList& channel_dirs, bool* ok);
std::string problems_of(const QJsonObject& answer);

// Records of every data packet of a session's answers, in order; `eofs` counts the eof tasks.
std::vector<record> packet_records(const std::vector<std::unique_ptr<lgst_task>>& answers, int* eofs = nullptr,
                                   int* packets = nullptr);

} // namespace lgsttest

namespace lgsttest {
// "cmd=write&gid=..&szstream=.." with the records as content.
std::unique_ptr<lgst_task> write_task(std::uint32_t gid, const std::vector<record>& records);
// A read request; from and to as zone-less texts of ticks.
std::unique_ptr<lgst_task> read_task(std::uint32_t gid, std::uint32_t session, std::int64_t from, std::int64_t to,
                                     const QString& what = QString(), std::int64_t freq = 0);
QString request_time(std::int64_t ticks);
} // namespace lgsttest

namespace lgsttest {
// The independent Python writer of the event ring (tools/ringwrite.py): runs a plan of
// operations (see the script) on `folder` for `project`; the runtime folder is the process's.
// ring_write waits for the writer's end (true when it ended well); start_ring_writer leaves it
// running (the caller waits for it).
struct ring_op_list {
    QJsonArray ops;
    ring_op_list& file(const QString& name, int size);
    ring_op_list& open(const QString& name);
    ring_op_list& write(std::uint32_t gid, const std::vector<record>& records, const QString& bad = QString());
    ring_op_list& write_gid_text(const QString& gid_text, const std::vector<record>& records);
    // One record by the format's own rules (not our writer's): may leave wc at end, or at 0 with
    // the round flag clear; without room the file is given up and `move` (of `move_size` bytes)
    // takes the record.
    ring_op_list& write_by_format(std::uint32_t gid, const std::vector<record>& records,
                                  const QString& move = QString(), int move_size = 0);
    ring_op_list& raw(int at, const QByteArray& bytes);
    ring_op_list& set(const QString& field, std::uint32_t value);
    ring_op_list& give_up();
    ring_op_list& drain(int timeout_s = 60);
    ring_op_list& sleep(double seconds);
};
bool ring_write(const QString& folder, const QByteArray& project_1251, const ring_op_list& ops,
                std::string* output = nullptr);
std::unique_ptr<QProcess> start_ring_writer(const QString& folder, const QByteArray& project_1251,
                                            const ring_op_list& ops);
// The header words of a datastream file: wc, rc, round, next (all 0 when unreadable).
struct ring_header {
    std::uint32_t end = 0, wc = 0, rc = 0, round = 0, next = 0;
};
ring_header read_ring_header(const QString& path);
} // namespace lgsttest
