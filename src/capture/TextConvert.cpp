/*
 * Converts between UTF-8 and UTF-16 by decoding each input sequence to one code point and encoding
 * it again. Malformed, overlong, surrogate or out-of-range input becomes U+FFFD, and conversion
 * goes on with the rest of the text instead of failing.
 */
#include "TextConvert.h"

#include <cstdint>

namespace capture {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A code point at or above U+10000 becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
// giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// The four branches carry 7, 11, 16 and 21 bits of the code point, so the input must not exceed
// U+10FFFF, which both callers ensure.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // One unit per byte is enough: no UTF-8 sequence of n bytes yields more than n UTF-16 units.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t extra = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            // A stray continuation byte or a lead of 0xF8 and above is replaced on its own and
            // skipped by one byte.
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t used = 1;
        bool valid = true;
        for (; used <= extra; ++used) {
            // A truncated or broken sequence stops at the first bad byte; used then counts only
            // the bytes consumed, so that byte is read again as a new lead.
            if (i + used >= text.size() ||
                (static_cast<std::uint8_t>(text[i + used]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = c << 6 | (static_cast<std::uint8_t>(text[i + used]) & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        if (valid && (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
        AppendUtf16(out, valid ? c : kReplacement);
        i += used;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one is one code point: 0xD83D 0xDE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace capture
