/*
 * Lets the user choose the camera device, its resolution and its frame rate, and the main window's
 * keep-aspect option. It also opens CameraSettingsDialog for the camera in use. The three
 * read-only combo boxes cascade: picking a camera refills resolutions and frame rates, and picking
 * a resolution refills frame rates. deviceLinks, resolutions and framerates hold the values behind
 * each list's entries by index. Nothing is applied before OK, which stores keep-aspect and reopens
 * the camera only when the chosen mode differs from the one in use. mainFrame is null when the
 * parent is not a MainFrame; then keep-aspect starts checked and is not stored.
 */
#include "SettingsDialog.h"

#include "CameraCapture.h"
#include "CameraSettingsDialog.h"
#include "MainFrame.h"
#include "WideText.h"

#include <algorithm>
#include <functional>

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

constexpr int kComboWidth = 300;

// An index that names an entry of a vector of this size; -1 and anything past
// the end name nothing.
bool Names(int index, std::size_t size)
{
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

}  // namespace

SettingsDialog::SettingsDialog(wxWindow* parent, CameraCapture* camera)
    : wxDialog(parent, wxID_ANY, wxS("Orvane Camera Settings"), wxDefaultPosition, wxSize(460, 320),
               wxDEFAULT_DIALOG_STYLE),
      camera(camera), mainFrame(dynamic_cast<MainFrame*>(parent))
{
    // Logical pixels, as on screens of any scale.
    SetSize(FromDIP(wxSize(460, 320)));
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);

    cameraCombo = AddChoiceRow(mainSizer, wxS("Camera:"));
    cameraCombo->Bind(wxEVT_COMBOBOX, &SettingsDialog::OnCameraChanged, this);
    resolutionCombo = AddChoiceRow(mainSizer, wxS("Resolution:"));
    resolutionCombo->Bind(wxEVT_COMBOBOX, &SettingsDialog::OnResolutionChanged, this);
    framerateCombo = AddChoiceRow(mainSizer, wxS("Framerate:"));
    framerateCombo->Bind(wxEVT_COMBOBOX, &SettingsDialog::OnFramerateChanged, this);

    keepAspectCheck = new wxCheckBox(this, wxID_ANY, wxS("Keep aspect ratio"), wxDefaultPosition,
                                     wxDefaultSize, 0);
    // Without a MainFrame parent the box starts checked.
    keepAspectCheck->SetValue(mainFrame ? mainFrame->keepAspect : true);
    mainSizer->Add(keepAspectCheck, 0, wxALL, 10);

    auto* settingsButton = new wxButton(this, wxID_ANY, wxS("Camera Settings..."),
                                        wxDefaultPosition, wxDefaultSize, 0);
    settingsButton->Bind(wxEVT_BUTTON, &SettingsDialog::OnCameraSettings, this);
    mainSizer->Add(settingsButton, 0, wxEXPAND | wxALL, 5);

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    mainSizer->Add(buttonRow, 0, wxALIGN_RIGHT | wxALL, 5);
    auto* okButton = new wxButton(this, wxID_OK, wxS("OK"), wxDefaultPosition, wxDefaultSize, 0);
    okButton->Bind(wxEVT_BUTTON, &SettingsDialog::OnOK, this);
    buttonRow->Add(okButton, 0, wxALL, 5);
    auto* cancelButton =
        new wxButton(this, wxID_CANCEL, wxS("Cancel"), wxDefaultPosition, wxDefaultSize, 0);
    buttonRow->Add(cancelButton, 0, wxALL, 5);

    SetSizer(mainSizer);  // not fitted: the dialog keeps its size

    // The order matters: resolutions are read for the selected camera, and frame rates for the
    // selected resolution.
    PopulateCameras();
    PopulateResolutions();
    PopulateFramerates();
}

SettingsDialog::~SettingsDialog() = default;

wxComboBox* SettingsDialog::AddChoiceRow(wxSizer* parent, const wxString& label)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    parent->Add(row, 0, wxEXPAND | wxALL, 5);
    row->Add(new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0), 0,
             wxALL | wxALIGN_CENTER_VERTICAL, 5);
    auto* combo = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                 FromDIP(wxSize(kComboWidth, -1)), 0, nullptr, wxCB_READONLY);
    row->Add(combo, 1, wxALL, 5);
    return combo;
}

std::u16string SettingsDialog::SelectedLink() const
{
    const int selection = cameraCombo->GetSelection();
    // Nothing selected gives an empty link, which the Populate methods and OnOK treat as no
    // camera.
    return Names(selection, deviceLinks.size()) ? deviceLinks[selection] : std::u16string();
}

void SettingsDialog::PopulateCameras()
{
    cameraCombo->Clear();
    deviceLinks.clear();
    const std::vector<CameraDevice> devices = camera->EnumerateDevices();
    const std::u16string current = camera->symbolicLink;
    int chosen = -1;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        cameraCombo->Append(ToWx(devices[i].name));
        deviceLinks.push_back(devices[i].symbolicLink);
        // Devices are matched to the camera in use by symbolic link. An empty current link matches
        // none.
        if (!current.empty() && current == devices[i].symbolicLink) chosen = static_cast<int>(i);
    }
    // A camera that went away and is not back is not replaced by another one
    // as if the user had chosen it: OK then switches only when the user picks.
    const bool waitingForLost = mainFrame != nullptr && mainFrame->live->Lost();
    // The camera in use is preselected. Failing that, the first device is chosen, unless the main
    // window reports a lost camera; then nothing is selected and the lists below stay empty.
    if (chosen != -1) {
        cameraCombo->SetSelection(chosen);
    } else if (!devices.empty() && !waitingForLost) {
        cameraCombo->SetSelection(0);
    }
}

void SettingsDialog::PopulateResolutions()
{
    resolutionCombo->Clear();
    resolutions.clear();
    const std::u16string link = SelectedLink();
    if (link.empty()) return;

    // Only the camera in use has a current size; for another camera, (0, 0) matches nothing and
    // the first size is chosen.
    const bool inUse = link == camera->symbolicLink;
    const std::pair<std::int32_t, std::int32_t> current =
        inUse ? std::pair{static_cast<std::int32_t>(camera->width),
                          static_cast<std::int32_t>(camera->height)}
              : std::pair{0, 0};

    for (const CameraMode& mode : camera->ListModes(link)) {
        const std::pair size{mode.width, mode.height};
        // Modes that differ only in rate give one size entry, kept in the order they first appear.
        if (std::find(resolutions.begin(), resolutions.end(), size) == resolutions.end()) {
            resolutions.push_back(size);
        }
    }
    // The placeholder is selected, but resolutions stays empty, so OnOK finds no size and opens
    // nothing.
    if (resolutions.empty()) {
        resolutionCombo->Append(wxS("No modes reported by camera"));
        resolutionCombo->SetSelection(0);
        return;
    }
    for (const auto& [width, height] : resolutions) {
        resolutionCombo->Append(wxString::Format(wxS("%d x %d"), width, height));
    }
    const auto match = std::find(resolutions.begin(), resolutions.end(), current);
    resolutionCombo->SetSelection(
        match == resolutions.end() ? 0 : static_cast<int>(match - resolutions.begin()));
}

void SettingsDialog::PopulateFramerates()
{
    framerateCombo->Clear();
    framerates.clear();
    const std::u16string link = SelectedLink();
    if (link.empty()) return;

    const int sizeSelection = resolutionCombo->GetSelection();
    const std::pair<std::int32_t, std::int32_t> filter =
        Names(sizeSelection, resolutions.size()) ? resolutions[sizeSelection] : std::pair{0, 0};

    for (const CameraMode& mode : camera->ListModes(link)) {
        const bool anySize = filter.first < 1 || filter.second < 1;
        if (!anySize && (mode.width != filter.first || mode.height != filter.second)) continue;
        // Modes without a positive denominator are skipped before RoundedFrameRate is called.
        if (mode.fpsDenominator <= 0) continue;
        const std::int32_t rate = RoundedFrameRate(mode.fpsNumerator, mode.fpsDenominator);
        if (rate <= 0) continue;
        if (std::find(framerates.begin(), framerates.end(), rate) == framerates.end())
            framerates.push_back(rate);
    }
    // The list is sorted with the highest rate first, so the default selection of 0 is the fastest
    // rate.
    std::sort(framerates.begin(), framerates.end(), std::greater<>());

    if (framerates.empty()) {
        framerateCombo->Append(wxS("No framerates reported"));
        framerateCombo->SetSelection(0);
        return;
    }
    for (const std::int32_t rate : framerates)
        framerateCombo->Append(wxString::Format(wxS("%d fps"), rate));
    int selection = 0;
    // The rate in use is preselected only for the camera in use and only if that rate is listed.
    if (link == camera->symbolicLink) {
        const auto inUse = std::find(framerates.begin(), framerates.end(), camera->fps);
        if (inUse != framerates.end()) selection = static_cast<int>(inUse - framerates.begin());
    }
    framerateCombo->SetSelection(selection);
}

void SettingsDialog::OnCameraChanged(wxCommandEvent& event)
{
    PopulateResolutions();
    PopulateFramerates();
    event.Skip();
}

void SettingsDialog::OnResolutionChanged(wxCommandEvent& event)
{
    PopulateFramerates();
    event.Skip();
}

void SettingsDialog::OnFramerateChanged(wxCommandEvent& event)
{
    // A rate is only applied by OK.
    event.Skip();
}

void SettingsDialog::OnCameraSettings(wxCommandEvent& event)
{
    // The settings of the camera the main window shows, whichever one is
    // picked in the list.
    std::vector<capture::ControlInfo> listed;
    // A null result means the settings cannot be opened; lastError is shown to the user.
    std::unique_ptr<capture::CameraControls> controls = camera->OpenControls(&listed);
    if (!controls) {
        wxMessageBox(wxS("Camera settings are not available.\n") + ToWx(camera->lastError),
                     wxS("Camera Settings"), wxOK | wxICON_INFORMATION, this);
    } else {
        // The child dialog lives on the stack, so its destructor, which sets any last slider
        // steps, runs as soon as ShowModal returns.
        CameraSettingsDialog settings(this, camera, std::move(controls), listed);
        settings.ShowModal();
    }
    event.Skip();
}

void SettingsDialog::OnOK(wxCommandEvent& /*event*/)
{
    // Keep-aspect is stored even when the camera switch below fails.
    if (mainFrame) mainFrame->keepAspect = keepAspectCheck->GetValue();

    const std::u16string link = SelectedLink();
    const int sizeSelection = resolutionCombo->GetSelection();
    const int rateSelection = framerateCombo->GetSelection();
    // Without a camera and a real resolution entry nothing is reopened, for example when the
    // placeholder line is selected.
    if (!link.empty() && Names(sizeSelection, resolutions.size())) {
        const auto [width, height] = resolutions[sizeSelection];
        const std::int32_t rate =
            Names(rateSelection, framerates.size()) ? framerates[rateSelection] : 0;
        // All four values must match the camera in use for the reopen to be skipped; a different
        // rate alone is enough to reopen.
        const bool inUse =
            link == camera->symbolicLink && width == static_cast<std::int32_t>(camera->width) &&
            height == static_cast<std::int32_t>(camera->height) && rate == camera->fps;
        // A failed switch is reported, but the dialog still ends with OK.
        if (!inUse && !camera->Open(link, width, height, rate)) {
            wxMessageBox(wxString::Format(wxS("Could not switch to %d x %d at %d fps."), width,
                                          height, rate),
                         wxS("Orvane Camera"), wxOK | wxICON_ERROR, this);
        }
    }
    // Not skipped: the toolkit's own OK handling (validation, data transfer) is not wanted.
    EndModal(wxID_OK);
}
