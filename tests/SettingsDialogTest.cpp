/*
 * Drives the settings dialog over a fake camera backend, mostly with the main window made from the
 * given devices, and checks what its camera, size and rate boxes list and preselect, how picking a
 * device or size refills the boxes after it, and what OK and Cancel then apply to the camera and
 * the main window. A modal loop is run by queueing the test's actions through CallAfter, so they
 * run inside it. Message boxes and the settings dialog itself are answered without showing by
 * ModalAnswers subclasses, which record what was asked to appear.
 */
#include "SettingsDialog.h"

#include "CameraCapture.h"
#include "FakeCamera.h"
#include "GuiTestSupport.h"
#include "MainFrame.h"

#include <gtest/gtest.h>

#include <functional>

#include <wx/button.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

using namespace capture;
using capture::fake::Call;
using capture::fake::FakeBackend;
using capture::fake::TypeSpec;
using capture::fake::VideoType;

namespace {

// Answers message boxes (recording them) and lets every other dialog show.
class MessageBoxes : public ModalAnswers {
public:
    // One message box as it was asked to appear: its text, its caption and its style bits, which
    // are checked for wxOK and an icon.
    struct Shown {
        wxString message;
        wxString caption;
        long style;
    };
    // A message box is recorded and answered OK at once; any other dialog is counted and answered
    // wxID_NONE.
    MessageBoxes()
        : ModalAnswers([this](wxDialog& dialog) {
              if (auto* box = dynamic_cast<wxMessageDialog*>(&dialog)) {
                  shown.push_back(
                      {box->GetMessage(), box->GetCaption(), box->GetMessageDialogStyle()});
                  return static_cast<int>(wxID_OK);
              }
              ++otherDialogs;
              return static_cast<int>(wxID_NONE);
          })
    {
    }
    // In the order the boxes were shown.
    std::vector<Shown> shown;
    int otherDialogs = 0;
};

// Seven types over three sizes: 1280 x 720 in three subtypes, 640 x 480 at 30000/1001, 15/2 and
// 30/1, and 320 x 240 with no rate. The dialog must list each size once, merge rates that round
// alike and still list a size without a rate.
fake::Device CameraA()
{
    fake::Device device = MakeDevice(u"Cam A", u"link-A");
    device.nativeTypes = {
        VideoType(kSubtypeYuy2, 1280, 720, 30, 1),
        VideoType(kSubtypeMjpg, 1280, 720, 30, 1),
        VideoType(kSubtypeNv12, 1280, 720, 15, 1),
        VideoType(kSubtypeYuy2, 640, 480, 30000, 1001),
        VideoType(kSubtypeYuy2, 640, 480, 15, 2),
        VideoType(kSubtypeMjpg, 640, 480, 30, 1),
        TypeSpec{kSubtypeYuy2, PackPair(320, 240), {}, {}},  // no rate
    };
    return device;
}

// All NV12, with the 800 x 600 rates out of order (15, 60, 30) so that their sorting shows, and
// 1024 x 768 given last though it is the larger size.
fake::Device CameraB()
{
    fake::Device device = MakeDevice(u"Cam B", u"link-B");
    device.nativeTypes = {
        VideoType(kSubtypeNv12, 800, 600, 15, 1), VideoType(kSubtypeNv12, 800, 600, 60, 1),
        VideoType(kSubtypeNv12, 800, 600, 30, 1), VideoType(kSubtypeNv12, 1024, 768, 10, 1)};
    return device;
}

class SettingsDialogTest : public testing::Test {
protected:
    // Only tests that called StartWith have a frame; the pending deletes are flushed so that it is
    // gone before the next test makes its own.
    void TearDown() override
    {
        if (frame) frame->Destroy();
        FlushPendingDeletes();
    }

    // The main window with the first listed device opened at start-up.
    void StartWith(std::vector<fake::Device> devices)
    {
        // Added in the order given, so the first of the list is the device opened at start-up.
        for (auto& device : devices) backend.AddDevice(std::move(device));
        frame = new MainFrame(backend);
    }

    CameraCapture& camera() { return *frame->camera; }

    // Shows the dialog modally and runs actions inside its loop.
    int RunDialog(SettingsDialog& dialog, std::function<void()> actions)
    {
        // The actions run only once ShowModal's loop is running; EndIfLeftOpen then ends the
        // dialog if they did not, so ShowModal returns.
        dialog.CallAfter([&dialog, actions = std::move(actions)] {
            actions();
            EndIfLeftOpen(dialog);
        });
        return dialog.ShowModal();
    }

    FakeBackend backend;
    MainFrame* frame = nullptr;
};

TEST_F(SettingsDialogTest, PreselectsTheDeviceSizeAndRateInUse)
{
    // Cam B is listed first, so the device in use, Cam A, is at index 1 and the preselection
    // cannot be a default of the first item.
    StartWith({CameraB(), CameraA()});
    ASSERT_TRUE(camera().Open(u"link-A", 640, 480, 30));
    SettingsDialog dialog(frame, &camera());

    EXPECT_EQ(dialog.GetTitle(), "Orvane Camera Settings");
    EXPECT_EQ(dialog.GetSize(), wxSize(460, 320));
    EXPECT_EQ(Items(dialog.cameraCombo), (std::vector<std::string>{"Cam B", "Cam A"}));
    EXPECT_EQ(dialog.cameraCombo->GetSelection(), 1);
    // Several subtypes at one size are listed once; sizes best first.
    EXPECT_EQ(Items(dialog.resolutionCombo),
              (std::vector<std::string>{"1280 x 720", "640 x 480", "320 x 240"}));
    // 640 x 480, the second of the three sizes.
    EXPECT_EQ(dialog.resolutionCombo->GetSelection(), 1);
    // 30000/1001 and 30/1 are one 30 fps; 15/2 is 8 fps.
    EXPECT_EQ(Items(dialog.framerateCombo), (std::vector<std::string>{"30 fps", "8 fps"}));
    EXPECT_EQ(dialog.framerateCombo->GetSelection(), 0);
    // The rates behind the items, in the same order, so the selected index gives the rate to open
    // with.
    EXPECT_EQ(dialog.framerates, (std::vector<std::int32_t>{30, 8}));
    EXPECT_TRUE(dialog.keepAspectCheck->GetValue());
    for (wxComboBox* combo : {dialog.cameraCombo, dialog.resolutionCombo, dialog.framerateCombo}) {
        EXPECT_TRUE(combo->HasFlag(wxCB_READONLY));
    }
}

TEST_F(SettingsDialogTest, RefillsFollowTheDeviceAndSizeChosen)
{
    StartWith({CameraA(), CameraB()});
    ASSERT_TRUE(camera().Open(u"link-A", 1280, 720, 15));
    SettingsDialog dialog(frame, &camera());
    EXPECT_EQ(Items(dialog.framerateCombo), (std::vector<std::string>{"30 fps", "15 fps"}));
    EXPECT_EQ(dialog.framerateCombo->GetSelection(), 1) << "the rate in use";

    Pick(dialog.resolutionCombo, 1);  // 640 x 480 has no 15 fps: the highest rate
    EXPECT_EQ(Items(dialog.framerateCombo), (std::vector<std::string>{"30 fps", "8 fps"}));
    EXPECT_EQ(dialog.framerateCombo->GetSelection(), 0);

    Pick(dialog.resolutionCombo, 2);  // 320 x 240 has no rate at all
    EXPECT_EQ(Items(dialog.framerateCombo), (std::vector<std::string>{"No framerates reported"}));
    EXPECT_EQ(dialog.framerateCombo->GetSelection(), 0);
    EXPECT_TRUE(dialog.framerates.empty());

    // Another device: its first size and its highest rate, highest first.
    Pick(dialog.cameraCombo, 1);
    // 1024 x 768 comes first though the device gives it last, and the first size is the one
    // preselected.
    EXPECT_EQ(Items(dialog.resolutionCombo), (std::vector<std::string>{"1024 x 768", "800 x 600"}));
    EXPECT_EQ(dialog.resolutionCombo->GetSelection(), 0);
    Pick(dialog.resolutionCombo, 1);
    EXPECT_EQ(Items(dialog.framerateCombo),
              (std::vector<std::string>{"60 fps", "30 fps", "15 fps"}));
    EXPECT_EQ(dialog.framerateCombo->GetSelection(), 0);
    // With real rates listed, each box has one entry behind each item; the rate placeholder is an
    // item with no entry behind it.
    EXPECT_EQ(dialog.resolutions.size(), dialog.resolutionCombo->GetCount());
    EXPECT_EQ(dialog.framerates.size(), dialog.framerateCombo->GetCount());
}

TEST_F(SettingsDialogTest, PlaceholdersAndEmptyLists)
{
    struct Case {
        const char* what;
        std::vector<fake::Device> devices;
        std::vector<std::string> cameras, sizes, rates;
    };
    // H.264 is not a mode the dialog lists, so the size box gets its placeholder too.
    fake::Device noModes = MakeDevice(u"H264 only", u"link-H");
    noModes.nativeTypes = {VideoType(kSubtypeH264, 1920, 1080)};
    fake::Device noRates = MakeDevice(u"No rates", u"link-R");
    // A rate of 0/1 counts as no rate at all.
    noRates.nativeTypes = {TypeSpec{kSubtypeYuy2, PackPair(640, 480), PackPair(0, 1), {}}};
    const Case cases[] = {
        {"no device", {}, {}, {}, {}},
        {"no usable mode",
         {noModes},
         {"H264 only"},
         {"No modes reported by camera"},
         {"No framerates reported"}},
        {"no rate", {noRates}, {"No rates"}, {"640 x 480"}, {"No framerates reported"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own backend and a camera without a main window, so the dialog has no
        // parent.
        FakeBackend subject;
        for (const auto& device : c.devices) subject.AddDevice(device);
        CameraCapture standalone(subject);
        MessageBoxes boxes;
        SettingsDialog dialog(nullptr, &standalone);
        EXPECT_EQ(Items(dialog.cameraCombo), c.cameras);
        EXPECT_EQ(Items(dialog.resolutionCombo), c.sizes);
        EXPECT_EQ(Items(dialog.framerateCombo), c.rates);
        // With no device all three boxes are empty with nothing selected; otherwise the first
        // item, placeholder or not, is selected.
        const int expectedSelection = c.devices.empty() ? wxNOT_FOUND : 0;
        EXPECT_EQ(dialog.cameraCombo->GetSelection(), expectedSelection);
        EXPECT_EQ(dialog.resolutionCombo->GetSelection(), expectedSelection);
        EXPECT_EQ(dialog.framerateCombo->GetSelection(), expectedSelection);
        EXPECT_TRUE(dialog.framerates.empty());
        // Only the no-rate case has a real size behind its item.
        EXPECT_EQ(dialog.resolutions.size(),
                  c.sizes == std::vector<std::string>{"640 x 480"} ? 1u : 0u);
        EXPECT_TRUE(dialog.keepAspectCheck->GetValue())
            << "without the main window the box starts checked";
        EXPECT_TRUE(boxes.shown.empty()) << "filling shows no message";
    }
}

TEST_F(SettingsDialogTest, OkWithTheChoiceInUseLeavesTheStreamRunning)
{
    StartWith({CameraA()});
    ASSERT_TRUE(camera().Open(u"link-A", 640, 480, 30));
    // The reader is kept only to compare: the same reader after OK means the camera was not
    // reopened.
    const SourceReader* running = camera().reader.get();
    SettingsDialog dialog(frame, &camera());
    MessageBoxes boxes;
    EXPECT_EQ(RunDialog(dialog, [&] { Click(dialog, wxID_OK); }), wxID_OK);
    EXPECT_EQ(camera().reader.get(), running);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SettingsDialogTest, OkWithAnotherRateReopensTheCamera)
{
    StartWith({CameraA()});
    ASSERT_TRUE(camera().Open(u"link-A", 640, 480, 30));
    const SourceReader* running = camera().reader.get();
    SettingsDialog dialog(frame, &camera());
    EXPECT_EQ(RunDialog(dialog,
                        [&] {
                            Pick(dialog.framerateCombo, 1);  // 8 fps
                            Click(dialog, wxID_OK);
                        }),
              wxID_OK);
    EXPECT_NE(camera().reader.get(), running);
    EXPECT_EQ(camera().width, 640u);
    EXPECT_EQ(camera().fps, 8);
}

TEST_F(SettingsDialogTest, FailedSwitchIsReportedAndKeepAspectStillApplied)
{
    StartWith({CameraA()});
    SettingsDialog dialog(frame, &camera());
    MessageBoxes boxes;
    // From here every open of the device fails as busy, so the switch to the picked mode fails.
    backend.device(0).openResult = kBusy;
    EXPECT_EQ(RunDialog(dialog,
                        [&] {
                            // The placeholder gives rate 0, which shows in the message below.
                            Pick(dialog.resolutionCombo,
                                 2);  // 320 x 240: "No framerates reported", rate 0
                            dialog.keepAspectCheck->SetValue(false);
                            Click(dialog, wxID_OK);
                        }),
              wxID_OK);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].message, "Could not switch to 320 x 240 at 0 fps.");
    EXPECT_EQ(boxes.shown[0].caption, "Orvane Camera");
    EXPECT_EQ(boxes.shown[0].style & (wxOK | wxICON_ERROR), wxOK | wxICON_ERROR);
    // Keep-aspect is applied although the switch failed.
    EXPECT_FALSE(frame->keepAspect);
    EXPECT_FALSE(camera().reader) << "the running device was let go";
    EXPECT_EQ(backend.sleeps().size(), 2u);
}

TEST_F(SettingsDialogTest, CancelAppliesNothing)
{
    StartWith({CameraA(), CameraB()});
    // The width of the mode opened at start-up, to compare after Cancel.
    const std::uint32_t width = camera().width;
    SettingsDialog dialog(frame, &camera());
    EXPECT_EQ(RunDialog(dialog,
                        [&] {
                            Pick(dialog.cameraCombo, 1);
                            dialog.keepAspectCheck->SetValue(false);
                            Click(dialog, wxID_CANCEL);
                        }),
              wxID_CANCEL);
    EXPECT_TRUE(frame->keepAspect);
    // Listing the other device reopened the camera in use, in its mode; nothing else changed.
    EXPECT_TRUE(camera().reader);
    EXPECT_EQ(camera().symbolicLink, u"link-A");
    EXPECT_EQ(camera().width, width);
}

TEST_F(SettingsDialogTest, CameraSettingsOfACameraWithoutAnyOnlyInform)
{
    StartWith({CameraA()});
    SettingsDialog dialog(frame, &camera());
    MessageBoxes boxes;
    // A size is picked first, so the check after the button shows the pick survived the message
    // box.
    RunDialog(dialog, [&] {
        Pick(dialog.resolutionCombo, 1);
        Click(ButtonLabelled(dialog, "Camera Settings..."));
        EXPECT_TRUE(dialog.IsModal()) << "the dialog stays open";
        EXPECT_EQ(dialog.resolutionCombo->GetSelection(), 1);
        Click(ButtonLabelled(dialog, "Cancel"));
    });
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].message,
              "Camera settings are not available.\nThis camera offers no settings.");
    EXPECT_EQ(boxes.shown[0].caption, "Camera Settings");
    EXPECT_EQ(boxes.shown[0].style & (wxOK | wxICON_INFORMATION), wxOK | wxICON_INFORMATION);
}

// Stands in for the settings dialog's modal loop and records how it was shown.
class SettingsSpy : public ModalAnswers {
public:
    // The settings dialog is recorded with its parent and answered Cancel at once; any other
    // dialog is answered wxID_NONE.
    SettingsSpy()
        : ModalAnswers([this](wxDialog& dialog) {
              auto* settings = dynamic_cast<SettingsDialog*>(&dialog);
              if (settings == nullptr) return static_cast<int>(wxID_NONE);
              shown.push_back(settings);
              parents.push_back(settings->GetParent());
              return static_cast<int>(wxID_CANCEL);
          })
    {
    }
    std::vector<SettingsDialog*> shown;
    std::vector<wxWindow*> parents;
};

TEST_F(SettingsDialogTest, DoubleClickOnThePictureOpensTheDialog)
{
    StartWith({CameraA()});
    SettingsSpy spy;
    // Sent straight to the picture panel as if it came from it; ProcessWindowEvent returns true
    // only when a handler took it.
    wxMouseEvent click(wxEVT_LEFT_DCLICK);
    click.SetEventObject(frame->videoPanel);
    EXPECT_TRUE(frame->videoPanel->ProcessWindowEvent(click));
    EXPECT_FALSE(click.GetSkipped()) << "the double-click is consumed";
    ASSERT_EQ(spy.shown.size(), 1u);
    // The main window, not the panel clicked, is the dialog's parent.
    EXPECT_EQ(spy.parents[0], frame);
}

}  // namespace
