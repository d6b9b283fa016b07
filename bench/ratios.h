#pragma once
// Runs a benchmark program's cases and then prints, for each pair of our case and its peer's
// (measured in the same run on the same work), the ratio of their times per iteration:
//
//   ratio  BM_RegistryReadValue / BM_IniValue = 1.42  (goal <= 2)
//
// Use in place of BENCHMARK_MAIN(): `return benchratio::run(argc, argv, {{ours, peer, goal}});`
// with the full names Google Benchmark prints (".../real_time", ".../threads:8"). With
// --benchmark_repetitions=N (or Repetitions(N)) the medians are compared; when both cases ran
// the same number of rounds, interleaved (see run), the ratio is the median of the rounds'
// ratios instead, the n-th round of ours over the n-th of the peer's, which ran near it in time:
// a drift of the machine's load over the run then cancels out of each ratio, where it would
// shift the two medians apart. A pair whose cases did not run (filtered out) is skipped; a ratio
// above its goal is marked "over".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

struct Pair {
    std::string ours;
    std::string peer;
    double goal = 0; // the highest ratio we accept; 0: none, printed for information
};

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration) {
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
                std::vector<double>& rounds = m_rounds[run.benchmark_name()];
                const auto at = static_cast<std::size_t>(run.repetition_index);
                if (rounds.size() <= at)
                    rounds.resize(at + 1, 0);
                rounds[at] = run.GetAdjustedRealTime();
            }
            else if (run.aggregate_name == "median")
                m_medians[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The time of each case: the median of its repetitions when it was repeated.
    std::map<std::string, double> times() const
    {
        std::map<std::string, double> all = m_times;
        for (const auto& [name, time] : m_medians)
            all[name] = time;
        return all;
    }

    // The time of each round of each case, by its repetition index.
    const std::map<std::string, std::vector<double>>& rounds() const { return m_rounds; }

private:
    std::map<std::string, std::vector<double>> m_rounds;
    std::map<std::string, double> m_times;
    std::map<std::string, double> m_medians;
};

// The median of the n-th round of `ours` over the n-th of `peer`; 0 when they are not three or
// more rounds each, as many of one as of the other.
inline double roundsRatio(const std::vector<double>& ours, const std::vector<double>& peer)
{
    if (ours.size() < 3 || ours.size() != peer.size())
        return 0;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i)
        if (ours[i] > 0 && peer[i] > 0)
            ratios.push_back(ours[i] / peer[i]);
    if (ratios.size() != ours.size())
        return 0;
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    return n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
}

inline void print(const std::map<std::string, double>& times, const std::vector<Pair>& pairs,
                  const std::map<std::string, std::vector<double>>& rounds = {})
{
    bool header = false;
    for (const Pair& p : pairs) {
        auto ours = times.find(p.ours), peer = times.find(p.peer);
        if (ours == times.end() || peer == times.end() || peer->second <= 0)
            continue;
        if (!header) {
            std::printf("\nRatios of times per iteration (ours / peer's, lower is better):\n");
            header = true;
        }
        const double medians = ours->second / peer->second;
        auto ourRounds = rounds.find(p.ours), peerRounds = rounds.find(p.peer);
        const double paired = ourRounds == rounds.end() || peerRounds == rounds.end()
                                  ? 0
                                  : roundsRatio(ourRounds->second, peerRounds->second);
        const double ratio = paired > 0 ? paired : medians;
        std::printf("ratio  %s / %s = %.2f", p.ours.c_str(), p.peer.c_str(), ratio);
        if (paired > 0)
            std::printf("  (median of %zu rounds' ratios; of the medians %.2f)", ourRounds->second.size(), medians);
        if (p.goal > 0)
            std::printf("  (goal <= %.2f%s)", p.goal, ratio > p.goal ? ", over" : "");
        std::printf("\n");
    }
    std::fflush(stdout);
}

// Cases that share something costly (a slave process, a simulated host) which only one group
// at a time can hold: `around` sets it up, calls the function it is given (which runs the cases
// that `filter` matches, as --benchmark_filter would) and tears it down. The groups' filters
// take the place of --benchmark_filter, which then has no effect.
struct Group {
    std::string filter;
    std::function<void(const std::function<void()>&)> around;
};

// Runs the cases (by groups when given, one group after the other) and prints the ratios.
// `interleaved`: the repetitions of the cases run in random order
// (--benchmark_enable_random_interleaving), so that a drift of the machine's load hits ours and
// the peer's alike; the rounds are compared pair by pair (see the top of this file).
inline int run(int argc, char** argv, const std::vector<Pair>& pairs, const std::vector<Group>& groups = {},
               bool interleaved = false)
{
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (interleaved)
        args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    Reporter reporter;
    if (groups.empty())
        benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Group& g : groups)
        g.around([&] { benchmark::RunSpecifiedBenchmarks(&reporter, g.filter); });
    benchmark::Shutdown();
    print(reporter.times(), pairs, interleaved ? reporter.rounds() : std::map<std::string, std::vector<double>>{});
    return 0;
}

} // namespace benchratio
