// The fault sweep: for every call of the capture layer that the camera code
// makes in one phase (start-up, EnumerateDevices, Open, ListModes, the frame
// timer, the settings dialog's OK, the camera's own settings), that one call fails at each of its
// occurrences in turn; separately, each call that hands out an object
// succeeds without it. Every case checks:
// - the phase's outcome: the one without faults (itself checked against the
//   documented one: the code absorbed the fault), or the documented failure
//   listed in the table of its phase;
// - the camera's state: reader and source open or closed together, a closed
//   camera with no format and no last frame;
// - no layer object leaked, no source released without Shutdown, no buffer
//   released while locked;
// - the window still responds: a camera that was closed opens again, and a
//   later good frame is shown and painted.
#include "FakeCamera.h"
#include "SweepRig.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace capture;
using capture::fake::Call;
using capture::fake::TypeSpec;

namespace robustness {
namespace {

// 0x8007000E, distinct from kFail, which stands for a missing object.
constexpr HResult kInjected = kInjectedCode;

enum class Fault { Fails, GivesNull };

// The calls that hand out an object, where success without one is possible.
const std::set<Call> kObjectCalls = {
    Call::CreateAttributes,
    Call::EnumDeviceSources,
    Call::ActivateObject,
    Call::CreateDeviceSource,
    Call::CreateSourceReader,
    Call::CreateMediaType,
    Call::GetNativeMediaType,
    Call::GetCurrentMediaType,
    Call::ReadSample,
    Call::GetBufferByIndex,
    Call::Lock,
    Call::GetControls,
};

// What a phase left behind.
struct Outcome {
    bool open = false;
    std::string link;
    std::string format;  // width x height, stride, fps, subtype
    std::string lastError;
    std::vector<std::string> result;  // what the phase gave or showed
};

std::string SubtypeName(const Guid& subtype)
{
    if (subtype == kGuidNull) return "none";
    if (subtype == kSubtypeRgb32) return "RGB32";
    if (subtype == kSubtypeRgb24) return "RGB24";
    const char text[5] = {static_cast<char>(subtype.data1), static_cast<char>(subtype.data1 >> 8),
                          static_cast<char>(subtype.data1 >> 16),
                          static_cast<char>(subtype.data1 >> 24), 0};
    return text;
}

std::string Describe(const Outcome& o)
{
    std::string text = std::string(o.open ? "open" : "closed") + " link=" + o.link +
                       " format=" + o.format + "\n  lastError=\"" + o.lastError + "\"\n  result:";
    for (const std::string& line : o.result) text += " [" + line + "]";
    return text;
}

Outcome Observe(Rig& rig, std::vector<std::string> result)
{
    CameraCapture& c = rig.camera();
    Outcome o;
    o.open = c.reader != nullptr;
    o.link = Narrow(c.symbolicLink);
    o.format = std::to_string(c.width) + "x" + std::to_string(c.height) + " stride " +
               std::to_string(c.stride) + " " + std::to_string(c.fps) + "fps " +
               SubtypeName(c.subtype);
    o.lastError = Narrow(c.lastError);
    o.result = std::move(result);
    return o;
}

// The camera's fields agree with each other, and the layer has nothing out
// but the open reader and source. (An open camera's format is compared with
// the expected outcome instead: a failed read may leave it unknown until the
// next tick reads it again.) lockedReleases: buffers whose Unlock was made
// to fail.
void ExpectConsistent(Rig& rig, int lockedReleases = 0)
{
    CameraCapture& c = rig.camera();
    EXPECT_EQ(static_cast<bool>(c.reader), static_cast<bool>(c.source))
        << "reader and source go together";
    if (!c.reader) {
        EXPECT_EQ(c.width, 0u);
        EXPECT_EQ(c.height, 0u);
        EXPECT_EQ(c.stride, 0);
        EXPECT_EQ(c.subtype, kGuidNull);
        EXPECT_FALSE(c.lastFrame.IsOk());
    }
    EXPECT_EQ(rig.backend.LiveObjects(), c.reader ? 2 : 0) << "objects of the layer still alive";
    EXPECT_EQ(rig.backend.SourcesReleasedWithoutShutdown(), 0);
    EXPECT_EQ(rig.backend.BuffersReleasedLocked(), lockedReleases);
}

// A closed camera opens again and a later good frame reaches the window.
void ExpectRecovers(Rig& rig)
{
    CameraCapture& c = rig.camera();
    if (!c.reader) {
        ASSERT_TRUE(c.Open(u"link-A", 0, 0, 0)) << Narrow(c.lastError);
    }
    rig.colour = Rgb{20, 180, 90};
    Tick(*rig.frame);
    ASSERT_GE(c.width, 1u) << "the camera knows its format again";
    const Rgb expected = ShownAs(c.subtype, rig.colour);
    EXPECT_EQ(Shown(rig.frame->frameBitmap), Shown(static_cast<std::int32_t>(c.width),
                                                   static_cast<std::int32_t>(c.height), expected));
    const Rgb painted = rig.Painted();
    EXPECT_NEAR(painted.r, expected.r, 2);
    EXPECT_NEAR(painted.g, expected.g, 2);
    EXPECT_NEAR(painted.b, expected.b, 2);
}

struct Phase {
    const char* name;
    std::function<void(Rig&)> before;  // not swept
    std::function<std::vector<std::string>(Rig&)> run;
};

// How one fault's outcome differs from the outcome without faults.
enum class Faults { Fails, GivesNull, Either };

struct Deviation {
    Faults faults;
    Call call;
    int occurrence;
    std::function<void(Outcome&, Fault)> change;
};

using Deviations = std::vector<Deviation>;

bool Covers(Faults faults, Fault fault)
{
    return faults == Faults::Either || (faults == Faults::Fails) == (fault == Fault::Fails);
}

std::string CodeText(HResult code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

// "<step> failed (<code>...)": the injected code with its description, or
// for a missing object the generic failure code.
std::string FailedText(const std::string& step, Fault fault)
{
    return fault == Fault::Fails ? step + " failed (" + CodeText(kInjected) + " - Injected failure)"
                                 : step + " failed (" + CodeText(kFail) + ")";
}

const std::string kNoModes = "The camera did not report any usable video modes.";
const std::string kNoFrameSize = "The camera did not report a frame size.";
const std::string kNoCameras = "No cameras were detected.";
const std::string kNoStore = "Media Foundation could not be initialized.";

// Runs the phase once without faults (its outcome must be `clean`) to learn
// the calls it makes, then once per fault.
int SweepPhase(const Phase& phase, Fault fault, const Outcome& clean, const Deviations& deviations)
{
    std::vector<Call> calls;
    {
        SCOPED_TRACE(std::string(phase.name) + " without faults");
        Rig rig;
        phase.before(rig);
        rig.backend.ClearCalls();
        std::vector<std::string> result = phase.run(rig);
        EXPECT_EQ(Describe(Observe(rig, std::move(result))), Describe(clean));
        calls = rig.backend.calls();
        ExpectConsistent(rig);
        ExpectRecovers(rig);
    }
    std::map<Call, int> occurrences;
    for (Call call : calls) ++occurrences[call];

    std::set<std::pair<Call, int>> deviationsUsed;
    int cases = 0;
    for (const auto& [call, count] : occurrences) {
        if (fault == Fault::GivesNull && kObjectCalls.count(call) == 0) continue;
        for (int k = 0; k < count; ++k) {
            SCOPED_TRACE(std::string(phase.name) + ": " + fake::CallName(call) + " #" +
                         std::to_string(k) +
                         (fault == Fault::Fails ? " fails" : " gives no object"));
            Rig rig;
            phase.before(rig);
            rig.backend.ClearCalls();
            if (fault == Fault::Fails) {
                rig.backend.Fail(call, kInjected, 1, k);
            } else {
                rig.backend.ReturnNull(call, 1, k);
            }
            std::vector<std::string> result = phase.run(rig);
            Outcome expected = clean;
            for (const Deviation& d : deviations) {
                if (Covers(d.faults, fault) && d.call == call && d.occurrence == k) {
                    d.change(expected, fault);
                    deviationsUsed.insert({call, d.occurrence});
                }
            }
            EXPECT_EQ(Describe(Observe(rig, std::move(result))), Describe(expected));
            // The program unlocks each buffer it locked once; when that Unlock
            // fails, the buffer goes back locked and nothing more can be done.
            ExpectConsistent(rig, fault == Fault::Fails && call == Call::Unlock ? 1 : 0);
            ExpectRecovers(rig);
            ++cases;
        }
    }
    // A row that matched no case describes a call the phase no longer makes.
    for (const Deviation& d : deviations) {
        if (!Covers(d.faults, fault)) continue;
        EXPECT_EQ(deviationsUsed.count({d.call, d.occurrence}), 1u)
            << phase.name << ": no case for " << fake::CallName(d.call) << " #" << d.occurrence;
    }
    std::printf("[ sweep    ] %s, %s: %d cases\n", phase.name,
                fault == Fault::Fails ? "each call failing" : "each object missing", cases);
    return cases;
}

// ---- The phases ----

void Nothing(Rig&) {}
void Started(Rig& rig)
{
    rig.Start();
}

std::vector<std::string> StartUp(Rig& rig)
{
    rig.Start();
    return rig.log.errors;
}

std::vector<std::string> Enumerate(Rig& rig)
{
    std::vector<std::string> result;
    for (const CameraDevice& device : rig.camera().EnumerateDevices()) {
        result.push_back(Narrow(device.name) + " = " + Narrow(device.symbolicLink));
    }
    return result;
}

std::vector<std::string> OpenB(Rig& rig)
{
    return {rig.camera().Open(u"link-B", 0, 0, 0) ? "true" : "false"};
}

std::vector<std::string> ListModesOfB(Rig& rig)
{
    std::vector<std::string> result;
    for (const CameraMode& m : rig.camera().ListModes(u"link-B")) {
        result.push_back(std::to_string(m.width) + "x" + std::to_string(m.height) + "@" +
                         std::to_string(m.fpsNumerator) + "/" + std::to_string(m.fpsDenominator) +
                         " " + SubtypeName(m.subtype));
    }
    return result;
}

// One frame shown before the phase.
void StartedAndShowing(Rig& rig)
{
    rig.Start();
    rig.colour = Rgb{250, 250, 10};
    Tick(*rig.frame);
}

// A frame that changes the format, then one of the new format.
std::vector<std::string> TwoTicks(Rig& rig)
{
    const TypeSpec changed{kSubtypeRgb24, PackPair(40, 20), PackPair(30, 1), 120};
    fake::Frame first = SolidFrame(changed, Rgb{10, 20, 250});
    first.newType = changed;
    rig.backend.device(0).frames.push_back(first);
    Tick(*rig.frame);
    std::vector<std::string> result{Shown(rig.frame->frameBitmap)};
    rig.colour = Rgb{128, 64, 32};
    Tick(*rig.frame);
    result.push_back(Shown(rig.frame->frameBitmap));
    return result;
}

// Double-click, pick the second camera, OK.
std::vector<std::string> SwitchInSettings(Rig& rig)
{
    std::vector<std::string> seen;
    std::vector<std::string> boxes = rig.Settings([&](SettingsDialog& dialog) {
        seen.push_back("cameras: " + std::to_string(dialog.cameraCombo->GetCount()));
        Pick(dialog.cameraCombo, 1);
        for (const std::string& item : Items(dialog.resolutionCombo))
            seen.push_back("size " + item);
        for (const std::string& item : Items(dialog.framerateCombo)) seen.push_back("rate " + item);
        Click(dialog, wxID_OK);
    });
    for (const std::string& box : boxes) seen.push_back("box: " + box);
    return seen;
}

// Cam A with a webcam's controls.
void StartedWithControls(Rig& rig)
{
    const fake::Device webcam = WebcamWithControls(u"", u"");
    rig.backend.device(0).controls = webcam.controls;
    rig.backend.device(0).onSetControl = webcam.onSetControl;
    rig.Start();
}

// In the settings, "Camera Settings...": brightness, automatic gain off,
// "Restore defaults"; what the rows show then.
std::vector<std::string> TuneInCameraSettings(Rig& rig)
{
    std::vector<std::string> seen;
    std::vector<std::string> boxes = rig.Settings(
        [](SettingsDialog& dialog) {
            Click(ButtonLabelled(dialog, "Camera Settings..."));
            Click(dialog, wxID_CANCEL);
        },
        [&seen](CameraSettingsDialog& dialog) {
            seen.push_back("rows: " + std::to_string(dialog.rows.size()));
            if (dialog.rows.size() != WebcamControls().size()) return;
            dialog.Apply(webcam::Brightness - 1, -44);
            dialog.Apply(webcam::Autogain - 1, 0);
            Click(dialog.restoreButton);
            std::string values;
            for (const auto& row : dialog.rows) {
                if (row.control.kind == ControlKind::Button) continue;
                values += (values.empty() ? "" : " ") + std::to_string(row.control.value) +
                          (row.input->IsEnabled() ? "" : "g");
                if (row.refusal->IsShown())
                    seen.push_back(Narrow(row.control.name) + ": " +
                                   row.refusal->GetLabel().utf8_string());
            }
            if (dialog.status->IsShown())
                seen.push_back("status: " + dialog.status->GetLabel().utf8_string());
            seen.push_back("values: " + values);
        });
    for (const std::string& box : boxes) seen.push_back("box: " + box);
    std::string device;
    for (const ControlInfo& control : *rig.backend.device(0).controls)
        device += (device.empty() ? "" : " ") + std::to_string(control.value);
    seen.push_back("device: " + device);
    return seen;
}

const Phase kStartUp{"start-up", Nothing, StartUp};
const Phase kEnumerate{"EnumerateDevices", Started, Enumerate};
const Phase kOpen{"Open", Started, OpenB};
const Phase kListModes{"ListModes", Started, ListModesOfB};
const Phase kTimer{"frame timer", StartedAndShowing, TwoTicks};
const Phase kSettingsOk{"settings OK", Started, SwitchInSettings};
const Phase kCameraSettings{"camera settings", StartedWithControls, TuneInCameraSettings};

// ---- What each fault is documented to do ----
//
// Each row: the fault, the call and its occurrence in the phase, and how the
// outcome differs from the one without faults. A fault not listed leaves the
// outcome as it is without faults (the code retries or does without).

using Change = std::function<void(Outcome&, Fault)>;

Change Format(std::string format)
{
    return [format](Outcome& o, Fault) { o.format = format; };
}

Change Result(std::vector<std::string> result)
{
    return [result](Outcome& o, Fault) { o.result = result; };
}

Change Error(std::string text)
{
    return [text](Outcome& o, Fault) { o.lastError = text; };
}

// The step's failure text with the fault's code.
Change StepFailed(std::string step)
{
    return [step](Outcome& o, Fault fault) { o.lastError = FailedText(step, fault); };
}

Change Closed(std::string link, std::string format)
{
    return [link, format](Outcome& o, Fault) {
        o.open = false;
        o.link = link;
        o.format = format;
    };
}

Change Opened(std::string link, std::string format)
{
    return [link, format](Outcome& o, Fault) {
        o.open = true;
        o.link = link;
        o.format = format;
    };
}

Change All(std::vector<Change> changes)
{
    return [changes](Outcome& o, Fault fault) {
        for (const Change& change : changes) change(o, fault);
    };
}

constexpr Faults kFails = Faults::Fails;
constexpr Faults kNull = Faults::GivesNull;
constexpr Faults kEither = Faults::Either;

// Cam A opens in YUY2 64x48 with RGB32 output; its RGB24 32x24 mode runs at 15 fps.
const std::string kAInRgb32 = "64x48 stride 256 30fps RGB32";
const std::string kAInYuy2 =
    "64x48 stride 0 30fps YUY2";  // the RGB32 output not asked for or refused
const std::string kASmallMode = "32x24 stride 128 15fps RGB32";
const std::string kBInNv12 = "48x32 stride 0 30fps NV12";
const std::string kBInUyvy = "40x30 stride 0 30fps UYVY";

TEST(FaultSweep, StartUp)
{
    // Opens Cam A; when a step of opening it fails, Cam B, keeping A's text.
    const std::string closedFormat = "0x0 stride 0 0fps none";
    auto nothingOpened = [&](Change error) {
        return All({Closed("", closedFormat), error, [](Outcome& o, Fault) {
                        o.result = {"Failed to initialize camera: " + o.lastError};
                    }});
    };
    auto bOpened = [](Change error) { return All({Opened("link-B", kBInNv12), error}); };
    const Deviations deviations = {
        // Listing the devices: nothing to open, the reason logged once.
        {kEither, Call::CreateAttributes, 0, nothingOpened(Error(kNoStore))},
        {kFails, Call::SetGUID, 0, nothingOpened(StepFailed("Setting up device enumeration"))},
        {kFails, Call::EnumDeviceSources, 0, nothingOpened(StepFailed("Enumerating cameras"))},
        {kNull, Call::EnumDeviceSources, 0, nothingOpened(Error(kNoCameras))},
        // Cam A's link unreadable: it is not listed.
        {kFails, Call::GetString, 1, Opened("link-B", kBInNv12)},
        // Cam A's first type unreadable (size, subtype) or without a rate:
        // it is skipped or ranks last.
        {kFails, Call::GetUINT64, 0, Format(kASmallMode)},
        {kFails, Call::GetGUID, 0, Format(kASmallMode)},
        {kFails, Call::GetUINT64, 1, Format(kASmallMode)},
        // The RGB32 output: not described, not made or refused.
        {kFails, Call::SetGUID, 3, Format(kAInYuy2)},
        {kFails, Call::SetUINT64, 0, Format(kAInYuy2)},
        {kEither, Call::CreateMediaType, 0, Format(kAInYuy2)},
        {kFails, Call::SetCurrentMediaType, 1, Format(kAInYuy2)},
        // Reading the current type: no stride is derived later; no subtype
        // is read again at the next tick.
        {kFails, Call::GetUINT32, 0, Format("64x48 stride 0 30fps RGB32")},
        {kFails, Call::GetGUID, 2, Format("64x48 stride 256 30fps none")},
        // Cam A fails to open: Cam B opens, Cam A's reason stays.
        {kEither, Call::GetNativeMediaType, 0, bOpened(Error(kNoModes))},
        {kEither, Call::GetNativeMediaType, 3, bOpened(StepFailed("Reading the camera mode"))},
        {kFails, Call::SetCurrentMediaType, 0, bOpened(StepFailed("Selecting the camera mode"))},
        {kEither, Call::GetCurrentMediaType, 0, bOpened(Error(kNoFrameSize))},
        {kFails, Call::GetUINT64, 4, bOpened(Error(kNoFrameSize))},
    };
    const Outcome clean{true, "link-A", kAInRgb32, "", {}};
    SweepPhase(kStartUp, Fault::Fails, clean, deviations);
    SweepPhase(kStartUp, Fault::GivesNull, clean, deviations);
}

TEST(FaultSweep, EnumerateDevices)
{
    const Deviations deviations = {
        {kEither, Call::CreateAttributes, 0, All({Error(kNoStore), Result({})})},
        {kFails, Call::SetGUID, 0, All({StepFailed("Setting up device enumeration"), Result({})})},
        {kFails, Call::EnumDeviceSources, 0, All({StepFailed("Enumerating cameras"), Result({})})},
        {kNull, Call::EnumDeviceSources, 0, All({Error(kNoCameras), Result({})})},
        // Name unreadable: the link stands in; link unreadable: not listed.
        {kFails, Call::GetString, 0, Result({"link-A = link-A", "Cam B = link-B"})},
        {kFails, Call::GetString, 1, Result({"Cam B = link-B"})},
        {kFails, Call::GetString, 2, Result({"Cam A = link-A", "link-B = link-B"})},
        {kFails, Call::GetString, 3, Result({"Cam A = link-A"})},
    };
    const Outcome clean{true, "link-A", kAInRgb32, "", {"Cam A = link-A", "Cam B = link-B"}};
    SweepPhase(kEnumerate, Fault::Fails, clean, deviations);
    SweepPhase(kEnumerate, Fault::GivesNull, clean, deviations);
}

TEST(FaultSweep, Open)
{
    // Cam A is open; Open(link-B) closes it first. A failure before the
    // reader is kept leaves Cam A's link and rate; a failure after it, B's.
    const std::string closedFormat = "0x0 stride 0 30fps none";
    auto refused = [&](std::string link, Change error) {
        return All({Closed(link, closedFormat), error, Result({"false"})});
    };
    const Deviations deviations = {
        // Cam B's first type unreadable or without a rate: the other mode.
        {kFails, Call::GetUINT64, 0, Format(kBInUyvy)},
        {kFails, Call::GetGUID, 0, Format(kBInUyvy)},
        {kFails, Call::GetUINT64, 1, Format(kBInUyvy)},
        {kFails, Call::GetGUID, 2, Format("48x32 stride 0 30fps none")},
        {kEither, Call::GetNativeMediaType, 0, refused("link-A", Error(kNoModes))},
        {kEither, Call::GetNativeMediaType, 3,
         refused("link-A", StepFailed("Reading the camera mode"))},
        {kFails, Call::SetCurrentMediaType, 0,
         refused("link-A", StepFailed("Selecting the camera mode"))},
        {kEither, Call::GetCurrentMediaType, 0, refused("link-B", Error(kNoFrameSize))},
        {kFails, Call::GetUINT64, 4, refused("link-B", Error(kNoFrameSize))},
    };
    const Outcome clean{true, "link-B", kBInNv12, "", {"true"}};
    SweepPhase(kOpen, Fault::Fails, clean, deviations);
    SweepPhase(kOpen, Fault::GivesNull, clean, deviations);
}

TEST(FaultSweep, ListModes)
{
    // Cam A is open; listing Cam B closes it, opens B, lists it and reopens
    // A in its mode (64x48 at 30 fps).
    const std::string closedFormat = "0x0 stride 0 30fps none";
    auto reopenFailed = [&](Change error) { return All({Closed("link-A", closedFormat), error}); };
    const std::string nv12 = "48x32@30/1 NV12";
    const std::string uyvy = "40x30@30/1 UYVY";
    const Deviations deviations = {
        // Listing Cam B: an unreadable type is left out, a missing rate is 0;
        // the listing ends at a type that cannot be fetched.
        {kFails, Call::GetUINT64, 0, Result({uyvy})},
        {kFails, Call::GetGUID, 0, Result({uyvy})},
        {kFails, Call::GetUINT64, 1, Result({"48x32@0/1 NV12", uyvy})},
        {kFails, Call::GetUINT64, 2, Result({nv12})},
        {kFails, Call::GetGUID, 1, Result({nv12})},
        {kFails, Call::GetUINT64, 3, Result({nv12, "40x30@0/1 UYVY"})},
        {kEither, Call::GetNativeMediaType, 0, Result({})},
        {kEither, Call::GetNativeMediaType, 1, Result({nv12})},
        // Reopening Cam A: as Open does.
        {kFails, Call::GetUINT64, 4, Format(kASmallMode)},
        {kFails, Call::GetGUID, 2, Format(kASmallMode)},
        {kFails, Call::SetGUID, 3, Format(kAInYuy2)},
        {kFails, Call::SetUINT64, 0, Format(kAInYuy2)},
        {kEither, Call::CreateMediaType, 0, Format(kAInYuy2)},
        {kFails, Call::SetCurrentMediaType, 1, Format(kAInYuy2)},
        {kFails, Call::GetUINT32, 0, Format("64x48 stride 0 30fps RGB32")},
        {kFails, Call::GetGUID, 4, Format("64x48 stride 256 30fps none")},
        {kEither, Call::GetNativeMediaType, 3, reopenFailed(Error(kNoModes))},
        {kEither, Call::GetNativeMediaType, 6, reopenFailed(StepFailed("Reading the camera mode"))},
        {kFails, Call::SetCurrentMediaType, 0,
         reopenFailed(StepFailed("Selecting the camera mode"))},
        {kEither, Call::GetCurrentMediaType, 0, reopenFailed(Error(kNoFrameSize))},
        {kFails, Call::GetUINT64, 8, reopenFailed(Error(kNoFrameSize))},
    };
    const Outcome clean{true, "link-A", kAInRgb32, "", {nv12, uyvy}};
    SweepPhase(kListModes, Fault::Fails, clean, deviations);
    SweepPhase(kListModes, Fault::GivesNull, clean, deviations);
}

TEST(FaultSweep, FrameTimer)
{
    // Without faults: the changed format's frame (blue, 40x20), then one of
    // it (brown). A tick that brings no picture keeps the last one (yellow,
    // 64x48, shown before); a format that could not be read is read again
    // at the next tick.
    const std::string yellow = "64x48 #FAFA0A";
    const std::string blue = "40x20 #0A14FA";
    const std::string brown = "40x20 #804020";
    const Deviations deviations = {
        {kEither, Call::GetCurrentMediaType, 0, Result({yellow, brown})},
        {kFails, Call::GetUINT64, 0, Result({yellow, brown})},
        {kFails, Call::GetGUID, 0, Result({yellow, brown})},
        {kFails, Call::GetUINT32, 0, Format("40x20 stride 0 30fps RGB24")},
        // A failed read leaves the changed frame for the next one, and its
        // reason; a read without a sample has still changed the format.
        {kFails, Call::ReadSample, 0,
         All({Result({yellow, blue}), StepFailed("Reading a frame from the camera")})},
        {kNull, Call::ReadSample, 0, Result({yellow, brown})},
        {kFails, Call::ReadSample, 1,
         All({Result({blue, blue}), StepFailed("Reading a frame from the camera")})},
        {kNull, Call::ReadSample, 1, Result({blue, blue})},
        {kEither, Call::GetBufferByIndex, 0, Result({yellow, brown})},
        {kEither, Call::GetBufferByIndex, 1, Result({blue, blue})},
        {kEither, Call::Lock, 0, Result({yellow, brown})},
        {kEither, Call::Lock, 1, Result({blue, blue})},
    };
    const Outcome clean{true, "link-A", "40x20 stride 120 30fps RGB24", "", {blue, brown}};
    SweepPhase(kTimer, Fault::Fails, clean, deviations);
    SweepPhase(kTimer, Fault::GivesNull, clean, deviations);
}

TEST(FaultSweep, SettingsOk)
{
    // The dialog lists both cameras and Cam A's modes (from its reader),
    // then Cam B's when it is picked (opening B, reopening A); OK opens Cam B
    // at 48x32, 30 fps. An earlier step's text stays when OK succeeds.
    const std::string closedFormat = "0x0 stride 0 30fps none";
    const std::vector<std::string> bListed = {"cameras: 2", "size 48 x 32", "size 40 x 30",
                                              "rate 30 fps"};
    const std::string box = "box: Could not switch to 48 x 32 at 30 fps.";
    auto noCameras = [&](Change error) {
        return All({Opened("link-A", kAInRgb32), error, Result({"cameras: 0"})});
    };
    auto switchFailed = [&](std::string link, Change error) {
        std::vector<std::string> result = bListed;
        result.push_back(box);
        return All({Closed(link, closedFormat), error, Result(result)});
    };
    const Deviations deviations = {
        // No camera listed: OK changes nothing.
        {kEither, Call::CreateAttributes, 0, noCameras(Error(kNoStore))},
        {kFails, Call::SetGUID, 0, noCameras(StepFailed("Setting up device enumeration"))},
        {kFails, Call::EnumDeviceSources, 0, noCameras(StepFailed("Enumerating cameras"))},
        {kNull, Call::EnumDeviceSources, 0, noCameras(Error(kNoCameras))},
        // Cam A not listed: Cam B is the only and chosen one.
        {kFails, Call::GetString, 1,
         Result({"cameras: 1", "size 48 x 32", "size 40 x 30", "rate 30 fps"})},
        // Cam B not listed: Cam A's modes; OK with the mode in use.
        {kFails, Call::GetString, 3,
         All({Opened("link-A", kAInRgb32),
              Result({"cameras: 1", "size 64 x 48", "size 32 x 24", "rate 30 fps"})})},
        // Listing Cam B: a type left out, a missing rate, a listing cut short.
        {kFails, Call::GetUINT64, 4,
         All({Format(kBInUyvy), Result({"cameras: 2", "size 40 x 30", "rate 30 fps"})})},
        {kFails, Call::GetGUID, 2,
         All({Format(kBInUyvy), Result({"cameras: 2", "size 40 x 30", "rate 30 fps"})})},
        {kFails, Call::GetUINT64, 5,
         Result({"cameras: 2", "size 48 x 32", "size 40 x 30", "rate No framerates reported"})},
        {kFails, Call::GetUINT64, 6, Result({"cameras: 2", "size 48 x 32", "rate 30 fps"})},
        {kFails, Call::GetGUID, 3, Result({"cameras: 2", "size 48 x 32", "rate 30 fps"})},
        {kEither, Call::GetNativeMediaType, 4,
         Result({"cameras: 2", "size 48 x 32", "rate 30 fps"})},
        // No size to choose (the rates come from a second listing): OK
        // leaves Cam A, reopened, as it was.
        {kEither, Call::GetNativeMediaType, 3,
         All({Opened("link-A", kAInRgb32),
              Result({"cameras: 2", "size No modes reported by camera", "rate 30 fps"})})},
        // Reopening Cam A after listing B fails: its text stays, OK opens B.
        {kEither, Call::GetNativeMediaType, 6, Error(kNoModes)},
        {kEither, Call::GetNativeMediaType, 9, StepFailed("Reading the camera mode")},
        {kFails, Call::SetCurrentMediaType, 0, StepFailed("Selecting the camera mode")},
        {kEither, Call::GetCurrentMediaType, 0, Error(kNoFrameSize)},
        {kFails, Call::GetUINT64, 12, Error(kNoFrameSize)},
        // OK's Open of Cam B: as Open does; a failure is reported in a box.
        {kFails, Call::GetUINT64, 14, Format(kBInUyvy)},
        {kFails, Call::GetGUID, 7, Format(kBInUyvy)},
        {kFails, Call::GetGUID, 9, Format("48x32 stride 0 30fps none")},
        {kEither, Call::GetNativeMediaType, 10, switchFailed("link-A", Error(kNoModes))},
        {kEither, Call::GetNativeMediaType, 13,
         switchFailed("link-A", StepFailed("Reading the camera mode"))},
        {kFails, Call::SetCurrentMediaType, 2,
         switchFailed("link-A", StepFailed("Selecting the camera mode"))},
        {kEither, Call::GetCurrentMediaType, 1, switchFailed("link-B", Error(kNoFrameSize))},
        {kFails, Call::GetUINT64, 18, switchFailed("link-B", Error(kNoFrameSize))},
    };
    const Outcome clean{true, "link-B", kBInNv12, "", bListed};
    SweepPhase(kSettingsOk, Fault::Fails, clean, deviations);
    SweepPhase(kSettingsOk, Fault::GivesNull, clean, deviations);
}

TEST(FaultSweep, CameraSettings)
{
    // Brightness -44 is taken, gain becomes adjustable, then every control
    // goes back to its default: Focus only in the second pass, once its
    // automatic mode is off. Values of the rows (g: greyed) and of the device.
    const std::string restored = "device: 0 50 1 100 1 0 1 156 0 0 100 0";
    const std::string readFailed =
        "status: " + FailedText("Reading the camera's settings", Fault::Fails);
    // Asking for the settings failed: a box says why; nothing was changed.
    const Change notAvailable = [](Outcome& o, Fault fault) {
        o.lastError = FailedText("Reading the camera's settings", fault);
        o.result = {"box: Camera settings are not available.\n" + o.lastError,
                    "device: 10 50 1 100 1 0 1 156 1 30 100 0"};
    };
    const Deviations deviations = {
        // The settings dialog's own listing: its texts stay; the button works.
        {kEither, Call::CreateAttributes, 0, Error(kNoStore)},
        {kFails, Call::SetGUID, 0, StepFailed("Setting up device enumeration")},
        {kFails, Call::EnumDeviceSources, 0, StepFailed("Enumerating cameras")},
        {kNull, Call::EnumDeviceSources, 0, Error(kNoCameras)},
        {kEither, Call::GetControls, 0, notAvailable},
        {kFails, Call::ListControls, 0, notAvailable},
        // Reading back after a pass of "Restore defaults": the status line
        // says so, the rows keep what was read before, the restoring stops
        // (Focus, greyed until its automatic mode is off, keeps 30).
        {kFails, Call::ReadStates, 2,
         Result({"rows: 12", readFailed, "values: -44 50 0 100 1 0 1 156g 1 30g 100g",
                 "device: 0 50 1 100 1 0 1 156 0 30 100 0"})},
        {kFails, Call::ReadStates, 3,
         Result({"rows: 12", readFailed, "values: 0 50 1 100g 1 0 1 156g 0 30 100g", restored})},
        // Any other single failure is made good: a reading by the next one,
        // a refused value by "Restore defaults" (which clears the old refusals),
        // a refused default by the next pass.
    };
    const Outcome clean{true,
                        "link-A",
                        kAInRgb32,
                        "",
                        {"rows: 12", "values: 0 50 1 100g 1 0 1 156g 0 0 100g", restored}};
    SweepPhase(kCameraSettings, Fault::Fails, clean, deviations);
    SweepPhase(kCameraSettings, Fault::GivesNull, clean, deviations);
}

}  // namespace
}  // namespace robustness
