// Runs the registered benchmarks and then prints a table of ratios between
// pairs of them (medians when --benchmark_repetitions is above 1).
#pragma once

#include <string>

namespace bench {

// After the run, prints "label: numerator / denominator = ratio" with both
// median real times; a name is a benchmark's name without its aggregate.
void AddRatio(const std::string& label, const std::string& numerator,
              const std::string& denominator);

int RunWithSummary(int argc, char** argv);

}  // namespace bench
