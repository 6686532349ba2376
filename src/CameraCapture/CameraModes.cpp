/*
 * Ranks camera modes. ScoreMode weighs a mode's size, rounded frame rate and subtype against a
 * request. ChooseMode keeps the first index with the highest score. ModeOrder sorts listed modes
 * largest area first.
 */
#include "CameraModes.h"

namespace {

// Score arithmetic is 32-bit and wraps; intermediate values are computed wide
// so that no step overflows.
constexpr std::int32_t Wrap(std::int64_t value)
{
    return static_cast<std::int32_t>(value);
}

std::int64_t Abs(std::int64_t value)
{
    return value < 0 ? -value : value;
}

constexpr std::int32_t kExactSizeScore = 10000;
constexpr std::int32_t kRateScore = 1000;
constexpr std::int32_t kRatePenaltyPerFps = 10;
constexpr std::int32_t kPreferredBonus = 500;
constexpr std::int32_t kNoSizeScore = -1;
constexpr std::int32_t kStartingBestScore = -1000000;

std::int64_t Area(const CameraMode& mode)
{
    return static_cast<std::int64_t>(mode.width) * mode.height;
}

}  // namespace

std::int32_t RoundedFrameRate(std::int32_t numerator, std::int32_t denominator)
{
    if (denominator <= 0) return 0;
    // The frame rate rounds to the nearest whole number; for example, 30000/1001 gives (30000 +
    // 500) / 1001 = 30.
    return Wrap(static_cast<std::int64_t>(numerator) + denominator / 2) / denominator;
}

bool IsPreferredSubtype(const capture::Guid& subtype)
{
    using namespace capture;
    return subtype == kSubtypeNv12 || subtype == kSubtypeYuy2 || subtype == kSubtypeUyvy ||
           subtype == kSubtypeRgb32 || subtype == kSubtypeRgb24;
}

std::int32_t ScoreMode(const NativeMode& mode, std::int32_t width, std::int32_t height,
                       std::int32_t fps)
{
    // A mode without a size still scores above kStartingBestScore, so ChooseMode picks the first
    // such mode when no mode has a size.
    if (mode.width < 1 || mode.height < 1) return kNoSizeScore;
    const std::int32_t rate = RoundedFrameRate(mode.fpsNumerator, mode.fpsDenominator);

    std::int32_t sizeTerm;
    if (width >= 1 && height >= 1) {
        // An exact size scores 10000; any other size scores minus its distance, so 1280x720
        // against a request of 1920x1080 gives -(640 + 360) = -1000.
        sizeTerm = mode.width == width && mode.height == height
                       ? kExactSizeScore
                       : Wrap(-(Abs(std::int64_t{mode.width} - width) +
                                Abs(std::int64_t{mode.height} - height)));
    } else {
        // With no size requested, a larger area scores higher: 1920x1080 gives 2073.
        sizeTerm = Wrap(static_cast<std::int64_t>(mode.width) * mode.height / 1000);
    }
    // A 30 fps request against a 25 fps mode gives 1000 - 10 * 5 = 950. With no rate requested, or
    // a mode without a rate, the rounded rate itself is the term.
    const std::int32_t rateTerm =
        fps >= 1 && rate >= 1
            ? Wrap(kRateScore - kRatePenaltyPerFps * Abs(std::int64_t{rate} - fps))
            : rate;
    const std::int32_t bonus = IsPreferredSubtype(mode.subtype) ? kPreferredBonus : 0;
    return Wrap(std::int64_t{sizeTerm} + rateTerm + bonus);
}

std::size_t ChooseMode(const std::vector<NativeMode>& modes, std::int32_t width,
                       std::int32_t height, std::int32_t fps)
{
    std::size_t best = 0;
    std::int32_t bestScore = kStartingBestScore;
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const std::int32_t score = ScoreMode(modes[i], width, height, fps);
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

bool ModeOrder(const CameraMode& a, const CameraMode& b)
{
    if (Area(a) != Area(b)) return Area(a) > Area(b);
    const std::int32_t rateA = RoundedFrameRate(a.fpsNumerator, a.fpsDenominator);
    const std::int32_t rateB = RoundedFrameRate(b.fpsNumerator, b.fpsDenominator);
    if (rateA != rateB) return rateA > rateB;
    // A mode ties on area and rate with another, so only a preferred subtype placed against a
    // non-preferred one comes first. Otherwise the result is false both ways and the two count as
    // equal.
    return IsPreferredSubtype(a.subtype) && !IsPreferredSubtype(b.subtype);
}
