/*
 * Maps C library error numbers to the capture layer's result codes and back, and turns a code into
 * the C library's message text. ErrnoOfResult inverts ResultOfErrno, but where two numbers share a
 * code (EACCES and EPERM, ENODEV and ENXIO, EINVAL and ERANGE) it gives back the first one listed.
 * The described text can then name the neighbouring error, not the one that occurred.
 */
#include "ResultCodes.h"

#include "capture/TextConvert.h"

#include <cerrno>
#include <cstring>

namespace capture::v4l2 {

namespace {

// Copes with both the GNU (returns the text) and the POSIX (fills buf) form.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer)
{
    // The POSIX form returns 0 on success and writes into buffer; any other result leaves no text.
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* ErrorText(const char* result, const char* /*buffer*/)
{
    // The GNU form returns the text itself, which need not be buffer.
    return result;
}

}  // namespace

HResult ResultOfErrno(int error)
{
    switch (error) {
    case 0: return kOk;
    case EACCES:
    case EPERM: return kAccessDenied;
    case EBUSY: return kBusy;
    case EIO: return kGenFailure;
    case ENOENT: return kFileNotFound;
    case ENODEV:
    case ENXIO: return kDeviceNotConnected;
    case EINVAL:
    case ERANGE: return kInvalidArg;
    case ENOMEM: return kOutOfMemory;
    case ENOSPC: return kDiskFull;
    case ETIMEDOUT: return kTimeout;
    default: return kFail;
    }
}

int ErrnoOfResult(HResult code)
{
    switch (code) {
    case kAccessDenied: return EACCES;
    case kBusy: return EBUSY;
    case kGenFailure: return EIO;
    case kFileNotFound: return ENOENT;
    case kDeviceNotConnected: return ENODEV;
    case kInvalidArg: return EINVAL;
    case kOutOfMemory: return ENOMEM;
    case kDiskFull: return ENOSPC;
    case kTimeout: return ETIMEDOUT;
    default: return 0;
    }
}

std::u16string DescribeErrnoResult(HResult code)
{
    if (code == kDamagedFrames) return u"Every frame the camera sent was damaged.";
    const int error = ErrnoOfResult(code);
    // kFail and every other code with no single number behind it is described as empty.
    if (error == 0) return {};
    char buffer[256] = {};
    // Overload resolution on strerror_r's return type picks the ErrorText that matches the C
    // library in use; the other one goes unused, hence [[maybe_unused]].
    const char* text = ErrorText(strerror_r(error, buffer, sizeof buffer), buffer);
    return text == nullptr ? std::u16string() : Utf8ToUtf16(text);
}

}  // namespace capture::v4l2
