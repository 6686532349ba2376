// The program (src/App/App.cpp, the viewer's own start included unchanged,
// on the V4L2 backend) with a scripted user, against the kernel's vivid
// driver; tests/vivid/program-scenarios.sh runs it under Xvfb.
//
//   orvane-camera-vivid OUTDIR modes SIZE NODE  the camera at NODE opens in SIZE
//                                            (e.g. 3840x2160), then a 30 fps mode from
//                                            the settings dialog, then vivid unplugs it
//                                            and the program, saying nothing, opens it
//                                            again when vivid brings it back a few
//                                            seconds later; with VIVID_RELOAD set (a
//                                            command taking "unload" or "load"), once
//                                            more with vivid unloaded and loaded again
//   orvane-camera-vivid OUTDIR controls NODE  the camera at NODE opens; its settings,
//                                            opened from the settings dialog, list
//                                            vivid's controls; brightness changes the
//                                            bars and "Restore defaults" brings them back
//   orvane-camera-vivid OUTDIR show SIZE NODE  as modes, without the unplug: the camera
//                                            opens in SIZE, then in a 30 fps mode
//   orvane-camera-vivid OUTDIR second NODE    the camera at NODE opens, no message; with
//                                            VIVID_ALONGSIDE set (a command), the command
//                                            runs while the picture does, which must keep
//                                            changing, and must succeed
//   orvane-camera-vivid OUTDIR away NODE      the camera at NODE opens; VIVID_AWAY (a command
//                                            taking "away" or "back") takes it away: the
//                                            window says it is disconnected; brought back,
//                                            it shows again, with no message
//   orvane-camera-vivid OUTDIR faults NODE    the camera at NODE opens, then a 30 fps mode;
//                                            buffers that fail to go back to vivid leave
//                                            the picture running, with no message; a
//                                            stream that will not start for a while is
//                                            said once, keeps the last picture, and runs
//                                            again once it can; then unplugged, and once
//                                            back every start of its stream fails for a
//                                            while: said once, the picture dimmed until
//                                            it runs again
//   orvane-camera-vivid OUTDIR stall ""       the camera shows, then VIVID_STALL (a command
//                                            taking "stop" or "cont") stops the media
//                                            daemon: a few seconds on, the picture is
//                                            dimmed with a notice, with no message; it
//                                            runs again once the daemon goes on
//   orvane-camera-vivid OUTDIR unlinked ""    the camera opens with no session manager to
//                                            link its stream: the waiting screen says so
//                                            a few seconds on, with no message; the
//                                            picture comes once VIVID_STALL "cont" lets
//                                            the session manager go on
//   orvane-camera-vivid OUTDIR slowstart NODE started while the media daemon does not
//                                            answer: no camera and no message for a few
//                                            seconds; once VIVID_STALL "cont" lets it go
//                                            on, the camera at NODE shows
//   orvane-camera-vivid OUTDIR message TEXT   the start-up message contains TEXT
//
// VIVID_CONTROL_KINDS ("integer,boolean,menu") and VIVID_CONTROL_FLAGS=no narrow what
// `controls` expects of a way that offers less. An empty NODE takes any camera. VIVID_WINDOW_AT=X,Y places the window
// there; VIVID_SCREENSHOT=NAME saves the whole screen as OUTDIR/NAME once the
// bars are on it.
//
// Pictures are checked on screenshots of the X server (PictureCheck.h), saved
// in OUTDIR. Prints one line per step, and "report:" lines with how long the
// program held its UI thread (printed, never checked); exits with 1 when a
// check failed, 2 when a step did not finish in time.
#include "App.h"
#include "CameraCapture.h"
#include "CameraSettingsDialog.h"
#include "MainFrame.h"
#include "PictureCheck.h"
#include "ReadRetry.h"
#include "ScreenGrab.h"
#include "SettingsDialog.h"
#include "Soon.h"
#include "WideText.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>


#include <wx/button.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "App.cpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCloseQuestion[] = "Do you want to close the application?";
// vivid's one-shot buttons: "Disconnect", and each of the others makes the
// next such call fail with EINVAL.
constexpr std::uint32_t kVividDisconnect = 0x00f0f041;
constexpr std::uint32_t kVividQbufError = 0x00f0f044;
constexpr std::uint32_t kVividStreamOnError = 0x00f0f045;
constexpr char kStreamFailure[] = "Failed to read from camera: Reading a frame from the camera "
                                  "failed (0x80070057 - Invalid argument)";
// Limits for what must happen, generous: under emulation on a busy machine a
// 3840x2160 frame takes seconds end to end, and a camera coming back several
// looks. Waits end as soon as what they wait for is there.
constexpr auto kFirstPictureLimit = std::chrono::seconds(180);
constexpr auto kGoodPictureLimit = std::chrono::seconds(90);
constexpr auto kMessageLimit = std::chrono::seconds(120);
constexpr auto kShownLostLimit = std::chrono::seconds(60);
constexpr auto kBackLimit = std::chrono::seconds(90);
constexpr auto kEscapeLimit = std::chrono::seconds(90);
// How long the unplugged camera is kept away: a few looks find nothing.
constexpr auto kKeptAway = std::chrono::milliseconds(2500);
// More than the camera's buffers, so that a stream that kept the buffers that
// failed to go back would run dry.
constexpr int kRequeuePresses = 6;
constexpr auto kRequeueSpacing = std::chrono::milliseconds(200);
// Long enough for the reads to reach the five-second pace.
constexpr auto kStreamFailingTime = std::chrono::seconds(8);
constexpr auto kStreamBackLimit = ReadRetry::kAfterLaterFailures + std::chrono::seconds(60);
// Below the scripts' own limit on a run (timeout 660).
constexpr int kWholeRunLimitSeconds = 600;

std::atomic<const char*> phaseName{"start"};

std::string ToUtf8(const std::u16string& text)
{
    return ToWx(text).utf8_string();
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The screen's scale as the toolkit is told it (GDK_SCALE), 1 when not.
int ScreenScale()
{
    const char* scale = std::getenv("GDK_SCALE");
    return scale != nullptr ? std::max(1, std::atoi(scale)) : 1;
}

void Say(const std::string& line)
{
    std::printf("vivid-driver: %s\n", line.c_str());
}

// A node of vivid's, open. vivid brings an unplugged camera back once its
// last user has let go of it: while this stays open, it stays away.
class OpenNode {
public:
    explicit OpenNode(const std::string& node) : fd_(::open(node.c_str(), O_RDWR | O_NONBLOCK)) {}
    ~OpenNode()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenNode(const OpenNode&) = delete;
    OpenNode& operator=(const OpenNode&) = delete;

    bool Press(std::uint32_t button) const
    {
        v4l2_control control{button, 1};
        return fd_ >= 0 && ::ioctl(fd_, VIDIOC_S_CTRL, &control) == 0;
    }

private:
    int fd_;
};

bool PressButton(const std::string& node, std::uint32_t button)
{
    return OpenNode(node).Press(button);
}

// The window's last paint drew what it shows now (its newest picture, at its
// size): a screenshot (which first syncs the toolkit's connection, so that
// the X server has drawn it) shows that, not an older picture. A paint still
// pending is done now.
bool ShowsNewest(MainFrame& frame)
{
    if (!frame.painted.Same(frame.PaintState())) frame.videoPanel->Update();
    return frame.painted.Same(frame.PaintState());
}

// How long the UI thread was held: the longest gap between the firings of a
// timer of a few milliseconds, which fires only when the thread is free.
class HoldMeter : public wxTimer {
public:
    static constexpr int kIntervalMs = 5;

    void Notify() override
    {
        const Clock::time_point now = Clock::now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    // The longest gap since the last call.
    Clock::duration TakeLongest()
    {
        const Clock::duration longest = longest_;
        longest_ = {};
        return longest;
    }
    // The driver's own work up to now does not count.
    void Restart() { last_ = Clock::now(); }

private:
    Clock::time_point last_ = Clock::now();
    Clock::duration longest_{};
};

long Milliseconds(Clock::duration d)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

enum class Phase {
    FirstPicture,
    GoodPicture,
    NextPicture,
    Switching,
    Tuning,
    Unplugged,
    Reloading,
    Requeue,
    StreamFailing,
    StreamBack,
    RestartFailing,
    Stalled,
    Unlinked,
    SlowStart,
    Closing,
    Message,
    Alongside,
    Away
};

const char* KindName(capture::ControlKind kind)
{
    switch (kind) {
    case capture::ControlKind::Integer: return "integer";
    case capture::ControlKind::Boolean: return "boolean";
    case capture::ControlKind::Menu: return "menu";
    case capture::ControlKind::IntegerMenu: return "integer menu";
    case capture::ControlKind::Button: return "button";
    }
    return "?";
}

// Where the dialogs go, clear of the window at the top left.
constexpr int kDialogX = 820;

class Driver : public wxEventFilter, public wxModalDialogHook {
public:
    Driver(std::string outDir, std::string scenario, std::string argument, std::string node)
        : outDir_(std::move(outDir)), scenario_(std::move(scenario)),
          argument_(std::move(argument)), node_(std::move(node))
    {
        wxEvtHandler::AddFilter(this);
        Register();
        phase_ = scenario_ == "message"     ? Phase::Message
                 : scenario_ == "unlinked"  ? Phase::Unlinked
                 : scenario_ == "slowstart" ? Phase::SlowStart
                                            : Phase::FirstPicture;
        phaseStart_ = Clock::now();
    }
    ~Driver() override
    {
        if (filtering_) wxEvtHandler::RemoveFilter(this);
        Unregister();
    }

    bool failed = false;
    bool closeAsked = false;

    int FilterEvent(wxEvent& event) override
    {
        auto* frame = dynamic_cast<MainFrame*>(wxTheApp->GetTopWindow());
        // The window's ticks: its timers (not this driver's own) and the
        // wake-ups that read a frame the camera told of. The driver acts
        // before the window's own handler, which may read.
        const bool timer =
            event.GetEventType() == wxEVT_TIMER &&
            dynamic_cast<Soon*>(&static_cast<wxTimerEvent&>(event).GetTimer()) == nullptr;
        const bool woken = event.GetEventType() == wxEVT_ASYNC_METHOD_CALL && frame != nullptr &&
                           event.GetEventObject() == frame;
        if (!timer && !woken) return Event_Skip;
        if (frame && !busy_) {
            MeasureHold(*frame);
            OnTick(*frame);
            if (holdMeter_) holdMeter_->Restart();
        }
        return Event_Skip;
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            const std::string message = box->GetMessage().utf8_string();
            Say("message \"" + message + "\"");
            if (message == kCloseQuestion) {
                closeAsked = true;
                return wxID_YES;
            }
            messages_.push_back(message);
            return wxID_OK;
        }
        if (auto* settings = dynamic_cast<SettingsDialog*>(dialog)) {
            if (scenario_ == "controls")
                soon_->Run([this, settings] { OpenCameraSettings(*settings); });
            else
                soon_->Run([this, settings] { Choose(*settings); });
            return wxID_NONE;  // shown for real; the action ends it
        }
        if (auto* cameraSettings = dynamic_cast<CameraSettingsDialog*>(dialog)) {
            cameraSettings->Move(kDialogX, 0);
            tuneStep_ = 0;
            tune_->Run([this, cameraSettings] { Tune(*cameraSettings); });
            return wxID_NONE;  // shown for real; Tune ends it
        }
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    void Fail(const std::string& why)
    {
        Say("FAILED: " + why);
        failed = true;
    }

    void Begin(Phase phase, const char* name)
    {
        phase_ = phase;
        phaseName = name;
        phaseStart_ = Clock::now();
    }

    bool Overdue(Clock::duration limit, const std::string& what, MainFrame& frame)
    {
        if (Clock::now() - phaseStart_ <= limit) return false;
        Fail(what + " within " + std::to_string(Seconds(limit)) + " s");
        Close(frame);
        return true;
    }

    // The gap that ends at this tick holds the last tick's handler (this
    // filter runs before the handler): it counts for what the window was
    // doing then.
    void MeasureHold(const MainFrame& frame)
    {
        if (!holdMeter_) return;
        const Clock::duration held = holdMeter_->TakeLongest();
        const bool lost = frame.live->lostCamera.has_value();
        if (lostAtLastTick_ && lost) {
            lookHold_ = std::max(lookHold_, held);
            lookTime_ += Clock::now() - lastTick_;
        }
        if (lostAtLastTick_ && !lost) reopenHold_ = std::max(reopenHold_, held);
        if (phaseAtLastTick_ == Phase::StreamFailing) failingHold_ = std::max(failingHold_, held);
        lostAtLastTick_ = lost;
        phaseAtLastTick_ = phase_;
    }

    void OnTick(MainFrame& frame)
    {
        ++ticks_;
        const Clock::time_point now = Clock::now();
        if (lastTick_ != Clock::time_point{}) longestGap_ = std::max(longestGap_, now - lastTick_);
        lastTick_ = now;
        if (!soon_) {
            soon_ = std::make_unique<Soon>();
            act_ = std::make_unique<Soon>();
            tune_ = std::make_unique<Soon>();
            holdMeter_ = std::make_unique<HoldMeter>();
        }
        // A camera's picture, not the last one dimmed (lost or stalled).
        const bool newPicture = frame.frameBitmap.IsOk() && !frame.pictureDimmed &&
                                !frame.frameBitmap.IsSameAs(lastPicture_);
        if (newPicture) {
            lastPicture_ = frame.frameBitmap;
            ++pictures_;
        }
        // The tick after the failed read (this filter runs before the tick's
        // own handler): the dimmed picture with its notice.
        if (unplugged_ && frame.live->lostCamera && !sawLost_) {
            sawLost_ = true;
            // Painted now (the grab has the server draw it), before the look
            // that may end it.
            ExpectDimmed(frame, "disconnected", "shown as disconnected");
        }
        // A message where none belongs is a failure at once.
        if (scenario_ != "message" && !messages_.empty() && !unplugged_ && !messageExpected_) {
            Fail("unexpected message");
            messages_.clear();
            Close(frame);
            return;
        }

        switch (phase_) {
        case Phase::FirstPicture:
            if (pictures_ > 0) {
                PlaceWindow(frame);
                const CameraCapture& camera = *frame.camera;
                Say(label_ + ": first picture after " + std::to_string(Seconds(now - phaseStart_)) +
                    " s, " + std::to_string(camera.width) + "x" + std::to_string(camera.height) +
                    " at " + std::to_string(camera.fps) + " fps from " +
                    ToUtf8(camera.symbolicLink));
                if (!CheckMode(camera)) {
                    Close(frame);
                    return;
                }
                // The start-up mode is the modes scenario's; the faults run at 30 fps.
                if (scenario_ == "faults" && label_ == "start") {
                    SwitchTo30Fps(frame, "faults");
                    return;
                }
                if (scenario_ == "faults") {
                    StartRequeues(now);
                    break;
                }
                firstPicture_ = now;
                picturesAtFirst_ = pictures_;
                Begin(Phase::GoodPicture, "checking the picture");
            } else {
                Overdue(kFirstPictureLimit, label_ + ": no picture", frame);
            }
            break;
        case Phase::GoodPicture:
            // Looked at once the newest picture is on screen, again until the limit.
            if (!ShowsNewest(frame)) {
                Overdue(kGoodPictureLimit, label_ + ": the picture not painted", frame);
                break;
            }
            shot_ = GrabWindow(frame);
            figures_ = vivid::CheckBars(shot_, 16, 9, ScreenScale());
            if (figures_.problems.empty()) {
                Say(label_ + ": bars on screen " + std::to_string(Seconds(now - firstPicture_)) +
                    " s after the first picture: " + figures_.Describe());
                shot_.SaveFile(outDir_ + "/" + label_ + "-1.png", wxBITMAP_TYPE_PNG);
                SaveScreen();
                picturesAtShot_ = pictures_;
                Begin(Phase::NextPicture, "waiting for the picture to change");
            } else if (Overdue(kGoodPictureLimit,
                               label_ + ": the bars not on screen (" + Problems() + "; " +
                                   figures_.Describe() + ")",
                               frame)) {
                shot_.SaveFile(outDir_ + "/" + label_ + "-bad.png", wxBITMAP_TYPE_PNG);
            }
            break;
        case Phase::NextPicture:
            // Two more pictures, the last one painted.
            if (pictures_ < picturesAtShot_ + 2 || !ShowsNewest(frame)) {
                Overdue(kGoodPictureLimit, label_ + ": no new pictures", frame);
                break;
            }
            NextPictureArrived(frame, now);
            break;
        case Phase::Switching: break;
        case Phase::Tuning:
            if (tuned_) Close(frame);
            break;
        case Phase::Closing:
            if (expectClose_ && !closeAsked && now - escapeSent_ > kEscapeLimit) {
                Fail("the window did not answer Escape within " +
                     std::to_string(Seconds(kEscapeLimit)) + " s");
                expectClose_ = false;
                Close(frame);
            }
            break;
        case Phase::Unplugged:
            if (keptAway_) {
                // Kept away a while on purpose: the looks meanwhile find nothing.
                if (now - phaseStart_ < kKeptAway) break;
                keptAway_.reset();
                releasedAt_ = now;
                Say("vivid may bring the camera back now");
            }
            // Open again: this time every start of its stream fails (pressed
            // before the tick's own read, the first after the reopen).
            if (restartFailing_ && frame.camera->reader && !frame.live->lostCamera) {
                StartRestartFailing(frame);
                break;
            }
            if (!backAt_ && frame.camera->reader && !frame.live->lostCamera) {
                backAt_ = now;
                picturesAtBack_ = pictures_;
            }
            // Open again with two pictures of its own, the last one painted;
            // looked at all the same at the limit, to say what is missing.
            if ((!backAt_ || pictures_ < picturesAtBack_ + 2 || !ShowsNewest(frame)) &&
                now - releasedAt_ < kBackLimit) {
                break;
            }
            AfterUnplug(frame, now);
            break;
        case Phase::Reloading: Reloading(frame, now); break;
        case Phase::Alongside: Alongside(frame, now); break;
        case Phase::Away: Away(frame, now); break;
        case Phase::Requeue: Requeue(frame, now); break;
        case Phase::StreamFailing: StreamFailing(frame, now); break;
        case Phase::StreamBack: StreamBack(frame, now); break;
        case Phase::RestartFailing: RestartFailing(frame, now); break;
        case Phase::Stalled: Stalled(frame, now); break;
        case Phase::Unlinked: Unlinked(frame, now); break;
        case Phase::SlowStart: SlowStart(frame, now); break;
        case Phase::Message:
            if (!messages_.empty()) {
                const std::string& message = messages_.front();
                if (message.find(argument_) == std::string::npos)
                    Fail("the message lacks \"" + argument_ + "\"");
                if (messages_.size() > 1) Fail("more than one message");
                Say("message after " + std::to_string(Seconds(now - phaseStart_)) + " s");
                Close(frame);
            } else {
                Overdue(kMessageLimit, "no message", frame);
            }
            break;
        }
    }

    bool CheckMode(const CameraCapture& camera)
    {
        const bool nodeOnly = scenario_ == "second" || scenario_ == "controls" ||
                              scenario_ == "faults" || scenario_ == "away" ||
                              scenario_ == "stall" || scenario_ == "unlinked" ||
                              scenario_ == "slowstart";
        const std::string node = nodeOnly ? argument_ : node_;
        if (!node.empty() && ToUtf8(camera.symbolicLink) != node) {
            Fail("opened " + ToUtf8(camera.symbolicLink) + ", not " + node);
            return false;
        }
        if (label_ == "start") {
            if (nodeOnly) return true;
            const std::string size =
                std::to_string(camera.width) + "x" + std::to_string(camera.height);
            if (size != argument_) {
                Fail("started in " + size + ", not " + argument_);
                return false;
            }
        } else if (camera.fps != 30) {
            Fail("not at 30 fps after the switch");
            return false;
        }
        return true;
    }

    void NextPictureArrived(MainFrame& frame, Clock::time_point now)
    {
        const wxImage second = GrabWindow(frame);
        const vivid::PictureFigures figures = vivid::CheckBars(second, 16, 9, ScreenScale());
        const int changed = vivid::ChangedPixels(shot_, second, 16, 9);
        const double rate = (pictures_ - picturesAtFirst_) / Seconds(now - firstPicture_);
        Say(label_ + ": " + std::to_string(changed) + " pixels changed; " +
            std::to_string(pictures_ - picturesAtFirst_) + " pictures in " +
            std::to_string(Seconds(now - firstPicture_)) + " s (" + std::to_string(rate) +
            " per second); second screenshot: " + figures.Describe());
        second.SaveFile(outDir_ + "/" + label_ + "-2.png", wxBITMAP_TYPE_PNG);
        if (!figures.problems.empty()) Fail(label_ + ": second screenshot: " + Problems(figures));
        // vivid draws a running counter and time into every frame, and the
        // bars are steady to the last bit: a repainted new frame differs.
        if (changed == 0) Fail(label_ + ": the picture does not change");

        const char* alongside = std::getenv("VIVID_ALONGSIDE");
        if (scenario_ == "controls") {
            StartTuning(frame);
        } else if (scenario_ == "faults") {
            StartStreamFailing(frame);
        } else if (scenario_ == "away") {
            TakeAway(frame);
        } else if (scenario_ == "stall") {
            StopDaemon(frame);
        } else if (scenario_ == "second" && alongside != nullptr && label_ == "start") {
            StartAlongside(alongside);
        } else if (scenario_ != "modes" && scenario_ != "show") {
            Close(frame);
        } else if (label_ == "start") {
            SwitchTo30Fps(frame, "30fps");
        } else if (scenario_ == "show") {
            PressEscape(frame);
        } else {
            Unplug(frame);
        }
    }

    // The user double-clicks the picture and picks a 30 fps mode.
    void SwitchTo30Fps(MainFrame& frame, std::string label)
    {
        Begin(Phase::Switching, "switching to 30 fps");
        busy_ = true;
        act_->Run([this, &frame, label = std::move(label)] {
            wxMouseEvent click(wxEVT_LEFT_DCLICK);
            click.SetEventObject(frame.videoPanel);
            frame.videoPanel->ProcessWindowEvent(click);
            label_ = label;
            lastPicture_ = frame.frameBitmap;
            pictures_ = 0;
            Begin(Phase::FirstPicture, "first picture at 30 fps");
            busy_ = false;
        });
    }

    // Inside the dialog: the largest size that offers 30 fps, at 30 fps, OK.
    void Choose(SettingsDialog& dialog)
    {
        auto pick = [](wxComboBox* combo, int index) {
            combo->SetSelection(index);
            wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
            event.SetEventObject(combo);
            event.SetInt(index);
            combo->ProcessWindowEvent(event);
        };
        int best = -1;
        long bestPixels = 0;
        for (int size = 0; size < static_cast<int>(dialog.resolutionCombo->GetCount()); ++size) {
            pick(dialog.resolutionCombo, size);
            long width = 0, height = 0;
            const wxString text = dialog.resolutionCombo->GetString(size);
            if (dialog.framerateCombo->FindString(wxS("30 fps")) == wxNOT_FOUND ||
                !text.BeforeFirst(' ').ToLong(&width) || !text.AfterLast(' ').ToLong(&height)) {
                continue;
            }
            if (width * height > bestPixels) {
                best = size;
                bestPixels = width * height;
            }
        }
        if (best < 0) {
            Fail("no size offers 30 fps");
        } else {
            pick(dialog.resolutionCombo, best);
            pick(dialog.framerateCombo, dialog.framerateCombo->FindString(wxS("30 fps")));
            Say("settings: " + dialog.resolutionCombo->GetString(best).utf8_string() +
                " at 30 fps");
        }
        auto* ok = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        click.SetEventObject(ok);
        ok->ProcessWindowEvent(click);
    }

    // The user double-clicks the picture; in the settings dialog, "Camera Settings...".
    void StartTuning(MainFrame& frame)
    {
        Begin(Phase::Tuning, "camera settings");
        frame.Move(0, 0);
        frame_ = &frame;
        act_->Run([&frame] {
            wxMouseEvent click(wxEVT_LEFT_DCLICK);
            click.SetEventObject(frame.videoPanel);
            frame.videoPanel->ProcessWindowEvent(click);
        });
    }

    void OpenCameraSettings(SettingsDialog& dialog)
    {
        dialog.Move(kDialogX, 0);
        wxButton* open = nullptr;
        for (wxWindow* child : dialog.GetChildren()) {
            auto* button = dynamic_cast<wxButton*>(child);
            if (button && button->GetLabel() == "Camera Settings...") open = button;
        }
        if (open == nullptr) {
            Fail("no \"Camera Settings...\" button");
        } else {
            ClickOn(open);  // returns when the camera's settings are closed
            if (!sawCameraSettings_) Fail("the camera's settings did not open");
        }
        ClickOn(dialog.FindWindow(wxID_CANCEL));
        tuned_ = true;
    }

    static void ClickOn(wxWindow* button)
    {
        if (button == nullptr) return;
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
    }

    CameraSettingsDialog::Row* RowNamed(CameraSettingsDialog& dialog, const std::u16string& name)
    {
        for (auto& row : dialog.rows) {
            if (row.control.name == name) return &row;
        }
        Fail("no control \"" + ToUtf8(name) + "\"");
        return nullptr;
    }

    // Steps inside the camera's settings, each from its own timer, so that
    // the window behind keeps painting between them.
    void Tune(CameraSettingsDialog& dialog)
    {
        sawCameraSettings_ = true;
        const auto again = [this, &dialog](int ms) {
            tune_->Run([this, &dialog] { Tune(dialog); }, ms);
        };
        const auto finish = [this, &dialog] { ClickOn(dialog.FindWindow(wxID_CLOSE)); };
        const Clock::time_point now = Clock::now();
        switch (tuneStep_) {
        case 0: {  // shown: what it lists
            tuneStart_ = now;
            ++tuneStep_;
            again(800);  // painted first
            return;
        }
        case 1: {
            GrabWindow(dialog).SaveFile(outDir_ + "/camera-settings.png", wxBITMAP_TYPE_PNG);
            std::map<std::string, int> kinds;
            std::string list;
            for (const auto& row : dialog.rows) {
                ++kinds[KindName(row.control.kind)];
                list +=
                    (list.empty() ? "" : "; ") + ToUtf8(row.control.name) + " (" +
                    KindName(row.control.kind) + ", " +
                    (row.control.group == capture::ControlGroup::Picture ? "picture" : "camera") +
                    (row.input->IsEnabled() ? "" : ", greyed") + ")";
            }
            Say("camera settings: " + std::to_string(dialog.rows.size()) + " controls: " + list);
            // VIVID_CONTROL_KINDS: the kinds the camera's way offers (PipeWire's
            // node leaves integer menus and buttons out).
            const char* offered = std::getenv("VIVID_CONTROL_KINDS");
            const std::string expected =
                offered != nullptr ? offered : "integer,boolean,menu,integer menu,button";
            for (std::size_t from = 0; from < expected.size();) {
                const std::size_t to = std::min(expected.find(',', from), expected.size());
                const std::string kind = expected.substr(from, to - from);
                if (kinds[kind] == 0) Fail("no control of the kind " + kind);
                from = to + 1;
            }
            for (const char16_t* name : {u"Brightness", u"Contrast", u"Saturation", u"Hue"}) {
                if (auto* row = RowNamed(dialog, name);
                    row && row->control.kind != capture::ControlKind::Integer)
                    Fail("not a slider: " + ToUtf8(name));
            }
            // Automatic gain greys gain; switching it off makes gain adjustable at once.
            auto* autogain = RowNamed(dialog, u"Gain, Automatic");
            auto* gain = RowNamed(dialog, u"Gain");
            // VIVID_CONTROL_FLAGS=no: the way reports no inactive controls.
            const char* flags = std::getenv("VIVID_CONTROL_FLAGS");
            if (autogain && gain && !(flags != nullptr && std::string(flags) == "no")) {
                const std::size_t at = static_cast<std::size_t>(autogain - dialog.rows.data());
                const bool greyedWhileAuto = !gain->input->IsEnabled();
                dialog.Apply(at, 0);
                const bool activeWithoutAuto = gain->input->IsEnabled();
                dialog.Apply(at, 1);
                Say(std::string("gain greyed while automatic: ") +
                    (greyedWhileAuto ? "yes" : "no") +
                    ", adjustable without: " + (activeWithoutAuto ? "yes" : "no") +
                    ", greyed again: " + (gain->input->IsEnabled() ? "no" : "yes"));
                if (!greyedWhileAuto || !activeWithoutAuto || gain->input->IsEnabled())
                    Fail("gain does not follow automatic gain");
            }
            brightness_ = RowNamed(dialog, u"Brightness");
            if (brightness_ == nullptr) return finish();
            dialog.Apply(static_cast<std::size_t>(brightness_ - dialog.rows.data()), 230);
            Say("brightness set to 230; the device reports " +
                std::to_string(brightness_->control.value) +
                (brightness_->refusal->IsShown()
                     ? ", refused: " + brightness_->refusal->GetLabel().utf8_string()
                     : std::string()));
            if (brightness_->control.value != 230) Fail("brightness not taken");
            picturesAtTune_ = pictures_;
            tuneStart_ = now;
            ++tuneStep_;
            again(200);
            return;
        }
        case 2:
        case 3: {  // two new pictures, the last one painted, then the bars
            const bool brightened = tuneStep_ == 2;
            if (pictures_ < picturesAtTune_ + 2 || !ShowsNewest(*frame_)) {
                if (now - tuneStart_ > kGoodPictureLimit) {
                    Fail("no new pictures while the camera's settings are open");
                    return finish();
                }
                again(200);
                return;
            }
            const wxImage shot = GrabWindow(*frame_);
            const vivid::PictureFigures figures = vivid::CheckBars(shot, 16, 9, ScreenScale());
            // A camera shared through a media server may show the change a few
            // pictures later, more so under emulation: looked at again until the limit.
            const vivid::Rgb grey = figures.bars[0], black = figures.bars[7];
            const bool changed = brightened ? std::min({grey.r, grey.g, grey.b}) >= 191 + 30 &&
                                                  std::min({black.r, black.g, black.b}) >= 30
                                            : figures.problems.empty();
            if (!changed && now - tuneStart_ < kGoodPictureLimit) {
                again(200);
                return;
            }
            Say(std::string(brightened ? "brightness 230" : "defaults restored") + ": " +
                std::to_string(pictures_ - picturesAtTune_) + " pictures in " +
                std::to_string(Seconds(now - tuneStart_)) + " s while open; " + figures.Describe());
            shot.SaveFile(outDir_ + (brightened ? "/brightness-230.png" : "/restored.png"),
                          wxBITMAP_TYPE_PNG);
            if (brightened) {
                if (!changed) Fail("the bars are not brighter");
                ClickOn(dialog.restoreButton);
                Say("restored: brightness " + std::to_string(brightness_->control.value));
                if (brightness_->control.value != brightness_->control.defaultValue)
                    Fail("brightness not restored");
            } else {
                if (!figures.problems.empty()) Fail("the bars are not back: " + Problems(figures));
                return finish();
            }
            picturesAtTune_ = pictures_;
            tuneStart_ = now;
            ++tuneStep_;
            again(200);
            return;
        }
        default: return finish();
        }
    }

    // vivid unplugs the camera while it streams, and brings it back only
    // once the node the button was pressed on is closed too.
    void Unplug(MainFrame& frame)
    {
        const std::string node = ToUtf8(frame.camera->symbolicLink);
        keptAway_ = std::make_unique<OpenNode>(node);
        if (!keptAway_->Press(kVividDisconnect)) {
            Fail("could not press vivid's disconnect button on " + node);
            Close(frame);
            return;
        }
        Say("unplugged " + node);
        ticks_ = 0;
        longestGap_ = {};
        lookHold_ = reopenHold_ = lookTime_ = {};
        StartHoldMeter();
        backAt_.reset();
        unplugged_ = true;
        Begin(Phase::Unplugged, "after the unplug");
    }

    void AfterUnplug(MainFrame& frame, Clock::time_point now)
    {
        const wxImage shot = GrabWindow(frame);
        const vivid::PictureFigures figures = vivid::CheckBars(shot, 16, 9, ScreenScale());
        shot.SaveFile(outDir_ + "/unplugged.png", wxBITMAP_TYPE_PNG);
        Say("unplugged: " + std::to_string(ticks_) + " ticks in " +
            std::to_string(Seconds(now - phaseStart_)) + " s, back " +
            (backAt_ ? std::to_string(Seconds(*backAt_ - releasedAt_)) +
                           " s after vivid could bring it back"
                     : std::string("never")) +
            ", longest gap " +
            std::to_string(Seconds(longestGap_)) + " s, " + std::to_string(messages_.size()) +
            " messages; last picture: " + figures.Describe());
        ReportLookHold("");
        if (!figures.problems.empty()) Fail("no bars after the unplug: " + Problems(figures));
        // Away, then back and open: nothing to say.
        if (!messages_.empty()) Fail("a message while the camera was away");
        if (ticks_ < 10) Fail("the frame timer nearly stopped");
        // vivid registers the device again once the program has let go of it:
        // the same camera (by its bus info), in the same mode, shows again.
        const CameraCapture& camera = *frame.camera;
        Say(std::string("after the unplug: ") +
            (sawLost_ ? "shown as disconnected" : "never shown as disconnected") + ", then " +
            (camera.reader && !frame.live->lostCamera
                 ? "open again at " + ToUtf8(camera.symbolicLink) + " (" +
                       ToUtf8(camera.device.busInfo) + "), " + std::to_string(camera.width) + "x" +
                       std::to_string(camera.height) + " at " + std::to_string(camera.fps) +
                       " fps, " + std::to_string(pictures_ - picturesAtBack_) + " pictures"
                 : std::string("still waiting")));
        if (!sawLost_) Fail("the unplugged camera was not shown as disconnected");
        if (!camera.reader || frame.live->lostCamera) {
            Fail("the camera did not come back");
        } else if (camera.fps != 30 || camera.device.busInfo.empty()) {
            Fail("the camera came back in another mode or without its bus info");
        }
        if (!backAt_ || pictures_ < picturesAtBack_ + 2)
            Fail("no new pictures after the camera came back");
        const char* reload = std::getenv("VIVID_RELOAD");
        if (reload != nullptr && !failed && camera.reader) {
            UnplugForReload(frame, reload);
        } else {
            PressEscape(frame);
        }
    }

    // Unplugged again, and this time the driver itself goes away (its module
    // unloaded while the program waits) and comes back as a new device.
    void UnplugForReload(MainFrame& frame, const std::string& reload)
    {
        reload_ = reload;
        const std::string node = ToUtf8(frame.camera->symbolicLink);
        if (!PressButton(node, kVividDisconnect)) {
            Fail("could not press vivid's disconnect button on " + node);
            Close(frame);
            return;
        }
        Say("unplugged " + node + " again, to unload the driver");
        lookHold_ = reopenHold_ = lookTime_ = {};
        StartHoldMeter();
        unloaded_ = loaded_ = false;
        Begin(Phase::Reloading, "unloading and loading vivid");
    }

    // The filter runs before the tick's own handler: the driver is unloaded
    // in the tick after the failed read, before the program looks again.
    void Reloading(MainFrame& frame, Clock::time_point now)
    {
        const CameraCapture& camera = *frame.camera;
        if (!unloaded_) {
            if (!frame.live->lostCamera) {
                Overdue(kShownLostLimit, "the camera not shown as disconnected", frame);
                return;
            }
            if (!RunReload("unload", frame)) return;
            unloaded_ = true;
            phaseStart_ = now;
        } else if (!loaded_) {
            // A few looks find nothing, and the window keeps waiting.
            if (now - phaseStart_ < std::chrono::seconds(3)) return;
            if (!frame.live->lostCamera || camera.reader)
                Fail("a camera opened while the driver was gone");
            if (!RunReload("load", frame)) return;
            loaded_ = true;
            phaseStart_ = now;
            picturesAtReload_ = pictures_;
        } else if (camera.reader && !frame.live->lostCamera && pictures_ >= picturesAtReload_ + 2) {
            Say("back after the driver was reloaded: " + ToUtf8(camera.symbolicLink) + " (" +
                ToUtf8(camera.device.busInfo) + "), " + std::to_string(camera.width) + "x" +
                std::to_string(camera.height) + " at " + std::to_string(camera.fps) + " fps, " +
                std::to_string(Seconds(now - phaseStart_)) + " s after loading it");
            ReportLookHold(", vivid unloaded and loaded again");
            if (camera.fps != 30) Fail("the camera came back in another mode");
            if (!messages_.empty()) Fail("a message while the driver was reloaded");
            PressEscape(frame);
        } else {
            Overdue(kBackLimit, "the camera back after reloading the driver", frame);
        }
    }

    // Runs VIVID_RELOAD with step; on failure the run ends.
    // Runs "COMMAND STEP" (a script of the scenario's); what names it.
    bool RunStep(const std::string& command, const std::string& what, const std::string& step,
                 MainFrame& frame)
    {
        const int status = std::system((command + " " + step).c_str());
        Say(what + " " + step + ": " + (status == 0 ? "done" : "failed"));
        if (status == 0) return true;
        Fail("could not " + step + " " + what);
        Close(frame);
        return false;
    }

    bool RunReload(const std::string& step, MainFrame& frame)
    {
        return RunStep(reload_, "vivid", step, frame);
    }

    void PlaceWindow(MainFrame& frame)
    {
        const char* at = std::getenv("VIVID_WINDOW_AT");
        int x = 0, y = 0;
        if (at != nullptr && std::sscanf(at, "%d,%d", &x, &y) == 2) frame.Move(x, y);
    }

    // The whole screen, with whatever else shows there.
    void SaveScreen()
    {
        const char* name = std::getenv("VIVID_SCREENSHOT");
        if (name == nullptr || label_ != "start") return;
        GrabWholeScreen().SaveFile(outDir_ + "/" + name, wxBITMAP_TYPE_PNG);
        Say(std::string("screen saved as ") + name);
    }

    // The command runs on a thread of its own while the window goes on
    // showing the camera.
    void StartAlongside(const std::string& command)
    {
        Say("running alongside: " + command);
        alongside_ =
            std::async(std::launch::async, [command] { return std::system(command.c_str()); });
        picturesAtAlongside_ = pictures_;
        Begin(Phase::Alongside, "a command alongside");
    }

    void Alongside(MainFrame& frame, Clock::time_point now)
    {
        if (alongside_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        const int status = alongside_.get();
        const wxImage shot = GrabWindow(frame);
        const vivid::PictureFigures figures = vivid::CheckBars(shot, 16, 9, ScreenScale());
        shot.SaveFile(outDir_ + "/alongside.png", wxBITMAP_TYPE_PNG);
        Say("alongside: the command ended with " + std::to_string(status) + " after " +
            std::to_string(Seconds(now - phaseStart_)) + " s, " +
            std::to_string(pictures_ - picturesAtAlongside_) + " pictures meanwhile; " +
            figures.Describe());
        if (status != 0) Fail("the command alongside failed");
        if (pictures_ < picturesAtAlongside_ + 2) Fail("no new pictures while the command ran");
        if (!figures.problems.empty()) Fail("no bars after the command: " + Problems(figures));
        Close(frame);
    }

    // The scenario's script named by the environment variable, into command;
    // false (the run ended) when it is not set.
    bool ScriptOf(const char* variable, std::string* command, MainFrame& frame)
    {
        const char* script = std::getenv(variable);
        if (script != nullptr) {
            *command = script;
            return true;
        }
        Fail(std::string(variable) + " is not set");
        Close(frame);
        return false;
    }

    // VIVID_AWAY takes the camera away while it streams.
    void TakeAway(MainFrame& frame)
    {
        if (!ScriptOf("VIVID_AWAY", &reload_, frame) || !RunReload("away", frame)) return;
        unplugged_ = true;  // the dimmed picture is checked as after vivid's unplug
        broughtBack_ = false;
        Begin(Phase::Away, "the camera taken away");
    }

    void StopDaemon(MainFrame& frame)
    {
        if (!ScriptOf("VIVID_STALL", &stall_, frame) ||
            !RunStep(stall_, "the daemon", "stop", frame))
            return;
        resumed_ = false;
        Begin(Phase::Stalled, "the daemon stopped");
    }

    // A stopped daemon sends nothing and fails nothing: after a few seconds
    // the picture is dimmed with a notice, nothing is said, and the camera is
    // not taken for gone; once the daemon goes on, the picture runs again.
    void Stalled(MainFrame& frame, Clock::time_point now)
    {
        if (!resumed_) {
            if (!frame.live->stalled) {
                Overdue(PictureWatch::kStallAfter + std::chrono::seconds(60),
                        "no notice while the daemon is stopped", frame);
                return;
            }
            Say("stalled " + std::to_string(Seconds(now - phaseStart_)) +
                " s after the daemon stopped, " + std::to_string(ticks_) + " ticks");
            ExpectDimmed(frame, "daemon-stopped", "while the daemon is stopped");
            if (!messages_.empty()) Fail("a message while the daemon was stopped");
            if (frame.live->lostCamera) Fail("a stopped daemon taken for a camera gone");
            if (!RunStep(stall_, "the daemon", "cont", frame)) return;
            resumed_ = true;
            phaseStart_ = now;
            picturesAtReload_ = pictures_;
        } else if (pictures_ >= picturesAtReload_ + 2 && ShowsNewest(frame) &&
                   !frame.live->stalled) {
            const wxImage shot = GrabWindow(frame);
            shot.SaveFile(outDir_ + "/daemon-going-on.png", wxBITMAP_TYPE_PNG);
            const vivid::PictureFigures figures = vivid::CheckBars(shot, 16, 9, ScreenScale());
            Say("the daemon goes on: pictures " + std::to_string(Seconds(now - phaseStart_)) +
                " s later; " + figures.Describe());
            if (!figures.problems.empty())
                Fail("no bars once the daemon went on: " + Problems(figures));
            if (!messages_.empty()) Fail("a message while the daemon was stopped");
            PressEscape(frame);
        } else {
            Overdue(kBackLimit, "pictures once the daemon went on", frame);
        }
    }

    // The camera opens, but no session manager links its stream: nothing
    // comes and nothing fails. A few seconds on, the waiting screen says so;
    // once the session manager goes on (VIVID_STALL "cont"), the picture comes.
    void Unlinked(MainFrame& frame, Clock::time_point now)
    {
        if (pictures_ > 0) {
            Fail("a picture with no session manager to link the stream");
            Close(frame);
            return;
        }
        if (!frame.live->stalled) {
            Overdue(PictureWatch::kStallAfter + std::chrono::seconds(60),
                    "no notice while nothing links the stream", frame);
            return;
        }
        Say("no picture: noticed " + std::to_string(Seconds(now - phaseStart_)) +
            " s after the start; camera " + (frame.camera->reader ? "open" : "not open") + ", " +
            std::to_string(messages_.size()) + " messages");
        frame.videoPanel->Update();
        GrabWindow(frame).SaveFile(outDir_ + "/unlinked.png", wxBITMAP_TYPE_PNG);
        if (!frame.camera->reader || frame.live->lostCamera) Fail("the camera is not open");
        if (!messages_.empty()) Fail("a message while the stream was not linked");
        if (!ScriptOf("VIVID_STALL", &stall_, frame) ||
            !RunStep(stall_, "the session manager", "cont", frame))
            return;
        Begin(Phase::FirstPicture, "waiting for the picture once the stream can be linked");
    }

    // Started while the daemon does not answer: the window waits, without a
    // camera and without a word, until it does.
    void SlowStart(MainFrame& frame, Clock::time_point now)
    {
        if (frame.camera->reader) {
            Fail("opened " + ToUtf8(frame.camera->symbolicLink) + " before the daemon answered");
            Close(frame);
            return;
        }
        if (!messages_.empty()) {
            Fail("a message while the daemon had not answered");
            Close(frame);
            return;
        }
        if (now - phaseStart_ < std::chrono::seconds(3)) return;
        if (!frame.live->startPending) Fail("the window is not waiting for the daemon");
        Say("no camera while the daemon does not answer, for " +
            std::to_string(Seconds(now - phaseStart_)) + " s");
        if (!ScriptOf("VIVID_STALL", &stall_, frame) ||
            !RunStep(stall_, "the daemon", "cont", frame))
            return;
        Begin(Phase::FirstPicture, "waiting for the picture once the daemon answers");
    }

    void Away(MainFrame& frame, Clock::time_point now)
    {
        const CameraCapture& camera = *frame.camera;
        if (!broughtBack_) {
            if (!sawLost_) {
                Overdue(kShownLostLimit, "the camera not shown as disconnected", frame);
                return;
            }
            // A few looks find nothing, and the window keeps waiting.
            if (now - phaseStart_ < std::chrono::seconds(3)) return;
            if (!frame.live->lostCamera || camera.reader) Fail("a camera opened while it was away");
            if (!RunReload("back", frame)) return;
            broughtBack_ = true;
            phaseStart_ = now;
            picturesAtReload_ = pictures_;
        } else if (camera.reader && !frame.live->lostCamera && pictures_ >= picturesAtReload_ + 2) {
            Say("back: " + ToUtf8(camera.symbolicLink) + ", " + std::to_string(camera.width) + "x" +
                std::to_string(camera.height) + " at " + std::to_string(camera.fps) + " fps, " +
                std::to_string(Seconds(now - phaseStart_)) + " s after bringing it back");
            if (!messages_.empty()) Fail("a message while the camera was away");
            PressEscape(frame);
        } else {
            Overdue(kBackLimit, "the camera back", frame);
        }
    }

    // Only while a report needs it: it wakes the event loop every few ms.
    void StartHoldMeter()
    {
        holdMeter_->Restart();
        holdMeter_->TakeLongest();
        holdMeter_->Start(HoldMeter::kIntervalMs, wxTIMER_CONTINUOUS);
    }

    void ReportLookHold(const std::string& when)
    {
        holdMeter_->Stop();
        Say("report: longest UI-thread hold while looking for the lost camera" + when + ": " +
            std::to_string(Milliseconds(lookHold_)) + " ms in " +
            std::to_string(Seconds(lookTime_)) + " s of looking; opening it again: " +
            std::to_string(Milliseconds(reopenHold_)) + " ms");
    }

    // vivid fails the re-queue of a buffer, each time once the program has
    // shown pictures from the stream it restarted after the last one.
    void StartRequeues(Clock::time_point now)
    {
        requeuePresses_ = 0;
        firstPicture_ = now;
        picturesAtFirst_ = pictures_;
        Begin(Phase::Requeue, "failing re-queues");
    }

    void Requeue(MainFrame& frame, Clock::time_point now)
    {
        // The picture whose buffer did not go back, and one from the new stream.
        const bool restarted =
            pictures_ >= picturesAtPress_ + 2 && now - phaseStart_ >= kRequeueSpacing;
        if (requeuePresses_ > 0 && !restarted) {
            Overdue(kGoodPictureLimit, "no new pictures after a failed re-queue", frame);
            return;
        }
        if (requeuePresses_ == kRequeuePresses) {
            Say("failed re-queues: " + std::to_string(requeuePresses_) + " in " +
                std::to_string(Seconds(now - firstPicture_)) + " s, " +
                std::to_string(pictures_ - picturesAtFirst_) + " pictures");
            // The picture still runs: checked as after a mode switch.
            label_ = "requeued";
            firstPicture_ = now;
            picturesAtFirst_ = pictures_;
            Begin(Phase::GoodPicture, "checking the picture after failed re-queues");
            return;
        }
        if (!PressButton(ToUtf8(frame.camera->symbolicLink), kVividQbufError)) {
            Fail("could not press vivid's QBUF error button");
            Close(frame);
            return;
        }
        ++requeuePresses_;
        picturesAtPress_ = pictures_;
        phaseStart_ = now;
    }

    // One re-queue fails, so the program restarts the stream at its next
    // read, and then every start of the stream fails, for a while.
    void StartStreamFailing(MainFrame& frame)
    {
        faultNode_ = ToUtf8(frame.camera->symbolicLink);
        if (!PressButton(faultNode_, kVividQbufError)) {
            Fail("could not press vivid's QBUF error button");
            Close(frame);
            return;
        }
        streamOnPresses_ = 0;
        ticks_ = 0;
        failingHold_ = {};
        StartHoldMeter();
        failingShot_ = wxImage();
        messageExpected_ = true;
        Begin(Phase::StreamFailing, "a stream that will not start");
    }

    // Pressed again before each read the window makes (the button is
    // one-shot): every start meets it, and none is left pressed after. A
    // little ahead, as the read's own clock is read later.
    void PressStreamOnBeforeRead(MainFrame& frame)
    {
        if (!frame.live->readRetry.Due(frame.live->lookClock() + std::chrono::milliseconds(100)))
            return;
        if (!PressButton(faultNode_, kVividStreamOnError)) {
            Fail("could not press vivid's STREAMON error button");
            Close(frame);
            return;
        }
        ++streamOnPresses_;
    }

    void StreamFailing(MainFrame& frame, Clock::time_point now)
    {
        if (now - phaseStart_ < kStreamFailingTime) {
            // After the failure was reported, and before seconds without a
            // picture make it a stalled camera: the last picture, undimmed.
            // Before the press below, whose clock must not be stale by the
            // time of the read: a screenshot takes a while under emulation.
            if (!failingShot_.IsOk() && !frame.live->stalled &&
                now - phaseStart_ >= kStreamFailingTime / 8) {
                failingShot_ = GrabWindow(frame);
                const vivid::PictureFigures figures =
                    vivid::CheckBars(failingShot_, 16, 9, ScreenScale());
                failingShot_.SaveFile(outDir_ + "/stream-failing.png", wxBITMAP_TYPE_PNG);
                Say("while the stream will not start: " + figures.Describe());
                if (!figures.problems.empty())
                    Fail("the last picture is not shown: " + Problems(figures));
            }
            PressStreamOnBeforeRead(frame);
            return;
        }
        holdMeter_->Stop();
        const int failures = frame.live->readRetry.failures();
        Say("report: the stream would not start for " + std::to_string(Seconds(now - phaseStart_)) +
            " s: " + std::to_string(failures) + " failed reads (" +
            std::to_string(streamOnPresses_) + " presses of the STREAMON button), " +
            std::to_string(ticks_) + " ticks");
        Say("report: longest UI-thread hold while the stream would not start: " +
            std::to_string(Milliseconds(failingHold_)) + " ms");
        if (failures < 2) Fail("the stream did not fail to start");
        if (frame.live->lostCamera) Fail("a stream that will not start taken for a camera gone");
        if (!failingShot_.IsOk()) Say("(no picture seen before the stall: a slow machine)");
        // Seconds without a picture: the last one dimmed, with a notice.
        if (!frame.live->stalled) {
            Fail("seconds without a picture, and no stall noticed");
        } else {
            ExpectDimmed(frame, "stream-stalled", "while stalled");
        }
        if (ticks_ < 10) Fail("the frame timer nearly stopped");
        if (messages_.size() != 1) {
            Fail(std::to_string(messages_.size()) + " messages, not one");
        } else if (messages_.front() != kStreamFailure) {
            Fail(std::string("the message is not \"") + kStreamFailure + "\"");
        }
        picturesAtStop_ = pictures_;
        messagesAtStop_ = messages_.size();
        streamBackAt_ = {};
        Begin(Phase::StreamBack, "waiting for the stream to start again");
    }

    // No more presses: the next retry starts the stream.
    void StreamBack(MainFrame& frame, Clock::time_point now)
    {
        if (pictures_ < picturesAtStop_ + 2) {
            Overdue(kStreamBackLimit, "no new pictures once the stream could start", frame);
            return;
        }
        if (streamBackAt_ == Clock::time_point{}) streamBackAt_ = now;
        if (!ShowsNewest(frame)) {  // the last one painted
            Overdue(kStreamBackLimit, "the new picture not painted", frame);
            return;
        }
        const wxImage shot = GrabWindow(frame);
        const vivid::PictureFigures figures = vivid::CheckBars(shot, 16, 9, ScreenScale());
        const int changed =
            failingShot_.IsOk() ? vivid::ChangedPixels(failingShot_, shot, 16, 9) : -1;
        shot.SaveFile(outDir_ + "/stream-back.png", wxBITMAP_TYPE_PNG);
        Say("the stream runs again: its second picture " +
            std::to_string(Seconds(streamBackAt_ - phaseStart_)) + " s after the presses stopped, " +
            std::to_string(pictures_ - picturesAtStop_) + " pictures by now; " +
            std::to_string(changed) + " pixels changed; " + figures.Describe());
        if (!figures.problems.empty())
            Fail("no bars once the stream runs again: " + Problems(figures));
        if (changed == 0) Fail("the picture does not move again");
        if (messages_.size() > messagesAtStop_) Fail("a message once the stream could start");
        messages_.clear();
        messageExpected_ = false;
        if (!restartFailing_ && !failed) {
            restartFailing_ = true;
            Unplug(frame);
            return;
        }
        PressEscape(frame);
    }

    // Back after the unplug: every start of the stream fails for a while. It
    // is said once, and the last picture from before the loss stays dimmed:
    // no undimmed picture unless frames really flow.
    void StartRestartFailing(MainFrame& frame)
    {
        faultNode_ = ToUtf8(frame.camera->symbolicLink);
        if (!PressButton(faultNode_, kVividStreamOnError)) {
            Fail("could not press vivid's STREAMON error button on " + faultNode_);
            Close(frame);
            return;
        }
        streamOnPresses_ = 1;
        picturesAtRestart_ = pictures_;
        messagesAtRestart_ = messages_.size();
        messageExpected_ = true;
        Say("back at " + faultNode_ + "; every start of its stream fails from now on");
        Begin(Phase::RestartFailing, "a camera that cannot start again after coming back");
    }

    void RestartFailing(MainFrame& frame, Clock::time_point now)
    {
        if (pictures_ > picturesAtRestart_) {
            Fail("a picture while no stream could start");
            Close(frame);
            return;
        }
        if (now - phaseStart_ < kStreamFailingTime) {
            PressStreamOnBeforeRead(frame);
            return;
        }
        const std::size_t said = messages_.size() - messagesAtRestart_;
        Say("report: back but unable to stream for " + std::to_string(Seconds(now - phaseStart_)) +
            " s: " + std::to_string(frame.live->readRetry.failures()) + " failed reads (" +
            std::to_string(streamOnPresses_) + " presses), " + std::to_string(said) +
            " messages, " + (frame.live->lostCamera ? "lost" : "open") + ", " +
            (frame.live->stalled ? "stalled" : "not stalled"));
        if (frame.live->readRetry.failures() < 2) Fail("the stream did not fail to start");
        if (said != 1) {
            Fail(std::to_string(said) + " messages, not one");
        } else if (messages_.back() != kStreamFailure) {
            Fail(std::string("the message is not \"") + kStreamFailure + "\"");
        }
        if (!frame.pictureDimmed) Fail("the last picture shown undimmed with no stream");
        if (!frame.live->stalled && !frame.live->lostCamera)
            Fail("no notice while no picture came");
        ExpectDimmed(frame, "restart-failing", "back but unable to stream");
        failingShot_ = wxImage();
        picturesAtStop_ = pictures_;
        messagesAtStop_ = messages_.size();
        streamBackAt_ = {};
        Begin(Phase::StreamBack, "waiting for the stream to start after the comeback");
    }

    // The window as painted now, saved as <name>.png: the last picture at
    // about a third of its brightness.
    void ExpectDimmed(MainFrame& frame, const std::string& name, const std::string& shown)
    {
        frame.videoPanel->Update();
        const wxImage shot = GrabWindow(frame);
        shot.SaveFile(outDir_ + "/" + name + ".png", wxBITMAP_TYPE_PNG);
        const vivid::PictureFigures figures = vivid::CheckBars(shot, 16, 9, ScreenScale());
        Say(shown + ": " + figures.Describe());
        if (figures.bars[0].r > 100 || figures.bars[0].r < 40)
            Fail(shown + ": the picture is not dimmed");
    }

    void PressEscape(MainFrame& frame)
    {
        // Escape through the X server: the window must still answer the user.
        Begin(Phase::Closing, "Escape pressed through the X server");
        const wxRect rect = frame.GetScreenRect();
        const std::string command = "xdotool mousemove " + std::to_string(rect.x + rect.width / 2) +
                                    " " + std::to_string(rect.y + rect.height / 2) +
                                    " sleep 0.5 key Escape";
        escapeSent_ = Clock::now();
        if (std::system(command.c_str()) != 0) Fail("xdotool failed");
        expectClose_ = true;
    }

    void Close(MainFrame& frame)
    {
        Begin(Phase::Closing, "closing");
        busy_ = true;
        wxEvtHandler::RemoveFilter(this);
        filtering_ = false;
        act_->Run([&frame] {
            wxKeyEvent escape(wxEVT_KEY_DOWN);
            escape.m_keyCode = WXK_ESCAPE;
            escape.SetEventObject(frame.videoPanel);
            frame.videoPanel->ProcessWindowEvent(escape);
        });
    }

    std::string Problems() const { return Problems(figures_); }
    static std::string Problems(const vivid::PictureFigures& figures)
    {
        std::string text;
        for (const std::string& problem : figures.problems)
            text += (text.empty() ? "" : ", ") + problem;
        return text;
    }

public:
    bool expectClose_ = false;
    Clock::time_point escapeSent_;

private:
    std::string outDir_;
    std::string scenario_;
    std::string argument_;
    std::string node_;
    std::string label_ = "start";
    Phase phase_;
    Clock::time_point phaseStart_;
    Clock::time_point firstPicture_;
    Clock::time_point lastTick_;
    Clock::duration longestGap_{};
    std::unique_ptr<Soon> soon_;
    std::unique_ptr<Soon> act_;
    std::unique_ptr<Soon> tune_;
    std::unique_ptr<HoldMeter> holdMeter_;
    std::unique_ptr<OpenNode> keptAway_;
    Phase phaseAtLastTick_ = Phase::FirstPicture;
    bool lostAtLastTick_ = false;
    Clock::duration lookHold_{};  // ticks that looked for the lost camera and left it lost
    Clock::duration lookTime_{};
    Clock::duration reopenHold_{};  // the tick that opened it again
    Clock::duration failingHold_{};
    MainFrame* frame_ = nullptr;
    CameraSettingsDialog::Row* brightness_ = nullptr;
    Clock::time_point tuneStart_;
    int tuneStep_ = 0;
    int picturesAtTune_ = 0;
    bool sawCameraSettings_ = false;
    bool tuned_ = false;
    std::vector<std::string> messages_;
    wxBitmap lastPicture_;
    wxImage shot_;
    vivid::PictureFigures figures_;
    bool filtering_ = true;
    bool busy_ = false;
    bool unplugged_ = false;
    bool sawLost_ = false;
    std::string reload_;  // VIVID_RELOAD: a command taking "unload" or "load"
    bool unloaded_ = false;
    bool loaded_ = false;
    bool broughtBack_ = false;
    int picturesAtReload_ = 0;
    std::future<int> alongside_;
    int picturesAtAlongside_ = 0;
    Clock::time_point releasedAt_;
    std::optional<Clock::time_point> backAt_;  // the unplugged camera open again
    int picturesAtBack_ = 0;
    int ticks_ = 0;
    int pictures_ = 0;
    int picturesAtFirst_ = 0;
    int picturesAtShot_ = 0;
    int requeuePresses_ = 0;
    int picturesAtPress_ = 0;
    std::string faultNode_;
    int streamOnPresses_ = 0;
    wxImage failingShot_;
    int picturesAtStop_ = 0;
    std::size_t messagesAtStop_ = 0;
    Clock::time_point streamBackAt_;
    bool messageExpected_ = false;
    bool restartFailing_ = false;  // the unplug whose comeback cannot stream
    std::string stall_;            // VIVID_STALL: a command taking "stop" or "cont"
    bool resumed_ = false;
    int picturesAtRestart_ = 0;
    std::size_t messagesAtRestart_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it happens
    if (argc < 4) {
        std::fprintf(
            stderr,
            "usage: %s OUTDIR modes SIZE NODE | show SIZE NODE | controls NODE | second NODE | "
            "faults NODE | away NODE | message TEXT\n",
            argv[0]);
        return 2;
    }
    wxImage::AddHandler(new wxPNGHandler);
    // A hung event loop ends the run here rather than at the caller's timeout.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(kWholeRunLimitSeconds));
        std::printf("vivid-driver: FAILED: still running after %d s, at: %s\n",
                    kWholeRunLimitSeconds, phaseName.load());
        std::fflush(stdout);
        _exit(2);
    }).detach();

    const auto start = Clock::now();
    bool failed = false;
    {
        Driver driver(argv[1], argv[2], argv[3], argc > 4 ? argv[4] : "");
        char* programArgv[] = {argv[0], nullptr};
        const int result = RunOrvaneCamera(1, programArgv);
        failed = driver.failed || result != 0;
        if (driver.expectClose_) {
            if (!driver.closeAsked) {
                Say("FAILED: Escape did not ask to close");
                failed = true;
            } else {
                Say("Escape asked to close; the program ended " +
                    std::to_string(Seconds(Clock::now() - driver.escapeSent_)) +
                    " s after the key");
            }
        }
    }
    Say(std::string(failed ? "FAILED" : "passed") + " after " +
        std::to_string(Seconds(Clock::now() - start)) + " s");
    return failed ? 1 : 0;
}
