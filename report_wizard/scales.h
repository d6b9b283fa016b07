#pragma once
// The digitising periods a table of values offers, ascending: "10 мсек" (100,000 ticks) to
// "1 день" (864,000,000,000 ticks); 23 entries, without 3 and 15 minutes. Read-only.
#include <QString>

#include <cstdint>

namespace report {

struct Scale {
    int64_t period; // 100-ns ticks
    QString name;
};

constexpr int kScaleCount = 23;
const Scale& scale(int index); // 0 <= index < kScaleCount
// The entry a period falls into: 0 for a period up to the first entry, else the last entry not
// greater than the period (a period between two entries gives the lower one).
int scaleIndexOf(int64_t period);
constexpr int kDefaultScaleIndex = 6; // "1 сек"

} // namespace report
