// A main window on the fake backend with two cameras, for the fault sweep
// and the soak: the frame timer is driven by hand, the settings dialog is
// driven through the window's own double-click, message boxes are answered
// and recorded, and logged errors are recorded.
#pragma once

#include "CameraCapture.h"
#include "CameraSettingsDialog.h"
#include "GuiTestSupport.h"
#include "MainFrame.h"
#include "RobustnessSupport.h"
#include "SettingsDialog.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

namespace robustness {

inline std::string Narrow(std::u16string_view text)
{
    return ToWx(text).utf8_string();
}

// "Cam A": YUY2 and RGB24 modes, converts to RGB32 on request.
inline capture::fake::Device CameraA()
{
    using namespace capture;
    fake::Device device;
    device.name = u"Cam A";
    device.link = u"link-A";
    device.nativeTypes = {fake::VideoType(kSubtypeYuy2, 64, 48, 30, 1),
                          fake::VideoType(kSubtypeRgb24, 32, 24, 15, 1)};
    return device;
}

// "Cam B": NV12 and UYVY modes, no conversion.
inline capture::fake::Device CameraB()
{
    using namespace capture;
    fake::Device device;
    device.name = u"Cam B";
    device.link = u"link-B";
    device.nativeTypes = {fake::VideoType(kSubtypeNv12, 48, 32, 30, 1),
                          fake::VideoType(kSubtypeUyvy, 40, 30, 30, 1)};
    device.acceptsRgb32Output = false;
    return device;
}

// Records the errors logged while it lives.
class LogRecorder : public wxLog {
public:
    LogRecorder() : previous_(wxLog::SetActiveTarget(this)) {}
    ~LogRecorder() override { wxLog::SetActiveTarget(previous_); }
    std::vector<std::string> errors;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Error) errors.push_back(text.utf8_string());
    }

private:
    wxLog* previous_;
};

// Lets the settings dialog show modally and runs `actions` inside its loop;
// runs cameraSettings on the camera's settings (not shown) and closes them;
// answers every message box with OK and records its text.
class DialogDriver : public ModalAnswers {
public:
    explicit DialogDriver(std::function<void(SettingsDialog&)> actions,
                          std::function<void(CameraSettingsDialog&)> cameraSettings = {})
        : ModalAnswers([this, actions = std::move(actions),
                        cameraSettings = std::move(cameraSettings)](wxDialog& dialog) {
              if (auto* box = dynamic_cast<wxMessageDialog*>(&dialog)) {
                  boxes.push_back(box->GetMessage().utf8_string());
                  return static_cast<int>(wxID_OK);
              }
              if (auto* settings = dynamic_cast<SettingsDialog*>(&dialog)) {
                  ++dialogs;
                  settings->CallAfter([actions, settings] {
                      actions(*settings);
                      // Actions cut short (a failed ASSERT) would leave the
                      // modal loop, and the test, waiting forever.
                      EndIfLeftOpen(*settings);
                  });
                  return static_cast<int>(wxID_NONE);
              }
              if (auto* tuning = dynamic_cast<CameraSettingsDialog*>(&dialog);
                  tuning && cameraSettings) {
                  cameraSettings(*tuning);
                  return static_cast<int>(wxID_CLOSE);
              }
              ADD_FAILURE() << "an unexpected dialog";
              return static_cast<int>(wxID_CANCEL);
          })
    {
    }
    std::vector<std::string> boxes;
    int dialogs = 0;
};

// The code the fault sweep injects, and its description.
inline constexpr capture::HResult kInjectedCode = capture::kOutOfMemory;

class Rig {
public:
    Rig()
    {
        for (capture::fake::Device device : {CameraA(), CameraB()}) {
            device.generate = [this](const capture::fake::TypeSpec& type) {
                return SolidFrame(type, colour);
            };
            backend.AddDevice(std::move(device));
        }
        backend.SetDescription(kInjectedCode, u"Injected failure");
        // Read only when the test ticks: every call comes in a known order.
        backend.SetFramesTold(false);
    }
    ~Rig()
    {
        if (frame) frame->Destroy();
        FlushPendingDeletes();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // The window as the program makes it; ticks come from the test.
    void Start()
    {
        frame = new MainFrame(backend);
        frame->frameTimer->Stop();
    }

    CameraCapture& camera() { return *frame->camera; }

    // Double-click on the picture: the settings dialog with these actions.
    std::vector<std::string>
    Settings(std::function<void(SettingsDialog&)> actions,
             std::function<void(CameraSettingsDialog&)> cameraSettings = {})
    {
        DialogDriver driver(std::move(actions), std::move(cameraSettings));
        wxMouseEvent click(wxEVT_LEFT_DCLICK);
        click.SetEventObject(frame->videoPanel);
        frame->videoPanel->ProcessWindowEvent(click);
        EXPECT_EQ(driver.dialogs, 1);
        return driver.boxes;
    }

    // What the panel paints at its centre, in an area of 160 x 120.
    Rgb Painted()
    {
        wxBitmap target(160, 120);
        {
            wxMemoryDC memory(target);
            frame->PaintPanel(memory, wxSize(160, 120));
        }
        const wxImage image = target.ConvertToImage();
        return Rgb{image.GetRed(80, 60), image.GetGreen(80, 60), image.GetBlue(80, 60)};
    }

    capture::fake::FakeBackend backend;
    MainFrame* frame = nullptr;
    Rgb colour{200, 30, 60};  // of the generated frames
    LogRecorder log;
};

}  // namespace robustness
