/*
 * Tests the error text builder. It writes the label, then "failed", then the code as eight
 * upper-case hex digits, then the system's description with trailing whitespace and line breaks
 * trimmed, and finally a hint chosen by the code and the platform. It also checks how frame
 * formats are named.
 */
#include "CameraError.h"

#include "capture/fake/FakeBackend.h"

#include <gtest/gtest.h>

using namespace capture;

namespace {

const std::u16string kInUse = u". The camera may be in use by another application.";
const std::u16string kAccess =
    kPlatformIsWindows
        ? u". Windows may be blocking camera access for desktop apps - check Settings > Privacy & "
          u"security > Camera and enable \"Let desktop apps access your camera\"."
        : u". The camera device may not be accessible to your user - check that your user is in "
          u"the \"video\" group.";
// Off Windows, the no-space code gets a USB bandwidth hint; on Windows it gets none.
const std::u16string kBandwidth =
    kPlatformIsWindows ? u""
                       : u". The USB connection may not have enough bandwidth for this mode: "
                         u"choose a smaller size or a lower frame rate, or plug the camera into "
                         u"another USB port.";

TEST(CameraErrorTest, FormatsLabelCodeDescriptionAndHint)
{
    struct Case {
        const char16_t* label;
        std::uint32_t code;
        std::u16string description;  // what the system says
        std::u16string expected;
    };
    // Leading whitespace in a description is kept and only trailing whitespace is trimmed. An
    // all-whitespace description is dropped together with its separator, a null label becomes
    // "Camera operation", and format characters pass through literally.
    const Case cases[] = {
        {u"Opening the camera", 0x80070005, u"Access is denied.\r\n",
         u"Opening the camera failed (0x80070005 - Access is denied.)" + kAccess},
        {u"Opening the camera", 0xC00D3704, u"",
         u"Opening the camera failed (0xC00D3704)" + kInUse},
        {u"Starting the camera reader", 0x800700AA, u"Device or resource busy   ",
         u"Starting the camera reader failed (0x800700AA - Device or resource busy)" + kInUse},
        {u"Enumerating cameras", 0x8007001F, u"\r\n \r\n",
         u"Enumerating cameras failed (0x8007001F)" + kInUse},
        {u"Reading the camera mode", 0x80004005, u"  Unspecified error\t",
         u"Reading the camera mode failed (0x80004005 -   Unspecified error\t)"},
        {nullptr, 0x1F, u"", u"Camera operation failed (0x0000001F)"},
        {u"Selecting the camera mode", 0, u"", u"Selecting the camera mode failed (0x00000000)"},
        {u"Starting the camera", 0x80070070, u"No space left on device",
         u"Starting the camera failed (0x80070070 - No space left on device)" + kBandwidth},
        {u"X", 0xabcdef01, u"%s %n", u"X failed (0xABCDEF01 - %s %n)"},
    };
    for (const Case& c : cases) {
        // A fresh fake for each case, so only this case's description is registered.
        fake::FakeBackend system;
        system.SetDescription(static_cast<HResult>(c.code), c.description);
        const std::u16string text = FormatCameraError(c.label, c.code, system);
        EXPECT_EQ(text, c.expected) << std::hex << c.code;
    }
}

TEST(CameraErrorTest, HintsHaveTheirDocumentedLengths)
{
    fake::FakeBackend system;
    const std::u16string base = u"L failed (0x800700AA)";
    // With no description set, the text beyond the bare base is the hint alone: 50 characters for
    // the in-use hint and 153 for the Windows access hint.
    EXPECT_EQ(FormatCameraError(u"L", 0x800700AA, system).size() - base.size(), 50u);
    if (kPlatformIsWindows) {
        EXPECT_EQ(FormatCameraError(u"L", 0x80070005, system).size() - base.size(), 153u);
    }
}

}  // namespace

TEST(CameraErrorTest, FramesAreNamedByTheirFormatAndSize)
{
    const struct {
        Guid subtype;
        const char16_t* named;
    } cases[] = {
        {kSubtypeMjpg, u"MJPG 640x480"},
        {kSubtypeYuy2, u"YUY2 640x480"},
        {kSubtypeRgb32, u"RGB32 640x480"},
        {kSubtypeRgb24, u"RGB24 640x480"},
        {kSubtypeH264, u"H264 640x480"},
        {FourccSubtype(0x01020304), u"an unknown format 640x480"},
        {kGuidNull, u"an unknown format 640x480"},
    };
    // Names come from the subtype; an unrecognized FourCC and the null GUID both read as "an
    // unknown format".
    for (const auto& c : cases) EXPECT_EQ(DescribeFrames(c.subtype, 640, 480), c.named);
}
