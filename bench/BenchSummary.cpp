/*
 * Wraps a Google Benchmark run: a console reporter also records each benchmark's median real time
 * in milliseconds, keyed by name, and after the run the ratios registered with AddRatio are
 * printed from those times. Ratios must be added before RunWithSummary runs; a pair whose
 * numerator or denominator has no recorded time prints nothing.
 */
#include "BenchSummary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace bench {

namespace {

struct Ratio {
    std::string label;
    std::string numerator;
    std::string denominator;
};

std::vector<Ratio>& Ratios()
{
    // A function-local static, so that registering ratios from anywhere before the run does not
    // depend on static initialisation order.
    static std::vector<Ratio> ratios;
    return ratios;
}

// Console output as usual, and each benchmark's median (or only) real time.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions only the median aggregate is kept; a single run keeps its iteration
            // row. Means, deviations and the rows of each repetition are skipped.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) continue;
            // Adjusted real time is in run.time_unit: dividing by its multiplier gives seconds,
            // then ms. 2500 in microseconds: 2500 / 1e6 = 0.0025 s, 2.5 ms.
            const double ms =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            // Named as registered: without the time a benchmark set itself.
            benchmark::BenchmarkName name = run.run_name;
            // Without the min_time part, a benchmark registered with MinTime matches the plain
            // name AddRatio was given.
            name.min_time.clear();
            medians[name.str()] = ms;
        }
    }

    std::map<std::string, double> medians;
};

}  // namespace

void AddRatio(const std::string& label, const std::string& numerator,
              const std::string& denominator)
{
    Ratios().push_back({label, numerator, denominator});
}

int RunWithSummary(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The labels' column as wide as the longest, so that the figures line up.
    int width = 44;
    for (const Ratio& ratio : Ratios()) {
        width = std::max(width, static_cast<int>(ratio.label.size()));
    }
    std::printf("\n%-*s %10s %10s %7s\n", width, "ratio (median real time)", "ms", "ref ms", "x");
    for (const Ratio& ratio : Ratios()) {
        const auto n = reporter.medians.find(ratio.numerator);
        const auto d = reporter.medians.find(ratio.denominator);
        // Skipped when either side was filtered out, errored or never registered (a kernel set the
        // CPU lacks).
        if (n == reporter.medians.end() || d == reporter.medians.end()) continue;
        std::printf("%-*s %10.3f %10.3f %7.2f\n", width, ratio.label.c_str(), n->second, d->second,
                    n->second / d->second);
    }
    // 0 whatever the benchmarks' errors were.
    return 0;
}

}  // namespace bench
