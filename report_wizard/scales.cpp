/*
 * Keeps the digitising periods as constants and hands them out as QString entries converted on
 * first use; the period lookup reads the constants directly and needs no conversion.
 */
#include "report_wizard/scales.h"

#include "core/types/corelog.h"

namespace report {

namespace {
struct Entry {
    int64_t period;
    const wchar_t* name;
};
constexpr Entry kEntries[kScaleCount] = {
    {100000, L"10 мсек"},        {200000, L"20 мсек"},        {500000, L"50 мсек"},
    {1000000, L"100 мсек"},      {2000000, L"200 мсек"},      {5000000, L"500 мсек"},
    {10000000, L"1 сек"},        {20000000, L"2 сек"},        {50000000, L"5 сек"},
    {100000000, L"10 сек"},      {200000000, L"20 сек"},      {300000000, L"30 сек"},
    {600000000, L"1 мин"},       {1200000000, L"2 мин"},      {3000000000, L"5 мин"},
    {6000000000, L"10 мин"},     {18000000000, L"30 мин"},    {36000000000, L"1 час"},
    {72000000000, L"2 часа"},    {144000000000, L"4 часа"},   {288000000000, L"8 часов"},
    {432000000000, L"12 часов"}, {864000000000, L"1 день"},
};

// Converted once when first asked; read-only afterwards.
const Scale* table()
{
    // The array is never freed, so references returned by scale() stay valid until the process
    // ends.
    static const auto* scales = [] {
        auto* out = new Scale[kScaleCount];
        for (int i = 0; i < kScaleCount; ++i)
            out[i] = Scale{kEntries[i].period, QString::fromWCharArray(kEntries[i].name)};
        return out;
    }();
    return scales;
}
} // namespace

const Scale& scale(int index)
{
    ULVO_ASSERT(0 <= index && index < kScaleCount, "scale");
    return table()[index];
}

int scaleIndexOf(int64_t period)
{
    int index = 0;
    // Relies on the ascending order: 15 minutes (9,000,000,000) passes 10 minutes but not 30,
    // which gives index 15.
    for (int i = 0; i < kScaleCount; ++i)
        if (kEntries[i].period <= period)
            index = i;
    return index;
}

} // namespace report
