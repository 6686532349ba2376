// Conversions between the program's UTF-16 text and the toolkit's strings.
#pragma once

#include <string>
#include <string_view>

#include <wx/string.h>

wxString ToWx(std::u16string_view text);
std::u16string FromWx(const wxString& text);
