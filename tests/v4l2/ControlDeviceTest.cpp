// The backend's own device and controls against a scripted driver: what one
// control's error number does to the device, and which calls reading the
// controls' states makes. This program replaces ioctl: opened as a capture
// device, /dev/null answers as a driver with two controls, the second of
// which fails every call with the error number the test chooses.
#include "CaptureDevice.h"
#include "V4l2Controls.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <ostream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using namespace capture;
using namespace capture::v4l2;

namespace {

constexpr std::uint32_t kHealthy = V4L2_CID_BRIGHTNESS;
constexpr std::uint32_t kFailing = V4L2_CID_CONTRAST;
constexpr std::int32_t kHealthyValue = 42;

int failingError = 0;  // what every call about kFailing answers

// The driver's calls, with the control each was about (the first of a batch).
struct Call {
    unsigned long request;
    std::uint32_t id;
    friend bool operator==(const Call&, const Call&) = default;
};
std::vector<Call> calls;

void PrintTo(const Call& call, std::ostream* out)
{
    *out << std::hex << "{request 0x" << call.request << ", id 0x" << call.id << "}";
}

bool IsNullDevice(int descriptor)
{
    struct stat status {};
    return fstat(descriptor, &status) == 0 && S_ISCHR(status.st_mode) &&
           status.st_rdev == makedev(1, 3);
}

// The scripted driver: its answer to one call, as an error number.
int Drive(unsigned long request, void* argument)
{
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* capability = static_cast<v4l2_capability*>(argument);
        *capability = {};
        capability->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        return 0;
    }
    case VIDIOC_QUERY_EXT_CTRL: {
        auto* query = static_cast<v4l2_query_ext_ctrl*>(argument);
        calls.push_back({request, query->id});
        const bool next = (query->id & kWalkFlags) != 0;
        const std::uint32_t id = query->id & ~kWalkFlags;
        std::uint32_t found = id;
        if (next) found = id < kHealthy ? kHealthy : id < kFailing ? kFailing : 0;
        if (found == kFailing) return failingError;
        if (found != kHealthy) return EINVAL;
        *query = {};
        query->id = kHealthy;
        query->type = V4L2_CTRL_TYPE_INTEGER;
        query->maximum = 255;
        query->step = 1;
        query->elems = 1;
        query->elem_size = 4;
        return 0;
    }
    case VIDIOC_G_EXT_CTRLS:
    case VIDIOC_S_EXT_CTRLS: {
        auto* controls = static_cast<v4l2_ext_controls*>(argument);
        calls.push_back({request, controls->count == 0 ? 0 : controls->controls[0].id});
        for (std::uint32_t i = 0; i < controls->count; ++i) {
            if (controls->controls[i].id == kFailing) return failingError;
            if (controls->controls[i].id != kHealthy) return EINVAL;
            if (request == VIDIOC_G_EXT_CTRLS) controls->controls[i].value = kHealthyValue;
        }
        return 0;
    }
    default: calls.push_back({request, 0}); return ENOTTY;
    }
}

}  // namespace

extern "C" int ioctl(int descriptor, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (!IsNullDevice(descriptor)) {
        return static_cast<int>(syscall(SYS_ioctl, descriptor, request, argument));
    }
    const int error = Drive(request, argument);
    if (error == 0) return 0;
    errno = error;
    return -1;
}

namespace {

struct ErrorCase {
    int error;
    bool gone;  // the whole device is
};

TEST(ControlDevice, OnlyNoSuchDeviceMakesTheDeviceGone)
{
    // ENXIO comes from some capture cards for one control; the device is still there.
    const ErrorCase cases[] = {{ENXIO, false}, {EIO, false}, {EBUSY, false}, {ENODEV, true}};
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.error);
        failingError = c.error;
        std::shared_ptr<CaptureDevice> device;
        ASSERT_EQ(CaptureDevice::Open("/dev/null", &device), kOk);
        V4l2Controls controls(device);

        std::vector<ControlInfo> listed;
        const HResult listing = controls.ListControls(&listed);
        std::int64_t value = 0;
        const HResult get = controls.GetControl(kFailing, &value);
        const HResult set = controls.SetControl(kFailing, 1);
        if (c.gone) {
            EXPECT_EQ(listing, kDeviceNotConnected);
            EXPECT_EQ(get, kDeviceNotConnected);
            EXPECT_EQ(device->Usable(), kDeviceNotConnected);
            EXPECT_EQ(controls.GetControl(kHealthy, &value), kDeviceNotConnected);
            continue;
        }
        // The failing control is left out of the listing and fails on its own,
        // with a code that does not say the camera is gone.
        ASSERT_EQ(listing, kOk);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].id, kHealthy);
        EXPECT_EQ(listed[0].value, kHealthyValue);
        EXPECT_TRUE(Failed(get));
        EXPECT_FALSE(IsDeviceGone(get)) << std::hex << get;
        EXPECT_TRUE(Failed(set));
        EXPECT_FALSE(IsDeviceGone(set)) << std::hex << set;
        EXPECT_EQ(device->Usable(), kOk);
        EXPECT_EQ(controls.GetControl(kHealthy, &value), kOk);
        EXPECT_EQ(value, kHealthyValue);
        EXPECT_EQ(controls.SetControl(kHealthy, 7), kOk);
    }
}

// Reading the states back after a change asks each control once, directly,
// and reads the values in one call: no walk, no menus, on a webcam where each
// query may be a USB transfer.
TEST(ControlDevice, StatesAreReadWithOneQueryPerControlAndOneRead)
{
    failingError = EIO;
    std::shared_ptr<CaptureDevice> device;
    ASSERT_EQ(CaptureDevice::Open("/dev/null", &device), kOk);
    V4l2Controls controls(device);
    calls.clear();
    std::vector<ControlState> states;
    ASSERT_EQ(controls.ReadStates({kHealthy, kFailing}, &states), kOk);
    EXPECT_EQ(states, (std::vector<ControlState>{{kHealthy, kHealthyValue, false, false}}));
    EXPECT_EQ(calls, (std::vector<Call>{{VIDIOC_QUERY_EXT_CTRL, kHealthy},
                                        {VIDIOC_QUERY_EXT_CTRL, kFailing},
                                        {VIDIOC_G_EXT_CTRLS, kHealthy}}));
}

}  // namespace
