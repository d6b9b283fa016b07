#pragma once
// For tests of the thinning of sampled values: the value at time t of the straight lines through
// the kept points (time -> value), as a reader of the thinned history draws it. The kept point
// at t itself, else the line between the kept points on either side; none outside them.
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>

namespace testsupport {

inline std::optional<double> keptLineAt(const std::map<std::int64_t, double>& kept, std::int64_t t)
{
    const auto after = kept.lower_bound(t);
    if (after == kept.end())
        return std::nullopt;
    if (after->first == t)
        return after->second;
    if (after == kept.begin())
        return std::nullopt;
    const auto before = std::prev(after);
    return before->second +
           (after->second - before->second) * double(t - before->first) / double(after->first - before->first);
}

} // namespace testsupport
