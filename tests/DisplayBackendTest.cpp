/*
 * Checks ForcedGdkBackend, which takes the Wayland display, session type, GDK backend and X11
 * display values and gives "x11" only when a Wayland session is seen, no backend was chosen and an
 * X display is named; in every other case it gives an empty string. Unset values are passed as
 * null and shown as "(unset)" in each case's trace.
 */
#include "DisplayBackend.h"

#include <gtest/gtest.h>

namespace {

struct EnvCase {
    const char* waylandDisplay;
    const char* sessionType;
    const char* gdkBackend;
    const char* x11Display;
    const char* expected;
};

TEST(DisplayBackendTest, ForcesX11OnlyInAWaylandSessionWithXWaylandAndNoUserChoice)
{
    // An empty GDK backend counts as no choice and still gets "x11". An empty X display counts as
    // no X server.
    const EnvCase cases[] = {
        {"wayland-0", "wayland", nullptr, ":0", "x11"},
        {"wayland-0", nullptr, nullptr, ":0", "x11"},
        {nullptr, "wayland", "", ":1", "x11"},
        {"wayland-0", "wayland", "wayland", ":0", ""},   // the user's choice stands
        {"wayland-0", "wayland", nullptr, nullptr, ""},  // no X server to use
        {"wayland-0", "wayland", nullptr, "", ""},
        {nullptr, "x11", nullptr, ":0", ""},  // already X11
        {nullptr, nullptr, nullptr, ":0", ""},
        {"", "tty", nullptr, ":0", ""},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.waylandDisplay ? c.waylandDisplay : "(unset)") << " "
                                        << (c.sessionType ? c.sessionType : "(unset)") << " "
                                        << (c.gdkBackend ? c.gdkBackend : "(unset)") << " "
                                        << (c.x11Display ? c.x11Display : "(unset)"));
        EXPECT_EQ(ForcedGdkBackend(c.waylandDisplay, c.sessionType, c.gdkBackend, c.x11Display),
                  c.expected);
    }
}

}  // namespace
