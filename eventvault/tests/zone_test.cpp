// The vault in several zones (one program per zone, TZ set by the build): days are tick days of
// universal time whatever the zone; texts show local time.
#include "eventvault/tests/vaulttesting.h"

#include "eventvault/pool.h"
#include "platform/win/time.h"

#include <cstdlib>
#include <filesystem>

#ifndef ULVO_TEST_ZONE
// Without a zone from the build the suite is called VaultZoneTest_Local.
#define ULVO_TEST_ZONE Local
#endif
#define VAULT_ZONE_CAT2(a, b) a##_##b
// The extra step lets ULVO_TEST_ZONE expand first, because ## pastes its operands unexpanded;
// pasted directly, the name would end in the macro's own name.
#define VAULT_ZONE_CAT(a, b) VAULT_ZONE_CAT2(a, b)
#define ZONE_SUITE(name) VAULT_ZONE_CAT(name, ULVO_TEST_ZONE)

using namespace vaulttest;

namespace {

constexpr LONGLONG kDay = 864000000000LL;
constexpr LONGLONG kHour = kDay / 24;

// SystemTimeToFileTime applies no zone, so the same arguments give the same ticks under every TZ.
LONGLONG utc(WORD year, WORD month, WORD day, WORD hour, WORD minute)
{
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return LONGLONG(win::fileTimeTicks(ft));
}

// 12:00 UTC on 15 January 2024 as each zone shows it.
std::string noonText()
{
    const std::string tz = std::getenv("TZ") ? std::getenv("TZ") : "";
    if (tz == "Europe/Moscow")
        return "15:00:00.000 15.01.2024";
    if (tz == "Europe/Berlin")
        return "13:00:00.000 15.01.2024";
    // Any other TZ is expected to show universal time in January.
    return "12:00:00.000 15.01.2024";
}

class ZONE_SUITE(VaultZoneTest) : public VaultTest {};

// In Moscow `late` is already 02:30 on the 16th, a different local date from `early` and the same
// one as `next`. Counting by local date would therefore turn both CanZip answers round.
TEST_F(ZONE_SUITE(VaultZoneTest), DaysAreDaysOfUniversalTimeInEveryZone)
{
    const LONGLONG late = utc(2024, 1, 15, 23, 30);
    const LONGLONG early = utc(2024, 1, 15, 0, 30);
    const LONGLONG next = utc(2024, 1, 16, 0, 30);
    Orig v(100);
    v.Map() = {{early, 1}, {late, 1}};
    EXPECT_EQ(v.CanZip(), 0) << "one universal day, whatever the local date";
    v.Map() = {{late, 1}, {next, 1}};
    EXPECT_EQ(v.CanZip(), 1);
    EXPECT_EQ(PullOfSegment::DayOf(late), utc(2024, 1, 15, 0, 0));
    EXPECT_EQ(PullOfSegment::DayOf(late) % kDay, 0);
    v.Map().clear();
}

TEST_F(ZONE_SUITE(VaultZoneTest), TheStatisticsLineShowsLocalTime)
{
    Orig v(100);
    v.m_LastIndexWrite = utc(2024, 1, 15, 12, 0);
    // From 10 January 01:00 to 13 January 02:00 is 3 whole days, the first number expected below;
    // the 10 allowed days come from Recording's m_MaxDays.
    v.Map() = {{utc(2024, 1, 10, 1, 0), 1}, {utc(2024, 1, 13, 2, 0), 1}};
    v.Statistica();
    ASSERT_EQ(v.m_Traces.size(), 1u);
    const std::string expected =
        cp1251(u8"В карте 3 дней разрешено 10 дней,файлов 2 Сохранено ") + noonText();
    EXPECT_EQ(v.m_Traces[0], expected);
    // The line is expected to show a time ten days after this one: 5 January gives 15 January, the
    // date in noonText.
    v.m_NextCompress = utc(2024, 1, 5, 12, 0);
    v.Statistica();
    EXPECT_NE(v.m_Traces[1].find(cp1251(u8" Утилизация:") + noonText()), std::string::npos) << v.m_Traces[1];
    v.Map().clear();
}

TEST_F(ZONE_SUITE(VaultZoneTest), HistoryLinesShowLocalTime)
{
    // The controller is declared before the vault, so it outlives the vault that is given its
    // address.
    const std::string folder = freshFolder("zone");
    Controller controller(folder);
    Orig v(100);
    v.Create(&controller);
    const LONGLONG noon = utc(2024, 1, 15, 12, 0);
    v.Insert(vectorOf(noon, 2));
    v.FlushData();
    // Keeps the first text of the answer. It is read right after GetHistory returns, so the answer
    // has to come within that call.
    struct Last : CAnswerReadHistory {
        void Answer(CString text, CString, CTaskReadHistory*, int) override { m_Text = text.toStdString(); }
        std::string m_Text;
    } answer;
    CTaskReadHistory task;
    // Asks for the exact time of the first event, which is why both times in the expected text are
    // noon.
    task.m_From = noon;
    task.m_pAnswer = &answer;
    v.GetHistory(&task);
    EXPECT_EQ(answer.m_Text, " time found " + noonText() + " at " + noonText());
    v.Release();
}

} // namespace
