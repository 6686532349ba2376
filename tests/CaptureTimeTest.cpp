// Capture times on the steady clock, whatever clock a producer stamps on.
#include "capture/Capture.h"

#include <gtest/gtest.h>

namespace {

struct StampCase {
    const char* name;
    std::int64_t stamp;
    std::int64_t expected;
};

void PrintTo(const StampCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr std::int64_t kArrived = 5'000'000'000;  // 500 s after boot, in 100 ns
constexpr std::int64_t kMs = 10'000;

class SteadyCaptureTimeTest : public testing::TestWithParam<StampCase> {};

// A producer's stamp is kept only where it can be on the steady clock.
TEST_P(SteadyCaptureTimeTest, KeepsAStampOnTheSteadyClockElseTheArrival)
{
    EXPECT_EQ(capture::SteadyCaptureTime(GetParam().stamp, kArrived), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, SteadyCaptureTimeTest,
    testing::Values(StampCase{"justBefore", kArrived - 40 * kMs, kArrived - 40 * kMs},
                    StampCase{"atArrival", kArrived, kArrived}, StampCase{"none", 0, kArrived},
                    StampCase{"streamRelative", 3 * kMs, kArrived},
                    StampCase{"inTheFuture", kArrived + kMs, kArrived},
                    StampCase{"wallClock", 17'000'000'000'000'000, kArrived},
                    StampCase{"olderThanASecond", kArrived - 1001 * kMs, kArrived}),
    [](const testing::TestParamInfo<StampCase>& info) { return info.param.name; });

}  // namespace
