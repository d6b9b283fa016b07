// Channels driven through a double of the channel manager: the write cases of the write operation
// and its filters, and the read cases (packets, thinning, state mode, one eof, errors), with the
// files checked by the independent Python reader.
#include "lgst/processing/channels/lgst_channel.h"
#include "lgst/processing/operations/lgst_operation_read.h"
#include "lgst/processing/operations/lgst_operation_write.h"
#include "lgst/tests/lgst_testing.h"
#include "tests/support/keptline.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace {

using namespace lgsttest;
using norvane::lgst::channel_config;
using norvane::lgst::channel::lgst_channel;
using norvane::lgst::operation::global_data_filter;

constexpr std::uint32_t kGid = 131077; // "5.2"
const std::int64_t T0 = ticks(2024, 2, 1, 10, 0, 0);

class ChannelTest : public storage_test {
protected:
    void SetUp() override
    {
        storage_test::SetUp();
        global_data_filter() = 1;
    }
    void TearDown() override
    {
        channel.reset();
        global_data_filter() = 1;
        storage_test::TearDown();
    }
    lgst_channel& open(const char* type, double eps = 0.01, std::uint32_t gid = kGid)
    {
        config.gid = gid;
        config.name = QStringLiteral("p");
        config.type = QString::fromLatin1(type);
        config.eps = eps;
        channel = std::make_unique<lgst_channel>(&config, &manager);
        return *channel;
    }
    void write(const std::vector<record>& records)
    {
        channel->put(write_task(config.gid, records));
        channel->run();
    }
    void flush() { ASSERT_TRUE(channel->storage()->flush()); }
    std::vector<std::unique_ptr<lgst_task>> read(std::uint32_t session, std::int64_t from, std::int64_t to,
                                                 const QString& what = QString(), std::int64_t freq = 0)
    {
        channel->put(read_task(config.gid, session, from, to, what, freq));
        channel->run();
        return manager.take_session(session);
    }
    std::vector<record> stored()
    {
        bool ok = false;
        const QJsonObject answer = read_with_python(channel_dir(config.gid), &ok);
        EXPECT_TRUE(ok) << problems_of(answer);
        return python_records(answer);
    }

    manager_double manager;
    channel_config config;
    std::unique_ptr<lgst_channel> channel;
};

// ---- Write cases

struct write_case {
    const char* name;
    const char* type;
    bool filter;
    std::vector<std::vector<record>> runs; // each run is one write and one flush
    std::vector<record> expected;
};

std::int64_t at(int s) { return T0 + s * kSecond; }

class WriteCases : public ChannelTest, public ::testing::WithParamInterface<write_case> {};

TEST_P(WriteCases, StoreWhatTheRulesKeep)
{
    const write_case& wc = GetParam();
    global_data_filter() = wc.filter ? 1 : 0;
    open(wc.type);
    for (const auto& run : wc.runs) {
        write(run);
        flush();
    }
    EXPECT_EQ(stored(), wc.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Channel, WriteCases,
    ::testing::Values(
        write_case{"out_of_order_sorted", "S", false,
                   {{analog(at(3), 3), analog(at(1), 1), analog(at(2), 2)}},
                   {analog(at(1), 1), analog(at(2), 2), analog(at(3), 3)}},
        write_case{"early_record_dropped", "S", false,
                   {{analog(at(5), 5)}, {analog(at(4), 4), analog(at(6), 6)}},
                   {analog(at(5), 5), analog(at(6), 6)}},
        write_case{"duplicate_of_stored_last_rewrites_it", "S", false,
                   {{analog(at(1), 1), analog(at(2), 2)}, {analog(at(2), 20)}},
                   {analog(at(1), 1), analog(at(2), 20)}},
        write_case{"other_state_at_stored_time_replaces_once", "S", false,
                   {{analog(at(1), 1), analog(at(2), 2)}, {analog(at(2), 7, 4), analog(at(3), 3)}},
                   {analog(at(1), 1), analog(at(2), 7, 4), analog(at(3), 3)}},
        write_case{"duplicates_in_one_buffer_keep_the_later_value", "L", false,
                   {{analog(at(1), 1), analog(at(1), 9), analog(at(2), 2)}},
                   {analog(at(1), 9), analog(at(2), 2)}},
        write_case{"single_old_record_places_nothing", "S", false,
                   {{analog(at(9), 9)}, {analog(at(8), 8)}},
                   {analog(at(9), 9)}},
        write_case{"text_stores_nothing", "T", false, {{analog(at(1), 1)}}, {}},
        write_case{"binary_stores_nothing", "B", false, {{analog(at(1), 1)}}, {}},
        write_case{"undefined_lower_case_stores_nothing", "a", false, {{analog(at(1), 1)}}, {}},
        write_case{"stock_R_stores_everything", "R", true,
                   {{analog(at(1), 1), analog(at(2), 1), analog(at(3), 1)}},
                   {analog(at(1), 1), analog(at(2), 1), analog(at(3), 1)}},
        write_case{"discrete_keeps_changes", "D", true,
                   {{discrete(at(0), 0)}, {discrete(at(1), 0), discrete(at(2), 0), discrete(at(3), 1), discrete(at(4), 1),
                                           discrete(at(5), 0)}},
                   {discrete(at(0), 0), discrete(at(3), 1), discrete(at(5), 0)}},
        // A new channel's first write: its first record has none before it and is kept.
        write_case{"discrete_first_write_keeps_its_first_record", "D", true,
                   {{discrete(at(0), 0), discrete(at(1), 1)}},
                   {discrete(at(0), 0), discrete(at(1), 1)}},
        write_case{"discrete_first_write_keeps_first_and_changes", "D", true,
                   {{discrete(at(0), 1), discrete(at(1), 1), discrete(at(2), 2), discrete(at(3), 2), discrete(at(4), 1)}},
                   {discrete(at(0), 1), discrete(at(2), 2), discrete(at(4), 1)}},
        write_case{"discrete_first_write_all_equal_keeps_the_first", "D", true,
                   {{discrete(at(0), 3), discrete(at(1), 3), discrete(at(2), 3)}},
                   {discrete(at(0), 3)}},
        write_case{"discrete_first_write_then_changes_carry_the_reference", "D", true,
                   {{discrete(at(0), 0), discrete(at(1), 1)}, {discrete(at(2), 1), discrete(at(3), 0, 4)}},
                   {discrete(at(0), 0), discrete(at(1), 1), discrete(at(3), 0, 4)}},
        write_case{"analog_first_write_keeps_its_first_record", "A", true,
                   {{analog(at(0), 7), analog(at(1), 9)}},
                   {analog(at(0), 7), analog(at(1), 9)}},
        write_case{"discrete_all_equal_keeps_the_last", "D", true,
                   {{discrete(at(0), 1)}, {discrete(at(1), 1), discrete(at(2), 1)}},
                   {discrete(at(0), 1), discrete(at(2), 1)}},
        write_case{"analog_line_within_eps_keeps_first_and_last", "A", true,
                   {{analog(at(0), 0), analog(at(1), 1), analog(at(2), 2), analog(at(3), 3), analog(at(4), 4)}},
                   {analog(at(0), 0), analog(at(4), 4)}},
        write_case{"analog_filter_off_keeps_all", "A", false,
                   {{analog(at(0), 0), analog(at(1), 1), analog(at(2), 2)}},
                   {analog(at(0), 0), analog(at(1), 1), analog(at(2), 2)}},
        write_case{"analog_state_change_is_stored", "A", true,
                   {{analog(at(0), 0), analog(at(1), 1), analog(at(2), 2, 4), analog(at(3), 3, 4), analog(at(4), 4, 4)}},
                   {analog(at(0), 0), analog(at(2), 2, 4), analog(at(4), 4, 4)}},
        write_case{"analog_with_reference_skips_first", "A", true,
                   {{analog(at(0), 0)}, {analog(at(1), 1), analog(at(2), 2), analog(at(3), 3)}},
                   {analog(at(0), 0), analog(at(3), 3)}},
        write_case{"analog_door_closes_on_a_corner", "A", true,
                   {{analog(at(0), 0), analog(at(1), 1), analog(at(2), 2), analog(at(3), 2), analog(at(4), 2)}},
                   {analog(at(0), 0), analog(at(2), 2), analog(at(4), 2)}},
        // The door closes on a point already stored for its state change: that point stays as
        // it was, once, and the closing point follows with its own state.
        write_case{"analog_door_closing_on_a_stored_state_change_stores_it_once", "A", true,
                   {{analog(at(0), 0), analog(at(1), 5, 4), analog(at(2), 5, 5)}},
                   {analog(at(0), 0), analog(at(1), 5, 4), analog(at(2), 5, 5)}},
        // A state change at an open door after a door closing: stored once, not twice in a row.
        write_case{"analog_state_change_after_a_closing_stores_it_once", "A", true,
                   {{analog(at(0), 0), analog(at(1), 5), analog(at(2), 5), analog(at(3), 5, 4)}},
                   {analog(at(0), 0), analog(at(1), 5), analog(at(3), 5, 4)}},
        write_case{"analog_door_closing_with_a_state_change_stores_both_points", "A", true,
                   {{analog(at(0), 0), analog(at(1), 5), analog(at(2), 5, 4)}},
                   {analog(at(0), 0), analog(at(1), 5, 4), analog(at(2), 5, 4)}},
        // The door closes at each run's last record: the record before it is stored for the
        // closing, and the last record itself too (the next run's door starts there).
        write_case{"analog_door_closing_at_a_runs_last_record_stores_it", "A", true,
                   {{analog(at(0), 0), analog(at(1), 0), analog(at(2), 5)}, {analog(at(3), 5), analog(at(4), 10)}},
                   {analog(at(0), 0), analog(at(1), 0), analog(at(2), 5), analog(at(3), 5), analog(at(4), 10)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, AClosingDoorStoresTheExact64BitTime)
{
    open("A");
    // Times that a double cannot hold exactly (odd tick counts far above 2^53).
    const std::int64_t t = T0 + 1;
    write({analog(t, 0), analog(t + 10000001, 1), analog(t + 20000003, 2), analog(t + 30000005, 2),
           analog(t + 40000007, 2)});
    flush();
    const std::vector<record> got = stored();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].time, t + 20000003);
}

TEST_F(ChannelTest, TheCompressorStoresEveryTimeOnceWhateverDoorsAndStatesDo)
{
    // Zigzags whose points change state every step or every few steps: door closings and state
    // changes pair up at one record and at different records, in one run and across runs.
    for (int period : {1, 2, 3}) {
        SCOPED_TRACE(period);
        open("A", 0.001, kGid + (static_cast<std::uint32_t>(period) << 16));
        std::vector<record> zigzag;
        for (int i = 0; i < 400; ++i)
            zigzag.push_back(analog(at(i), (i % 2) ? 10.0f : -10.0f, static_cast<std::uint8_t>(1 + (i / period) % 3)));
        for (std::size_t first = 0; first < zigzag.size(); first += 100) {
            write(std::vector<record>(zigzag.begin() + first, zigzag.begin() + first + 100));
            flush();
        }
        const std::vector<record> got = stored();
        ASSERT_FALSE(got.empty());
        for (std::size_t i = 1; i < got.size(); ++i)
            ASSERT_LT(got[i - 1].time, got[i].time) << "record " << i << " repeats a time";
        // Every stored time is a time of the input and carries its value.
        for (const record& r : got) {
            const auto k = static_cast<std::size_t>((r.time - T0) / kSecond);
            ASSERT_LT(k, zigzag.size());
            EXPECT_EQ(r.value_bits, zigzag[k].value_bits);
        }
        channel.reset();
    }
}

TEST_F(ChannelTest, RecordsOfADataTypeWithoutWriteOperationAreDroppedAndTracedOnce)
{
    open("T");
    write({analog(at(1), 1)});
    write({analog(at(2), 2)});
    flush();
    EXPECT_EQ(manager.page()->count("stores no records of its data type"), 1);
    EXPECT_FALSE(channel->storage()->has_pending());
}

// A station has thousands of channels, most of them idle: a channel takes memory for staged
// records only while it has records staged.
TEST_F(ChannelTest, AChannelHoldsRecordBuffersOnlyWhileRecordsAreStaged)
{
    open("S");
    auto* storage = channel->storage();
    EXPECT_EQ(storage->record_buffer_bytes(), 0u);
    EXPECT_TRUE(packet_records(read(1, at(0), at(10))).empty());
    EXPECT_EQ(storage->record_buffer_bytes(), 0u);

    write({analog(at(1), 1), analog(at(2), 2)});
    EXPECT_GT(storage->record_buffer_bytes(), 0u);
    // Staged records are read before they are flushed.
    EXPECT_EQ(packet_records(read(2, at(0), at(10))), (std::vector<record>{analog(at(1), 1), analog(at(2), 2)}));

    flush();
    EXPECT_EQ(storage->record_buffer_bytes(), 0u);
    write({analog(at(3), 3)});
    flush();
    EXPECT_EQ(storage->record_buffer_bytes(), 0u);
    const std::vector<record> all{analog(at(1), 1), analog(at(2), 2), analog(at(3), 3)};
    EXPECT_EQ(packet_records(read(3, at(0), at(10))), all);
    EXPECT_EQ(stored(), all);

    // More than one buffer's worth in one write: staged, taken and staged again, nothing lost.
    std::vector<record> many;
    for (int i = 4; i < 4 + 2500; ++i)
        many.push_back(analog(at(i), float(i)));
    write(many);
    flush();
    EXPECT_EQ(storage->record_buffer_bytes(), 0u);
    std::vector<record> expected = all;
    expected.insert(expected.end(), many.begin(), many.end());
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(packet_records(read(4, at(0), at(5000))), expected);
}

// The newest block of a channel that stores a few records holds room for about those, not for
// a whole block; it grows as records arrive, and reopening the channel reads back only what the
// last block holds.
TEST_F(ChannelTest, CachedBlocksHoldRoomForTheirRecordsOnly)
{
    open("S");
    EXPECT_EQ(channel->storage()->cache().memory_bytes(), 0u);
    const std::vector<record> few{analog(at(1), 1), analog(at(2), 2), analog(at(3), 3)};
    write(few);
    flush();
    EXPECT_GT(channel->storage()->cache().memory_bytes(), 0u);
    EXPECT_LE(channel->storage()->cache().memory_bytes(), 1000u);

    channel.reset();
    open("S");
    EXPECT_GT(channel->storage()->cache().memory_bytes(), 0u);
    EXPECT_LE(channel->storage()->cache().memory_bytes(), 1000u);
    EXPECT_EQ(packet_records(read(1, at(0), at(10))), few);

    // Records continue in the reopened block, past its first room and into further blocks.
    std::vector<record> expected = few;
    for (int i = 4; i < 4 + 1500; ++i)
        expected.push_back(analog(at(i), float(i)));
    write(std::vector<record>(expected.begin() + 3, expected.begin() + 40));
    flush();
    write(std::vector<record>(expected.begin() + 40, expected.end()));
    flush();
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(packet_records(read(2, at(0), at(5000))), expected);
    channel.reset();
    open("S");
    EXPECT_EQ(packet_records(read(3, at(0), at(5000))), expected);
}

// A channel with a value a second flushed every few seconds: what is in its files is read from
// there, so its memory stays a record or two however far its newest block has grown, and reads
// (data, state changes, after a reopen) return what they returned with everything in memory.
TEST_F(ChannelTest, AChannelHoldsNoWrittenRecordsAndReadsThemFromItsFiles)
{
    global_data_filter() = 0;
    open("S");
    auto* storage = channel->storage();
    std::vector<record> expected;
    auto state_at = [](int i) -> std::uint8_t { return (i >= 100 && i < 250) || (i >= 600 && i < 1100) ? 4 : 1; };
    for (int i = 0; i < 1200; i += 40) {
        std::vector<record> run;
        for (int k = i; k < i + 40; ++k)
            run.push_back(analog(at(k), static_cast<float>((k * 37) % 101), state_at(k)));
        write(run);
        flush();
        expected.insert(expected.end(), run.begin(), run.end());
        // The newest block's last record, and the full block's last record before it.
        EXPECT_LE(storage->cache().memory_bytes(), 2u * 14u) << i;
        EXPECT_EQ(storage->record_buffer_bytes(), 0u);
        if (i == 480) {
            EXPECT_EQ(packet_records(read(1, at(0), at(2000))), expected);
        }
    }
    // A duplicate of the last time and state gives the stored last record its value.
    const record again = analog(expected.back().time, 1234, expected.back().state);
    write({again});
    flush();
    expected.back() = again;

    EXPECT_EQ(packet_records(read(2, at(0), at(2000))), expected);
    // The record before the interval comes with it, from the block before.
    EXPECT_EQ(packet_records(read(3, at(1000), at(2000))), std::vector<record>(expected.begin() + 999, expected.end()));
    auto state_seconds = [&](std::uint32_t session) {
        std::vector<int> seconds;
        for (const record& r : packet_records(read(session, at(0), at(2000), QStringLiteral("state"))))
            seconds.push_back(static_cast<int>((r.time - T0) / kSecond));
        return seconds;
    };
    EXPECT_EQ(state_seconds(4), (std::vector<int>{100, 250, 600, 1100}));
    EXPECT_EQ(stored(), expected);

    channel.reset();
    open("S");
    EXPECT_LE(channel->storage()->cache().memory_bytes(), 14u);
    EXPECT_EQ(packet_records(read(5, at(0), at(2000))), expected);
    EXPECT_EQ(state_seconds(6), (std::vector<int>{100, 250, 600, 1100}));
}

// A channel written up to the completion of its first 10 MiB data file: 749 blocks of 1000
// records a second (the 749th block crosses the limit). Answers what was written.
std::vector<record> fill_first_data_file(const std::function<void(const std::vector<record>&)>& write_run)
{
    std::vector<record> all;
    std::vector<record> run;
    for (int i = 0; i < 749000; ++i) {
        run.push_back(analog(at(i), static_cast<float>(i % 1000), 1));
        if (run.size() == 50000) {
            write_run(run);
            all.insert(all.end(), run.begin(), run.end());
            run.clear();
        }
    }
    write_run(run);
    all.insert(all.end(), run.begin(), run.end());
    return all;
}

int completed_data_files(const QString& dir)
{
    int n = 0;
    for (const QString& name : QDir(dir).entryList(QStringList{QStringLiteral("*.nrvdat")}, QDir::Files))
        n += name.endsWith(QLatin1String("_-.nrvdat")) ? 0 : 1;
    return n;
}

// Right after a data file was completed, a record with the time of its last record and another
// state (which replaces the stored last record) is stored in the new file; the completed one
// keeps its last record as it was.
TEST_F(ChannelTest, ARecordReplacingTheLastOneOfACompletedFileIsStoredInTheNextFile)
{
    global_data_filter() = 0;
    open("S");
    std::vector<record> expected = fill_first_data_file([this](const std::vector<record>& r) { write(r); });
    flush();
    ASSERT_EQ(completed_data_files(channel_dir(kGid)), 1);
    const record turned = analog(expected.back().time, 5, 4);
    write({turned});
    flush();
    expected.push_back(turned);
    // Its value changed again: it lies in the file being written now, where it is rewritten.
    const record revalued = analog(turned.time, 6, 4);
    write({revalued});
    const record next = analog(turned.time + kSecond, 7, 4);
    write({next});
    flush();
    expected.back() = revalued;
    expected.push_back(next);
    const std::vector<record> got = stored();
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(std::equal(got.end() - 5, got.end(), expected.end() - 5)) << "the records around the completion";
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(manager.page()->count("not rewritten"), 0);
}

// A storage restarted after its newest data file was completed still knows its last record: points
// sent again are dropped by the early-time and duplicate rules, not stored a second time in the
// new file, and a record with the last one's time and another state is stored once.
TEST_F(ChannelTest, AfterACompletionARestartedChannelStoresNothingTwice)
{
    global_data_filter() = 0;
    open("S");
    std::vector<record> expected = fill_first_data_file([this](const std::vector<record>& r) { write(r); });
    flush();
    ASSERT_EQ(completed_data_files(channel_dir(kGid)), 1);
    channel.reset();

    open("S");
    const char* last = channel->storage()->last_record();
    ASSERT_NE(last, nullptr) << "the completed file's last record";
    EXPECT_EQ(records_of(last, norvane::lgst::record_size).at(0), expected.back());
    // The last minute again (the ring resumes at its last acknowledged position), then new points.
    std::vector<record> again(expected.end() - 60, expected.end());
    const record turned = analog(expected.back().time, 5, 4);
    again.push_back(turned);
    std::vector<record> fresh;
    for (int i = 1; i <= 10; ++i)
        fresh.push_back(analog(expected.back().time + i * kSecond, static_cast<float>(i), 4));
    again.insert(again.end(), fresh.begin(), fresh.end());
    write(again);
    flush();
    expected.push_back(turned);
    expected.insert(expected.end(), fresh.begin(), fresh.end());
    const std::vector<record> got = stored();
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(completed_data_files(channel_dir(kGid)), 1);
}

TEST_F(ChannelTest, PauseResumeBreakAndConfigDoNothingAndUnknownCommandsAreTraced)
{
    open("S");
    for (const char* cmd : {"pause", "resume", "break", "config", "bogus"}) {
        channel->put(std::make_unique<lgst_task>(QString(), QString(), QStringLiteral("cmd=%1&gid=%2").arg(cmd).arg(kGid),
                                                 QString(), QString()));
    }
    channel->run();
    EXPECT_EQ(manager.page()->count("unhandled command bogus[LGST::C][5.2]"), 1);
    EXPECT_EQ(manager.started.load(), 1); // one run took every queued task
    EXPECT_EQ(manager.finished.load(), 1);
}

// ---- Read cases

TEST_F(ChannelTest, PacketsCarryIdsSizesAndSessionAndTheReadEndsWithOneEof)
{
    open("S");
    std::vector<record> recs;
    for (int i = 0; i < 2500; ++i)
        recs.push_back(analog(at(i), static_cast<float>(i)));
    write(recs);
    flush();
    const auto answers = read(12, at(0), at(2499));
    ASSERT_FALSE(answers.empty());
    int n = 1;
    for (std::size_t i = 0; i + 1 < answers.size(); ++i) {
        lgst_task& a = *answers[i];
        EXPECT_EQ(a.value(lgst_task::part_data, QStringLiteral("p_id")).toStdString(),
                  QStringLiteral("131077.12.%1").arg(n++).toStdString());
        EXPECT_EQ(a.value(lgst_task::part_data, QStringLiteral("p_size")).toInt(), a.content_size());
        EXPECT_EQ(a.value(lgst_task::part_context, QStringLiteral("s_id")).toStdString(), "12");
        EXPECT_TRUE(a.value(lgst_task::part_data, QStringLiteral("cmd")).isEmpty());
    }
    EXPECT_EQ(answers.back()->value(lgst_task::part_data, QStringLiteral("eof")).toStdString(), "1");
    int eofs = 0;
    EXPECT_EQ(packet_records(answers, &eofs), recs);
    EXPECT_EQ(eofs, 1);
}

struct read_case {
    const char* name;
    QString what;
    std::int64_t freq;
    int from;
    int to;
    std::vector<int> expected_seconds; // the seconds of the records answered
};

class ReadCases : public ChannelTest, public ::testing::WithParamInterface<read_case> {};

TEST_P(ReadCases, AnswerTheRecordsAsked)
{
    const read_case& rc = GetParam();
    open("S");
    // Blocks in the files (0..1499, flushed), then staged records (1500..1509) not yet in a block.
    std::vector<record> stored_recs;
    for (int i = 0; i < 1500; ++i)
        stored_recs.push_back(analog(at(i), 1, static_cast<std::uint8_t>(i < 700 ? 1 : (i < 1200 ? 4 : 5))));
    write(stored_recs);
    flush();
    std::vector<record> staged;
    for (int i = 1500; i < 1510; ++i)
        staged.push_back(analog(at(i), 1, 5));
    write(staged);
    const auto answers = read(7, at(rc.from), at(rc.to), rc.what, rc.freq);
    int eofs = 0;
    const std::vector<record> got = packet_records(answers, &eofs);
    EXPECT_EQ(eofs, 1);
    std::vector<int> seconds;
    for (const record& r : got)
        seconds.push_back(static_cast<int>((r.time - T0) / kSecond));
    EXPECT_EQ(seconds, rc.expected_seconds);
}

std::vector<int> range(int a, int b, int step = 1)
{
    std::vector<int> v;
    for (int i = a; i <= b; i += step)
        v.push_back(i);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Channel, ReadCases,
    ::testing::Values(
        // The records of the interval from the blocks (1000 records each) and the staged ones,
        // with the last record before it and the first after it.
        read_case{"all_data", QString(), 0, 0, 1509, range(0, 1509)},
        read_case{"blocks_then_staged_clipped", QStringLiteral("data"), 0, 1200, 1503, range(1199, 1504)},
        read_case{"inside_one_block", QStringLiteral("data"), 0, 1100, 1109, range(1099, 1110)},
        read_case{"across_a_block_boundary", QStringLiteral("data"), 0, 995, 1004, range(994, 1005)},
        // The second block begins with the first one's last record (its seed), the one before.
        read_case{"before_is_the_seed_of_the_block", QStringLiteral("data"), 0, 1000, 1003, range(999, 1004)},
        read_case{"from_at_the_last_record_of_a_block", QStringLiteral("data"), 0, 999, 1001, range(998, 1002)},
        read_case{"after_is_the_first_of_the_next_block", QStringLiteral("data"), 0, 990, 999, range(989, 1000)},
        read_case{"after_is_the_first_staged", QStringLiteral("data"), 0, 1490, 1499, range(1489, 1500)},
        read_case{"before_is_the_last_in_the_files", QStringLiteral("data"), 0, 1500, 1502, range(1499, 1503)},
        read_case{"one_point", QStringLiteral("data"), 0, 1100, 1100, {1099, 1100, 1101}},
        // Thinning keeps its rule inside the interval; the neighbours are not thinned.
        read_case{"thinned_inside_a_block", QStringLiteral("data"), 5 * kSecond, 1102, 1120, {1101, 1102, 1107, 1112, 1117, 1121}},
        read_case{"state_changes_inside", QStringLiteral("state"), 0, 1000, 1509, {1200}},
        read_case{"state_changes_outside", QStringLiteral("state"), 0, 701, 1199, {}},
        read_case{"staged_only", QStringLiteral("data"), 0, 1505, 1600, range(1504, 1509)},
        read_case{"thinned", QStringLiteral("data"), 100 * kSecond, 0, 1509, range(0, 1500, 100)},
        read_case{"state_changes", QStringLiteral("state"), 0, 0, 1509, {700, 1200}},
        read_case{"unknown_what_sends_nothing", QStringLiteral("other"), 0, 0, 1509, {}},
        // Before every record: the first one after the interval alone; after every record: the
        // last one (the value the interval starts with) alone.
        read_case{"interval_before_data", QStringLiteral("data"), 0, -100, -50, {0}},
        read_case{"gap_start_reaches_later_block", QStringLiteral("data"), 0, -100, 10, range(0, 11)},
        read_case{"interval_after_data", QStringLiteral("data"), 0, 1600, 1700, {1509}}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop in history, as the history controller closes it (one tick after the last value, the same
// value without a state), survives a thinned read with the first record after it: readers break
// their curves there instead of drawing across the time no station ran.
TEST_F(ChannelTest, AThinnedReadKeepsAStopAndTheFirstRecordAfterIt)
{
    global_data_filter() = 0;
    open("S");
    std::vector<record> recs;
    for (int s = 0; s < 50; ++s)
        recs.push_back(analog(at(s), static_cast<float>(s % 7), 1));
    recs.push_back(analog(at(49) + 1, static_cast<float>(49 % 7), 0));
    for (int s = 52; s < 100; ++s)
        recs.push_back(analog(at(s), static_cast<float>(s % 7), 1));
    write(recs);
    flush();
    const auto answers = read(9, at(0), at(99), QStringLiteral("data"), 10 * kSecond);
    int eofs = 0;
    const std::vector<record> got = packet_records(answers, &eofs);
    EXPECT_EQ(eofs, 1);
    std::vector<int> seconds;
    int stops = 0;
    for (const record& r : got) {
        seconds.push_back(static_cast<int>((r.time - T0) / kSecond));
        if ((r.state & 0x1F) == 0) {
            ++stops;
            EXPECT_EQ(r.time, at(49) + 1);
        }
    }
    EXPECT_EQ(seconds, (std::vector<int>{0, 10, 20, 30, 40, 49, 52, 62, 72, 82, 92}));
    EXPECT_EQ(stops, 1);
}

// Three hours of a value a second, with a silent quarter of an hour: most of it in the files,
// the newest block in the cache and the last seconds only staged. Every window answers exactly the
// points inside it and the point before and after it, wherever it lies among the blocks; a window
// in the silence answers the two points around the silence.
TEST_F(ChannelTest, WindowsOverHoursOfHistoryAnswerTheirOwnPointsAndTheirNeighbours)
{
    global_data_filter() = 0;
    open("S");
    constexpr int kSeconds = 3 * 3600;
    auto silent = [](int s) { return s >= 6000 && s < 6900; };
    std::vector<int> all;
    std::vector<record> run;
    for (int s = 0; s < kSeconds; ++s) {
        if (!silent(s)) {
            run.push_back(analog(at(s), static_cast<float>(s % 97), static_cast<std::uint8_t>((s / 1800) % 2 ? 4 : 1)));
            all.push_back(s);
        }
        if (run.size() == 600 || s + 1 == kSeconds) {
            write(run);
            run.clear();
            if (s + 1 < kSeconds - 30)
                flush(); // the last half minute stays staged
        }
    }
    auto seconds_of = [](const std::vector<record>& records) {
        std::vector<int> seconds;
        for (const record& r : records)
            seconds.push_back(static_cast<int>((r.time - T0) / kSecond));
        return seconds;
    };
    auto inside = [&](int from, int to) {
        std::vector<int> v;
        for (int s : all)
            if (s >= from && s <= to)
                v.push_back(s);
        return v;
    };
    auto with_neighbours = [&](int from, int to) {
        std::vector<int> v;
        const auto first = std::lower_bound(all.begin(), all.end(), from);
        if (first != all.begin())
            v.push_back(*std::prev(first));
        const std::vector<int> in = inside(from, to);
        v.insert(v.end(), in.begin(), in.end());
        const auto after = std::upper_bound(all.begin(), all.end(), to);
        if (after != all.end())
            v.push_back(*after);
        return v;
    };
    std::uint32_t session = 1;
    struct window {
        int from;
        int to;
    };
    for (const window w : {window{0, 9}, window{0, 0}, window{3000, 3009}, window{4990, 5010}, window{5999, 6901},
                           window{6100, 6110}, window{kSeconds - 10, kSeconds - 1}, window{kSeconds - 45, kSeconds - 15},
                           window{kSeconds, kSeconds + 60}, window{-60, -1}}) {
        int eofs = 0;
        const std::vector<int> got = seconds_of(packet_records(read(session++, at(w.from), at(w.to)), &eofs));
        EXPECT_EQ(got, with_neighbours(w.from, w.to)) << "window " << w.from << ".." << w.to;
        EXPECT_EQ(eofs, 1) << "window " << w.from << ".." << w.to;
    }
    EXPECT_TRUE(inside(6100, 6110).empty());
    EXPECT_EQ(with_neighbours(6100, 6110), (std::vector<int>{5999, 6900}));
    // State changes are answered only inside the window too (the state turns every half hour).
    EXPECT_EQ(seconds_of(packet_records(read(session++, at(1000), at(4000), QStringLiteral("state")))),
              (std::vector<int>{1800, 3600}));
}

// A parameter that changes seldom: a read of a later hour starts with the value it last took,
// from the newest block in memory, and after a restart from the same block read back from the
// files; a read of an hour before its first change gets that change alone; state reads answer
// only their interval.
TEST_F(ChannelTest, AReadOfAQuietHourStartsWithTheLastValueBeforeIt)
{
    global_data_filter() = 0;
    const std::vector<record> changes = {analog(at(100), 1, 1), analog(at(700), 2, 4), analog(at(1300), 3, 1)};
    auto seconds = [](const std::vector<std::unique_ptr<lgst_task>>& answers) {
        int eofs = 0;
        std::vector<int> v;
        for (const record& r : packet_records(answers, &eofs))
            v.push_back(static_cast<int>((r.time - T0) / kSecond));
        EXPECT_EQ(eofs, 1);
        return v;
    };
    open("S");
    write(changes);
    flush();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as written" : "after a restart");
        EXPECT_EQ(seconds(read(1, at(5000), at(8600))), std::vector<int>{1300});
        EXPECT_EQ(seconds(read(2, at(800), at(1200))), (std::vector<int>{700, 1300}));
        EXPECT_EQ(seconds(read(3, at(700), at(700))), (std::vector<int>{100, 700, 1300}));
        EXPECT_EQ(seconds(read(4, at(0), at(50))), std::vector<int>{100});
        EXPECT_EQ(seconds(read(5, at(800), at(8600), QStringLiteral("state"))), std::vector<int>{1300});
        // Its values as they were.
        EXPECT_EQ(packet_records(read(6, at(5000), at(8600))), std::vector<record>{changes.back()});
        channel.reset();
        open("S");
    }
    // A change handed in but not yet in a block is the value before a later hour too.
    write({analog(at(2000), 4, 1)});
    EXPECT_EQ(seconds(read(7, at(5000), at(8600))), std::vector<int>{2000});
    EXPECT_EQ(seconds(read(8, at(1400), at(1500))), (std::vector<int>{1300, 2000}));
}

// A read answers only records the storage keeps: a record it answered while it was only staged is
// in the files once they are written, and a later read of the same interval answers it again,
// also where the channel's filter drops records of its kind (an analog value that stays on a line
// within eps, a discrete value that repeats itself).
TEST_F(ChannelTest, EveryRecordAReadAnsweredIsKeptAndAnsweredAgain)
{
    struct kind_case {
        const char* type;
        std::function<record(int)> make;
    };
    const kind_case cases[] = {
        {"A", [](int s) { return analog(at(s), 5); }},
        {"A", [](int s) { return analog(at(s), static_cast<float>(s % 4 < 2 ? 10 : 10 + s)); }},
        {"D", [](int s) { return discrete(at(s), static_cast<std::uint8_t>(s < 6 ? 0 : 1)); }},
    };
    std::uint32_t gid = kGid;
    for (const kind_case& kc : cases) {
        SCOPED_TRACE(kc.type);
        open(kc.type, 0.01, ++gid);
        std::uint32_t session = 1;
        auto answered = [&] {
            int eofs = 0;
            std::vector<record> got = packet_records(read(session++, at(0), at(100)), &eofs);
            EXPECT_EQ(eofs, 1);
            return got;
        };
        std::vector<std::vector<record>> reads;
        // Two writes, each read while only staged, then one written to the files before the last.
        for (const auto& [first, last] : {std::pair{1, 4}, std::pair{5, 9}, std::pair{10, 12}}) {
            std::vector<record> run;
            for (int s = first; s <= last; ++s)
                run.push_back(kc.make(s));
            write(run);
            reads.push_back(answered());
            if (first == 5)
                flush();
        }
        flush();
        const std::vector<record> kept = stored();
        const std::vector<record> again = answered();
        EXPECT_EQ(again, kept);
        for (const std::vector<record>& got : reads) {
            EXPECT_FALSE(got.empty());
            for (const record& r : got)
                EXPECT_TRUE(std::find(kept.begin(), kept.end(), r) != kept.end()) << r << " was answered and is not kept";
        }
        channel.reset();
    }
}

TEST_F(ChannelTest, AnUnreadableFromOrToEndsTheReadWithAnError)
{
    open("S");
    write({analog(at(1), 1)});
    flush();
    for (const char* bad : {"from=yesterday&to=2024-02-01 10:00:10", "from=2024-02-01 10:00:00&to=2024-13-45 99:00:00"}) {
        channel->put(std::make_unique<lgst_task>(QString(), QString(), QStringLiteral("cmd=read&gid=%1&").arg(kGid) + QLatin1String(bad),
                                                 QString(), QStringLiteral("s_id=3")));
        channel->run();
        const auto answers = manager.take_session(3);
        ASSERT_EQ(answers.size(), 1u) << bad;
        EXPECT_EQ(answers[0]->value(lgst_task::part_data, QStringLiteral("eof")).toStdString(), "1");
        EXPECT_FALSE(answers[0]->value(lgst_task::part_data, QStringLiteral("error")).isEmpty());
    }
}

TEST_F(ChannelTest, RequestTimesAreZoneLessCalendarTimes)
{
    std::int64_t t = 0;
    ASSERT_TRUE(norvane::lgst::operation::lgst_operation_read::parse_request_time(QStringLiteral("2024-02-01 10:00:00"), t));
    EXPECT_EQ(t, T0);
    ASSERT_TRUE(norvane::lgst::operation::lgst_operation_read::parse_request_time(QStringLiteral("2024-02-01 10:00:00.250"), t));
    EXPECT_EQ(t, T0 + 2500000);
    EXPECT_FALSE(norvane::lgst::operation::lgst_operation_read::parse_request_time(QString(), t));
    EXPECT_FALSE(norvane::lgst::operation::lgst_operation_read::parse_request_time(QStringLiteral("1500-01-01 00:00:00"), t));
}

TEST_F(ChannelTest, WithoutAStorageReadsEndWithAnErrorAndWritesAreDropped)
{
    open("S", 0.01, 0); // gid 0: the storage manager makes no storage
    ASSERT_EQ(channel->storage(), nullptr);
    write({analog(at(1), 1)});
    EXPECT_TRUE(manager.page()->has("has no storage"));
    channel->put(read_task(0, 4, at(0), at(10)));
    channel->run();
    const auto answers = manager.take_session(4);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->value(lgst_task::part_data, QStringLiteral("error")).toStdString(), "no storage");
}

TEST_F(ChannelTest, ReadsBesideWritesSeeEveryRecordOnceInOrder)
{
    open("S");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The channel's runs happen on one thread at a time: this one.
        for (int b = 0; b < 40; ++b) {
            std::vector<record> recs;
            for (int i = 0; i < 250; ++i)
                recs.push_back(analog(at(b * 250 + i), static_cast<float>(b * 250 + i)));
            channel->put(write_task(kGid, recs));
            channel->run();
            if (b % 3 == 0)
                channel->storage()->refresh();
        }
        done = true;
    });
    std::uint32_t session = 100;
    int checked = 0;
    while (!done || checked < 3) {
        auto op = read_task(kGid, session, at(0), at(20000));
        // Reads are started from this thread through the read operation directly, as the channel
        // would, while the writer runs the channel.
        auto* read = new norvane::lgst::operation::lgst_operation_read(channel.get(), std::move(op));
        read->run();
        delete read;
        const auto answers = manager.take_session(session++);
        int eofs = 0;
        const std::vector<record> got = packet_records(answers, &eofs);
        ASSERT_EQ(eofs, 1);
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i].time, at(static_cast<int>(i))) << "record " << i << " of " << got.size();
        ++checked;
    }
    writer.join();
    flush();
    EXPECT_EQ(stored().size(), 10000u);
}

TEST_F(ChannelTest, AChannelWaitsForItsRunningReadsBeforeItGoes)
{
    open("S");
    std::vector<record> recs;
    for (int i = 0; i < 5000; ++i)
        recs.push_back(analog(at(i), 1));
    write(recs);
    flush();
    for (std::uint32_t s = 1; s <= 8; ++s)
        channel->put(read_task(kGid, s, at(0), at(5000)));
    channel->run();
    channel.reset(); // must wait for the eight reads
    for (std::uint32_t s = 1; s <= 8; ++s) {
        int eofs = 0;
        EXPECT_EQ(packet_records(manager.take_session(s), &eofs).size(), 5000u);
        EXPECT_EQ(eofs, 1);
    }
}

// Channels share what wakes them when their reads end: two deleted at once, each while its own
// reads run, both wait for exactly their reads.
TEST_F(ChannelTest, ChannelsDeletedTogetherEachWaitForTheirOwnReads)
{
    std::vector<record> recs;
    for (int i = 0; i < 5000; ++i)
        recs.push_back(analog(at(i), 1));
    channel_config configs[2];
    std::unique_ptr<lgst_channel> channels[2];
    for (std::uint32_t c = 0; c < 2; ++c) {
        configs[c].gid = kGid + 1 + c;
        configs[c].name = QStringLiteral("p");
        configs[c].type = QStringLiteral("S");
        channels[c] = std::make_unique<lgst_channel>(&configs[c], &manager);
        channels[c]->put(write_task(configs[c].gid, recs));
        channels[c]->run();
        ASSERT_TRUE(channels[c]->storage()->flush());
    }
    for (std::uint32_t c = 0; c < 2; ++c) {
        for (std::uint32_t s = 1; s <= 8; ++s)
            channels[c]->put(read_task(configs[c].gid, c * 8 + s, at(0), at(5000)));
        channels[c]->run();
    }
    std::thread other([&] { channels[1].reset(); });
    channels[0].reset();
    other.join();
    for (std::uint32_t s = 1; s <= 16; ++s) {
        int eofs = 0;
        EXPECT_EQ(packet_records(manager.take_session(s), &eofs).size(), 5000u) << "session " << s;
        EXPECT_EQ(eofs, 1) << "session " << s;
    }
}

} // namespace

// Sequences of a sampled plant (values held for two or three samples, a peak, repeated and
// corrected times), written in runs of every length: whatever the runs' borders, the stored
// records reproduce every record written (the later value of one time and state) within the
// door's bound, and each run's last record is stored.
struct door_case {
    const char* name;
    std::vector<std::pair<int, float>> points; // time in half seconds, value
};

void PrintTo(const door_case& c, std::ostream* out) { *out << c.name; }

class DoorCases : public ChannelTest, public ::testing::WithParamInterface<door_case> {};

TEST_P(DoorCases, TheStoredLineMissesNoRecordWhateverTheRuns)
{
    constexpr double kEps = 0.01;
    const door_case& dc = GetParam();
    std::vector<record> input;
    for (const auto& [half, value] : dc.points)
        input.push_back(analog(T0 + half * kSecond / 2, value));
    // What the records say: one value per time, the later one's.
    std::map<std::int64_t, float> truth;
    for (const record& r : input)
        truth[r.time] = std::bit_cast<float>(r.value_bits);
    const std::size_t n = input.size();
    for (std::size_t run = 1; run <= n; ++run) {
        SCOPED_TRACE("runs of " + std::to_string(run));
        open("A", kEps, kGid + (static_cast<std::uint32_t>(run) << 16));
        std::vector<std::int64_t> lasts;
        for (std::size_t first = 0; first < n; first += run) {
            const std::size_t end = std::min(n, first + run);
            write(std::vector<record>(input.begin() + std::ptrdiff_t(first), input.begin() + std::ptrdiff_t(end)));
            flush();
            lasts.push_back(input[end - 1].time);
        }
        const std::vector<record> got = stored();
        ASSERT_FALSE(got.empty());
        std::map<std::int64_t, double> kept;
        for (const record& r : got) {
            ASSERT_TRUE(truth.count(r.time)) << "a stored time that was not written: " << r;
            kept[r.time] = std::bit_cast<float>(r.value_bits);
        }
        ASSERT_EQ(got.size(), kept.size()) << "a time stored twice";
        for (std::int64_t t : lasts)
            EXPECT_TRUE(kept.count(t)) << "the last record of a run at " << (t - T0) / (kSecond / 2) << " half seconds";
        // A swinging door keeps every record within eps of some line from its last kept point;
        // the line to the next kept point is within twice that.
        for (const auto& [t, value] : truth) {
            const std::optional<double> line = testsupport::keptLineAt(kept, t);
            ASSERT_TRUE(line) << "nothing stored on both sides of " << (t - T0) / (kSecond / 2);
            EXPECT_NEAR(*line, value, 2 * kEps + 1e-4) << "the record at " << (t - T0) / (kSecond / 2) << " half seconds";
        }
        channel.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Channel, DoorCases,
    ::testing::Values(
        door_case{"pairs", {{0, 147.0f}, {1, 147.0f}, {2, 153.6f}, {3, 153.6f}, {4, 159.4f}, {5, 159.4f},
                            {6, 164.8f}, {7, 164.8f}, {8, 169.2f}, {9, 169.2f}, {10, 173.0f}, {11, 173.0f}}},
        door_case{"triples", {{0, 20.0f}, {1, 20.0f}, {2, 20.0f}, {3, 20.4f}, {4, 20.4f}, {5, 20.4f},
                              {6, 21.8f}, {7, 21.8f}, {8, 21.8f}, {9, 24.0f}, {10, 24.0f}, {11, 24.0f}}},
        door_case{"peak", {{0, 176.0f}, {1, 176.0f}, {2, 178.2f}, {3, 178.2f}, {4, 179.6f}, {5, 179.6f},
                           {6, 180.0f}, {7, 180.0f}, {8, 179.6f}, {9, 179.6f}, {10, 178.2f}, {11, 178.2f}}},
        door_case{"single_sample_peak", {{0, 0.0f}, {1, 1.0f}, {2, 2.0f}, {3, 9.0f}, {4, 2.0f}, {5, 1.0f},
                                         {6, 0.0f}, {7, 0.0f}}},
        door_case{"equal_times", {{0, 10.0f}, {1, 10.0f}, {1, 10.0f}, {2, 12.0f}, {2, 14.0f}, {3, 14.0f},
                                  {4, 16.0f}, {4, 16.0f}, {5, 12.0f}, {6, 12.0f}}},
        door_case{"ramp_then_hold", {{0, 0.0f}, {1, 1.0f}, {2, 2.0f}, {3, 3.0f}, {4, 4.0f}, {5, 4.0f},
                                     {6, 4.0f}, {7, 4.0f}, {8, 3.0f}, {9, 2.0f}}}),
    [](const auto& info) { return std::string(info.param.name); });
