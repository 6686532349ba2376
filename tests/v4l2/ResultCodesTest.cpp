/*
 * Checks the two-way mapping between errno values and HResult codes, and the text the platform
 * backend gives for each code. One table drives a test through both directions, the raw 32-bit
 * value and the description. Further tests cover errnos that fold onto a shared code, unlisted
 * errnos that become kFail, and zero becoming kOk. The last test covers codes with no single
 * errno, whose reverse mapping is 0 and whose description is empty.
 */
#include "ResultCodes.h"
#include "V4l2Backend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

using namespace capture;
using namespace capture::v4l2;

namespace {

// One row of the round trip: an errno, the named code it must map to, that code's raw value and
// the message text for the errno.
struct ErrnoCase {
    int error;
    HResult code;
    std::uint32_t bits;  // the value users see and search for
    const char16_t* description;
};

const ErrnoCase kErrnoCases[] = {
    {EACCES, kAccessDenied, 0x80070005, u"Permission denied"},
    {EBUSY, kBusy, 0x800700AA, u"Device or resource busy"},
    {EIO, kGenFailure, 0x8007001F, u"Input/output error"},
    {ENOENT, kFileNotFound, 0x80070002, u"No such file or directory"},
    {ENODEV, kDeviceNotConnected, 0x8007048F, u"No such device"},
    {EINVAL, kInvalidArg, 0x80070057, u"Invalid argument"},
    {ENOMEM, kOutOfMemory, 0x8007000E, u"Cannot allocate memory"},
    // A USB camera's mode that needs more bandwidth than the bus has left.
    {ENOSPC, kDiskFull, 0x80070070, u"No space left on device"},
    {ETIMEDOUT, kTimeout, 0x800705B4, u"Connection timed out"},
};

TEST(ResultCodes, EachErrnoHasItsCodeAndTheLibraryText)
{
    Backend& backend = PlatformBackend();
    for (const ErrnoCase& c : kErrnoCases) {
        SCOPED_TRACE(testing::Message() << "errno " << c.error);
        EXPECT_EQ(ResultOfErrno(c.error), c.code);
        // Comparing the raw bits as well makes a changed constant fail here even when both
        // directions still agree with each other.
        EXPECT_EQ(static_cast<std::uint32_t>(ResultOfErrno(c.error)), c.bits);
        // Each code in the table must map back to exactly its own errno, so no two rows may share
        // a code.
        EXPECT_EQ(ErrnoOfResult(c.code), c.error);
        EXPECT_EQ(backend.DescribeResult(c.code), c.description);
    }
}

// Only the forward direction holds for these, since the shared code maps back to the table's
// errno: for example, kAccessDenied gives EACCES, not EPERM.
TEST(ResultCodes, SiblingErrnosShareACode)
{
    // ERANGE: a driver refusing a control value out of its range.
    const std::pair<int, HResult> siblings[] = {
        {EPERM, kAccessDenied}, {ENXIO, kDeviceNotConnected}, {ERANGE, kInvalidArg}};
    for (const auto& [error, code] : siblings) {
        SCOPED_TRACE(error);
        EXPECT_EQ(ResultOfErrno(error), code);
    }
}

TEST(ResultCodes, OtherErrnosAreAGeneralFailure)
{
    // 9999 is a value outside every errno listed here.
    for (int error : {EAGAIN, ENOTTY, EFAULT, EPIPE, 9999}) {
        SCOPED_TRACE(error);
        EXPECT_EQ(ResultOfErrno(error), kFail);
    }
    // Zero means no error, so it maps to kOk, not to the general failure.
    EXPECT_EQ(ResultOfErrno(0), kOk);
}

TEST(ResultCodes, CodesNotMadeFromOneErrnoHaveNoDescription)
{
    Backend& backend = PlatformBackend();
    for (HResult code : {kOk, kFail, kShutdown, kInvalidMediaType, kNoMoreTypes,
                         kInsufficientBuffer, MakeHResult(0x80070006)}) {
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<std::uint32_t>(code));
        // Zero from ErrnoOfResult means no single errno produced the code, and for the same codes
        // the description is empty.
        EXPECT_EQ(ErrnoOfResult(code), 0);
        EXPECT_TRUE(backend.DescribeResult(code).empty());
    }
}

}  // namespace
