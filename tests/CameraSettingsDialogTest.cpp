/*
 * Drives the camera settings dialog through its widgets against a fake webcam. Controls appear
 * grouped, and each change is set on the device and followed by a read of the control states.
 * Slider drags are throttled to one set per step interval, with the last value kept. A refused
 * value shows inline, and a vanished camera greys the dialog. The fixture opens a main window
 * whose camera opens the webcam at start-up.
 */
#include "CameraSettingsDialog.h"

#include "CameraCapture.h"
#include "FakeCamera.h"
#include "GuiTestSupport.h"
#include "MainFrame.h"
#include "SettingsDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/statbox.h>

using namespace capture;
using capture::fake::Call;
using capture::fake::FakeBackend;

namespace {

// The user drags the slider to a position, ticks the box, picks an entry.
void Drag(wxWindow* input, int position)
{
    // Sets the widget's value and then sends its event, as a real drag would; the assert fails the
    // test if the row holds a different kind of widget.
    auto* slider = dynamic_cast<wxSlider*>(input);
    ASSERT_NE(slider, nullptr);
    slider->SetValue(position);
    Report(slider, wxEVT_SLIDER, position);
}

void Tick(wxWindow* input, bool checked)
{
    auto* check = dynamic_cast<wxCheckBox*>(input);
    ASSERT_NE(check, nullptr);
    check->SetValue(checked);
    Report(check, wxEVT_CHECKBOX, checked ? 1 : 0);
}

void Choose(wxWindow* input, int index)
{
    auto* choice = dynamic_cast<wxChoice*>(input);
    ASSERT_NE(choice, nullptr);
    choice->SetSelection(index);
    Report(choice, wxEVT_CHOICE, index);
}

// Returns an empty list for a widget that is not a choice, so a wrong row type shows up as a
// mismatch rather than a crash.
std::vector<std::string> ChoiceItems(wxWindow* input)
{
    std::vector<std::string> items;
    auto* choice = dynamic_cast<wxChoice*>(input);
    if (choice == nullptr) return items;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        items.push_back(choice->GetString(i).utf8_string());
    return items;
}

// Records message boxes and the camera settings dialogs shown, and ends both.
class Shown : public ModalAnswers {
public:
    // Answers every modal dialog. A message box records its text and returns OK. A camera settings
    // dialog records itself, its parent and its row labels and returns Close. Anything else gets
    // wxID_NONE.
    Shown()
        : ModalAnswers([this](wxDialog& dialog) {
              if (auto* box = dynamic_cast<wxMessageDialog*>(&dialog)) {
                  messages.push_back(box->GetMessage().utf8_string());
                  return static_cast<int>(wxID_OK);
              }
              if (auto* settings = dynamic_cast<CameraSettingsDialog*>(&dialog)) {
                  cameraSettings.push_back(settings);
                  parents.push_back(settings->GetParent());
                  // rowNames holds only the labels of the latest settings dialog shown.
                  rowNames.clear();
                  for (const auto& row : settings->rows)
                      rowNames.push_back(row.label->GetLabel().utf8_string());
                  return static_cast<int>(wxID_CLOSE);
              }
              return static_cast<int>(wxID_NONE);
          })
    {
    }
    std::vector<std::string> messages;
    std::vector<CameraSettingsDialog*> cameraSettings;
    std::vector<wxWindow*> parents;
    std::vector<std::string> rowNames;
};

class CameraSettingsDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // setIds collects the id of each control the fake is asked to set, so a test can clear it
        // and check which sets a step caused.
        backend.AddDevice(WebcamWithControls(u"Webcam", u"webcam", &setIds));
        backend.SetDescription(kInvalidArg, u"The parameter is incorrect.");
        backend.SetDescription(kDeviceNotConnected, u"The device is not connected.");
        // The frame is a top-level window, so TearDown destroys it with Destroy and frees it with
        // the pending-delete flush; it is not owned here.
        frame = new MainFrame(backend);
        ASSERT_TRUE(frame->camera->reader) << "the webcam opens at start-up";
    }
    void TearDown() override
    {
        // The dialog goes first, while the frame and camera it refers to still exist.
        dialog.reset();
        if (frame) frame->Destroy();
        FlushPendingDeletes();
    }

    CameraSettingsDialog& Open()
    {
        std::vector<ControlInfo> listed;
        // The control list is read once here and must equal the fake webcam's full list; the
        // dialog is built from it.
        std::unique_ptr<CameraControls> controls = frame->camera->OpenControls(&listed);
        EXPECT_NE(controls, nullptr);
        EXPECT_EQ(listed, WebcamControls());
        dialog = std::make_unique<CameraSettingsDialog>(frame, frame->camera, std::move(controls),
                                                        listed);
        return *dialog;
    }

    // Rows follow list order and webcam ids start at 1, so id 1 is row 0.
    CameraSettingsDialog::Row& Row(webcam::Id id) { return dialog->rows.at(id - 1); }
    // The slider steps still waiting for their turn are set.
    void Settle()
    {
        EXPECT_TRUE(WaitUntil([this] { return !dialog->SlideWaiting(); }));
    }
    // The calls to the device's controls, in order.
    std::vector<Call> ControlCalls() const
    {
        std::vector<Call> calls;
        for (Call call : backend.calls()) {
            if (call == Call::GetControls || call == Call::ListControls ||
                call == Call::GetControl || call == Call::SetControl || call == Call::ReadStates)
                calls.push_back(call);
        }
        return calls;
    }
    // Reads the value the fake device holds now, by the same id-minus-one position.
    std::int64_t DeviceValue(webcam::Id id) { return (*backend.device(0).controls)[id - 1].value; }

    FakeBackend backend;
    std::vector<std::uint32_t> setIds;
    MainFrame* frame = nullptr;
    std::unique_ptr<CameraSettingsDialog> dialog;
};

TEST_F(CameraSettingsDialogTest, ShowsEachKindOfControlInItsGroup)
{
    CameraSettingsDialog& d = Open();
    EXPECT_EQ(d.GetTitle(), "Camera Settings");
    bool named = false;  // whose settings they are
    for (wxWindow* child : d.GetChildren())
        named = named || (dynamic_cast<wxStaticText*>(child) && child->GetLabel() == "Webcam");
    EXPECT_TRUE(named);
    ASSERT_EQ(d.rows.size(), WebcamControls().size());

    for (const auto& row : d.rows) {
        // Each input's parent is the static box of its group: Picture controls go in the Picture
        // box, and all others in Camera.
        auto* box = dynamic_cast<wxStaticBox*>(row.input->GetParent());
        ASSERT_NE(box, nullptr) << row.label->GetLabel();
        EXPECT_EQ(box->GetLabel(),
                  row.control.group == ControlGroup::Picture ? "Picture" : "Camera");
        EXPECT_FALSE(row.refusal->IsShown());
        EXPECT_EQ(row.input->IsEnabled(), !row.control.readOnly && !row.control.inactive)
            << row.label->GetLabel();
    }
    auto* brightness = dynamic_cast<wxSlider*>(Row(webcam::Brightness).input);
    ASSERT_NE(brightness, nullptr);
    // Brightness maps slider position p to p - 64, from -64 at 0 to 64 at 128, so the default 10
    // sits at position 74.
    EXPECT_EQ(brightness->GetMax(), 128);
    EXPECT_EQ(brightness->GetValue(), 74);
    EXPECT_EQ(Row(webcam::Brightness).valueText->GetLabel(), "10");
    EXPECT_EQ(dynamic_cast<wxSlider*>(Row(webcam::Focus).input)->GetMax(), 50) << "steps of 5";
    EXPECT_TRUE(dynamic_cast<wxCheckBox*>(Row(webcam::Autogain).input)->GetValue());
    EXPECT_EQ(ChoiceItems(Row(webcam::PowerLine).input),
              (std::vector<std::string>{"Disabled", "50 Hz", "60 Hz"}));
    // Selection 1 is "50 Hz", the device's current power-line value; for this menu the position
    // equals the value.
    EXPECT_EQ(dynamic_cast<wxChoice*>(Row(webcam::PowerLine).input)->GetSelection(), 1);
    EXPECT_EQ(ChoiceItems(Row(webcam::Levels).input), (std::vector<std::string>{"10", "20", "40"}));
    auto* reset = dynamic_cast<wxButton*>(Row(webcam::ResetView).input);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->GetLabel(), "Reset View");
    EXPECT_EQ(Row(webcam::ResetView).valueText, nullptr);
}

TEST_F(CameraSettingsDialogTest, AppliesEveryChange)
{
    CameraSettingsDialog& d = Open();
    Drag(Row(webcam::Brightness).input, 20);
    EXPECT_EQ(DeviceValue(webcam::Brightness), -44) << "the first step of a drag at once";
    EXPECT_EQ(Row(webcam::Brightness).valueText->GetLabel(), "-44");
    // The second step comes within the interval and waits. Its label updates at once, and the
    // device catches up when Settle lets the waiting step run.
    Drag(Row(webcam::Brightness).input, 21);
    EXPECT_EQ(Row(webcam::Brightness).valueText->GetLabel(), "-43");
    Settle();
    EXPECT_EQ(DeviceValue(webcam::Brightness), -43) << "the newest step of a drag, in its turn";

    Choose(Row(webcam::PowerLine).input, 2);
    EXPECT_EQ(DeviceValue(webcam::PowerLine), 2);
    Choose(Row(webcam::Levels).input, 2);
    EXPECT_EQ(DeviceValue(webcam::Levels), 3) << "the entry's value, not its position";

    setIds.clear();
    Click(dynamic_cast<wxButton*>(Row(webcam::ResetView).input));
    EXPECT_EQ(setIds, std::vector<std::uint32_t>{webcam::ResetView});

    // Turning automatic gain off makes gain adjustable at once, and back.
    EXPECT_FALSE(Row(webcam::Gain).input->IsEnabled());
    Tick(Row(webcam::Autogain).input, false);
    EXPECT_EQ(DeviceValue(webcam::Autogain), 0);
    EXPECT_TRUE(Row(webcam::Gain).input->IsEnabled());
    EXPECT_TRUE(Row(webcam::Gain).label->IsEnabled());
    Drag(Row(webcam::Gain).input, 200);
    Settle();
    EXPECT_EQ(DeviceValue(webcam::Gain), 200);
    Tick(Row(webcam::Autogain).input, true);
    EXPECT_FALSE(Row(webcam::Gain).input->IsEnabled());
    EXPECT_EQ(d.rows.size(), WebcamControls().size());
}

TEST_F(CameraSettingsDialogTest, ARefusedValueShowsWhatTheDeviceKeptAndWhy)
{
    Shown shown;
    Open();
    Drag(Row(webcam::Brightness).input, 124);  // 60: the device keeps 50 and refuses
    EXPECT_EQ(DeviceValue(webcam::Brightness), 50);
    EXPECT_EQ(Row(webcam::Brightness).valueText->GetLabel(), "50");
    // The slider snaps back to the kept value: 50 + 64 = 114.
    EXPECT_EQ(dynamic_cast<wxSlider*>(Row(webcam::Brightness).input)->GetValue(), 114);
    EXPECT_TRUE(Row(webcam::Brightness).refusal->IsShown());
    // The refusal text uses the error format, with the control's label in the label's place.
    EXPECT_EQ(Row(webcam::Brightness).refusal->GetLabel(),
              "Setting Brightness failed (0x80070057 - The parameter is incorrect.)");
    EXPECT_TRUE(shown.messages.empty()) << "no message box";

    Drag(Row(webcam::Brightness).input, 100);
    Settle();
    // Position 100 is 36, which the device takes, so any later accepted value hides the refusal
    // line.
    EXPECT_EQ(DeviceValue(webcam::Brightness), 36);
    EXPECT_FALSE(Row(webcam::Brightness).refusal->IsShown()) << "the next value was taken";
}

// Each change is a transfer to the camera, and so is each control read back:
// after a change only the states of the rows are read, never the whole list.
TEST_F(CameraSettingsDialogTest, AChangeReadsBackTheStatesAlone)
{
    CameraSettingsDialog& d = Open();
    struct Case {
        const char* what;
        std::function<void()> change;
        int sets;
        int reads;
    };
    // Each single change costs one set and one state read; Restore defaults sets six controls,
    // with a read after each of its passes.
    for (const Case& c : std::vector<Case>{
             {"a box", [&] { Tick(Row(webcam::Autogain).input, false); }, 1, 1},
             {"a menu", [&] { Choose(Row(webcam::PowerLine).input, 0); }, 1, 1},
             {"a button", [&] { Click(dynamic_cast<wxButton*>(Row(webcam::ResetView).input)); }, 1,
              1},
             {"a slider", [&] { Drag(Row(webcam::Gain).input, 30); }, 1, 1},
             // Two passes: Focus can be set once its automatic mode is off.
             {"Restore defaults", [&] { Click(d.restoreButton); }, 6, 2},
         }) {
        SCOPED_TRACE(c.what);
        // Settling first keeps a step left over from the previous case out of this case's counts.
        Settle();
        backend.ClearCalls();
        c.change();
        Settle();
        const std::vector<Call> calls = ControlCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), Call::ListControls), 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), Call::SetControl), c.sets);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), Call::ReadStates), c.reads);
        // The states are read after the last set, so the dialog shows what the device ended with.
        EXPECT_EQ(calls.back(), Call::ReadStates);
    }
    // What was read shows: gain back at its default and greyed again by its
    // automatic mode, focus adjustable now that its automatic mode is off.
    EXPECT_FALSE(Row(webcam::Gain).input->IsEnabled());
    EXPECT_EQ(Row(webcam::Gain).valueText->GetLabel(), "100");
    EXPECT_EQ(Row(webcam::Focus).control.value, 0);
    EXPECT_TRUE(Row(webcam::Focus).input->IsEnabled());

    // A failed reading says so in the status line; the next one clears it.
    backend.Fail(Call::ReadStates, kInvalidArg);
    Choose(Row(webcam::PowerLine).input, 2);
    EXPECT_TRUE(d.status->IsShown());
    EXPECT_EQ(d.status->GetLabel(),
              "Reading the camera's settings failed (0x80070057 - The parameter is incorrect.)");
    Choose(Row(webcam::PowerLine).input, 1);
    EXPECT_FALSE(d.status->IsShown());
}

// A drag reports a step every few milliseconds; the camera is set at most
// once per frame of the window, and with the drag's last value in the end.
TEST_F(CameraSettingsDialogTest, ADragSetsTheCameraAtMostOncePerFrame)
{
    using Clock = std::chrono::steady_clock;
    frame->frameTimer->Stop();  // only the dialog's work holds the UI thread
    // Each control transfer takes 2 ms in the fake, so every set has a real cost on the thread
    // that makes it.
    backend.device(0).controlTransfer = std::chrono::milliseconds(2);
    std::vector<Clock::time_point> sets;
    auto onSet = backend.device(0).onSetControl;
    // Wraps the fake's own handler to time each Brightness set, then lets that handler apply the
    // value as before.
    backend.device(0).onSetControl = [&sets, onSet](std::vector<ControlInfo>& controls,
                                                    std::uint32_t id, std::int64_t value) {
        if (id == webcam::Brightness) sets.push_back(Clock::now());
        return onSet(controls, id, value);
    };
    Open();
    backend.ClearCalls();

    // From -64 to 50 a step every 4 ms, the UI thread free in between.
    Clock::duration longest{};
    // Tracks the longest span the UI thread was held by one Drag or one Yield, for the printed
    // report.
    auto held = [&longest](Clock::time_point start) {
        longest = std::max(longest, Clock::now() - start);
    };
    const Clock::time_point began = Clock::now();
    int steps = 0;
    // Positions 0 to 114 in steps of 2 make 58 steps, ending at 50.
    for (int position = 0; position <= 114; position += 2, ++steps) {
        const Clock::time_point step = Clock::now();
        Drag(Row(webcam::Brightness).input, position);
        held(step);
        // Between steps the event loop runs for 4 ms, so the dialog's waiting work gets its chance
        // to run.
        while (Clock::now() - step < std::chrono::milliseconds(4)) {
            const Clock::time_point start = Clock::now();
            wxTheApp->Yield(true);
            held(start);
        }
    }
    const Clock::duration dragged = Clock::now() - began;
    // Settle lets the last waiting step reach the device before the counts are taken.
    Settle();

    EXPECT_EQ(DeviceValue(webcam::Brightness), 50) << "the last step was set";
    EXPECT_EQ(Row(webcam::Brightness).valueText->GetLabel(), "50");
    ASSERT_GE(sets.size(), 2u);
    // At most one set per kSliderStepInterval over the drag, with two more allowed for the
    // immediate first step and the final one.
    EXPECT_LE(sets.size(), static_cast<std::size_t>(dragged / kSliderStepInterval) + 2);
    for (std::size_t i = 1; i < sets.size(); ++i)
        EXPECT_GE(sets[i] - sets[i - 1], kSliderStepInterval) << "set " << i;
    EXPECT_EQ(backend.CallCount(Call::ListControls), 0);
    // Every set is followed by exactly one state read, and the full list is never read again.
    EXPECT_EQ(backend.CallCount(Call::ReadStates), static_cast<int>(sets.size()));
    std::cout << "[ report ] longest UI-thread hold during a drag: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms ("
              << steps << " slider steps in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(dragged).count() << " ms, "
              << sets.size() << " sets, 2 ms per control transfer)\n";
}

// The dialog closes while the drag's last step waits for its turn: the
// camera still gets it.
TEST_F(CameraSettingsDialogTest, TheLastStepOfADragIsSetWhenTheDialogClosesFirst)
{
    Open();
    // Held still: the later steps come within the interval, however slow the build.
    const auto now = SliderSteps::Clock::now();
    dialog->stepClock = [now] { return now; };
    Drag(Row(webcam::Brightness).input, 20);
    Drag(Row(webcam::Brightness).input, 30);
    Drag(Row(webcam::Brightness).input, 40);
    ASSERT_TRUE(dialog->SlideWaiting()) << "steps right after a set wait";
    setIds.clear();
    // Destroying the dialog sends the waiting step: only the newest, 40 - 64 = -24, is set, and
    // only once.
    dialog.reset();
    EXPECT_EQ(setIds, std::vector<std::uint32_t>{webcam::Brightness});
    EXPECT_EQ(DeviceValue(webcam::Brightness), -24);
}

// The camera goes while the dialog is open: unplugged, or closed by the main
// window (as when the settings switch cameras or the camera is lost). The next
// change greys everything, and the status line says what to do.
enum class CameraGoes { Unplugged, ClosedByTheWindow };

class CameraGoneUnderTheDialog : public CameraSettingsDialogTest,
                                 public testing::WithParamInterface<CameraGoes> {};

TEST_P(CameraGoneUnderTheDialog, TheNextChangeGreysItWithOneLine)
{
    Shown shown;
    Open();
    Drag(Row(webcam::Brightness).input, 100);
    ASSERT_EQ(DeviceValue(webcam::Brightness), 36);
    // Either way the camera behind the dialog's controls is gone, and the next change has to find
    // that out.
    if (GetParam() == CameraGoes::Unplugged)
        backend.Unplug(0);
    else
        frame->camera->Close();
    setIds.clear();
    // Contrast is changed after the camera went, so this set is the first to meet the missing
    // device.
    Drag(Row(webcam::Contrast).input, 10);
    // WaitUntil allows for the gone state to be reached after the slider event has returned.
    ASSERT_TRUE(WaitUntil([this] { return dialog->cameraGone; }));
    EXPECT_FALSE(dialog->SlideWaiting());
    EXPECT_TRUE(dialog->status->IsShown());
    EXPECT_EQ(dialog->status->GetLabel(),
              "The camera was disconnected or closed. Close this window, and open the camera "
              "settings again once it is back.");
    for (const auto& row : dialog->rows) {
        EXPECT_FALSE(row.input->IsEnabled()) << row.label->GetLabel();
        EXPECT_FALSE(row.refusal->IsShown()) << row.label->GetLabel();
    }
    EXPECT_FALSE(dialog->restoreButton->IsEnabled());
    // Clicks on the greyed restore button and menu reach nothing: no set is made, and Contrast
    // keeps 50, its value from before the camera went.
    Click(dialog->restoreButton);
    Choose(Row(webcam::PowerLine).input, 2);
    EXPECT_TRUE(setIds.empty());
    EXPECT_EQ(DeviceValue(webcam::Contrast), 50);
    // The user closes it; the window's ticks go on, and none shows a message.
    // Counted in ticks, not time: a slow machine runs them all the same.
    dialog.reset();
    const auto ticks = std::make_shared<int>(0);  // outlives the test: the frame lives on
    frame->Bind(wxEVT_TIMER, [ticks](wxTimerEvent& event) {
        ++*ticks;
        event.Skip();
    });
    // The expectation fails if the ticks never reach five, which would mean the window's timer
    // stopped after the dialog closed.
    EXPECT_TRUE(RunEventLoopUntil([&] { return *ticks >= 5; })) << *ticks << " ticks";
    EXPECT_TRUE(shown.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(CameraSettingsDialogTest, CameraGoneUnderTheDialog,
                         testing::Values(CameraGoes::Unplugged, CameraGoes::ClosedByTheWindow),
                         [](const testing::TestParamInfo<CameraGoes>& info) {
                             return info.param == CameraGoes::Unplugged ? "Unplugged"
                                                                        : "ClosedByTheWindow";
                         });

TEST_F(CameraSettingsDialogTest, RestoreDefaultsSetsWhatCanBeSetNow)
{
    CameraSettingsDialog& d = Open();
    // Contrast and power line are changed first, so restoring them is visible.
    Drag(Row(webcam::Contrast).input, 90);
    Choose(Row(webcam::PowerLine).input, 0);
    setIds.clear();
    Click(d.restoreButton);

    for (const ControlInfo& control : *backend.device(0).controls) {
        // ResetView is an action and Zoom is left out of the check; the counts below show that
        // restore sets neither.
        if (control.id == webcam::ResetView || control.id == webcam::Zoom) continue;
        EXPECT_EQ(control.value, control.defaultValue) << "control " << control.id;
        EXPECT_EQ(Row(static_cast<webcam::Id>(control.id)).control.value, control.value);
    }
    // Focus was greyed by its automatic mode until the mode's default (off)
    // was restored; the action was never taken.
    EXPECT_TRUE(Row(webcam::Focus).input->IsEnabled());
    EXPECT_EQ(std::count(setIds.begin(), setIds.end(), webcam::ResetView), 0);
    EXPECT_EQ(std::count(setIds.begin(), setIds.end(), webcam::Zoom), 0);
}

TEST_F(CameraSettingsDialogTest, ThePictureKeepsRunningWhileItShows)
{
    CameraSettingsDialog& d = Open();
    backend.ClearCalls();
    int readsWhileShown = 0;
    // Queued to run inside ShowModal's loop: it waits until the picture has been read at least
    // five times, then closes the dialog.
    d.CallAfter([&] {
        WaitUntil([&] { return backend.CallCount(Call::ReadSample) >= 5; });
        readsWhileShown = backend.CallCount(Call::ReadSample);
        Click(d, wxID_CLOSE);
        // Ends the modal loop even if the Close click did not, so the test cannot hang.
        EndIfLeftOpen(d);
    });
    d.ShowModal();  // returns: Close ends it
    EXPECT_GE(readsWhileShown, 5);
}

// Through the settings dialog's "Camera Settings..." button.
TEST_F(CameraSettingsDialogTest, TheButtonOpensTheSettingsOfTheCameraInUseOrSaysWhyNot)
{
    backend.AddDevice(MakeDevice(u"Plain", u"plain"));
    // Builds a fresh settings dialog and presses its button, for the cases below.
    auto press = [this] {
        SettingsDialog settings(frame, frame->camera);
        Click(ButtonLabelled(settings, "Camera Settings..."));
    };
    {
        Shown shown;
        SettingsDialog settings(frame, frame->camera);
        // Picking Plain in the combo does not change which camera's settings open: those of the
        // webcam in use are shown, parented to the settings dialog.
        Pick(settings.cameraCombo, 1);  // another camera picked: the one in use counts
        ASSERT_EQ(settings.cameraCombo->GetStringSelection(), "Plain");
        Click(ButtonLabelled(settings, "Camera Settings..."));
        ASSERT_EQ(shown.cameraSettings.size(), 1u);
        EXPECT_EQ(shown.parents[0], &settings);
        EXPECT_EQ(shown.rowNames.front(), "Brightness");
        EXPECT_TRUE(shown.messages.empty());
    }
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* message;
    };
    // With the camera closed, a message box explains why, and no settings dialog opens.
    for (const Case& c : std::vector<Case>{
             {"no camera", [this] { frame->camera->Close(); },
              "Camera settings are not available.\nNo camera is open."},
         }) {
        c.arrange();
        Shown shown;
        press();
        EXPECT_TRUE(shown.cameraSettings.empty()) << c.what;
        EXPECT_EQ(shown.messages, std::vector<std::string>{c.message}) << c.what;
    }
}

}  // namespace
