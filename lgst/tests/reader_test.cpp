// The ring reader against an independent Python writer of the ring (tools/ringwrite.py): order,
// wraps, splits, short tails, full laps, moves between files, acknowledgement through rc,
// restart at rc, hostile records.
#include "lgst/communication/mmf_datastream_reader.h"
#include "core/types/stringconvert.h"
#include "lgst/tests/lgst_testing.h"
#include "platform/win/sync.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <random>
#include <mutex>

using namespace lgsttest;
namespace mmf = norvane::communication::mmf;
using norvane::communication::mmf::mmf_datastream_reader;
using norvane::communication::mmf::ring_checkpoint_eif;
using norvane::lgst::communication::lgst_task;
using norvane::lgst::communication::servicepoint::servicepoint_client_iif;
using norvane::lgst::communication::servicepoint::servicepoint_receiver_eif;
using testsupport::eventually;

namespace {

// One task as it was seen inside receive, copied out because the task itself is destroyed when
// that call returns. records holds the task's content decoded, so tests can compare records rather
// than bytes.
struct delivered {
    std::uint32_t gid;
    std::uint32_t number;
    std::vector<record> records;
};

// Collects what the reader delivers; settles when told to.
class collecting_receiver : public servicepoint_receiver_eif, public ring_checkpoint_eif {
public:
    // Runs on the reader's thread. It counts the call first, then waits while hold is set, and
    // only then stores the task, so a held task shows in entered but not yet in count().
    void receive(std::unique_ptr<lgst_task> task) override
    {
        std::unique_lock guard(lock);
        ++entered;
        // The wait gives the lock back while it sleeps, so the test can still call count() or
        // release_hold() while the reader is stuck here. With hold false it passes straight
        // through.
        held_cv.wait(guard, [this] { return !hold; });
        delivered d;
        d.gid = task->value(lgst_task::part_data, QStringLiteral("gid")).toUInt();
        d.number = task->number(0);
        d.records = records_of(task->content().constData(), task->content().size());
        data.push_back(task->data().toStdString());
        got.push_back(std::move(d));
    }
    void set_sender(servicepoint_client_iif*) override {}
    // The answer the reader gets when it asks whether delivered data is stored. With settling
    // false the reader must leave rc where it is. Refused calls are counted too, which lets a test
    // wait until a refusal has really happened.
    bool settle() override
    {
        std::lock_guard guard(lock);
        ++settles;
        return settling;
    }
    std::size_t count()
    {
        std::lock_guard guard(lock);
        return got.size();
    }
    // What was delivered so far, copied under the lock: the reader thread may still be
    // delivering while the test looks.
    std::vector<delivered> delivered_so_far()
    {
        std::lock_guard guard(lock);
        return got;
    }
    std::vector<std::string> data_so_far()
    {
        std::lock_guard guard(lock);
        return data;
    }
    void release_hold()
    {
        {
            // hold changes under the lock so that the change cannot fall between the waiter's
            // check of hold and its going to sleep, where the notify would be missed and the
            // reader would stay held.
            std::lock_guard guard(lock);
            hold = false;
        }
        held_cv.notify_all();
    }

    // Public because some tests read entered, settles, got or data directly under it. It is not
    // recursive: calling count() or one of the copying methods while holding it would deadlock.
    std::mutex lock;
    std::condition_variable held_cv;
    // got and data are filled together under one lock, so the same index in both means the same
    // task.
    std::vector<delivered> got;
    std::vector<std::string> data;
    bool settling = true;
    bool hold = false;
    int entered = 0; // calls of receive, also those still held
    int settles = 0;
};

// Gives a test its buffer folder and a way to make readers on it. Tests that loop over several
// files remove the ring file at the end of a round, so that the next reader does not begin with
// the previous round's file.
class ReaderTest : public ::testing::Test {
protected:
    // Builds the folder from the current value of project, decoded from Windows-1251. A test that
    // changes project has to call this again, or folder would still point to the old name.
    void SetUp() override
    {
        storage = QString::fromStdString(testenv::root()) + QStringLiteral("/storage");
        folder = storage + QLatin1Char('/') + TextCodecWindows1251::instance()->toUnicode(project) + QStringLiteral("/_buffer");
        QDir().mkpath(folder);
        // Tries at opening a file come 50 ms apart rather than a second: the count of tries
        // before a file is set aside is what these tests look at, not the pause between them.
        mmf_datastream_reader::set_file_retry_ms(50);
    }
    // The retry time is a static setting and would outlast the test, so it is put back to 0 here.
    void TearDown() override { mmf_datastream_reader::set_file_retry_ms(0); }
    // The receiver is passed as a bare pointer and must outlive the reader, so tests declare it
    // first: locals are destroyed in reverse order. The path pointer is valid only during the
    // constructor call, since its QByteArray dies on return.
    std::unique_ptr<mmf_datastream_reader> make_reader(servicepoint_receiver_eif* receiver)
    {
        const QByteArray path = storage.toUtf8();
        return std::make_unique<mmf_datastream_reader>(receiver, path.constData(), project.constData());
    }
    QString file(const QString& name) const { return folder + QLatin1Char('/') + name; }

    // Raw Windows-1251 bytes, not UTF-8. The same bytes go to the reader and to ring_write, and
    // also name the mutex that one test opens.
    QByteArray project = QByteArrayLiteral("proj");
    QString storage;
    QString folder;
};

// Time and value both follow from the index, so points(0, 2) followed by points(2, 1) equals
// points(0, 3). Tests can therefore join what arrived in several tasks and compare it with one
// call, and a lost, repeated or swapped record shows up.
std::vector<record> points(int first, int n)
{
    std::vector<record> out;
    for (int i = 0; i < n; ++i)
        out.push_back(analog(ticks(2026, 1, 1) + (first + i) * kSecond, float(first + i)));
    return out;
}

// Records of gid 131077: frames of 52 + 14 n bytes.
constexpr std::uint32_t kGid = 131077;

} // namespace

TEST_F(ReaderTest, WrapsSplitsAndShortTailsAreReadInOrderExactlyOnce)
{
    // End 198: three one-point frames of 66 bytes end exactly at end; 200 leaves a 2-byte tail;
    // 150 splits the third frame; 1000 mixes sizes.
    for (int end : {198, 200, 150, 1000}) {
        // 40 frames of 66 bytes are 2640 bytes, over 13 laps of a 198-byte ring, so the reader has
        // to keep up while the writer runs.
        SCOPED_TRACE(end);
        const QString name = QStringLiteral("2026010100%1").arg(end, 4, 10, QLatin1Char('0'));
        collecting_receiver receiver;
        ring_op_list ops;
        // The size given is that of the whole file: 40 bytes of header plus the data area, so end
        // 198 makes a file of 238 bytes.
        ops.file(name, 40 + end);
        std::vector<record> expected;
        int next = 0;
        for (int i = 0; i < 40; ++i) {
            // For end 1000 the records per frame run 1 to 5 and repeat, giving frames of 66, 80,
            // 94, 108 and 122 bytes. Five of them make 470 bytes, so the 40 frames go round the
            // ring more than three times and meet the end at changing places.
            const int n = end == 1000 ? 1 + i % 5 : 1;
            ops.write(kGid, points(next, n));
            const auto p = points(next, n);
            expected.insert(expected.end(), p.begin(), p.end());
            next += n;
        }
        // The tasks are looked at right after ring_write returns, with no further wait, so the
        // test depends on this last step holding the writer until the reader has caught up.
        ops.drain();
        auto reader = make_reader(&receiver);
        reader->start();
        const bool written = ring_write(folder, project, ops);
        // On failure the cursors and the last 1500 bytes of the reader's log are reported first,
        // because the ASSERT below leaves the test and the state would be lost.
        if (!written) {
            const ring_header h = read_ring_header(file(name + QStringLiteral(".rbm")));
            QFile log(file(name + QStringLiteral(".rbm.rlog")));
            log.open(QIODevice::ReadOnly);
            ADD_FAILURE() << "wc " << h.wc << " rc " << h.rc << " round " << h.round << " got " << receiver.count()
                          << "\n" << log.readAll().right(1500).toStdString();
        }
        ASSERT_TRUE(written);
        const std::vector<delivered> tasks = receiver.delivered_so_far();
        std::vector<record> got;
        for (const auto& d : tasks) {
            EXPECT_EQ(d.gid, kGid);
            got.insert(got.end(), d.records.begin(), d.records.end());
        }
        EXPECT_EQ(got, expected);
        for (std::size_t i = 0; i < tasks.size(); ++i)
            EXPECT_EQ(tasks[i].number, i) << "task numbers run from 0";
        EXPECT_EQ(reader->skipped(), 0u);
        QFile log(file(name + QStringLiteral(".rbm.rlog")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        // The third frame covers bytes 132 to 198, so nothing of it is left to read from offset 0
        // and the second block is empty.
        if (end == 198) {
            EXPECT_TRUE(text.contains("second_block: 0)")) << "a record ending exactly at end";
        }
        // After three frames 2 bytes remain before 200, too few for the 4-byte length word, so the
        // reader must go on at 0 instead of reading a length there.
        if (end == 200) {
            EXPECT_TRUE(text.contains("go to 0 offset")) << "a tail of 2 bytes";
        }
        // Two frames take 132 of 150 bytes and leave 18. The length word uses 4, the next 14 bytes
        // are the first block, and the other 48 of the 62 bytes after the length word come from
        // offset 0.
        if (end == 150) {
            EXPECT_TRUE(text.contains("first_block: 14, second_block: 48)")) << "a split record";
        }
        reader.reset();
        QFile::remove(file(name + QStringLiteral(".rbm")));
    }
}

TEST_F(ReaderTest, AFullLapIsReadNotTakenForAnEmptyRing)
{
    collecting_receiver receiver;
    ring_op_list ops;
    ops.file(QStringLiteral("20260101000000"), 40 + 198);
    for (int i = 0; i < 3; ++i)
        ops.write(kGid, points(i, 1));
    // The ring is filled before a reader exists, so the full state stands still and can be
    // checked: 3 * 66 = 198 brings wc back to 0, where rc is, and the round flag alone tells a
    // full ring from an empty one.
    ASSERT_TRUE(ring_write(folder, project, ops));
    const ring_header before = read_ring_header(file(QStringLiteral("20260101000000.rbm")));
    ASSERT_EQ(before.wc, 0u);
    ASSERT_EQ(before.rc, 0u);
    ASSERT_EQ(before.round, 1u) << "the writer filled the ring: wc == rc with the round flag";

    auto reader = make_reader(&receiver);
    reader->start();
    ASSERT_TRUE(eventually([&] { return receiver.count() == 3; }));
    // rc is 0 both before the lap is read and after it, so it proves nothing alone. The cleared
    // round flag and a counted checkpoint show that the lap was acknowledged.
    ASSERT_TRUE(eventually([&] {
        const ring_header h = read_ring_header(file(QStringLiteral("20260101000000.rbm")));
        return h.rc == 0 && h.round == 0 && reader->checkpoints() > 0;
    })) << "the lap is acknowledged and the round flag cleared";
}

TEST_F(ReaderTest, GivenUpFilesAreLeftAtTheirEndAndDeletedWithTheirLogs)
{
    // next = wc, and next = end when the last record ended exactly at end.
    for (int end : {500, 198}) {
        SCOPED_TRACE(end);
        collecting_receiver receiver;
        const QString older = QStringLiteral("20250101000000");
        const QString newer = QStringLiteral("20260101000000");
        // An empty older log is planted so that the check below also covers the deletion of
        // numbered logs.
        QFile(file(older + QStringLiteral(".rbm.wlog.1"))).open(QIODevice::WriteOnly);
        ring_op_list ops;
        ops.file(older, 40 + end);
        for (int i = 0; i < 3; ++i)
            ops.write(kGid, points(i, 1));
        ops.give_up();
        ops.file(newer, 40 + 1000);
        for (int i = 3; i < 6; ++i)
            ops.write(kGid, points(i, 1));
        ASSERT_TRUE(ring_write(folder, project, ops));
        const ring_header given_up = read_ring_header(file(older + QStringLiteral(".rbm")));
        // Both branches come to 198 but mean different things. With end 500, next is the place
        // where writing stopped, with 302 bytes unused behind it. With end 198, wc has already
        // wrapped to 0 and next is the end itself.
        EXPECT_EQ(given_up.next, end == 198 ? 198u : 3 * 66u);

        auto reader = make_reader(&receiver);
        reader->start();
        ASSERT_TRUE(eventually([&] { return receiver.count() == 6; }));
        std::vector<record> got;
        for (const auto& d : receiver.delivered_so_far())
            got.insert(got.end(), d.records.begin(), d.records.end());
        EXPECT_EQ(got, points(0, 6));
        ASSERT_TRUE(eventually([&] { return !QFile::exists(file(older + QStringLiteral(".rbm"))); }));
        // These checks do not wait, so the logs must be gone by the time the ring file has
        // disappeared.
        for (const char* suffix : {".rbm.wlog", ".rbm.wlog.1", ".rbm.rlog", ".rbm.rlog.1"})
            EXPECT_FALSE(QFile::exists(file(older + QLatin1String(suffix)))) << suffix;
        EXPECT_TRUE(QFile::exists(file(newer + QStringLiteral(".rbm"))));
        reader.reset();
        QFile::remove(file(newer + QStringLiteral(".rbm")));
    }
}

// A writer that follows the format's own rules leaves states our writer never leaves: wc at end
// after a record that ended there, and wc at 0 with the round flag clear after it found 4 bytes or
// fewer before end and then gave the file up (next = end) because the record did not fit below rc.
// Every record of such a file is read exactly once before the file is left and deleted.
TEST_F(ReaderTest, FilesLeftInEveryStateTheFormatAllowsAreReadWholeBeforeTheyAreDeleted)
{
    struct state_case {
        const char* name;
        int end;
        bool give_up; // given up at once after three records, else moved by the fourth
    };
    // Frames of one point are 66 bytes: three end exactly at 198, or 2 bytes before 200.
    const state_case cases[] = {
        {"wc left at end, given up there", 198, true},
        {"wc left at end, then gone to 0 and given up", 198, false},
        {"wc gone to 0 before a short tail, given up", 200, false},
    };
    int k = 0;
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString older = QStringLiteral("202501010000%1").arg(k, 2, 10, QLatin1Char('0'));
        const QString newer = QStringLiteral("202601010000%1").arg(k, 2, 10, QLatin1Char('0'));
        ++k;
        ring_op_list ops;
        ops.file(older, 40 + c.end);
        for (int i = 0; i < 3; ++i)
            ops.write_by_format(kGid, points(i, 1));
        // Given up at once, the file keeps wc at 198. Otherwise the fourth record makes the writer
        // go to 0, where it finds no room below rc, which is still 0, so it sets next to end and
        // puts the record into the newer file.
        if (c.give_up) {
            ops.give_up();
            ops.file(newer, 40 + 1000);
            ops.write_by_format(kGid, points(3, 1));
        } else {
            ops.write_by_format(kGid, points(3, 1), newer, 40 + 1000);
        }
        ops.write_by_format(kGid, points(4, 1));
        ops.write_by_format(kGid, points(5, 1));
        ASSERT_TRUE(ring_write(folder, project, ops));
        const ring_header h = read_ring_header(file(older + QStringLiteral(".rbm")));
        EXPECT_EQ(h.next, std::uint32_t(c.end));
        // In the two moved cases wc and rc are both 0 with the round flag clear, which looks just
        // like an empty ring. Only next, standing at end, says that three records are waiting; a
        // reader that compared wc with rc alone would delete them unread.
        EXPECT_EQ(h.wc, c.give_up ? std::uint32_t(c.end) : 0u);
        EXPECT_EQ(h.round, 0u);
        EXPECT_EQ(h.rc, 0u) << "nothing of the older file was read";

        collecting_receiver receiver;
        auto reader = make_reader(&receiver);
        reader->start();
        auto records_so_far = [&] {
            std::vector<record> got;
            for (const auto& d : receiver.delivered_so_far())
                got.insert(got.end(), d.records.begin(), d.records.end());
            return got;
        };
        // Waiting for at least 6 rather than exactly 6 lets a repeated record end the wait and
        // fail in the exact comparison below, instead of running into the timeout.
        ASSERT_TRUE(eventually([&] { return records_so_far().size() >= 6; }))
            << "got " << records_so_far().size() << " records";
        EXPECT_EQ(records_so_far(), points(0, 6));
        ASSERT_TRUE(eventually([&] { return !QFile::exists(file(older + QStringLiteral(".rbm"))); }));
        EXPECT_FALSE(QFile::exists(file(older + QStringLiteral(".rbm.bad"))));
        EXPECT_EQ(reader->skipped(), 0u);
        reader.reset();
        // Compared a second time because a repeated record could still have arrived after the
        // first comparison.
        EXPECT_EQ(records_so_far(), points(0, 6)) << "nothing read twice";
        QFile::remove(file(newer + QStringLiteral(".rbm")));
    }
}

// The reader catches up with a writer that left wc at end: it waits there, and reads on at 0 once
// the writer wraps, each record once, the round flag cleared by the reader's own wrap.
TEST_F(ReaderTest, AReaderAtAWriterLeftAtTheEndWaitsThereUntilTheWriterWraps)
{
    collecting_receiver receiver;
    receiver.hold = true; // rc stays at 0 while the three records go in: the writer stays a lap behind
    auto reader = make_reader(&receiver);
    reader->start();
    ring_op_list ops;
    ops.file(QStringLiteral("20260101000000"), 40 + 198);
    for (int i = 0; i < 3; ++i)
        ops.write_by_format(kGid, points(i, 1));
    ASSERT_TRUE(ring_write(folder, project, ops));
    const QString path = file(QStringLiteral("20260101000000.rbm"));
    ASSERT_EQ(read_ring_header(path).wc, 198u) << "the format's writer left wc at end";
    receiver.release_hold();
    // rc must stop at 198 and not go to 0 by itself: the writer is still at 198, and a reader that
    // wrapped first would stand at a different place than wc with nothing new to read.
    ASSERT_TRUE(eventually([&] { return read_ring_header(path).rc == 198u; })) << "the reader waits at end";
    ring_op_list more;
    more.open(QStringLiteral("20260101000000"));
    // Draining after each record keeps the writer one record ahead at most. Records 3 to 5 fill
    // the second lap up to 198, and 6 and 7 take the third to 132, so the writer leaves the end
    // twice and the reader must follow both times.
    for (int i = 3; i < 8; ++i)
        more.write_by_format(kGid, points(i, 1)).drain();
    ASSERT_TRUE(ring_write(folder, project, more));
    std::vector<record> got;
    for (const auto& d : receiver.delivered_so_far())
        got.insert(got.end(), d.records.begin(), d.records.end());
    EXPECT_EQ(got, points(0, 8));
    EXPECT_EQ(reader->skipped(), 0u);
    const ring_header h = read_ring_header(path);
    EXPECT_EQ(h.rc, h.wc);
    EXPECT_EQ(h.round, 0u);
}

TEST_F(ReaderTest, RcMovesOnlyAfterTheReceiverSettledAndARestartResumesThere)
{
    collecting_receiver refusing;
    refusing.settling = false;
    ring_op_list ops;
    ops.file(QStringLiteral("20260101000000"), 40 + 2000);
    for (int i = 0; i < 5; ++i)
        ops.write(kGid, points(i, 1));
    ASSERT_TRUE(ring_write(folder, project, ops));
    const QString path = file(QStringLiteral("20260101000000.rbm"));
    {
        auto reader = make_reader(&refusing);
        reader->start();
        ASSERT_TRUE(eventually([&] { return refusing.count() == 5; }));
        // A second call of settle means the first refusal has already been returned to the reader.
        // Checking rc earlier could pass simply because the reader had not yet asked.
        ASSERT_TRUE(eventually([&] {
            std::lock_guard guard(refusing.lock);
            return refusing.settles >= 2;
        }));
        EXPECT_EQ(read_ring_header(path).rc, 0u) << "nothing is acknowledged before it is stored";
    }
    // The first reader is gone at the end of its block, and rc was never moved, so a new reader on
    // the same file must deliver all five records again, numbering its tasks from 0.
    collecting_receiver settling;
    auto reader = make_reader(&settling);
    reader->start();
    ASSERT_TRUE(eventually([&] { return settling.count() == 5; })) << "a restart reads again from rc";
    EXPECT_EQ(settling.delivered_so_far().front().number, 0u);
    // Five frames of 66 bytes put rc at 330. The record written next must arrive as the sixth
    // task, without the first five coming again.
    ASSERT_TRUE(eventually([&] { return read_ring_header(path).rc == 5 * 66u; }));
    ring_op_list more;
    more.open(QStringLiteral("20260101000000")).write(kGid, points(5, 1)).drain();
    ASSERT_TRUE(ring_write(folder, project, more));
    EXPECT_EQ(settling.count(), 6u);
}

TEST_F(ReaderTest, TheRingMutexIsFreeWhileTheReceiverHoldsTheReader)
{
    collecting_receiver receiver;
    receiver.hold = true;
    ring_op_list ops;
    ops.file(QStringLiteral("20260101000000"), 40 + 4000);
    for (int i = 0; i < 20; ++i)
        ops.write(kGid, points(i, 1));
    ASSERT_TRUE(ring_write(folder, project, ops));
    auto reader = make_reader(&receiver);
    reader->start();
    // entered shows that the reader is inside receive and held there. Without this wait the mutex
    // might be taken before the reader had reached the state under test.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(receiver.lock);
        return receiver.entered > 0;
    }));
    // A receiver whose queue is long keeps the reader for seconds: the writer must still get
    // the ring meanwhile.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, project.constData());
    ASSERT_NE(mutex, nullptr);
    // A reader that kept the mutex during receive would stay stuck, as hold is lifted only later,
    // and the wait would end after 30 seconds with a timeout instead of WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(mutex, 30000), WAIT_OBJECT_0);
    // A Windows mutex belongs to the thread that took it, so the release has to happen here on the
    // test's own thread.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    receiver.release_hold();
    ASSERT_TRUE(eventually([&] { return receiver.count() == 20; }));
    std::vector<record> got;
    for (const auto& d : receiver.delivered_so_far())
        got.insert(got.end(), d.records.begin(), d.records.end());
    EXPECT_EQ(got, points(0, 20));
}

TEST_F(ReaderTest, BadRecordsCostBoundedRetriesThenTheNextGoodRecordArrives)
{
    const struct {
        const char* bad;
    } cases[] = {{"crc"}, {"parts"}, {"short"}, {"len0"}, {"szstream"}, {"cmd"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad);
        collecting_receiver receiver;
        // The index comes from the address of c within cases, which works only because the loop
        // takes c by reference.
        const QString name = QStringLiteral("2026010100%1").arg(int(&c - cases), 4, 10, QLatin1Char('0'));
        ring_op_list ops;
        ops.file(name, 40 + 4000);
        ops.write(kGid, points(0, 1));
        if (QLatin1String(c.bad) == QLatin1String("len0")) {
            // A zero length word where the writer published a record of its own length: the
            // record is skipped to wc.
            ops.write(kGid, points(1, 1));
            // The first frame is 66 bytes long, so offset 66 is the length word of the second
            // record.
            ops.raw(66, QByteArray(4, '\0'));
        } else if (QLatin1String(c.bad) == QLatin1String("cmd")) {
            // The gid text ends up inside the task's data line, so this one carries a second cmd
            // that contradicts cmd=write. The record must be refused although its bytes are
            // otherwise well formed.
            ops.write_gid_text(QStringLiteral("131077&cmd=read"), points(1, 1));
        } else {
            ops.write(kGid, points(1, 1), QLatin1String(c.bad));
        }
        ops.write(kGid, points(2, 1));
        ASSERT_TRUE(ring_write(folder, project, ops));
        auto reader = make_reader(&receiver);
        reader->start();
        ASSERT_TRUE(eventually([&] { return reader->skipped() == 1; }));
        ASSERT_TRUE(eventually([&] {
            return read_ring_header(file(name + QStringLiteral(".rbm"))).rc == read_ring_header(file(name + QStringLiteral(".rbm"))).wc;
        }));
        std::vector<record> got;
        for (const auto& d : receiver.delivered_so_far())
            got.insert(got.end(), d.records.begin(), d.records.end());
        // Without a length the start of the next record cannot be found, so the reader goes from
        // 66 straight to wc at 198 and the good third record is lost too. It still counts as one
        // skip. In the other cases just the bad record is passed over.
        if (QLatin1String(c.bad) == QLatin1String("len0"))
            EXPECT_EQ(got, points(0, 1)) << "everything below wc after a zero length is given up";
        else
            EXPECT_EQ(got, (std::vector<record>{points(0, 1)[0], points(2, 1)[0]}));
        EXPECT_EQ(reader->skipped(), 1u);
        reader.reset();
        QFile log(file(name + QStringLiteral(".rbm.rlog")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        // Three repeats are the bound for one bad record; more would hold up the good records
        // behind it, fewer would give it up sooner.
        EXPECT_EQ(log.readAll().count("read again"), 3);
        QFile::remove(file(name + QStringLiteral(".rbm")));
    }
}

TEST_F(ReaderTest, NegativeGidTextIsTakenAsItsUnsignedValue)
{
    collecting_receiver receiver;
    ring_op_list ops;
    ops.file(QStringLiteral("20260101000000"), 40 + 2000);
    ops.write_gid_text(QStringLiteral("-65531"), points(0, 1));
    ops.drain();
    auto reader = make_reader(&receiver);
    reader->start();
    ASSERT_TRUE(ring_write(folder, project, ops));
    ASSERT_EQ(receiver.count(), 1u);
    // -65531 taken modulo 2^32 is 4294967296 - 65531 = 4294901765, or 0xFFFF0005. The data line
    // handed to the receiver carries this unsigned form, and szstream is 14 for the one record.
    EXPECT_EQ(receiver.delivered_so_far()[0].gid, 0xFFFF0005u);
    EXPECT_EQ(receiver.data_so_far()[0], "cmd=write&gid=4294901765&szstream=14");
}

TEST_F(ReaderTest, AProjectNameInWindows1251NamesTheFolderInUtf8)
{
    project = QByteArray("\xcf\xf0\xee\xe5\xea\xf2"); // "Проект"
    // The fixture has already run SetUp for the old name, so it runs again to build and create the
    // folder for the new one.
    SetUp();
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/Проект/_buffer")));
    collecting_receiver receiver;
    auto reader = make_reader(&receiver);
    EXPECT_EQ(reader->buffer_folder(), folder.toStdString());
    reader->start();
    ring_op_list ops;
    ops.file(QStringLiteral("20260101000000"), 40 + 2000);
    ops.write(kGid, points(0, 2));
    ops.drain();
    ASSERT_TRUE(ring_write(folder, project, ops));
    // Two records written in one call make one frame and so one task.
    EXPECT_EQ(receiver.count(), 1u);
}

TEST_F(ReaderTest, StopEndsAReaderThatStillWaitsForItsFirstFile)
{
    collecting_receiver receiver;
    auto reader = make_reader(&receiver);
    reader->start();
    // Gives the thread time to reach its wait for a file. The test is then that stop() returns at
    // all, and that nothing was delivered.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reader->stop();
    EXPECT_EQ(receiver.count(), 0u);
}

TEST_F(ReaderTest, HostileFilesCostBoundedRetriesThenTheNextGoodRecordArrives)
{
    // The count of reads of a bad record is what is bounded here; the pause between them (100 ms)
    // is shortened for the dozen files, each with bad records at several places.
    struct short_pause {
        // The initializer runs before the constructor's body, so before takes the old pause and
        // not the 5 ms. The destructor puts it back even when an ASSERT leaves the test early,
        // which matters because the setting is static.
        int before = mmf_datastream_reader::retry_pause_ms();
        short_pause() { mmf_datastream_reader::set_retry_pause_ms(5); }
        ~short_pause() { mmf_datastream_reader::set_retry_pause_ms(before); }
    } const pause;
    // A fixed seed gives the same twelve files on each run, so a failing round can be repeated.
    std::mt19937 random(20261217);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const QString name = QStringLiteral("2026010101%1").arg(round, 4, 10, QLatin1Char('0'));
        const std::uint32_t end = 400 + random() % 800;
        QByteArray bytes(int(40 + end), '\0');
        // About a quarter of the bytes are zero, so that zero and small length words turn up,
        // which evenly spread bytes would hardly ever give.
        for (int i = 40; i < bytes.size(); ++i)
            bytes[i] = char(random() % 4 == 0 ? 0 : random());
        // Now and then a plausible length word, so that parts and checksums are reached.
        for (int k = 0; k < 6; ++k) {
            // at is at most end - 5, so the 4-byte word stays within the data area. The lengths
            // run from 36 to 155.
            const std::uint32_t at = random() % (end - 4);
            const std::uint32_t length = 36 + random() % 120;
            std::memcpy(bytes.data() + 40 + at, &length, 4);
        }
        // wc stays below end and round is 0 or 1, so the header itself is acceptable and the file
        // is read rather than set aside; the damage lies in the records.
        const std::uint32_t wc = random() % end;
        mmf::datastream_header header = mmf::newHeader(40 + end);
        header.wc = wc;
        header.round = std::uint8_t(random() % 2);
        std::memcpy(bytes.data(), &header, sizeof header);
        QFile out(file(name + QStringLiteral(".rbm")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();

        collecting_receiver receiver;
        auto reader = make_reader(&receiver);
        reader->start();
        ASSERT_TRUE(eventually([&] { return reader->idle(); }, std::chrono::seconds(120)));
        {
            std::lock_guard guard(receiver.lock);
            for (std::size_t i = 0; i < receiver.got.size(); ++i)
                EXPECT_EQ(receiver.data[i].rfind("cmd=write&gid=", 0), 0u) << receiver.data[i];
        }
        // Random bytes are not assumed to deliver nothing, so the count so far is the base, and
        // the good record must add exactly one to it.
        const std::size_t before = receiver.count();
        ring_op_list ops;
        // Opens the same ring again instead of a new one: after all the skipping, rc must stand
        // where the writer goes on, or this record would not be found.
        ops.open(name).write(kGid, points(77, 1)).drain();
        ASSERT_TRUE(ring_write(folder, project, ops));
        ASSERT_EQ(receiver.count(), before + 1);
        {
            std::lock_guard guard(receiver.lock);
            EXPECT_EQ(receiver.got.back().records, points(77, 1));
        }
        reader.reset();
        QFile::remove(file(name + QStringLiteral(".rbm")));
    }
}

// Files whose header the ring's format calls damaged: bytes that are no header, and headers
// that lie about the file's size, the data area or a cursor.
TEST_F(ReaderTest, AnOldestFileThatCannotBeReadIsSetAsideOnceNewerOnesExist)
{
    struct bad_case {
        const char* name;
        std::function<void(mmf::datastream_header&)> spoil; // null: no header at all
    };
    const bad_case cases[] = {
        {"not a header", nullptr},
        {"magic", [](mmf::datastream_header& h) { h.magic[5] = 'X'; }},
        {"size word", [](mmf::datastream_header& h) { h.file_size += 4; }},
        {"data offset", [](mmf::datastream_header& h) { h.data_offset = 44; }},
        {"end", [](mmf::datastream_header& h) { h.end_offset -= 4; }},
        {"wc beyond the end", [](mmf::datastream_header& h) { h.wc = h.end_offset + 1; }},
        {"rc beyond the end", [](mmf::datastream_header& h) { h.rc = h.end_offset + 1; }},
        {"next beyond the end", [](mmf::datastream_header& h) { h.next = h.end_offset + 1; }},
        {"round flag", [](mmf::datastream_header& h) { h.round = 2; }},
    };
    int n = 0;
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bad_name = QStringLiteral("202501010000%1.rbm").arg(n, 2, 10, QLatin1Char('0'));
        const QString good_name = QStringLiteral("202601010000%1").arg(n, 2, 10, QLatin1Char('0'));
        // Raised before points(n, 2) is used, so the first case writes points(1, 2). The records
        // differ from case to case, and a task left from an earlier one would not match.
        ++n;
        QByteArray bytes(400, 'x');
        // Starts from a correct header for 400 bytes and spoils a single field, so a case fails if
        // the reader does not check that very field.
        if (c.spoil) {
            bytes.fill('\0');
            mmf::datastream_header header = mmf::newHeader(400);
            c.spoil(header);
            std::memcpy(bytes.data(), &header, sizeof header);
        }
        QFile bad(file(bad_name));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(bytes);
        bad.close();
        collecting_receiver receiver;
        ring_op_list ops;
        ops.file(good_name, 40 + 2000);
        ops.write(kGid, points(n, 2));
        ASSERT_TRUE(ring_write(folder, project, ops));
        auto reader = make_reader(&receiver);
        reader->start();
        ASSERT_TRUE(eventually([&] { return receiver.count() == 1; }, std::chrono::seconds(60)));
        // Checked without a wait once the newer file's record has arrived: the bad file must be
        // renamed before the reader moves on to the newer one.
        EXPECT_TRUE(QFile::exists(file(bad_name + QStringLiteral(".bad"))));
        EXPECT_EQ(receiver.delivered_so_far()[0].records, points(n, 2));
        reader.reset();
        QFile::remove(file(bad_name + QStringLiteral(".bad")));
        QFile::remove(file(good_name + QStringLiteral(".rbm")));
    }
}
