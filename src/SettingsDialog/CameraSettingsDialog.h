// The camera's own settings (brightness, exposure, focus, ...): one row per
// control, grouped as picture and camera settings, applied as the user changes
// them (a dragged slider at most once per frame of the window). The camera
// keeps running behind it.
#pragma once

#include "ControlValues.h"
#include "capture/Capture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/timer.h>

class CameraCapture;

class CameraSettingsDialog : public wxDialog {
public:
    // Shows the controls listed (as controls listed them just before); camera
    // (borrowed) words the failures.
    CameraSettingsDialog(wxWindow* parent, CameraCapture* camera,
                         std::unique_ptr<capture::CameraControls> controls,
                         const std::vector<capture::ControlInfo>& listed);
    ~CameraSettingsDialog() override;

    struct Row {
        capture::ControlInfo control;  // as the device last reported it
        wxStaticText* label = nullptr;
        wxWindow* input = nullptr;          // wxSlider, wxCheckBox, wxChoice or wxButton by kind
        wxStaticText* valueText = nullptr;  // sliders only
        wxStaticText* refusal = nullptr;    // hidden while the device took the last value
    };
    std::vector<Row> rows;
    wxButton* restoreButton = nullptr;
    wxStaticText* status = nullptr;  // why the settings could not be read; hidden when they could
    bool cameraGone = false;         // disconnected or closed: nothing can be set any more

    // The user sets the row's control to value at once: what a check box,
    // menu or button does. Slider steps still waiting are set before it.
    void Apply(std::size_t row, std::int64_t value);
    // The user moves the row's slider to value: set now, or with the newest
    // step of the drag once a frame's time has passed since the last set.
    void Slide(std::size_t row, std::int64_t value);
    bool SlideWaiting() const { return steps.waiting(); }
    void RestoreDefaults();
    // The time the slider steps are paced by; tests may hold it still.
    std::function<SliderSteps::Clock::time_point()> stepClock = [] {
        return SliderSteps::Clock::now();
    };

private:
    void AddRows(wxWindow* panel, wxSizer* sizer, capture::ControlGroup group,
                 const wxString& title);
    void AddRow(wxWindow* parent, wxSizer* grid, Row& row);
    // Sets the row's control, reads the states back and shows them.
    void Commit(std::size_t row, std::int64_t value);
    // Sets the slider steps that wait.
    void CommitWaiting();
    void OnStepTimer(wxTimerEvent& event);
    // Sets the row's control and shows a refusal under it; false when the
    // camera is gone.
    bool Set(std::size_t row, std::int64_t value);
    // Reads the state of every row's control again (not the whole list: each
    // control read is a transfer to the camera) and shows its value and
    // whether it can be changed now; false (and the reason in the status
    // line) when that failed.
    bool Reread();
    void ShowValue(Row& row);
    void ShowRefusal(std::size_t row, const std::u16string& text);
    void ShowStatus(const std::u16string& text);
    // True, after greying everything, when code says the camera is gone.
    bool Gone(capture::HResult code);
    void OnInput(wxCommandEvent& event);

    CameraCapture* camera;
    std::unique_ptr<capture::CameraControls> controls;
    wxScrolledWindow* panel = nullptr;
    SliderSteps steps{kSliderStepInterval};
    wxTimer stepTimer;  // sets the waiting slider steps once they are due
};
