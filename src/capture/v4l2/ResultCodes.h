// The mapping of the C library's error numbers to the capture layer's result
// codes, and back to the C library's text for DescribeResult.
#pragma once

#include "capture/Capture.h"

#include <string>

namespace capture::v4l2 {

// Every failing system call ends in exactly one of these codes.
HResult ResultOfErrno(int error);

// The error number a code was made from; 0 for codes ResultOfErrno does not
// produce from one particular number (kFail covers many).
int ErrnoOfResult(HResult code);

// The C library's text for the number behind code (kDamagedFrames, which has
// none, has a text of its own), empty when there is none.
std::u16string DescribeErrnoResult(HResult code);

}  // namespace capture::v4l2
