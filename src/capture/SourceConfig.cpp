#include "SourceConfig.h"

#include <algorithm>

namespace capture {

HResult CheckVideoCaptureSource(Attributes& config)
{
    Guid type;
    if (Failed(config.GetGUID(Key::SourceType, &type)) || type != kSourceTypeVideoCapture) {
        return kInvalidArg;
    }
    return kOk;
}

HResult ReadText(Attributes& attributes, Key key, std::u16string* text)
{
    // Most texts (names, device paths) fit the first buffer.
    for (std::uint32_t capacity = 256;; capacity = std::min(capacity * 4, kMaxTextLength + 1)) {
        text->assign(capacity, u'\0');
        std::uint32_t length = 0;
        const HResult hr = attributes.GetString(key, text->data(), capacity, &length);
        if (Succeeded(hr)) {
            // The text ends at its NUL, and never past the buffer.
            text->resize(std::min<std::size_t>({length, text->find(u'\0'), capacity}));
            return kOk;
        }
        if (hr != kInsufficientBuffer || capacity > kMaxTextLength) {
            text->clear();
            return hr;
        }
    }
}

HResult ReadSymbolicLink(Attributes& config, std::u16string* link)
{
    return ReadText(config, Key::SymbolicLink, link);
}

}  // namespace capture
