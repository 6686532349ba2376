/*
 * Builds the device's mode list from three nested driver enumerations: capture pixel formats, the
 * frame sizes of each format, and the frame intervals of each size. The result is one DeviceMode
 * per format, size and interval. Stepwise answers are reduced to a few values through SizesOfRange
 * and IntervalsOfRange. Each list stops at its end code or at kMaxEntries, and any other error
 * number is returned at once.
 */
#include "NativeModes.h"

#include <linux/videodev2.h>

#include <cerrno>

namespace capture::v4l2 {

namespace {

// A driver that never ends a list must not hang the program.
constexpr std::uint32_t kMaxEntries = 1024;

// The end of a list, or a driver without that enumeration.
bool EndOfList(int error)
{
    return error == EINVAL || error == ENOTTY;
}

int EnumerateSizes(const DeviceFile& file, std::uint32_t pixelFormat, std::vector<FrameSize>* sizes)
{
    for (std::uint32_t index = 0; index < kMaxEntries; ++index) {
        // The entry is zeroed so that only index and pixel format are set and every other field is
        // zero.
        v4l2_frmsizeenum entry{};
        entry.index = index;
        entry.pixel_format = pixelFormat;
        if (int error = file.Ioctl(VIDIOC_ENUM_FRAMESIZES, &entry); error != 0) {
            // Ending with EINVAL or ENOTTY counts as success and keeps whatever sizes were
            // collected.
            return EndOfList(error) ? 0 : error;
        }
        if (entry.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes->push_back({entry.discrete.width, entry.discrete.height});
            continue;
        }
        // Any type other than discrete, continuous included, is read as a range from the stepwise
        // fields.
        const v4l2_frmsize_stepwise& range = entry.stepwise;
        for (const FrameSize& size : SizesOfRange({{range.min_width, range.min_height},
                                                   {range.max_width, range.max_height},
                                                   range.step_width,
                                                   range.step_height})) {
            sizes->push_back(size);
        }
        return 0;  // a range is the only entry
    }
    return 0;
}

int EnumerateIntervals(const DeviceFile& file, std::uint32_t pixelFormat, FrameSize size,
                       std::vector<Interval>* intervals)
{
    for (std::uint32_t index = 0; index < kMaxEntries; ++index) {
        v4l2_frmivalenum entry{};
        entry.index = index;
        entry.pixel_format = pixelFormat;
        entry.width = size.width;
        entry.height = size.height;
        if (int error = file.Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &entry); error != 0) {
            return EndOfList(error) ? 0 : error;
        }
        if (entry.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            intervals->push_back({entry.discrete.numerator, entry.discrete.denominator});
            continue;
        }
        const v4l2_frmival_stepwise& range = entry.stepwise;
        for (const Interval& interval :
             IntervalsOfRange({range.min.numerator, range.min.denominator},
                              {range.max.numerator, range.max.denominator})) {
            intervals->push_back(interval);
        }
        // As with sizes, a range is returned only at index 0, so the walk ends after it.
        return 0;
    }
    return 0;
}

}  // namespace

int EnumerateModes(const DeviceFile& file, std::vector<DeviceMode>* modes)
{
    // If an error occurs, the modes added before it stay in the list.
    modes->clear();
    for (std::uint32_t formatIndex = 0; formatIndex < kMaxEntries; ++formatIndex) {
        v4l2_fmtdesc format{};
        format.index = formatIndex;
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (int error = file.Ioctl(VIDIOC_ENUM_FMT, &format); error != 0) {
            // Unlike the size and interval walks, only EINVAL ends the format list here; ENOTTY is
            // returned as an error.
            return error == EINVAL ? 0 : error;
        }
        std::vector<FrameSize> sizes;
        if (int error = EnumerateSizes(file, format.pixelformat, &sizes); error != 0) return error;
        for (const FrameSize& size : sizes) {
            std::vector<Interval> intervals;
            if (int error = EnumerateIntervals(file, format.pixelformat, size, &intervals);
                error != 0) {
                return error;
            }
            // A size with no intervals still gives one mode, with a zero interval that produces no
            // frame rate.
            if (intervals.empty()) modes->push_back({format.pixelformat, size, {}});
            for (const Interval& interval : intervals) {
                modes->push_back({format.pixelformat, size, interval});
            }
        }
    }
    return 0;
}

}  // namespace capture::v4l2
