/*
 * Converts between UTF-16 text and wxString through wxMBConvUTF16, passing the UTF-16 code units
 * to it as raw bytes; empty text returns an empty result at once.
 */
#include "WideText.h"

#include <cstring>

#include <wx/strconv.h>

wxString ToWx(std::u16string_view text)
{
    if (text.empty()) return wxString();
    wxMBConvUTF16 utf16;
    return wxString(reinterpret_cast<const char*>(text.data()), utf16,
                    text.size() * sizeof(char16_t));
}

std::u16string FromWx(const wxString& text)
{
    if (text.empty()) return {};
    wxMBConvUTF16 utf16;
    const wxCharBuffer bytes = text.mb_str(utf16);
    // The buffer's length is counted in bytes, so dividing by two gives the number of code units.
    const std::size_t length = bytes.length() / sizeof(char16_t);
    std::u16string result(length, u'\0');
    std::memcpy(result.data(), bytes.data(), length * sizeof(char16_t));
    return result;
}
