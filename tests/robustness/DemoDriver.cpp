// The demo program (src/App/App.cpp, its main included unchanged under another
// name) with a scripted user, for the valgrind run of
// scripts/robustness/valgrind-demo.sh. The user waits for pictures, then
// through the window's double-click and the settings dialog switches Demo
// Camera 1 to a mode of each format, switches to Demo Camera 2 and a few of
// its modes, and finally presses Escape and answers Yes. After each switch
// the camera must be in the format asked for and new pictures must arrive.
//
// Prints one line per step; exits with 1 when a step failed or timed out.
#include "App.h"
#include "CameraCapture.h"
#include "DisplayBackend.h"
#include "MainFrame.h"
#include "SettingsDialog.h"
#include "Soon.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "App.cpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
    int camera;        // item of the camera box
    const char* size;  // item of the size box
    capture::Guid subtype;
    const char* format;  // for the report
};

// Each format has a size of its own on the demo cameras.
const Step kSteps[] = {
    {0, "720 x 480", capture::kSubtypeYuy2, "YUY2"},
    {0, "800 x 600", capture::kSubtypeNv12, "NV12"},
    {0, "1024 x 576", capture::kSubtypeUyvy, "UYVY"},
    {0, "960 x 540", capture::kSubtypeRgb32, "RGB32"},
    {0, "352 x 288", capture::kSubtypeRgb24, "RGB24"},
    {0, "320 x 240", capture::kSubtypeMjpg, "MJPG"},
    // Camera 2: JPEG frames without Huffman tables, bottom-up RGB rows.
    {1, "320 x 240", capture::kSubtypeMjpg, "MJPG without DHT"},
    {1, "352 x 288", capture::kSubtypeRgb24, "RGB24 bottom-up"},
    {1, "960 x 540", capture::kSubtypeRgb32, "RGB32 bottom-up"},
};
constexpr int kPicturesPerStep = 3;
constexpr auto kStepTimeout = std::chrono::seconds(240);

class Driver : public wxEventFilter, public wxModalDialogHook {
public:
    Driver()
    {
        wxEvtHandler::AddFilter(this);
        Register();
    }
    ~Driver() override
    {
        if (filtering_) wxEvtHandler::RemoveFilter(this);
        Unregister();
    }

    bool failed = false;

    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_TIMER && !busy_) {
            if (auto* frame = dynamic_cast<MainFrame*>(wxTheApp->GetTopWindow())) OnTick(*frame);
        }
        return Event_Skip;
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            const std::string message = box->GetMessage().utf8_string();
            std::printf("demo-driver: message \"%s\"\n", message.c_str());
            if (message == "Do you want to close the application?") return wxID_YES;
            Fail("an unexpected message");
            return wxID_OK;
        }
        if (auto* settings = dynamic_cast<SettingsDialog*>(dialog)) {
            choose_->Run([this, settings] { Choose(*settings); });
            return wxID_NONE;  // shown for real; Choose ends it
        }
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    void Fail(const std::string& why)
    {
        std::printf("demo-driver: FAILED: %s\n", why.c_str());
        failed = true;
    }

    void OnTick(MainFrame& frame)
    {
        if (!started_) {
            started_ = true;
            act_ = std::make_unique<Soon>();
            choose_ = std::make_unique<Soon>();
            // A small window keeps every paint cheap under valgrind.
            frame.SetSize(wxSize(320, 240));
            stepStart_ = Clock::now();
        }
        if (frame.frameBitmap.IsOk() && !frame.frameBitmap.IsSameAs(lastPicture_)) {
            lastPicture_ = frame.frameBitmap;
            ++pictures_;
        }
        // At start-up (the largest mode) one picture is enough.
        if (pictures_ >= (step_ < 0 ? 1 : kPicturesPerStep)) {
            Report(frame);
            Next(frame);
        } else if (Clock::now() - stepStart_ > kStepTimeout) {
            Fail("no pictures within the time limit at step " + std::to_string(step_));
            Close(frame);
        }
    }

    void Report(MainFrame& frame)
    {
        const CameraCapture& camera = *frame.camera;
        const double seconds = std::chrono::duration<double>(Clock::now() - stepStart_).count();
        if (step_ < 0) {
            std::printf("demo-driver: started: %d pictures of %ux%u in %.1f s\n", pictures_,
                        camera.width, camera.height, seconds);
            return;
        }
        const Step& step = kSteps[step_];
        std::printf("demo-driver: Demo Camera %d, %s (%s): %d pictures in %.1f s\n",
                    step.camera + 1, step.size, step.format, pictures_, seconds);
    }

    void Next(MainFrame& frame)
    {
        ++step_;
        pictures_ = 0;
        stepStart_ = Clock::now();
        if (step_ >= static_cast<int>(std::size(kSteps))) {
            Close(frame);
            return;
        }
        busy_ = true;
        act_->Run([this, &frame] {
            // The user double-clicks the picture: the settings dialog.
            wxMouseEvent click(wxEVT_LEFT_DCLICK);
            click.SetEventObject(frame.videoPanel);
            frame.videoPanel->ProcessWindowEvent(click);
            const Step& step = kSteps[step_];
            if (!frame.camera->reader || frame.camera->subtype != step.subtype) {
                Fail(std::string("not in ") + step.format + " after the switch");
            }
            lastPicture_ = frame.frameBitmap;
            stepStart_ = Clock::now();
            busy_ = false;
        });
    }

    // Inside the dialog: the step's camera and size, the first rate, OK.
    void Choose(SettingsDialog& dialog)
    {
        const Step& step = kSteps[step_];
        auto pick = [](wxComboBox* combo, int index) {
            combo->SetSelection(index);
            wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
            event.SetEventObject(combo);
            event.SetInt(index);
            combo->ProcessWindowEvent(event);
        };
        if (dialog.cameraCombo->GetSelection() != step.camera)
            pick(dialog.cameraCombo, step.camera);
        const int size = dialog.resolutionCombo->FindString(step.size);
        if (size == wxNOT_FOUND) {
            Fail(std::string("no size ") + step.size);
        } else {
            pick(dialog.resolutionCombo, size);
        }
        auto* ok = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        click.SetEventObject(ok);
        ok->ProcessWindowEvent(click);
    }

    // Escape, answered Yes by Enter above: the program closes its window.
    void Close(MainFrame& frame)
    {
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

    // Made once the toolkit runs; stopped, they outlive it harmlessly.
    std::unique_ptr<Soon> act_;
    std::unique_ptr<Soon> choose_;
    bool filtering_ = true;
    bool started_ = false;
    bool busy_ = false;
    int step_ = -1;  // -1: the start-up mode
    int pictures_ = 0;
    wxBitmap lastPicture_;
    Clock::time_point stepStart_;
};

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it happens
    int result = 0;
    bool failed = false;
    {
        Driver driver;
        result = RunOrvaneCamera(argc, argv);
        failed = driver.failed;
    }
    std::printf("demo-driver: %s\n", failed ? "FAILED" : "done");
    return failed ? 1 : result;
}
