/*
 * Tests the Linux camera backend that picks between a V4L2 fake and a PipeWire fake. CameraWayOf
 * maps a setting string to a way, listings must come from one backend only, opening by symbolic
 * link must reach the backend that owns the link, and AutomaticChoice keeps its choice over time.
 * Make gives both fakes to the LinuxBackend but keeps raw pointers to them, so a test can add
 * devices, inject failures and read call counts after construction. ListedNames drives the chooser
 * as a caller would: CreateAttributes, EnumDeviceSources, then GetString on each device.
 */
#include "capture/fake/FakeBackend.h"
#include "capture/linux/LinuxBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace capture;
using namespace capture::linux_backend;
using capture::fake::FakeBackend;

namespace {

// The raw pointers point into fakes owned by chooser, so they are valid only while this Backends
// value lives.
struct Backends {
    FakeBackend* v4l2;
    FakeBackend* pipeWire;  // null: built without it
    std::unique_ptr<LinuxBackend> chooser;
};

// Without PipeWire the chooser gets a null PipeWire backend, as in a build that lacks it.
Backends Make(CameraWay way, bool withPipeWire = true)
{
    auto v4l2 = std::make_unique<FakeBackend>();
    std::unique_ptr<FakeBackend> pipeWire = withPipeWire ? std::make_unique<FakeBackend>() : nullptr;
    // The pointers are taken before the moves, because the unique_ptrs are empty afterwards.
    Backends made{v4l2.get(), pipeWire.get(), nullptr};
    made.chooser = std::make_unique<LinuxBackend>(way, std::move(v4l2), std::move(pipeWire));
    return made;
}

fake::Device Camera(const char16_t* name, const char16_t* link)
{
    fake::Device device;
    device.name = name;
    device.link = link;
    return device;
}

// Returns the friendly names of the listed devices and reports the listing's result through
// result. Devices whose name cannot be read into 64 characters' worth of buffer are left out.
std::vector<std::u16string> ListedNames(Backend& backend, HResult* result)
{
    std::unique_ptr<Attributes> config;
    backend.CreateAttributes(1, &config);
    config->SetGUID(Key::SourceType, kSourceTypeVideoCapture);
    std::vector<std::unique_ptr<Activate>> devices;
    *result = backend.EnumDeviceSources(config.get(), &devices);
    std::vector<std::u16string> names;
    for (const auto& device : devices) {
        char16_t name[64];
        std::uint32_t length = 0;
        // The name is built from the length GetString reports, not from a terminating zero.
        if (Succeeded(device->GetString(Key::FriendlyName, name, 64, &length)))
            names.emplace_back(name, length);
    }
    return names;
}

}  // namespace

TEST(CameraWay, TheSettingNamesAWayOrLeavesTheChoiceToTheProgram)
{
    // Null, an empty string and an unknown name all give Automatic; V4L2 and PipeWire are matched
    // in either case.
    EXPECT_EQ(CameraWayOf(nullptr), CameraWay::Automatic);
    EXPECT_EQ(CameraWayOf(""), CameraWay::Automatic);
    EXPECT_EQ(CameraWayOf("v4l2"), CameraWay::V4l2);
    EXPECT_EQ(CameraWayOf("V4L2"), CameraWay::V4l2);
    EXPECT_EQ(CameraWayOf("pipewire"), CameraWay::PipeWire);
    EXPECT_EQ(CameraWayOf("PipeWire"), CameraWay::PipeWire);
    EXPECT_EQ(CameraWayOf("gstreamer"), CameraWay::Automatic);
}

// A USB camera is both a device node and a PipeWire node: one listing only.
TEST(LinuxBackend, CamerasComeFromOneWayOnly)
{
    // One case: the chosen way, what the PipeWire listing fails with, whether PipeWire has a
    // camera, and the names and result expected.
    struct Case {
        const char* name;
        CameraWay way;
        HResult daemon;  // what its listing fails with, kOk: it answers
        bool pipeWireHasCamera;
        std::vector<std::u16string> listed;
        HResult result;
    };
    // When automatic, PipeWire is used only if it answers with a camera, and V4L2 is used if it
    // answers with none or is not active; a daemon still starting lists nothing and passes
    // kPending on. A forced way never falls back to the other way.
    const Case cases[] = {
        {"automatic, daemon with a camera",
         CameraWay::Automatic,
         kOk,
         true,
         {u"Camera (PipeWire)"},
         kOk},
        {"automatic, daemon without cameras",
         CameraWay::Automatic,
         kOk,
         false,
         {u"Camera (V4L2)"},
         kOk},
        {"automatic, no daemon",
         CameraWay::Automatic,
         kServiceNotActive,
         false,
         {u"Camera (V4L2)"},
         kOk},
        {"automatic, daemon starting", CameraWay::Automatic, kPending, false, {}, kPending},
        {"forced V4L2, daemon with a camera", CameraWay::V4l2, kOk, true, {u"Camera (V4L2)"}, kOk},
        {"forced PipeWire, daemon without cameras", CameraWay::PipeWire, kOk, false, {}, kOk},
        {"forced PipeWire, no daemon",
         CameraWay::PipeWire,
         kServiceNotActive,
         false,
         {},
         kServiceNotActive},
        {"forced PipeWire, daemon starting", CameraWay::PipeWire, kPending, false, {}, kPending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Backends b = Make(c.way);
        // The V4L2 fake always has a camera, so a listing without it shows that V4L2 was not
        // asked.
        b.v4l2->AddDevice(Camera(u"Camera (V4L2)", u"/dev/video0"));
        if (c.pipeWireHasCamera)
            b.pipeWire->AddDevice(Camera(u"Camera (PipeWire)", u"v4l2_input.pci-0000_00_14.0-usb-0_1_1.0"));
        // Every EnumDeviceSources on the PipeWire fake then fails with c.daemon.
        if (Failed(c.daemon)) b.pipeWire->FailAlways(fake::Call::EnumDeviceSources, c.daemon);
        HResult result = kOk;
        EXPECT_EQ(ListedNames(*b.chooser, &result), c.listed);
        EXPECT_EQ(result, c.result);
    }
}

TEST(LinuxBackend, ForcedPipeWireWithoutItInTheBuildSaysSo)
{
    // No PipeWire in the build: forcing it lists nothing and reports kServiceNotActive instead of
    // falling back to V4L2.
    Backends b = Make(CameraWay::PipeWire, false);
    b.v4l2->AddDevice(Camera(u"Camera (V4L2)", u"/dev/video0"));
    HResult result = kOk;
    EXPECT_TRUE(ListedNames(*b.chooser, &result).empty());
    EXPECT_EQ(result, kServiceNotActive);
    // Result descriptions are expected to match the V4L2 fake's.
    EXPECT_EQ(b.chooser->DescribeResult(kBusy), b.v4l2->DescribeResult(kBusy));
}

// A camera remembered by its link is opened the way the link belongs to,
// unless the user excluded that way.
TEST(LinuxBackend, ALinkIsOpenedByTheWayItBelongsTo)
{
    struct Case {
        CameraWay way;
        const char16_t* link;
        const char* opener;  // "v4l2", "pipewire" or nullptr: refused
    };
    // When automatic, a /dev path goes to V4L2 and a node name to PipeWire. When a way is forced,
    // a link of the other kind is refused with kFileNotFound.
    const Case cases[] = {
        {CameraWay::Automatic, u"/dev/video0", "v4l2"},
        {CameraWay::Automatic, u"v4l2_input.platform-vivid.0", "pipewire"},
        {CameraWay::V4l2, u"/dev/video0", "v4l2"},
        {CameraWay::V4l2, u"v4l2_input.platform-vivid.0", nullptr},
        {CameraWay::PipeWire, u"/dev/video0", nullptr},
        {CameraWay::PipeWire, u"v4l2_input.platform-vivid.0", "pipewire"},
    };
    for (const Case& c : cases) {
        // The trace shows the expected opener and the way as a number.
        SCOPED_TRACE(std::string(c.opener ? c.opener : "refused") + " " +
                     std::to_string(static_cast<int>(c.way)));
        Backends b = Make(c.way);
        b.v4l2->AddDevice(Camera(u"V4L2", u"/dev/video0"));
        b.pipeWire->AddDevice(Camera(u"PipeWire", u"v4l2_input.platform-vivid.0"));
        std::unique_ptr<Attributes> config;
        b.chooser->CreateAttributes(2, &config);
        config->SetGUID(Key::SourceType, kSourceTypeVideoCapture);
        config->SetString(Key::SymbolicLink, c.link);
        std::unique_ptr<MediaSource> source;
        // Opening is routed by the SymbolicLink set on config; the call counts below show which
        // fake took it.
        const HResult opened = b.chooser->CreateDeviceSource(config.get(), &source);
        const int byV4l2 = b.v4l2->CallCount(fake::Call::CreateDeviceSource);
        const int byPipeWire = b.pipeWire->CallCount(fake::Call::CreateDeviceSource);
        if (c.opener == nullptr) {
            EXPECT_EQ(opened, kFileNotFound);
            // A refused link reaches neither fake.
            EXPECT_EQ(byV4l2 + byPipeWire, 0);
            continue;
        }
        EXPECT_EQ(opened, kOk);
        ASSERT_NE(source, nullptr);
        // Exactly one open, by the expected fake, and none by the other.
        EXPECT_EQ(byV4l2, std::string(c.opener) == "v4l2" ? 1 : 0);
        EXPECT_EQ(byPipeWire, std::string(c.opener) == "pipewire" ? 1 : 0);
        // Each opened source is shut down before the iteration's objects are destroyed.
        source->Shutdown();
    }
}

// The automatic way is kept once chosen, and changed only for a reason that
// lasts: a daemon restarting lists no cameras until its session manager has
// made the nodes again, and the program must not take the device node from
// every other program meanwhile.
TEST(LinuxBackend, TheAutomaticWayIsKeptUntilAReasonThatLasts)
{
    using Way = AutomaticChoice::Way;
    using Daemon = AutomaticChoice::Daemon;
    constexpr Daemon answers = Daemon::Answers, starting = Daemon::Starting, away = Daemon::Away;
    // One step: the time in seconds from the start, the daemon's state, how many cameras each way
    // lists, and the way Choose must return (none while it waits).
    struct Step {
        int at;  // seconds
        Daemon daemon;
        std::size_t pipeWire;
        std::size_t v4l2;
        std::optional<Way> way;  // none: waited for
        const char* what;
    };
    // First story: PipeWire is kept through the restart, and being away is counted from 31, the
    // last time the daemon left, so 40 s (9 s away) keeps it while 41 s (10 s away) switches. V4L2
    // then stays while it lists cameras, and PipeWire returns only when V4L2 lists none. Second
    // story: with no daemon at the start V4L2 is chosen, and a PipeWire camera does not take its
    // place while V4L2 has one. Third: with no camera anywhere V4L2 is chosen, then PipeWire once
    // it lists one.
    const std::vector<std::vector<Step>> stories = {
        {
            {0, answers, 1, 1, Way::PipeWire, "the daemon lists the camera"},
            {1, away, 0, 1, Way::PipeWire, "the daemon restarts"},
            {2, starting, 0, 1, Way::PipeWire, "connected again, not answered yet"},
            {3, answers, 0, 1, Way::PipeWire, "back, before its nodes"},
            {30, answers, 0, 1, Way::PipeWire, "answering: its nodes are waited for"},
            {31, away, 0, 1, Way::PipeWire, "gone again"},
            {40, away, 0, 1, Way::PipeWire, "away for 9 s"},
            {41, away, 0, 1, Way::V4l2, "away for 10 s"},
            {42, answers, 1, 1, Way::V4l2, "V4L2 is kept while it lists cameras"},
            {43, starting, 0, 1, Way::V4l2, "a daemon starting changes nothing"},
            {44, answers, 1, 0, Way::PipeWire, "V4L2 lists none, PipeWire some"},
        },
        {
            {0, away, 0, 1, Way::V4l2, "no daemon at the start"},
            {5, answers, 1, 1, Way::V4l2, "a camera lost on V4L2 is found there again"},
            {6, answers, 0, 0, Way::V4l2, "nothing anywhere"},
            {7, answers, 1, 0, Way::PipeWire, "only PipeWire has a camera"},
        },
        {
            {0, answers, 0, 0, Way::V4l2, "no camera yet"},
            {1, answers, 1, 1, Way::PipeWire, "chosen once the daemon lists one"},
        },
        {
            // Started on demand, the daemon is slow to answer: its camera is
            // waited for rather than taken from it through the device node.
            {0, starting, 0, 1, std::nullopt, "a daemon starting at the start"},
            {3, starting, 0, 1, std::nullopt, "still starting"},
            {4, answers, 1, 1, Way::PipeWire, "its camera, once it answers"},
        },
    };
    for (const std::vector<Step>& story : stories) {
        // A new AutomaticChoice for each story; its state carries over from step to step within a
        // story.
        AutomaticChoice choice;
        // Only the differences from start matter, so the clock's zero point is used.
        const AutomaticChoice::Clock::time_point start{};
        for (const Step& step : story) {
            SCOPED_TRACE(step.what);
            // The V4L2 count is passed as a callable rather than as a number.
            EXPECT_EQ(choice.Choose(start + std::chrono::seconds(step.at), step.daemon,
                                    step.pipeWire, [&] { return step.v4l2; }),
                      step.way);
        }
    }
}
