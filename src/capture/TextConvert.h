// UTF-8 (device names, paths, the C library's texts) to and from the UTF-16
// text of the capture layer.
#pragma once

#include <string>
#include <string_view>

namespace capture {

// Malformed sequences become U+FFFD so that a bad card name still shows.
std::u16string Utf8ToUtf16(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace capture
