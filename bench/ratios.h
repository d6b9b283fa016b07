#pragma once
// Runs a benchmark program's cases and then prints, for each pair of our case and its peer's
// (measured in the same run on the same work), the ratio of their times per iteration:
//
//   ratio  BM_RegistryReadValue / BM_IniValue = 1.42  (goal <= 2)
//
// Use in place of BENCHMARK_MAIN(): `return benchratio::run(argc, argv, {{ours, peer, goal}});`
// with the full names Google Benchmark prints (".../real_time", ".../threads:8"). With
// --benchmark_repetitions=N the medians are compared. A pair whose cases did not run (filtered
// out) is skipped; a ratio above its goal is marked "over".
#include <benchmark/benchmark.h>

#include <cstdio>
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
            if (run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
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

private:
    std::map<std::string, double> m_times;
    std::map<std::string, double> m_medians;
};

inline void print(const std::map<std::string, double>& times, const std::vector<Pair>& pairs)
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
        const double ratio = ours->second / peer->second;
        std::printf("ratio  %s / %s = %.2f", p.ours.c_str(), p.peer.c_str(), ratio);
        if (p.goal > 0)
            std::printf("  (goal <= %.2f%s)", p.goal, ratio > p.goal ? ", over" : "");
        std::printf("\n");
    }
    std::fflush(stdout);
}

inline int run(int argc, char** argv, const std::vector<Pair>& pairs)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print(reporter.times(), pairs);
    return 0;
}

} // namespace benchratio
