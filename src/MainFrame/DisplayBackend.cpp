/*
 * ForcedGdkBackend decides only from its four arguments; UseX11UnderWayland reads them from the
 * environment and sets GDK_BACKEND when the answer is non-empty.
 */
#include "DisplayBackend.h"

#include <cstdlib>
#include <string_view>

#include <wx/utils.h>

namespace {

bool IsSet(const char* value)
{
    // Unset and empty variables count the same.
    return value != nullptr && *value != '\0';
}

}  // namespace

std::string ForcedGdkBackend(const char* waylandDisplay, const char* sessionType,
                             const char* gdkBackend, const char* x11Display)
{
    const bool wayland =
        IsSet(waylandDisplay) || (IsSet(sessionType) && std::string_view(sessionType) == "wayland");
    // With WAYLAND_DISPLAY and DISPLAY set and GDK_BACKEND unset, the answer is x11; without
    // DISPLAY nothing is forced.
    if (!wayland || IsSet(gdkBackend) || !IsSet(x11Display)) return {};
    return "x11";
}

void UseX11UnderWayland()
{
    const std::string backend =
        ForcedGdkBackend(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"),
                         std::getenv("GDK_BACKEND"), std::getenv("DISPLAY"));
    if (!backend.empty()) wxSetEnv(wxS("GDK_BACKEND"), backend);
}
