#include "FrameTiming.h"

#include <algorithm>
#include <cmath>

// The samples are taken by value, so reordering them leaves the caller's list as it was.
std::optional<double> Percentile(std::vector<double> samples, double share)
{
    if (samples.empty()) return std::nullopt;
    // For 1, 2, 3, 4 at 0.5, rank is 1.5: below is index 1 (2), above index 2 (3), giving 2.5.
    const double rank = std::clamp(share, 0.0, 1.0) * static_cast<double>(samples.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    const std::size_t above = std::min(below + 1, samples.size() - 1);
    // Only the two ranks needed are put in place, not the whole list.
    std::nth_element(samples.begin(), samples.begin() + below, samples.end());
    const double low = samples[below];
    // After nth_element nothing past below is smaller, so their minimum is the next rank.
    const double high =
        above == below ? low : *std::min_element(samples.begin() + below + 1, samples.end());
    return low + (rank - static_cast<double>(below)) * (high - low);
}
