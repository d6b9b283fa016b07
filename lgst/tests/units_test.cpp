// The task message, the processing units, the counters, data blocks and the block cache.
#include "lgst/common/processingunit/processingunit.h"
#include "lgst/communication/lgst_task.h"
#include "lgst/processing/channels/debug_counters.h"
#include "lgst/storage/data_block_cache.h"
#include "lgst/storage/lgst_data_block.h"
#include "lgst/tests/lgst_testing.h"
#include "platform/win/time.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <thread>

namespace {

using namespace lgsttest;
using norvane::lgst::communication::lgst_task;
using norvane::lgst::communication::parse_pairs;
using norvane::lgst::communication::values_map;
using norvane::lgst::storage::data_block_cache;
using norvane::lgst::storage::lgst_data_block;

// ---- Task message

TEST(Task, ParsingSkipsPiecesWithoutEqualsAndLetsALaterKeyWin)
{
    // Of the six pieces the empty one and "junk" are skipped, "=x" is stored under the empty key,
    // and the second `gid` replaces 5 by 7, which leaves three keys.
    values_map m;
    parse_pairs(QByteArray("cmd=read&&gid=5&junk&=x&gid=7"), m);
    EXPECT_EQ(m.size(), 3);
    EXPECT_EQ(m.value("cmd").toStdString(), "read");
    EXPECT_EQ(m.value("gid").toStdString(), "7");
    EXPECT_EQ(m.value("").toStdString(), "x");
    // A value ends at the next "=", so "a=1=2" gives 1 and the rest of the piece is dropped.
    parse_pairs(QByteArray("a=1=2"), m);
    EXPECT_EQ(m.value("a").toStdString(), "1");
}

// The pairs as splitting at "&" and then at "=" gives them: the rule the parser keeps without
// making the lists.
values_map split_pairs(const QString& text)
{
    values_map map;
    // Empty parts are kept here and in the split below, so that "=x" yields an empty key and "a="
    // an empty value instead of shifting the parts.
    for (const QString& piece : text.split(QLatin1Char('&'), Qt::KeepEmptyParts)) {
        // Also guarantees that `kv` has at least two entries, which `kv.at(1)` relies on.
        if (!piece.contains(QLatin1Char('=')))
            continue;
        const QStringList kv = piece.split(QLatin1Char('='), Qt::KeepEmptyParts);
        // Inserting replaces an earlier value of the same key, which is the rule that a later key
        // wins.
        map.insert(kv.at(0), kv.at(1));
    }
    return map;
}

// Calls `f` with every text of up to six characters of `alphabet`.
void every_text(const std::string& alphabet, const std::function<void(const QByteArray&)>& f)
{
    // Reads the counter `c` as a number in base `letters`, lowest digit first. With "ab=&", length
    // 2 and c = 6, the digits are 2 and 1, which gives "=b". Length 0 has one combination, the
    // empty text. Four letters make 5461 texts in all, five make 19531, so a longer alphabet or
    // length soon gets slow.
    const int letters = static_cast<int>(alphabet.size());
    for (int length = 0; length <= 6; ++length) {
        int combinations = 1;
        for (int i = 0; i < length; ++i)
            combinations *= letters;
        for (int c = 0; c < combinations; ++c) {
            QByteArray text;
            for (int i = 0, rest = c; i < length; ++i, rest /= letters)
                text.append(alphabet[static_cast<std::size_t>(rest % letters)]);
            f(text);
        }
    }
}

TEST(Task, ParsingGivesWhatSplittingAtAmpersandsAndThenEqualsGives)
{
    // Picked by hand for separators at the ends, doubled or alone, repeated keys, and letters
    // outside ASCII, which the generated texts below do not have.
    const char* const texts[] = {"", "&", "=", "&&", "==", "a", "a=", "=a", "a==b", "a=b=c=d&e", "&&a=1&&",
                                 "a=1&", "&a=1", "a=1&a=", "a=1&b=2&a=3", "k=v=w&=&x=y", "\u0437=\u0438&b=\u0439"};
    for (const char* text : texts) {
        values_map m;
        parse_pairs(QByteArray(text), m);
        EXPECT_EQ(m, split_pairs(QString::fromUtf8(text))) << text;
    }
    // Every text of up to six characters over "a", "b", "=" and "&".
    every_text("ab=&", [](const QByteArray& bytes) {
        // The loop above hands the parser bytes, this one a QString, so both ways of calling it
        // are compared with the split.
        const QString text = QString::fromLatin1(bytes);
        values_map m;
        parse_pairs(text, m);
        // Inside a lambda a failed ASSERT leaves just this call; the remaining texts are still
        // tried.
        ASSERT_EQ(m, split_pairs(text)) << text.toStdString();
    });
}

// Texts of the ring reader's tasks: their values are read from the text until a map is needed.
TEST(Task, AValueReadBeforeTheMapIsMadeIsTheValueOfTheParse)
{
    // Compares a task built from raw sizes and pointers, as the ring reader does, with a plain
    // parse of the same bytes. The order of the questions matters: single values first, the whole
    // map last, because once the map exists the reading straight from the text is no longer
    // exercised.
    const auto check = [](const QByteArray& text) {
        const values_map parsed = [&] {
            values_map m;
            parse_pairs(text, m);
            return m;
        }();
        lgst_task ring(static_cast<std::size_t>(text.size()), text.constData(), 0, nullptr, 0, "");
        // Includes the empty key and keys that most texts lack, so a missing key must answer like
        // the map's default, an empty string.
        for (const char* key : {"a", "b", "", "gid", "cmd"}) {
            ASSERT_EQ(ring.value(lgst_task::part_data, QString::fromLatin1(key)), parsed.value(QString::fromLatin1(key)))
                << text.toStdString() << " key " << key;
            // The number must agree with `toUInt`, which gives 0 for text that is no number or
            // does not fit.
            ASSERT_EQ(ring.uint_value(lgst_task::part_data, QString::fromLatin1(key)), parsed.value(QString::fromLatin1(key)).toUInt())
                << text.toStdString() << " key " << key;
        }
        // Asked for, the map is the parse.
        ASSERT_EQ(ring.values(lgst_task::part_data), parsed) << text.toStdString();
    };
    // 4294967295 is the largest value that fits, and one more must give 0. The other texts cover
    // signs, blanks and leading zeros, repeated keys, bytes that are not valid UTF-8, and byte
    // order marks at the start, doubled, after a "&" or cut short.
    for (const char* text : {"", "cmd=write&gid=327685&szstream=28", "gid=5&gid=7", "gid= 5", "gid=+5", "gid=-1", "gid=007",
                             "gid=4294967295", "gid=4294967296", "gid=12345678901", "gid=5=6", "cmd=wr\xC3\xA9te&gid=\xD0\xB7",
                             "gid=\xFF" "9&a=\xC3", "\xEF\xBB\xBF" "a=1",
                             "\xEF\xBB\xBF\xEF\xBB\xBF" "a=1", "b=2&\xEF\xBB\xBF" "a=1", "\xEF\xBB" "a=1"})
        check(QByteArray(text));
    // The text's decoding ends at its first zero byte.
    check(QByteArray("a=1&b=2\0&b=3", 13));
    // The digit in the alphabet lets `uint_value` meet real numbers as well as text.
    every_text("ab=&7", check);
}

TEST(Task, ARingTaskChangesItsDataAsOneParsedAtConstruction)
{
    // The key `gid` occurs twice, so the change below meets a text whose later pair is the one
    // that counts.
    const QByteArray text("gid=5&cmd=write&gid=6");
    lgst_task ring(static_cast<std::size_t>(text.size()), text.constData(), 0, nullptr, 0, "");
    lgst_task parsed(QString(), QString(), QString::fromUtf8(text), QString(), QString());
    // Read before the change on purpose: the ring task answers from its text here, and the
    // `set_value` that follows must still end in the same text and map as the parsed task.
    EXPECT_EQ(ring.value(lgst_task::part_data, QStringLiteral("gid")).toStdString(), "6");
    ring.set_value(lgst_task::part_data, QStringLiteral("gid"), 9u);
    parsed.set_value(lgst_task::part_data, QStringLiteral("gid"), 9u);
    EXPECT_EQ(ring.data(), parsed.data());
    EXPECT_EQ(ring.values(lgst_task::part_data), parsed.values(lgst_task::part_data));
}

TEST(Task, SettingValuesAppendsKeysInOrder)
{
    lgst_task t;
    t.set_value(lgst_task::part_context, QStringLiteral("s_id"), 12u);
    EXPECT_EQ(t.context().toStdString(), "s_id=12");
    t.set_value(lgst_task::part_context, QStringLiteral("cb_id"), 4);
    EXPECT_EQ(t.context().toStdString(), "s_id=12&cb_id=4");
    // Setting a key that is already there: the new pair must stand at the end and the map must
    // still have two keys. Whether the old pair stays in the text is not fixed here.
    t.set_value(lgst_task::part_context, QStringLiteral("s_id"), 13u);
    EXPECT_TRUE(t.context().endsWith("s_id=13"));
    EXPECT_EQ(t.values(lgst_task::part_context).size(), 2);
}

TEST(Task, EverySetValueLeavesTheMapThatParsingTheTextGives)
{
    struct Step {
        const char* key;
        const char* value;
    };
    // Many of the values contain separators, so one step can change several keys. Setting `c` to
    // "x&b=9" makes `c` equal to "x" and also overwrites `b` with 9, while `d` set to "p=q" reads
    // back as "p". The step with the empty key adds "&f=5" as it stands, which brings in the key
    // `f`.
    const Step steps[] = {{"a", "1"}, {"b", "2"}, {"a", "3"}, {"c", "x&b=9"}, {"d", "p=q"}, {"e", ""},
                          {"", "&f=5"}, {"g", "&&"}, {"b", "=&=c=4&"}, {"h", "8"}};
    for (const char* start : {"", "junk", "a=0&z=1", "z=1&&=y"}) {
        SCOPED_TRACE(start);
        // Texts parsed at construction and texts whose map is made on first use.
        lgst_task parsed(QString(), QString(), QString::fromUtf8(start), QString(), QString());
        // The same text serves as data and context, and the steps change the context, whereas the
        // parsed task has its data changed. Both parts are covered that way.
        lgst_task unparsed(std::strlen(start), start, 0, nullptr, std::strlen(start), start);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.key);
            parsed.set_value(lgst_task::part_data, QString::fromUtf8(step.key), QString::fromUtf8(step.value));
            unparsed.set_value(lgst_task::part_context, QString::fromUtf8(step.key), QString::fromUtf8(step.value));
            // Compared after each step, so a failure names the step where map and text first part
            // ways.
            EXPECT_EQ(parsed.values(lgst_task::part_data), split_pairs(QString::fromUtf8(parsed.data())));
            EXPECT_EQ(unparsed.values(lgst_task::part_context), split_pairs(QString::fromUtf8(unparsed.context())));
        }
    }
}

TEST(Task, AnEmptyKeyAppendsTheValueVerbatim)
{
    lgst_task t(QString(), QString(), QStringLiteral("a=1"), QString(), QString());
    t.set_value(lgst_task::part_data, QString(), QStringLiteral("b=2"));
    // No "&" is put in between, so the old value and the new text run together: the piece "a=1b=2"
    // has the value "1b", and `b` is not a key.
    EXPECT_EQ(t.data().toStdString(), "a=1b=2");
    EXPECT_EQ(t.values(lgst_task::part_data).value("a").toStdString(), "1b");
}

TEST(Task, RemoveRenameAndMerge)
{
    lgst_task t(QString(), QString(), QStringLiteral("x=1&y=2"), QString(), QStringLiteral("s_id=1"));
    const QByteArray before = t.data();
    t.remove_value(lgst_task::part_data, QStringLiteral("absent"));
    EXPECT_EQ(t.data(), before);
    // There is no `cmd` to rename. The new key is added all the same, with an empty value.
    t.rename_key(lgst_task::part_data, QStringLiteral("cmd"), QStringLiteral("answer"));
    EXPECT_TRUE(t.data_values().contains("answer"));
    EXPECT_TRUE(t.data_values().value("answer").isEmpty());
    // Merging keeps what is there: `s_id` stays 1 although the text says 9, and just the missing
    // `host` is added.
    t.merge_values(lgst_task::part_context, QStringLiteral("s_id=9&host=h"));
    EXPECT_EQ(t.context_values().value("s_id").toStdString(), "1");
    EXPECT_EQ(t.context_values().value("host").toStdString(), "h");
}

TEST(Task, RouterTextsAreDecodedButContentBytesKept)
{
    const char data[] = "cmd=read&name=\xC4\xE0";
    // Starts with a zero byte and has no ending zero, so the content must be taken by its size and
    // not as a C string.
    const char content[] = {'\0', '\x80', '\xFF', 'a'};
    lgst_task t(data, content, sizeof content, "s_id=5");
    EXPECT_EQ(t.content(), QByteArray(content, 4));
    // The two bytes of the name are read as two one-byte Cyrillic letters, unlike the UTF-8 texts
    // of the ring tasks above.
    EXPECT_EQ(t.data_values().value("name"), QStringLiteral("Да"));
    EXPECT_EQ(t.context_values().value("s_id").toStdString(), "5");
    // With these flags the copy leaves out the four content bytes that `t` has.
    lgst_task copy(t, true, false, true);
    EXPECT_TRUE(copy.content().isEmpty());
    EXPECT_TRUE(copy.host().isEmpty());
    EXPECT_EQ(copy.numbers_text().toStdString(), "0.0.0.0");
}

// ---- Processing units

struct counting_task : lgst_task {
    using lgst_task::lgst_task;
};

// Notes the number `n` of each task in the order of handling. `process` runs on the loop's thread,
// so the test takes `lock` while that thread is alive.
class recorder_unit : public norvane::processingunit::queue_processing_unit<lgst_task> {
public:
    recorder_unit() : queue_processing_unit(QStringLiteral("[TEST]")) {}
    void process(std::unique_ptr<lgst_task> task) override
    {
        std::lock_guard guard(lock);
        seen.push_back(task->value(lgst_task::part_data, QStringLiteral("n")).toInt());
    }
    std::mutex lock;
    std::vector<int> seen;
};

TEST(ProcessingUnit, TasksPushedBeforeTheLoopRunInOrderAndStopReturnsPromptly)
{
    recorder_unit unit;
    // Queued before any thread runs the loop: `push` must keep tasks until `run` starts.
    for (int i = 0; i < 5; ++i)
        unit.push(std::make_unique<lgst_task>(QString(), QString(), QStringLiteral("n=%1").arg(i), QString(), QString()));
    std::thread loop([&] { unit.run(); });
    ASSERT_TRUE(testsupport::eventually([&] {
        std::lock_guard guard(unit.lock);
        return unit.seen.size() == 5;
    }));
    const auto started = std::chrono::steady_clock::now();
    // Called after all five were seen, so the time measured is that of waking and ending an idle
    // loop, the join included.
    unit.stop();
    loop.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    // Read without the lock, which is fine after the join.
    EXPECT_EQ(unit.seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ProcessingUnit, StopBeforeTheLoopStartedReturnsAtOnce)
{
    recorder_unit unit;
    // The stop must be remembered until `run` is called. If it were lost, the join below would
    // hang, so a failure shows as a test that does not end.
    unit.stop();
    std::thread loop([&] { unit.run(); });
    loop.join();
    SUCCEED();
}

// Records each task with the number of the run of the loop that handled it.
class batch_recorder : public norvane::processingunit::queue_processing_unit<lgst_task> {
public:
    batch_recorder() : queue_processing_unit(QStringLiteral("[TEST]")) {}
    // Together with `batch_ends` this checks that runs do not nest: a run may begin only after the
    // one before it has ended.
    void batch_begins() override
    {
        std::lock_guard guard(lock);
        EXPECT_FALSE(in_batch);
        in_batch = true;
        ++batches;
    }
    void batch_ends() override
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(in_batch);
        in_batch = false;
        // Holds the number of the last finished run. It equals `batches` when no run is open,
        // which is what the test waits for.
        ended = batches;
    }
    void process(std::unique_ptr<lgst_task> task) override
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(in_batch);
        seen.push_back(task->value(lgst_task::part_data, QStringLiteral("n")).toInt());
        // Kept in step with `seen`: the same index in both lists speaks of the same task.
        batch_of.push_back(batches);
    }
    std::mutex lock;
    bool in_batch = false;
    int batches = 0, ended = 0;
    std::vector<int> seen, batch_of;
};

TEST(ProcessingUnit, TasksQueuedTogetherAreHandledInOneRunOfTheLoopInOrder)
{
    batch_recorder unit;
    for (int i = 0; i < 300; ++i)
        unit.push(std::make_unique<lgst_task>(QString(), QString(), QStringLiteral("n=%1").arg(i), QString(), QString()));
    std::thread loop([&] { unit.run(); });
    // Waits for the end of the run as well as for the 300th task. Otherwise the task pushed next
    // could find a run still open, and the count of runs would depend on timing.
    ASSERT_TRUE(testsupport::eventually([&] {
        std::lock_guard guard(unit.lock);
        return unit.seen.size() == 300 && unit.ended == unit.batches;
    }));
    // A task pushed later gets a run of its own.
    unit.push(std::make_unique<lgst_task>(QString(), QString(), QStringLiteral("n=300"), QString(), QString()));
    // Again waits until the run has ended, so that `stop` does not come in the middle of it.
    ASSERT_TRUE(testsupport::eventually([&] {
        std::lock_guard guard(unit.lock);
        return unit.seen.size() == 301 && unit.ended == unit.batches;
    }));
    unit.stop();
    loop.join();
    // The numbers 0 to 300, so 301 entries; a lost, doubled or misplaced task makes the lists
    // differ.
    std::vector<int> order(301);
    std::iota(order.begin(), order.end(), 0);
    EXPECT_EQ(unit.seen, order);
    // The 300 queued before the loop ran took two runs (at most 256 a run), the last its own.
    EXPECT_EQ(unit.batches, 3);
    EXPECT_EQ(unit.batch_of.front(), 1);
    // Index 255 is the 256th task, the last that fits the first run. Index 256 opens the second
    // run, which takes the remaining 44.
    EXPECT_EQ(unit.batch_of[255], 1);
    EXPECT_EQ(unit.batch_of[256], 2);
    EXPECT_EQ(unit.batch_of[299], 2);
    EXPECT_EQ(unit.batch_of.back(), 3);
}

// Needs no lock: `process`, `on_begin` and `on_end` are called within `run`, which the tests call
// from their own thread; just `push` comes from another one.
class runnable_recorder : public norvane::processingunit::queue_runnable_unit<lgst_task> {
public:
    runnable_recorder() : queue_runnable_unit(QStringLiteral("[R]")) {}
    void process(std::unique_ptr<lgst_task> task) override { ++handled; }
    void on_begin() override { ++begins; }
    void on_end() override { ++ends; }
    int handled = 0, begins = 0, ends = 0;
};

TEST(ProcessingUnit, ARunnableRunTakesEveryQueuedTask)
{
    runnable_recorder unit;
    for (int i = 0; i < 3; ++i)
        unit.push(std::make_unique<lgst_task>());
    unit.run();
    EXPECT_EQ(unit.handled, 3);
    EXPECT_EQ(unit.size(), 0u);
    // A run with nothing queued still calls `on_begin` and `on_end`, so both counts reach 2 while
    // `handled` stays at 3.
    unit.run();
    EXPECT_EQ(unit.handled, 3);
    EXPECT_EQ(unit.begins, 2);
    EXPECT_EQ(unit.ends, 2);
}

TEST(ProcessingUnit, PushesFromOtherThreadsWhileRunsTakeAreNeitherLostNorDoubled)
{
    runnable_recorder unit;
    // Set after the last push, so once the loop below sees it the queue receives nothing more.
    std::atomic<bool> done{false};
    std::thread pusher([&] {
        for (int i = 0; i < 5000; ++i)
            unit.push(std::make_unique<lgst_task>());
        done = true;
    });
    while (!done)
        unit.run();
    pusher.join();
    // Takes what was pushed after the loop's last run had emptied the queue but before `done` was
    // seen. Without it the count could fall short of 5000.
    unit.run();
    EXPECT_EQ(unit.handled, 5000);
}

// ---- Counters

TEST(Counters, ValuesChangeWithoutATableAndShowDoesNotStore)
{
    recording_page page("p");
    norvane::debug_counters c(&page, QStringList{"channels", "create", "open", "close", "qsize"});
    c.add(QStringList{"create", "open"}, QList<int>{2, 1});
    // An unknown name is ignored without spoiling the rest of the list: `create` goes from 2 to 1,
    // and "nope" later answers 0.
    c.add(QStringList{"create", "nope"}, QList<int>{-1, 5});
    c.set("qsize", 9);
    // Shows 7 but leaves the stored 9 alone, as the check of `qsize` below confirms.
    c.show("qsize", 7);
    EXPECT_EQ(c.value("create"), 1);
    EXPECT_EQ(c.value("open"), 1);
    EXPECT_EQ(c.value("qsize"), 9);
    EXPECT_EQ(c.value("nope"), 0);
}

// ---- Data blocks

std::string recs(std::vector<record> r) { return bytes_of(r); }
const std::int64_t T = ticks(2020, 6, 1, 8);

TEST(DataBlock, SummaryOfRecords)
{
    lgst_data_block b;
    const std::string one = recs({analog(T, 5)});
    // A record takes 14 bytes; sizes in these tests are multiples of that.
    b.append(one.data(), 14);
    EXPECT_EQ(b.begin(), T);
    EXPECT_EQ(b.end(), T);
    EXPECT_EQ(b.record_count(), 1u);
    // Indexes go on from the first append, so these are records 1 to 4. The lowest value 3 stands
    // at 1 and 2 and the highest value 7 at 3 and 4: the first of equals is reported. The state
    // changes at 2 and goes back at 4.
    const std::string more = recs({analog(T + 1, 3, 1), analog(T + 2, 3, 2), analog(T + 3, 7, 2), analog(T + 4, 7, 1)});
    b.append(more.data(), static_cast<std::uint32_t>(more.size()));
    const auto& e = b.info()->entry();
    EXPECT_EQ(e.min_index, 1u);
    EXPECT_EQ(e.max_index, 3u);
    EXPECT_EQ(e.state_changes, (std::vector<std::uint32_t>{2, 4}));
}

// The seed gives the block its begin and its first record but is not counted: after two appended
// records the count is 2, not 3.
TEST(DataBlock, ASeededBlockBeginsAtItsSeedWhoseRecordIsItsLastUntilItHoldsOne)
{
    const std::string seed = recs({analog(T, 1)});
    lgst_data_block b(seed.data());
    EXPECT_EQ(b.begin(), T);
    EXPECT_EQ(records_of(b.last_record(), 14).at(0), analog(T, 1));
    const std::string two = recs({analog(T + 1, 2), analog(T + 2, 3)});
    b.append(two.data(), 28);
    EXPECT_EQ(b.begin(), T);
    EXPECT_EQ(b.end(), T + 2);
    EXPECT_EQ(b.record_count(), 2u);
    EXPECT_EQ(records_of(b.info()->entry().first_record, 14).at(0), analog(T, 1));
}

TEST(DataBlock, AppendStopsAtCapacityAndFullBlocksAgeOut)
{
    lgst_data_block b;
    std::vector<record> r;
    for (int i = 0; i < 1000; ++i)
        r.push_back(analog(T + i, 1));
    const std::string bytes = recs(r);
    // The result is the number of bytes not taken. 1000 records of 14 bytes fill the block
    // exactly, so nothing is left over, and the next record comes back whole as 14.
    EXPECT_EQ(b.append(bytes.data(), 14000), 0u);
    EXPECT_TRUE(b.is_full());
    EXPECT_EQ(b.append(bytes.data(), 14), 14u);
    EXPECT_TRUE(b.is_relevant());
    // A full block gets no more records, so once written it is clean; a block with room left
    // behaves differently, as the next test shows.
    b.mark_written();
    EXPECT_FALSE(b.is_dirty());
    // 60 s divided by the time scale: with a scale of 600000 the window is 100 us.
    win::setTimeScale(600000);
    // Far longer than the shortened window, so the block has aged out whatever the timer's
    // precision.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(b.is_relevant());
    b.touch();
    // Back to the normal scale, and the block is touched again so that its age is measured under
    // it.
    win::setTimeScale(1);
    b.touch();
    EXPECT_TRUE(b.is_relevant());
}

TEST(DataBlock, ANotFullBlockStaysDirtyAfterItsWrite)
{
    lgst_data_block b;
    const std::string one = recs({analog(T, 1)});
    b.append(one.data(), 14);
    b.mark_written();
    // Dirty and unwritten are two things: all 14 bytes are written, yet the block stays dirty
    // because it can still grow.
    EXPECT_TRUE(b.is_dirty());
    EXPECT_EQ(b.unwritten_size(), 0u);
    b.clear();
    b.append(one.data(), 14);
    EXPECT_EQ(b.begin(), T);
}

// The running summary gives what a scan of all records gives, after every append, every
// release of written records and every replaced last record.
TEST(DataBlock, TheSummaryOfABlockThatReleasedRecordsMatchesAScanOfAllOfThem)
{
    using norvane::lgst::storage::files::index_entry;
    // A fixed start value makes the sequence the same at each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Drops the lowest 8 bits, which repeat quickly in a generator of this kind (the lowest
        // one just alternates), and they would decide the `% 2` choices below.
        return (seed >> 8) & 0xFFFF;
    };
    for (const bool seeded : {false, true}) {
        const std::string seed_record = recs({analog(T - 1, 3)});
        lgst_data_block b(seeded ? seed_record.data() : nullptr);
        // A block that is in no file releases nothing, so without a key `release_written` would
        // have no effect here.
        b.file_key = 1;
        std::string all;
        int i = 0;
        while (!b.is_full()) {
            std::vector<record> chunk;
            const int n = 1 + static_cast<int>(next() % 40);
            // Values run from -100 to 99, and about one record in seven has state 2 instead of 1,
            // so extremes and state changes occur at many places.
            for (int k = 0; k < n; ++k, ++i)
                chunk.push_back(analog(T + i, static_cast<float>(next() % 200) - 100, static_cast<std::uint8_t>(1 + (next() % 7 == 0))));
            const std::string bytes = recs(chunk);
            const std::uint32_t rest = b.append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            // `all` mirrors what the block accepted. The last chunk may fit only in part, and the
            // refused rest must not count.
            all += bytes.substr(0, bytes.size() - rest);
            if (next() % 3 == 0) {
                // A new value for the last record: a new minimum, a new maximum or an ordinary one.
                record last = records_of(b.last_record(), 14).at(0);
                // -1000 and 1000 lie outside the ordinary range. The replaced record may itself
                // have been the minimum or maximum, so the summary must be able to take back an
                // extreme as well as set a new one.
                last = analog(last.time, std::vector<float>{-1000, 1000, 5}[next() % 3], last.state);
                const std::string r = recs({last});
                b.replace_last_record(r.data());
                all.replace(all.size() - 14, 14, r);
            }
            // Starts as a copy of the block's own entry, so a field that the scan does not set
            // would compare equal to itself. Begin, record count and first record are therefore
            // compared with the seed and with `all`.
            index_entry expected = b.info()->entry();
            norvane::lgst::storage::files::summarize_records(all.data(), static_cast<std::uint32_t>(all.size()), expected, seeded);
            const index_entry& e = b.info()->entry();
            ASSERT_EQ(e.min_index, expected.min_index) << i;
            ASSERT_EQ(e.max_index, expected.max_index) << i;
            ASSERT_EQ(e.state_changes, expected.state_changes) << i;
            ASSERT_EQ(e.begin, seeded ? T - 1 : T);
            ASSERT_EQ(e.end, expected.end);
            ASSERT_EQ(e.record_count, all.size() / 14);
            ASSERT_EQ(std::string(e.first_record, 14), seeded ? seed_record : all.substr(0, 14));
            ASSERT_EQ(records_of(b.last_record(), 14), records_of(all.substr(all.size() - 14)));
            // Written: everything but the last record goes.
            b.mark_written();
            // Releases in about half the rounds, so that later appends and replacements meet
            // blocks with and without their older records.
            if (next() % 2 == 0) {
                b.release_written();
                // The last record stays in memory, as it may still be replaced: of 140 bytes the
                // block would hold those from 126 on.
                EXPECT_EQ(b.held_from(), all.size() - 14);
                EXPECT_EQ(b.memory_bytes(), 14u);
                // A copy for a reader takes the released records from the caller.
                const auto copy = b.snapshot(all.data());
                // The copy must hold all records again, the released ones from the bytes passed in
                // and the rest from the block.
                ASSERT_EQ(std::string(copy->records(), copy->size()), all);
                EXPECT_EQ(copy->begin(), b.begin());
            }
        }
    }
}

// A block released nothing that is not in a file from its first byte.
TEST(DataBlock, OnlyABlockPlacedFromItsFirstByteReleasesRecords)
{
    const std::string two = recs({analog(T, 1), analog(T + 1, 2)});
    lgst_data_block b;
    b.append(two.data(), 28);
    b.mark_written();
    EXPECT_FALSE(b.release_written()); // in no file
    b.file_key = 3;
    b.file_base = 14;
    EXPECT_FALSE(b.release_written()); // its start lies in another pair
    // With a key and a base of 0 the release goes through: of 28 bytes the first 14 are dropped. A
    // second call finds nothing more to drop and answers false.
    b.file_base = 0;
    EXPECT_TRUE(b.release_written());
    EXPECT_EQ(b.held_from(), 14u);
    EXPECT_FALSE(b.release_written());
}

// ---- Cache

TEST(Cache, TwoFullBlocksFromOneAddAndTheSecondBeginsAtTheFirstsEnd)
{
    data_block_cache cache(nullptr);
    std::vector<record> r;
    for (int i = 0; i < 2000; ++i)
        r.push_back(analog(T + i, 1));
    const std::string bytes = recs(r);
    // 28000 bytes are two blocks of 14000, both filled to the last byte by one call.
    const auto blocks = cache.add(bytes.data(), 28000);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(cache.block_count(), 2u);
    // The second block is seeded with the first one's last record, so it begins at T + 999
    // although its own first record has the time T + 1000. A time on the border lies in both, and
    // `find` answers the newer block.
    EXPECT_EQ(blocks.back()->begin(), blocks.front()->end());
    EXPECT_EQ(cache.find(T + 999), blocks.back()); // the end of one is the begin of the next
    EXPECT_EQ(cache.find(T + 5), blocks.front());
}

TEST(Cache, ANewBlockWhoseBeginIsAKeyNeverReplacesOneWithBytesToWrite)
{
    data_block_cache cache(nullptr);
    // A full block whose every record carries one time (states differ, so none merged).
    std::vector<record> r;
    // Fills the first block exactly, with T as both its begin and its end. The second block begins
    // at that end, so the two would share the key T.
    for (int i = 0; i < 1000; ++i)
        r.push_back(analog(T, static_cast<float>(i), static_cast<std::uint8_t>(1 + i % 2)));
    r.push_back(analog(T + 1, 5));
    const std::string bytes = recs(r);
    const auto blocks = cache.add(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(cache.block_count(), 2u);
    // 14000 bytes of the full block and 14 of the record at T + 1. A smaller sum would mean that
    // one block had pushed out the other before its bytes were written.
    EXPECT_EQ(cache.total_bytes(), 14014u);
    const auto dirty = cache.take_dirty();
    EXPECT_EQ(dirty.size(), 2u);
}

TEST(Cache, AnEmptySeededNewestBlockAnswersItsSeedAndPassesAReplacementBack)
{
    data_block_cache cache(nullptr);
    const std::string two = recs({analog(T, 1), analog(T + 1, 2)});
    cache.add(two.data(), 28);
    // Opens a block that holds no record yet and is seeded with the one at T + 1, so the last
    // record can be answered from the seed.
    cache.start_next_block();
    EXPECT_EQ(cache.block_count(), 2u);
    EXPECT_EQ(records_of(cache.last_record(), 14).at(0), analog(T + 1, 2));
    const std::string replacement = recs({analog(T + 1, 9)});
    // The newest block has just the seed, so the change must reach the block before it, which
    // holds the real record and is marked as replaced.
    cache.replace_last_record(replacement.data());
    const auto all = cache.blocks();
    EXPECT_EQ(records_of(all.front()->last_record(), 14).at(0), analog(T + 1, 9));
    EXPECT_TRUE(all.front()->last_record_replaced());
}

TEST(Cache, AddBlockRefusesACachedBegin)
{
    data_block_cache cache(nullptr);
    const std::string one = recs({analog(T, 1)});
    cache.add(one.data(), 14);
    // A separate block with the same begin T as the cached one, so adding it would put two blocks
    // under one key.
    auto copy = std::make_unique<lgst_data_block>();
    copy->append(one.data(), 14);
    // The pointer is passed by reference and is taken over on success alone; an empty result tells
    // the caller that the block was refused.
    EXPECT_TRUE(cache.add_block(copy).empty());
    EXPECT_NE(copy, nullptr); // still the caller's
}

} // namespace
