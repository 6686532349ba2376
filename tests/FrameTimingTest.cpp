// The figures the latency benchmark prints.
#include "FrameTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

// share runs from 0 (least sample) to 1 (largest); nullopt stands for no result, as for no
// samples.
struct PercentileCase {
    const char* name;
    std::vector<double> samples;
    double share;
    std::optional<double> expected;
};

// Lets gtest name a failing case by its name rather than by its bytes.
void PrintTo(const PercentileCase& c, std::ostream* out)
{
    *out << c.name;
}

class PercentileTest : public testing::TestWithParam<PercentileCase> {};

// Rank is share x (count - 1) in sorted order: {1, 2, 3, 4} at 0.5 gives rank 1.5, halfway between
// 2 and 3, so 2.5; 1 to 100 at 0.95 gives 94.05, so 95.05.
TEST_P(PercentileTest, InterpolatesBetweenTheNearestRanks)
{
    const PercentileCase& c = GetParam();
    const std::optional<double> got = Percentile(c.samples, c.share);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
        EXPECT_NEAR(*got, *c.expected, 1e-9);
    }
}

std::vector<double> OneToHundredShuffled()
{
    std::vector<double> samples;
    // 37 shares no factor with 100, so each of 1 to 100 appears once, in scrambled order.
    for (int i = 0; i < 100; ++i) samples.push_back((i * 37) % 100 + 1);
    return samples;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PercentileTest,
    testing::Values(
        PercentileCase{"none", {}, 0.5, std::nullopt}, PercentileCase{"one", {7}, 0.95, 7},
        PercentileCase{"oddMedian", {9, 1, 5}, 0.5, 5},
        PercentileCase{"evenMedian", {4, 1, 3, 2}, 0.5, 2.5},
        PercentileCase{"p95", OneToHundredShuffled(), 0.95, 95.05},
        PercentileCase{
            "p95Ties", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 10, 50}, 0.95, 10},
        PercentileCase{"least", {3, 2, 8}, 0, 2}, PercentileCase{"most", {3, 2, 8}, 1, 8}),
    [](const testing::TestParamInfo<PercentileCase>& info) { return info.param.name; });

}  // namespace
