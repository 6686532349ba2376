// The modal settings dialog: camera, frame size, frame rate and whether the
// picture keeps its aspect ratio. Nothing is applied before OK.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>

class CameraCapture;
class MainFrame;

class SettingsDialog : public wxDialog {
public:
    // camera is borrowed and never null; parent's keep-aspect setting is used
    // when parent is the main window.
    SettingsDialog(wxWindow* parent, CameraCapture* camera);
    ~SettingsDialog() override;

    CameraCapture* camera;
    MainFrame* mainFrame;
    wxComboBox* cameraCombo = nullptr;
    wxComboBox* resolutionCombo = nullptr;
    wxComboBox* framerateCombo = nullptr;
    wxCheckBox* keepAspectCheck = nullptr;
    // Entry i belongs to item i of the matching combo box; a box showing only
    // its placeholder has an empty vector.
    std::vector<std::u16string> deviceLinks;
    std::vector<std::pair<std::int32_t, std::int32_t>> resolutions;
    std::vector<std::int32_t> framerates;

private:
    wxComboBox* AddChoiceRow(wxSizer* parent, const wxString& label);
    void PopulateCameras();
    void PopulateResolutions();
    void PopulateFramerates();
    std::u16string SelectedLink() const;

    void OnCameraChanged(wxCommandEvent& event);
    void OnResolutionChanged(wxCommandEvent& event);
    void OnFramerateChanged(wxCommandEvent& event);
    void OnCameraSettings(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
};
