/*
 * Builds the sample records, request tasks and ring plans the tests feed to the storage, and
 * collects what comes back for checking. Records travel as packed 14-byte entries: the same layout
 * fills a write task, is decoded from data packets and is decoded from the Python reader's answer,
 * so the three can be compared directly. Trace lines of a page tree and answers sent to the
 * manager double may arrive from several threads; each set sits behind its own mutex. Python
 * scripts run as child processes, which keeps their view of the files independent of the C++ code.
 */
#include "lgst/tests/lgst_testing.h"

#include "lgst/processing/channels/lgst_channel.h"
#include "platform/win/time.h"
#include "platform/win/named.h"
#include "core/types/stringconvert.h"
#include "history/ring/ringformat.h"

#include <QFile>

#include <QDir>
#include <QStringList>

#include <cstring>
#include <ostream>

namespace lgsttest {

// Ticks are FILETIME units of 100 ns, so two times one second apart differ by 10,000,000, the
// header's kSecond. wDayOfWeek stays 0 because the conversion ignores it.
std::int64_t ticks(int year, int month, int day, int hour, int minute, int second, int ms)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    st.wMilliseconds = static_cast<WORD>(ms);
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return static_cast<std::int64_t>(win::fileTimeTicks(ft));
}

// The float is kept as its bit pattern, so 1.0f becomes 0x3F800000 and comparisons stay exact
// through every file and packet.
record analog(std::int64_t time, float value, std::uint8_t state)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return {time, bits, state};
}

// The value goes into value_bits as an integer, not as a float: 1 is stored as 0x1, where analog()
// would store 0x3F800000.
record discrete(std::int64_t time, std::uint8_t value, std::uint8_t state) { return {time, value, state}; }

// Packs each record into 14 bytes in native byte order: time at 0, value bits at 8, state at 12, a
// zero at 13. The fields are copied one by one because the struct is padded to a larger size, and
// the second entry starts at offset 14, where its time is not aligned.
std::string bytes_of(const std::vector<record>& records)
{
    std::string out(records.size() * 14, '\0');
    for (std::size_t i = 0; i < records.size(); ++i) {
        char* p = out.data() + i * 14;
        std::memcpy(p, &records[i].time, 8);
        std::memcpy(p + 8, &records[i].value_bits, 4);
        p[12] = static_cast<char>(records[i].state);
        p[13] = 0;
    }
    return out;
}

// Reverses bytes_of(); byte 13 is not looked at. Only whole entries count: 30 bytes give two
// records and the last 2 bytes are dropped. With size 0 the pointer is not read.
std::vector<record> records_of(const char* bytes, std::size_t size)
{
    std::vector<record> out;
    for (std::size_t off = 0; off + 14 <= size; off += 14) {
        record r{};
        std::memcpy(&r.time, bytes + off, 8);
        std::memcpy(&r.value_bits, bytes + off + 8, 4);
        r.state = static_cast<std::uint8_t>(bytes[off + 12]);
        out.push_back(r);
    }
    return out;
}

bool operator==(const record& a, const record& b)
{
    return a.time == b.time && a.value_bits == b.value_bits && a.state == b.state;
}

// Shows the value as a float and in hex, since a discrete 1 reads as a float of about 1.4e-45.
// std::dec is needed because std::hex stays set on the stream, and the int cast keeps the state
// from being printed as a character.
std::ostream& operator<<(std::ostream& out, const record& r)
{
    float v;
    std::memcpy(&v, &r.value_bits, 4);
    return out << "{" << r.time << ", " << v << " (0x" << std::hex << r.value_bits << std::dec << "), " << int(r.state) << "}";
}

// ---- recording_page

recording_page::recording_page(const std::string& name, std::shared_ptr<log_t> log)
    : m_name(name), m_log(log ? std::move(log) : std::make_shared<log_t>())
{
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on tracing.
// It holds the lines of the whole page tree, whichever page is asked.
std::vector<line> recording_page::lines() const
{
    std::lock_guard guard(m_log->lock);
    return m_log->lines;
}

bool recording_page::has(const std::string& part) const { return count(part) > 0; }

// Counts lines, not occurrences: a line that holds the part twice adds 1. Page names are not
// searched, and an empty part matches every line.
int recording_page::count(const std::string& part) const
{
    int n = 0;
    for (const line& l : lines())
        n += l.text.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// Empties the log for every page that shares it, not only for this one.
void recording_page::clear()
{
    std::lock_guard guard(m_log->lock);
    m_log->lines.clear();
}

// All the other overloads end here. Two texts "a" and "b" are stored as "a, b", so a search can
// span both; an empty second text adds no comma.
void recording_page::trace(const QString& text, const QString& text2, ulvo::TraceColor color)
{
    std::lock_guard guard(m_log->lock);
    std::string t = text.toStdString();
    if (!text2.isEmpty())
        t += ", " + text2.toStdString();
    m_log->lines.push_back({m_name, t, static_cast<std::uint32_t>(color)});
}
// A null pointer counts as an empty text, which is how the overloads without a second text pass
// through.
void recording_page::trace(const char* text, const char* text2, ulvo::TraceColor color)
{
    trace(QString::fromLatin1(text ? text : ""), QString::fromLatin1(text2 ? text2 : ""), color);
}
void recording_page::trace(const wchar_t* text, const wchar_t* text2, ulvo::TraceColor color)
{
    trace(QString::fromWCharArray(text ? text : L""), QString::fromWCharArray(text2 ? text2 : L""), color);
}
void recording_page::trace(const char* text, ulvo::TraceColor color) { trace(text, nullptr, color); }
void recording_page::trace(const wchar_t* text, ulvo::TraceColor color) { trace(text, nullptr, color); }
void recording_page::trace(const QString& text, ulvo::TraceColor color) { trace(text, QString(), color); }
// The page must come from new and must not be used afterwards. The log lives on while another page
// or a copy of its shared pointer holds it.
void recording_page::release() { delete this; }
// The child carries its full path and shares the log: "a" made under "channels" is named
// "channels/a". The parent keeps no pointer to it, so either may be released first.
ulvo::ITracePage* recording_page::createPage(int, const char* name, HICON)
{
    return new recording_page(m_name + "/" + (name ? name : ""), m_log);
}
ulvo::ITracePage* recording_page::createPage(int, const wchar_t* name, HICON)
{
    return new recording_page(m_name + "/" + QString::fromWCharArray(name ? name : L"").toStdString(), m_log);
}
ulvo::ITracePage* recording_page::createPage(int, const QString& name, HICON)
{
    return new recording_page(m_name + "/" + name.toStdString(), m_log);
}
// For a root page rfind() gives npos, and npos + 1 wraps to 0, so the whole name is returned.
QString recording_page::name() { return QString::fromStdString(m_name.substr(m_name.rfind('/') + 1)); }
QString recording_page::fullName(QChar separator)
{
    return QString::fromStdString(m_name).replace(QLatin1Char('/'), separator);
}

// ---- manager_double

manager_double::manager_double() : m_page(new recording_page("channels")) { m_pool.setMaxThreadCount(4); }

// The pool is drained first because a running read may still send an answer or trace to the page;
// the page goes last.
manager_double::~manager_double()
{
    m_pool.waitForDone();
    norvane::lgst::channel::lgst_channel::reset_shared_read_pool();
    m_page->destroy();
}

bool manager_double::send(std::unique_ptr<lgst_task> task)
{
    std::lock_guard guard(m_lock);
    m_answers.push_back(std::move(task));
    return true;
}

// The lock is taken anew in each poll and not held across the wait; otherwise send() would block
// and the eof could never arrive.
bool manager_double::wait_eof(std::uint32_t session)
{
    return testsupport::eventually([&] {
        std::lock_guard guard(m_lock);
        for (auto& a : m_answers) {
            if (a->value(lgst_task::part_context, QStringLiteral("s_id")).toUInt() == session
                && a->value(lgst_task::part_data, QStringLiteral("eof")) == QLatin1String("1"))
                return true;
        }
        return false;
    });
}

// Moves the session's answers out and leaves those of other sessions in their order. If the wait
// ends without an eof, whatever has arrived is still returned. The answers are gone afterwards, so
// a second call for the same session waits for a new eof.
std::vector<std::unique_ptr<lgst_task>> manager_double::take_session(std::uint32_t session)
{
    // Must come before the guard below: wait_eof() locks the same mutex, which is not recursive.
    wait_eof(session);
    std::vector<std::unique_ptr<lgst_task>> out;
    std::lock_guard guard(m_lock);
    for (auto it = m_answers.begin(); it != m_answers.end();) {
        if ((*it)->value(lgst_task::part_context, QStringLiteral("s_id")).toUInt() == session) {
            out.push_back(std::move(*it));
            it = m_answers.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

// ---- storage_test

void storage_test::SetUp()
{
    // The counter gives each test of the process its own folder: lgst-0, lgst-1 and so on.
    static std::atomic<int> serial{0};
    root = QString::fromStdString(testenv::root()) + QStringLiteral("/lgst-%1").arg(serial++);
    QDir().mkpath(root);
    norvane::lgst::storage::set_storage_root(root);
}

// The storage manager goes first, while its folder and the root setting are still in place; only
// then are the files removed and the root reset. A fixture that owns channels has to drop them
// before calling this.
void storage_test::TearDown()
{
    norvane::lgst::storage::lgst_storage_manager::destroy();
    QDir(root).removeRecursively();
    norvane::lgst::storage::set_storage_root(QString());
}

// The folder name is the low 16 bits of the gid, a dot, then the high 16 bits: 3 << 16 | 9 gives
// "9.3", and gid 5 gives "5.0".
QString storage_test::channel_dir(std::uint32_t gid) const
{
    return root + QStringLiteral("/%1.%2").arg(gid & 0xFFFF).arg(gid >> 16);
}

// ---- the Python reader

QJsonObject read_with_python(const QString& channel_dir, bool* ok)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QString::fromUtf8(LGST_NRVREAD), channel_dir});
    p.waitForFinished(120000);
    const QByteArray out = p.readAllStandardOutput();
    if (ok)
        *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QJsonDocument doc = QJsonDocument::fromJson(out);
    // Output that is no JSON object, such as that of a script ended by an exception, is turned
    // into an answer whose problems hold the raw output and the error text, so problems_of() shows
    // the cause.
    if (!doc.isObject()) {
        if (ok)
            *ok = false;
        QJsonObject o;
        o.insert(QStringLiteral("problems"), QJsonArray{QString::fromUtf8(out + p.readAllStandardError())});
        return o;
    }
    return doc.object();
}

std::vector<QJsonObject> read_many_with_python(const QStringList& channel_dirs, bool* ok)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QString::fromUtf8(LGST_NRVREAD)} + channel_dirs);
    p.waitForFinished(300000);
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    if (ok)
        *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && doc.isObject();
    std::vector<QJsonObject> out;
    for (const QJsonValue& v : doc.object().value(QStringLiteral("channels")).toArray())
        out.push_back(v.toObject());
    // Keeps one answer per directory, so callers can index by position even when the reader gave
    // fewer. The added ones are empty objects and list no problems, so `ok` has to be checked as
    // well.
    out.resize(static_cast<std::size_t>(channel_dirs.size()));
    return out;
}

// The reader sends the 14-byte entries as base64. An answer without "records" gives an empty list.
std::vector<record> python_records(const QJsonObject& answer)
{
    const QByteArray bytes = QByteArray::fromBase64(answer.value(QStringLiteral("records")).toString().toLatin1());
    return records_of(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string problems_of(const QJsonObject& answer)
{
    std::string out;
    for (const QJsonValue& v : answer.value(QStringLiteral("problems")).toArray())
        out += v.toString().toStdString() + "\n";
    return out;
}

// Packets are joined in the order given, without sorting by p_id. An eof task is counted and its
// content ignored; an answer without p_id is skipped and not counted. Packets of 3 and 2 records
// followed by an eof give 5 records, 2 packets and 1 eof.
std::vector<record> packet_records(const std::vector<std::unique_ptr<lgst_task>>& answers, int* eofs, int* packets)
{
    std::vector<record> out;
    int e = 0;
    int p = 0;
    for (const auto& a : answers) {
        if (a->value(lgst_task::part_data, QStringLiteral("eof")) == QLatin1String("1")) {
            ++e;
            continue;
        }
        if (a->value(lgst_task::part_data, QStringLiteral("p_id")).isEmpty())
            continue;
        ++p;
        auto r = records_of(a->content().constData(), static_cast<std::size_t>(a->content().size()));
        out.insert(out.end(), r.begin(), r.end());
    }
    if (eofs)
        *eofs = e;
    if (packets)
        *packets = p;
    return out;
}

} // namespace lgsttest

namespace lgsttest {

// szstream is the content's size in bytes, not the number of records: two records for gid 7 give
// "cmd=write&gid=7&szstream=28". Sizes are passed explicitly because the content holds zero bytes.
std::unique_ptr<lgst_task> write_task(std::uint32_t gid, const std::vector<record>& records)
{
    const std::string bytes = bytes_of(records);
    const QByteArray data = QStringLiteral("cmd=write&gid=%1&szstream=%2").arg(gid).arg(bytes.size()).toUtf8();
    return std::make_unique<lgst_task>(static_cast<std::size_t>(data.size()), data.constData(), bytes.size(), bytes.data(),
                                       0, nullptr);
}

// The reverse of ticks(), down to milliseconds. One millisecond is 10,000 ticks and the rest is
// cut: 12,345 ticks past a full second end in ".001".
QString request_time(std::int64_t t)
{
    SYSTEMTIME st{};
    FILETIME ft = win::toFileTime(static_cast<ULONGLONG>(t));
    FileTimeToSystemTime(&ft, &st);
    return QString::asprintf("%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                             st.wSecond, st.wMilliseconds);
}

// An empty `what` and a `freq` of 0 are left out of the request instead of being sent as empty
// values. The session travels apart from the request text as s_id, the name by which wait_eof()
// and take_session() find the answers.
std::unique_ptr<lgst_task> read_task(std::uint32_t gid, std::uint32_t session, std::int64_t from, std::int64_t to,
                                     const QString& what, std::int64_t freq)
{
    QString data = QStringLiteral("cmd=read&gid=%1&from=%2&to=%3").arg(gid).arg(request_time(from), request_time(to));
    if (!what.isEmpty())
        data += QStringLiteral("&what=") + what;
    if (freq)
        data += QStringLiteral("&freq=%1").arg(freq);
    return std::make_unique<lgst_task>(QString(), QString(), data, QString(), QStringLiteral("s_id=%1").arg(session));
}

} // namespace lgsttest

namespace lgsttest {

namespace {
QJsonObject ring_op(const QString& op) { return QJsonObject{{QStringLiteral("op"), op}}; }
// The time is written as text because a JSON number read as a double is exact only up to 2^53,
// about 9.0e15, while the ticks of 2025 are about 1.3e17. The value bits and the state fit a
// double exactly.
QJsonArray records_json(const std::vector<record>& records)
{
    QJsonArray out;
    for (const record& r : records)
        out.append(QJsonArray{QString::number(r.time), double(r.value_bits), double(r.state)});
    return out;
}
// Each call writes a plan file of its own, so several writers can run at once. The project name
// arrives as Windows-1251 bytes and is converted because JSON holds Unicode. The file is closed on
// return, so the plan is complete before the script starts.
QString write_plan(const QString& folder, const QByteArray& project_1251, const ring_op_list& ops)
{
    QJsonObject plan{{QStringLiteral("folder"), folder},
                     {QStringLiteral("project"), TextCodecWindows1251::instance()->toUnicode(project_1251)},
                     {QStringLiteral("runtime"), QString::fromStdString(win::runtimeFolder())},
                     {QStringLiteral("ops"), ops.ops}};
    static std::atomic<int> serial{0};
    const QString path = QString::fromStdString(testenv::root()) + QStringLiteral("/ringplan%1.json").arg(++serial);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(plan).toJson());
    return path;
}
} // namespace

// Like the other builders here, it appends one operation and returns the list for chaining; the
// order of the calls is the order in the plan.
ring_op_list& ring_op_list::file(const QString& name, int size)
{
    QJsonObject o = ring_op(QStringLiteral("file"));
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("size"), size);
    ops.append(o);
    return *this;
}
ring_op_list& ring_op_list::open(const QString& name)
{
    QJsonObject o = ring_op(QStringLiteral("open"));
    o.insert(QStringLiteral("name"), name);
    ops.append(o);
    return *this;
}
ring_op_list& ring_op_list::write(std::uint32_t gid, const std::vector<record>& records, const QString& bad)
{
    QJsonObject o = ring_op(QStringLiteral("write"));
    // A gid above 2^31 - 1 would not fit an int; a double holds every 32-bit value exactly.
    o.insert(QStringLiteral("gid"), double(gid));
    o.insert(QStringLiteral("records"), records_json(records));
    if (!bad.isEmpty())
        o.insert(QStringLiteral("bad"), bad);
    ops.append(o);
    return *this;
}
// The same "write" operation, but with the gid as text, so a plan can carry one that is no 32-bit
// number.
ring_op_list& ring_op_list::write_gid_text(const QString& gid_text, const std::vector<record>& records)
{
    QJsonObject o = ring_op(QStringLiteral("write"));
    o.insert(QStringLiteral("gid_text"), gid_text);
    o.insert(QStringLiteral("records"), records_json(records));
    ops.append(o);
    return *this;
}
ring_op_list& ring_op_list::write_by_format(std::uint32_t gid, const std::vector<record>& records, const QString& move,
                                            int move_size)
{
    QJsonObject o = ring_op(QStringLiteral("write"));
    o.insert(QStringLiteral("gid"), double(gid));
    o.insert(QStringLiteral("records"), records_json(records));
    o.insert(QStringLiteral("rules"), QStringLiteral("format"));
    // The size only has a meaning together with a file to move to, so without a name it is
    // dropped.
    if (!move.isEmpty()) {
        o.insert(QStringLiteral("move"), move);
        o.insert(QStringLiteral("move_size"), move_size);
    }
    ops.append(o);
    return *this;
}
// JSON cannot hold raw bytes, so they go as hex: the bytes 1 and 255 become "01ff".
ring_op_list& ring_op_list::raw(int at, const QByteArray& bytes)
{
    QJsonObject o = ring_op(QStringLiteral("raw"));
    o.insert(QStringLiteral("at"), at);
    o.insert(QStringLiteral("hex"), QString::fromLatin1(bytes.toHex()));
    ops.append(o);
    return *this;
}
ring_op_list& ring_op_list::set(const QString& field, std::uint32_t value)
{
    QJsonObject o = ring_op(QStringLiteral("set"));
    o.insert(QStringLiteral("field"), field);
    o.insert(QStringLiteral("value"), double(value));
    ops.append(o);
    return *this;
}
ring_op_list& ring_op_list::give_up()
{
    ops.append(ring_op(QStringLiteral("giveup")));
    return *this;
}
// ring_write() waits 300 s for the whole plan, so its drains and sleeps together have to stay
// below that.
ring_op_list& ring_op_list::drain(int timeout_s)
{
    QJsonObject o = ring_op(QStringLiteral("drain"));
    o.insert(QStringLiteral("timeout"), timeout_s);
    ops.append(o);
    return *this;
}
ring_op_list& ring_op_list::sleep(double seconds)
{
    QJsonObject o = ring_op(QStringLiteral("sleep"));
    o.insert(QStringLiteral("seconds"), seconds);
    ops.append(o);
    return *this;
}

// The script's error output goes straight to the test's own, while its standard output stays
// readable through the process object. Destroying a QProcess kills a child that still runs, so the
// caller has to wait for the end before letting go of the pointer.
std::unique_ptr<QProcess> start_ring_writer(const QString& folder, const QByteArray& project_1251,
                                            const ring_op_list& ops)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral("/usr/bin/python3"), QStringList{QString::fromUtf8(LGST_RINGWRITE), write_plan(folder, project_1251, ops)});
    p->waitForStarted(30000);
    return p;
}

// `ended` is checked first because the exit status and code mean nothing while the script runs.
// After a timeout the result is false and the script is killed when `p` goes. The output is handed
// over on failure too.
bool ring_write(const QString& folder, const QByteArray& project_1251, const ring_op_list& ops, std::string* output)
{
    auto p = start_ring_writer(folder, project_1251, ops);
    const bool ended = p->waitForFinished(300000);
    if (output)
        *output = p->readAllStandardOutput().toStdString();
    return ended && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
}

// Reads the header with plain file access, so beside a running writer the words are only a
// momentary view. A missing file or one shorter than the header gives all zeros, never a partly
// filled result.
ring_header read_ring_header(const QString& path)
{
    namespace mmf = norvane::communication::mmf;
    ring_header h;
    QFile file(path);
    mmf::datastream_header d{};
    if (!file.open(QIODevice::ReadOnly) || file.read(reinterpret_cast<char*>(&d), sizeof d) != qint64(sizeof d))
        return h;
    h.end = d.end_offset;
    h.wc = d.wc;
    h.rc = d.rc;
    h.round = d.round;
    h.next = d.next;
    return h;
}

} // namespace lgsttest
