// The capture layer spells the Windows GUIDs, result codes and flags out on
// its own so that it builds everywhere; here they meet the SDK's values, read
// from the SDK's libraries at run time.
#include "MfKeys.h"
#include "capture/Capture.h"

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace capture;

// One GUID as the capture layer spells it and as the SDK declares it; the name only labels a
// failing case.
struct GuidCase {
    const char* name;
    Guid ours;
    GUID sdk;
};

// Renders a GUID in the usual 8-4-4-4-12 uppercase hex form, so a mismatch prints both values
// readably. The 36 characters and the terminator fit the 40-byte buffer.
std::string Text(const Guid& guid)
{
    char text[40];
    // data1 is cast to unsigned to match what %08X takes. The two 16-bit fields and the bytes
    // promote to int through the variadic call.
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(guid.data1), guid.data2, guid.data3, guid.data4[0],
                  guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5],
                  guid.data4[6], guid.data4[7]);
    return text;
}

TEST(MfConstants, GuidsAreTheSdks)
{
    // Each entry names the SDK constant it checks, so a failure message points at the one that
    // differs.
    const GuidCase cases[] = {
        {"MFMediaType_Video", kMediaTypeVideo, MFMediaType_Video},
        {"VIDCAP_GUID", kSourceTypeVideoCapture, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID},
        {"MFVideoFormat_RGB32", kSubtypeRgb32, MFVideoFormat_RGB32},
        {"MFVideoFormat_ARGB32", kSubtypeArgb32, MFVideoFormat_ARGB32},
        {"MFVideoFormat_RGB24", kSubtypeRgb24, MFVideoFormat_RGB24},
        {"MFVideoFormat_NV12", kSubtypeNv12, MFVideoFormat_NV12},
        {"MFVideoFormat_YUY2", kSubtypeYuy2, MFVideoFormat_YUY2},
        {"MFVideoFormat_UYVY", kSubtypeUyvy, MFVideoFormat_UYVY},
        {"MFVideoFormat_YV12", kSubtypeYv12, MFVideoFormat_YV12},
        {"MFVideoFormat_MJPG", kSubtypeMjpg, MFVideoFormat_MJPG},
        {"MFVideoFormat_H264", kSubtypeH264, MFVideoFormat_H264},
        {"GUID_NULL", kGuidNull, GUID_NULL},
    };
    // Conversion is checked both ways. FromWindows must give our spelling, compared as text so a
    // failure shows both values. ToWindows must give back a GUID the SDK counts as equal.
    for (const GuidCase& c : cases) {
        EXPECT_EQ(Text(c.ours), Text(mf::FromWindows(c.sdk))) << c.name;
        EXPECT_TRUE(IsEqualGUID(mf::ToWindows(c.ours), c.sdk)) << c.name;
    }
}

TEST(MfConstants, KeysAreTheSdksAttributes)
{
    // Each Key value must map through AttributeKey to the attribute GUID the SDK declares under
    // the listed name.
    const struct {
        Key key;
        const char* name;
        GUID sdk;
    } cases[] = {
        {Key::SourceType, "MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE", MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE},
        {Key::FriendlyName, "MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME",
         MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME},
        {Key::SymbolicLink, "VIDCAP_SYMBOLIC_LINK",
         MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK},
        {Key::EnableAdvancedVideoProcessing, "MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING",
         MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING},
        {Key::DisableConverters, "MF_READWRITE_DISABLE_CONVERTERS",
         MF_READWRITE_DISABLE_CONVERTERS},
        {Key::MajorType, "MF_MT_MAJOR_TYPE", MF_MT_MAJOR_TYPE},
        {Key::Subtype, "MF_MT_SUBTYPE", MF_MT_SUBTYPE},
        {Key::FrameSize, "MF_MT_FRAME_SIZE", MF_MT_FRAME_SIZE},
        {Key::FrameRate, "MF_MT_FRAME_RATE", MF_MT_FRAME_RATE},
        {Key::DefaultStride, "MF_MT_DEFAULT_STRIDE", MF_MT_DEFAULT_STRIDE},
    };
    for (const auto& c : cases) EXPECT_TRUE(IsEqualGUID(mf::AttributeKey(c.key), c.sdk)) << c.name;
}

TEST(MfConstants, ResultCodesAreTheSdks)
{
    // Codes built from Win32 errors go through HRESULT_FROM_WIN32, the form in which the SDK
    // reports them, so our constants must already hold the mapped value.
    const struct {
        const char* name;
        HResult ours;
        HRESULT sdk;
    } cases[] = {
        {"S_OK", kOk, S_OK},
        {"E_NOTIMPL", kNotImplemented, E_NOTIMPL},
        {"E_POINTER", kNullPointer, E_POINTER},
        {"E_FAIL", kFail, E_FAIL},
        {"RPC_E_CHANGED_MODE", kChangedMode, RPC_E_CHANGED_MODE},
        {"ERROR_FILE_NOT_FOUND", kFileNotFound, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"E_ACCESSDENIED", kAccessDenied, E_ACCESSDENIED},
        {"E_OUTOFMEMORY", kOutOfMemory, E_OUTOFMEMORY},
        {"ERROR_GEN_FAILURE", kGenFailure, HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)},
        {"E_INVALIDARG", kInvalidArg, E_INVALIDARG},
        {"ERROR_INSUFFICIENT_BUFFER", kInsufficientBuffer,
         HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)},
        {"ERROR_BUSY", kBusy, HRESULT_FROM_WIN32(ERROR_BUSY)},
        {"ERROR_DEVICE_NOT_CONNECTED", kDeviceNotConnected,
         HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED)},
        {"ERROR_TIMEOUT", kTimeout, HRESULT_FROM_WIN32(ERROR_TIMEOUT)},
        {"MF_E_INVALIDREQUEST", kInvalidRequest, MF_E_INVALIDREQUEST},
        {"MF_E_INVALIDMEDIATYPE", kInvalidMediaType, MF_E_INVALIDMEDIATYPE},
        {"MF_E_NO_MORE_TYPES", kNoMoreTypes, MF_E_NO_MORE_TYPES},
        {"MF_E_ATTRIBUTENOTFOUND", kAttributeNotFound, MF_E_ATTRIBUTENOTFOUND},
        {"MF_E_INVALIDTYPE", kInvalidType, MF_E_INVALIDTYPE},
        {"MF_E_HW_MFT_FAILED_START_STREAMING", kHwMftFailedStartStreaming,
         MF_E_HW_MFT_FAILED_START_STREAMING},
        {"MF_E_SHUTDOWN", kShutdown, MF_E_SHUTDOWN},
        {"MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED", kVideoDeviceInvalidated,
         MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED},
    };
    for (const auto& c : cases) {
        // Both sides are compared as unsigned 32-bit patterns. Failure codes have the top bit set
        // and so are negative as HRESULT; the cast keeps the comparison from depending on how
        // HResult is signed.
        EXPECT_EQ(static_cast<std::uint32_t>(c.ours), static_cast<std::uint32_t>(c.sdk)) << c.name;
    }
}

TEST(MfConstants, ReaderFlagsAreTheSdks)
{
    // The SDK's enum values are cast to 32-bit unsigned so that both sides compare as the same
    // type.
    EXPECT_EQ(kFirstVideoStream, static_cast<std::uint32_t>(MF_SOURCE_READER_FIRST_VIDEO_STREAM));
    EXPECT_EQ(kStreamFlagEndOfStream, static_cast<std::uint32_t>(MF_SOURCE_READERF_ENDOFSTREAM));
    EXPECT_EQ(kStreamFlagCurrentMediaTypeChanged,
              static_cast<std::uint32_t>(MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED));
    EXPECT_EQ(kStreamFlagStreamTick, static_cast<std::uint32_t>(MF_SOURCE_READERF_STREAMTICK));
    // MF_VERSION and MFSTARTUP_FULL have no capture spelling checked here. They are pinned to
    // fixed literals, so a header that declares them differently shows up as a failure.
    EXPECT_EQ(static_cast<unsigned long>(MF_VERSION), 0x20070ul);
    EXPECT_EQ(MFSTARTUP_FULL, 0);
}

}  // namespace
