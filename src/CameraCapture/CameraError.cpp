/*
 * Builds the text users see for failed camera steps and for frames that cannot be shown.
 * FormatCameraError joins the step's label, the code in hex, the system's description of the code
 * with trailing blanks stripped, and a hint that Hint picks for a few codes. DescribeFrames names
 * a frame format and its size for a failure message.
 */
#include "CameraError.h"

#include <cstdio>

namespace {

constexpr char16_t kInUseHint[] = u". The camera may be in use by another application.";
constexpr char16_t kWindowsAccessHint[] =
    u". Windows may be blocking camera access for desktop apps - check Settings > Privacy & "
    u"security > Camera and enable \"Let desktop apps access your camera\".";
constexpr char16_t kLinuxAccessHint[] =
    u". The camera device may not be accessible to your user - check that your user is in the "
    u"\"video\" group.";
// ENOSPC from starting a stream: a USB controller's bandwidth is shared by
// every camera on it.
constexpr char16_t kBandwidthHint[] =
    u". The USB connection may not have enough bandwidth for this mode: choose a smaller size or "
    u"a lower frame rate, or plug the camera into another USB port.";

std::u16string_view Hint(std::uint32_t code)
{
    switch (code) {
    case 0x80070005: return capture::kPlatformIsWindows ? kWindowsAccessHint : kLinuxAccessHint;
    case 0x800700AA:
    case 0x8007001F:
    case 0xC00D3704: return kInUseHint;
    // On Windows this code gets no hint, so the message ends with the code and its description.
    case 0x80070070: return capture::kPlatformIsWindows ? std::u16string_view() : kBandwidthHint;
    default: return {};
    }
}

bool IsTrailingBlank(char16_t c)
{
    return c == u'\r' || c == u'\n' || c == u' ';
}

}  // namespace

std::u16string FormatCameraError(const char16_t* label, std::uint32_t code,
                                 capture::Backend& system)
{
    std::u16string result = label != nullptr ? label : u"Camera operation";

    char hex[16];
    // "0x%08X" always writes exactly ten characters for a 32-bit value, so copying the first ten
    // bytes takes the whole code; for example, 5 gives "0x00000005".
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    std::u16string codeText(hex, hex + 10);

    std::u16string description = system.DescribeResult(static_cast<capture::HResult>(code));
    while (!description.empty() && IsTrailingBlank(description.back())) description.pop_back();
    if (!description.empty()) codeText += u" - " + description;

    result += u" failed (" + codeText + u")";
    result += Hint(code);
    return result;
}

std::u16string DescribeFrames(const capture::Guid& subtype, std::uint32_t width,
                              std::uint32_t height)
{
    std::u16string format;
    if (subtype == capture::kSubtypeRgb32) {
        format = u"RGB32";
    } else if (subtype == capture::kSubtypeArgb32) {
        format = u"ARGB32";
    } else if (subtype == capture::kSubtypeRgb24) {
        format = u"RGB24";
    } else if (subtype == capture::FourccSubtype(subtype.data1)) {
        for (int shift = 0; shift < 32; shift += 8) {
            const auto c = static_cast<char16_t>((subtype.data1 >> shift) & 0xFF);
            if (c < 0x20 || c > 0x7E) {
                format.clear();
                break;
            }
            format += c;
        }
    }
    if (format.empty()) format = u"an unknown format";
    // The size is built in narrow characters and widened by append, which works because the digits
    // and 'x' are ASCII; for example, RGB32 at 640 by 480 gives "RGB32 640x480".
    std::string size = std::to_string(width);
    size += 'x';
    size += std::to_string(height);
    format += u' ';
    format.append(size.begin(), size.end());
    return format;
}
