#include "SourceConfig.h"

namespace capture {

namespace {

// Longer than any device path the kernel creates or node name a media server gives.
constexpr std::uint32_t kLinkCapacity = 4096;

}  // namespace

HResult CheckVideoCaptureSource(Attributes& config)
{
    Guid type;
    if (Failed(config.GetGUID(Key::SourceType, &type)) || type != kSourceTypeVideoCapture) {
        return kInvalidArg;
    }
    return kOk;
}

HResult ReadSymbolicLink(Attributes& config, std::u16string* link)
{
    link->assign(kLinkCapacity, u'\0');
    std::uint32_t length = 0;
    if (const HResult hr = config.GetString(Key::SymbolicLink, link->data(), kLinkCapacity, &length);
        Failed(hr)) {
        link->clear();
        return hr;
    }
    link->resize(length);
    return kOk;
}

}  // namespace capture
