/*
 * Converts device modes and the current format into attribute-store media types and back, and
 * picks the mode a requested type selects. ReadModeRequest collects the keys that are present.
 * Matches compares them with each mode through the FormatRules conversions, and FindRequestedMode
 * chooses among the matches.
 */
#include "MediaTypes.h"

namespace capture::v4l2 {

namespace {

bool SameRate(std::uint64_t a, std::uint64_t b)
{
    // 30/1 and 60/2 are the same rate.
    const std::uint64_t aFrames = a >> 32, aSeconds = a & 0xFFFFFFFFu;
    const std::uint64_t bFrames = b >> 32, bSeconds = b & 0xFFFFFFFFu;
    // A zero seconds part gives no ratio to cross-multiply, so in that case only identical packed
    // values count as equal.
    if (aSeconds == 0 || bSeconds == 0) return a == b;
    return aFrames * bSeconds == bFrames * aSeconds;
}

bool Matches(const DeviceMode& mode, const ModeRequest& request)
{
    if (request.majorType && *request.majorType != kMediaTypeVideo) return false;
    // A request without a subtype matches no mode. A missing major type, size or rate matches any
    // mode.
    if (!request.subtype || *request.subtype != SubtypeOfPixelFormat(mode.pixelFormat))
        return false;
    if (request.frameSize && *request.frameSize != PackPair(mode.size.width, mode.size.height)) {
        return false;
    }
    if (request.frameRate && !SameRate(*request.frameRate, RateOfInterval(mode.interval)))
        return false;
    return true;
}

}  // namespace

ModeRequest ReadModeRequest(Attributes& type)
{
    ModeRequest request;
    Guid guid;
    std::uint64_t pair = 0;
    if (Succeeded(type.GetGUID(Key::MajorType, &guid))) request.majorType = guid;
    if (Succeeded(type.GetGUID(Key::Subtype, &guid))) request.subtype = guid;
    if (Succeeded(type.GetUINT64(Key::FrameSize, &pair))) request.frameSize = pair;
    if (Succeeded(type.GetUINT64(Key::FrameRate, &pair))) request.frameRate = pair;
    return request;
}

void DescribeMode(const DeviceMode& mode, AttributeStore* type)
{
    type->SetGUID(Key::MajorType, kMediaTypeVideo);
    type->SetGUID(Key::Subtype, SubtypeOfPixelFormat(mode.pixelFormat));
    type->SetUINT64(Key::FrameSize, PackPair(mode.size.width, mode.size.height));
    // A mode without a usable interval gets no rate key.
    if (std::uint64_t rate = RateOfInterval(mode.interval); rate != 0) {
        type->SetUINT64(Key::FrameRate, rate);
    }
}

void DescribeFormat(const CurrentFormat& format, AttributeStore* type)
{
    DescribeMode({format.pixelFormat, format.size, format.interval}, type);
    if (!IsCompressedFormat(format.pixelFormat) && format.bytesPerLine != 0) {
        type->SetUINT32(Key::DefaultStride, format.bytesPerLine);
    }
}

std::optional<std::size_t> FindRequestedMode(const std::vector<DeviceMode>& modes,
                                             const ModeRequest& request, Interval current)
{
    std::optional<std::size_t> first;
    for (std::size_t index = 0; index < modes.size(); ++index) {
        if (!Matches(modes[index], request)) continue;
        // When the request sets a rate, that rate has already decided the match, so the first
        // matching mode wins.
        if (request.frameRate) return index;
        if (!first) first = index;
        // Without a rate, the mode that keeps the current rate is preferred. For example, with
        // modes at 1/30 and 1/15 of one size and a current interval of 1/15, the second is
        // returned. If no mode keeps the current rate, the first match is returned.
        if (RateOfInterval(current) != 0 &&
            SameRate(RateOfInterval(modes[index].interval), RateOfInterval(current))) {
            return index;
        }
    }
    return first;
}

}  // namespace capture::v4l2
