// Times in three zones: file names and request times carry the record times without zone
// conversion, trace texts show local time.
#include "lgst/common/lgst_common.h"
#include "lgst/processing/operations/lgst_operation_read.h"
#include "lgst/storage/files/lgst_data_storage_file.h"
#include "lgst/tests/lgst_testing.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace lgsttest;

// The extra level lets ULVO_TEST_ZONE be replaced by its value before ## pastes it; pasted
// directly, the suite would be named ZoneULVO_TEST_ZONE in each zone.
#define ZONE_SUITE_(z) Zone##z
#define ZONE_SUITE(z) ZONE_SUITE_(z)

// The local offsets of ULVO_TEST_ZONE in winter and in summer, in hours.
struct zone_offsets {
    int winter;
    int summer;
};
// The offsets follow the TZ variable of the running process, not ULVO_TEST_ZONE; a TZ that is
// unset or not listed gives zero for both seasons.
zone_offsets offsets()
{
    const std::string tz = std::getenv("TZ") ? std::getenv("TZ") : "";
    if (tz == "Europe/Moscow")
        return {3, 3};
    if (tz == "Europe/Berlin")
        return {1, 2};
    return {0, 0};
}

class ZONE_SUITE(ULVO_TEST_ZONE) : public storage_test {};

TEST_F(ZONE_SUITE(ULVO_TEST_ZONE), FileNamesCarryRecordTimesWithoutZone)
{
    const std::int64_t winter = ticks(2019, 3, 1, 12, 0, 0);
    // Half an hour before midnight, a zone conversion would change the date as well: 23:30 taken
    // as UTC is 01:30 on 2 July in Berlin.
    const std::int64_t summer = ticks(2019, 7, 1, 23, 30, 0);
    EXPECT_EQ(norvane::lgst::file_time_text(winter).toStdString(), "20190301120000");
    EXPECT_EQ(norvane::lgst::file_time_text(summer).toStdString(), "20190701233000");
    std::int64_t back = 0;
    ASSERT_TRUE(norvane::lgst::parse_file_time(QStringLiteral("20190701233000"), back));
    EXPECT_EQ(back, summer);

    norvane::lgst::channel_config c;
    // The id packs 7 into the low 16 bits and 2 above them, 131079 in all; the file stem below
    // starts with the two parts as 7_2.
    c.gid = 7 | (2u << 16);
    c.type = QStringLiteral("S");
    {
        norvane::lgst::storage::files::lgst_data_storage_file storage(&c, nullptr);
        norvane::lgst::storage::lgst_data_block block;
        const std::string b = bytes_of({analog(summer, 1)});
        block.append(b.data(), 14);
        ASSERT_EQ(storage.write(&block).bytes, 14);
        EXPECT_EQ(storage.current_stem().toStdString(), "7_2_20190701233000_-");
    }
    bool ok = false;
    // The storage object went out of scope with the block above, so it is destroyed before the
    // folder is read.
    const QJsonObject answer = read_with_python(channel_dir(c.gid), &ok);
    EXPECT_TRUE(ok) << problems_of(answer);
}

TEST_F(ZONE_SUITE(ULVO_TEST_ZONE), TraceTextsShowLocalTime)
{
    const zone_offsets z = offsets();
    const std::int64_t winter = ticks(2019, 1, 15, 12, 0, 0, 250);
    const std::int64_t summer = ticks(2019, 7, 15, 12, 0, 0);
    // The offset is added by hand: 12:00 must read 15:00 in Moscow and 13:00 in Berlin.
    EXPECT_EQ(norvane::lgst::local_time_text(winter).toStdString(),
              request_time(winter + z.winter * 3600 * kSecond).replace(QLatin1Char('T'), QLatin1Char(' ')).toStdString());
    // In July Berlin is two hours ahead, so 12:00 must read 14:00; using the winter offset all
    // year would fail here.
    EXPECT_EQ(norvane::lgst::local_time_text(summer).toStdString(), request_time(summer + z.summer * 3600 * kSecond).toStdString());
}

TEST_F(ZONE_SUITE(ULVO_TEST_ZONE), RequestTimesAreReadWithoutZone)
{
    std::int64_t t = 0;
    ASSERT_TRUE(norvane::lgst::operation::lgst_operation_read::parse_request_time(QStringLiteral("2019-07-01 23:30:00"), t));
    EXPECT_EQ(t, ticks(2019, 7, 1, 23, 30, 0));
}

} // namespace
