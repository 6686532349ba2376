#include "capture/TextConvert.h"

#include <gtest/gtest.h>

using namespace capture;

namespace {

TEST(TextConvert, RoundTripsEveryPlane)
{
    const std::pair<std::string, std::u16string> cases[] = {
        {"/dev/video0", u"/dev/video0"},
        {"", u""},
        {"Kamera \xC3\xBC"
         "ber",
         u"Kamera \u00FCber"},
        {"\xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4", u"\u6444\u50CF\u5934"},
        {"cam \xF0\x9F\x93\xB7", u"cam \U0001F4F7"},  // outside the basic plane: a surrogate pair
    };
    for (const auto& [utf8, utf16] : cases) {
        SCOPED_TRACE(utf8);
        EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
        EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
    }
}

TEST(TextConvert, MalformedInputBecomesReplacementCharacters)
{
    const std::pair<std::string, std::u16string> utf8Cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFD"
         "b"},                            // never a lead byte
        {"a\xC3", u"a\uFFFD"},            // cut short at the end
        {"\xC3(x", u"\uFFFD(x"},          // missing continuation keeps the next byte
        {"\xC0\xAF", u"\uFFFD"},          // overlong slash
        {"\xED\xA0\x80", u"\uFFFD"},      // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD"},  // past U+10FFFF
    };
    for (const auto& [utf8, utf16] : utf8Cases) {
        SCOPED_TRACE(testing::PrintToString(utf8));
        EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
    }
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD"
                                                                         "b");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
}

}  // namespace
