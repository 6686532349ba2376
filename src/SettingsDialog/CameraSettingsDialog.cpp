/*
 * Builds one row per listed camera control and writes each user change to the device through the
 * owned controls object, then reads every control's state back to show the current values and
 * which rows can be edited. Check boxes, menus and buttons go through Apply, which first sets any
 * waiting slider steps so that changes reach the device in the order they were made. Slider drags
 * go through Slide, which uses SliderSteps and a one-shot timer so that at most one step is set
 * per interval. Set shows refusals under their row and Reread fills the status line, and both pass
 * their result code to Gone. On a disconnected device, Gone greys every input, drops the waiting
 * steps and sets cameraGone, after which the setting paths return early. The row indices used
 * everywhere are positions in rows, which keeps the order of the list it was given.
 */
#include "CameraSettingsDialog.h"

#include "CameraCapture.h"
#include "ControlValues.h"
#include "WideText.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>

using capture::ControlGroup;
using capture::ControlInfo;
using capture::ControlKind;
using capture::HResult;

namespace {

constexpr int kDialogWidth = 560;
constexpr int kMaxListHeight = 520;  // taller lists scroll
constexpr char16_t kGone[] = u"The camera was disconnected or closed. Close this window, and "
                             u"open the camera settings again once it is back.";
// Used for both the per-row refusal lines and the dialog's status line.
const wxColour kRefusalColour(176, 0, 32);

wxString Number(std::int64_t value)
{
    return wxString(std::to_string(value));  // not printf: its 64-bit format differs by C runtime
}

}  // namespace

CameraSettingsDialog::CameraSettingsDialog(wxWindow* parent, CameraCapture* camera,
                                           std::unique_ptr<capture::CameraControls> controls,
                                           const std::vector<ControlInfo>& listed)
    : wxDialog(parent, wxID_ANY, wxS("Camera Settings"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      camera(camera), controls(std::move(controls)), stepTimer(this)
{
    // Bound by the timer's id, so only stepTimer's events reach OnStepTimer.
    Bind(wxEVT_TIMER, &CameraSettingsDialog::OnStepTimer, this, stepTimer.GetId());
    panel = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    rows.reserve(listed.size());
    // Rows must exist before any widget is built, because AddRow fills each row's widget pointers
    // in place and later handlers find rows by those pointers.
    for (const ControlInfo& control : listed) rows.push_back(Row{control});
    // AddRows returns early for a group with no rows, so one box, both boxes or neither may
    // appear.
    AddRows(panel, panelSizer, ControlGroup::Picture, wxS("Picture"));
    AddRows(panel, panelSizer, ControlGroup::Camera, wxS("Camera"));
    // One label width for both groups, so that their inputs line up.
    int labelWidth = 0;
    for (const Row& row : rows) labelWidth = std::max(labelWidth, row.label->GetBestSize().x);
    for (const Row& row : rows) row.label->SetMinSize(wxSize(labelWidth, -1));
    panel->SetSizer(panelSizer);
    // The panel scrolls vertically only, in steps of 10 pixels.
    panel->SetScrollRate(0, 10);
    // A list whose sizer needs 300 pixels keeps that height, and one that needs 900 is held to 520
    // DIP and scrolls. The width is never below 560 DIP.
    const wxSize best = panelSizer->GetMinSize();
    panel->SetMinSize(
        wxSize(std::max(best.x, FromDIP(kDialogWidth)), std::min(best.y, FromDIP(kMaxListHeight))));

    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    // Whose settings they are: the camera in use, whichever one is picked in
    // the settings behind.
    if (!camera->device.name.empty()) {
        auto* name = new wxStaticText(this, wxID_ANY, ToWx(camera->device.name));
        name->SetFont(name->GetFont().Bold());
        mainSizer->Add(name, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    }
    // Proportion 1 lets the list take any extra height when the resizable dialog is enlarged.
    mainSizer->Add(panel, 1, wxEXPAND | wxALL, 5);
    status = new wxStaticText(this, wxID_ANY, wxEmptyString);
    status->SetForegroundColour(kRefusalColour);
    // It stays hidden until ShowStatus is given a non-empty text by Reread or Gone.
    status->Hide();
    mainSizer->Add(status, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    restoreButton = new wxButton(this, wxID_ANY, wxS("Restore defaults"));
    restoreButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RestoreDefaults(); });
    buttonRow->Add(restoreButton, 0, wxALL, 5);
    buttonRow->AddStretchSpacer();
    buttonRow->Add(new wxButton(this, wxID_CLOSE, wxS("Close")), 0, wxALL, 5);
    mainSizer->Add(buttonRow, 0, wxEXPAND | wxALL, 5);
    SetEscapeId(wxID_CLOSE);  // Escape and Close end the dialog; nothing is undone
    // Fitting sizes the dialog to the sizers' minimum, so the capped panel height decides the
    // dialog's first height.
    SetSizerAndFit(mainSizer);
}

CameraSettingsDialog::~CameraSettingsDialog()
{
    // The last step of a drag closed before its turn is still set; there is
    // nothing left to show what the device did with it.
    stepTimer.Stop();
    // Gone has already dropped the waiting steps, and the device cannot take them.
    if (cameraGone) return;
    // The steps are set directly, not through Commit, so the device is not read back and no
    // refusal is shown while the windows are being destroyed. Their result codes are ignored.
    for (const SliderSteps::Step& step : steps.Take())
        controls->SetControl(rows[step.row].control.id, step.value);
}

void CameraSettingsDialog::AddRows(wxWindow* parent, wxSizer* sizer, ControlGroup group,
                                   const wxString& title)
{
    // A group with no controls gets no box at all.
    if (std::none_of(rows.begin(), rows.end(),
                     [group](const Row& r) { return r.control.group == group; }))
        return;
    auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, title);
    // The three columns are the label, the input, and the value text (or a spacer for inputs that
    // have none).
    auto* grid = new wxFlexGridSizer(3, FromDIP(wxSize(8, 2)));
    // Only the input column takes extra width.
    grid->AddGrowableCol(1, 1);
    for (Row& row : rows) {
        if (row.control.group == group) AddRow(box->GetStaticBox(), grid, row);
    }
    box->Add(grid, 1, wxEXPAND | wxALL, 5);
    sizer->Add(box, 0, wxEXPAND | wxALL, 5);
}

void CameraSettingsDialog::AddRow(wxWindow* parent, wxSizer* grid, Row& row)
{
    const ControlInfo& control = row.control;
    const wxString name = ToWx(control.name);

    row.label = new wxStaticText(parent, wxID_ANY, name);
    switch (control.kind) {
    case ControlKind::Integer: {
        // The slider runs from 0 to SliderPositions. The top is at least 1, so a control whose
        // minimum equals its maximum still gets a valid range; for example, 0..255 with step 1
        // gives 255.
        auto* slider = new wxSlider(parent, wxID_ANY, 0, 0, std::max(SliderPositions(control), 1),
                                    wxDefaultPosition, FromDIP(wxSize(260, -1)));
        slider->Bind(wxEVT_SLIDER, &CameraSettingsDialog::OnInput, this);
        row.input = slider;
        row.valueText = new wxStaticText(parent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                         FromDIP(wxSize(80, -1)));
        break;
    }
    case ControlKind::Boolean: {
        auto* check = new wxCheckBox(parent, wxID_ANY, wxEmptyString);
        check->Bind(wxEVT_CHECKBOX, &CameraSettingsDialog::OnInput, this);
        row.input = check;
        break;
    }
    case ControlKind::Menu:
    case ControlKind::IntegerMenu: {
        auto* choice = new wxChoice(parent, wxID_ANY);
        for (const capture::MenuEntry& entry : control.menu) choice->Append(ToWx(entry.label));
        choice->Bind(wxEVT_CHOICE, &CameraSettingsDialog::OnInput, this);
        row.input = choice;
        break;
    }
    case ControlKind::Button: {
        auto* button = new wxButton(parent, wxID_ANY, name);
        button->Bind(wxEVT_BUTTON, &CameraSettingsDialog::OnInput, this);
        row.input = button;
        break;
    }
    }
    grid->Add(row.label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    grid->Add(row.input, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 3);
    // Every grid line fills all three columns, or the rows after it would shift columns.
    if (row.valueText)
        grid->Add(row.valueText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    else
        grid->AddSpacer(0);

    // A second grid line per row holds the refusal under the input column, with spacers in the
    // other two columns; it stays hidden until Set reports a failure.
    row.refusal = new wxStaticText(parent, wxID_ANY, wxEmptyString);
    row.refusal->SetForegroundColour(kRefusalColour);
    row.refusal->Hide();
    grid->AddSpacer(0);
    grid->Add(row.refusal, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
    grid->AddSpacer(0);
    // The first display comes from the values the list reported.
    ShowValue(row);
}

void CameraSettingsDialog::ShowValue(Row& row)
{
    const ControlInfo& control = row.control;
    switch (control.kind) {
    case ControlKind::Integer: {
        auto* slider = static_cast<wxSlider*>(row.input);
        const int position = SliderPosition(control, control.value);
        // A value that rounds to the position already shown leaves the slider untouched.
        if (slider->GetValue() != position) slider->SetValue(position);
        // The text shows the device's value, not the position. With 10000 positions over 20000
        // steps, one position is two steps.
        row.valueText->SetLabel(Number(control.value));
        break;
    }
    case ControlKind::Boolean:
        static_cast<wxCheckBox*>(row.input)->SetValue(control.value != 0);
        break;
    case ControlKind::Menu:
    case ControlKind::IntegerMenu:
        // MenuIndex gives -1 for a value no entry holds, which leaves the choice with no
        // selection.
        static_cast<wxChoice*>(row.input)->SetSelection(MenuIndex(control, control.value));
        break;
    case ControlKind::Button: break;
    }
    // Read-only or inactive controls are greyed along with their label and value text, and
    // re-enabled by a later Reread that finds them editable.
    const bool editable = Editable(control);
    row.input->Enable(editable);
    row.label->Enable(editable);
    if (row.valueText) row.valueText->Enable(editable);
}

void CameraSettingsDialog::ShowRefusal(std::size_t at, const std::u16string& text)
{
    wxStaticText* line = rows[at].refusal;
    const bool show = !text.empty();
    // An unchanged refusal returns early, so a set that succeeds again costs no relayout.
    if (line->IsShown() == show && line->GetLabel() == ToWx(text)) return;
    line->SetLabel(ToWx(text));
    line->Show(show);
    panel->Layout();
    // FitInside updates the scrollable area after the line's height changes.
    panel->FitInside();
}

void CameraSettingsDialog::OnInput(wxCommandEvent& event)
{
    auto* input = static_cast<wxWindow*>(event.GetEventObject());
    // The row is found by the widget that sent the event. If no row owns it, at equals rows.size()
    // and the handler returns.
    const auto at = static_cast<std::size_t>(
        std::find_if(rows.begin(), rows.end(), [input](const Row& r) { return r.input == input; }) -
        rows.begin());
    if (at >= rows.size()) return;
    const ControlInfo& control = rows[at].control;
    switch (control.kind) {
    case ControlKind::Integer:
        // The slider position is turned into a control value before pacing, so the waiting steps
        // hold device values.
        Slide(at, SliderValue(control, static_cast<wxSlider*>(input)->GetValue()));
        break;
    case ControlKind::Boolean: Apply(at, event.IsChecked() ? 1 : 0); break;
    case ControlKind::Menu:
    case ControlKind::IntegerMenu: {
        const int index = static_cast<wxChoice*>(input)->GetSelection();
        if (index >= 0 && static_cast<std::size_t>(index) < control.menu.size())
            Apply(at, control.menu[index].value);
        break;
    }
    // A button has no value of its own, so 0 is sent.
    case ControlKind::Button: Apply(at, 0); break;
    }
}

void CameraSettingsDialog::Apply(std::size_t at, std::int64_t value)
{
    if (at >= rows.size() || cameraGone) return;
    CommitWaiting();  // in the order the user made the changes
    Commit(at, value);
}

void CameraSettingsDialog::Slide(std::size_t at, std::int64_t value)
{
    if (at >= rows.size() || cameraGone) return;
    const auto now = stepClock();
    // Moved returns true only when nothing waits and an interval has passed since the last set.
    // Otherwise the value waits, replacing any earlier waiting value of the same row.
    if (steps.Moved({at, value}, now)) {
        Commit(at, value);
        return;
    }
    // Until the step is set, the text shows the value the user has dragged to, not the device's
    // value.
    if (rows[at].valueText) rows[at].valueText->SetLabel(Number(value));  // where the user is
    // A running timer is left alone, because it already covers every waiting row.
    if (!stepTimer.IsRunning()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(steps.Wait(now));
        // The wait is rounded up to whole milliseconds, with at least 1. Last set 20 ms ago with a
        // 33 ms interval gives 13 ms; a step that is already due but queued behind others gives 1
        // ms.
        stepTimer.StartOnce(std::max(1, static_cast<int>(wait.count())));
    }
}

void CameraSettingsDialog::OnStepTimer(wxTimerEvent& /*event*/)
{
    // The wait is worked out again at the time the timer fires, from the same clock Slide used.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(steps.Wait(stepClock()));
    if (wait.count() > 0) {
        stepTimer.StartOnce(static_cast<int>(wait.count()));  // the timer came early
        return;
    }
    CommitWaiting();
}

void CameraSettingsDialog::CommitWaiting()
{
    // The timer is stopped first, so it does not fire later for steps that are taken here.
    stepTimer.Stop();
    for (const SliderSteps::Step& step : steps.Take()) {
        // A step that finds the camera gone ends the loop; Gone has already dropped the rest.
        if (cameraGone) return;
        Commit(step.row, step.value);
    }
}

void CameraSettingsDialog::Commit(std::size_t at, std::int64_t value)
{
    if (Set(at, value)) Reread();
    // The interval is counted from the end of the set and its read-back, and this also happens
    // when the set was refused.
    steps.Applied(stepClock());
}

bool CameraSettingsDialog::Set(std::size_t at, std::int64_t value)
{
    const HResult hr = controls->SetControl(rows[at].control.id, value);
    if (Gone(hr)) return false;
    // A failed set shows the camera's wording of the error under the row, and a successful set
    // clears that row's earlier refusal. A refusal still returns true; only a gone camera gives
    // false.
    ShowRefusal(at, capture::Failed(hr)
                        ? camera->Error((u"Setting " + rows[at].control.name).c_str(), hr)
                        : std::u16string());
    return true;
}

void CameraSettingsDialog::RestoreDefaults()
{
    // Pass after pass, at most three: a default that switches an automatic
    // mode off (or on) changes which of the others can be set, and a value
    // refused once is asked for again.
    CommitWaiting();
    for (std::size_t at = 0; at < rows.size(); ++at) ShowRefusal(at, std::u16string());
    for (int pass = 0; pass < 3 && !cameraGone; ++pass) {
        std::vector<ControlInfo> current;
        // Each pass decides from the values and editability that the last Reread stored in the
        // rows.
        for (const Row& row : rows) current.push_back(row.control);
        const std::vector<std::uint32_t> ids = ControlsToRestore(current);
        // Nothing differs from its default any more, so no further pass is needed.
        if (ids.empty()) return;
        for (const std::uint32_t id : ids) {
            // The ids come from the rows themselves, so each one is found.
            const auto at = static_cast<std::size_t>(
                std::find_if(rows.begin(), rows.end(),
                             [id](const Row& r) { return r.control.id == id; }) -
                rows.begin());
            // Only a gone camera stops the pass here; a refused default is tried again in the next
            // pass.
            if (!Set(at, rows[at].control.defaultValue)) return;
        }
        if (!Reread()) return;  // what is set now is unknown
    }
}

void CameraSettingsDialog::ShowStatus(const std::u16string& text)
{
    const bool show = !text.empty();
    // An unchanged status returns early, so successful reads cause no relayout.
    if (status->IsShown() == show && status->GetLabel() == ToWx(text)) return;
    status->SetLabel(ToWx(text));
    status->Show(show);
    // The status line sits in the dialog's main sizer, not in the panel, so the whole dialog is
    // laid out again.
    Layout();
}

bool CameraSettingsDialog::Gone(HResult code)
{
    if (!capture::IsDeviceGone(code)) return false;
    cameraGone = true;
    stepTimer.Stop();
    // Clearing the steps leaves CommitWaiting and the destructor with nothing to set.
    steps.Take();  // nothing can be set any more
    for (Row& row : rows) {
        row.input->Disable();
        row.label->Disable();
        if (row.valueText) row.valueText->Disable();
        // The refusals are hidden because the status line now explains every row.
        row.refusal->Hide();
    }
    restoreButton->Disable();
    ShowStatus(kGone);
    panel->Layout();
    return true;
}

bool CameraSettingsDialog::Reread()
{
    std::vector<std::uint32_t> ids;
    ids.reserve(rows.size());
    for (const Row& row : rows) ids.push_back(row.control.id);
    std::vector<capture::ControlState> states;
    const HResult hr = controls->ReadStates(ids, &states);
    if (Gone(hr)) return false;
    // A successful read clears an earlier read failure from the status line.
    ShowStatus(capture::Failed(hr) ? camera->Error(u"Reading the camera's settings", hr)
                                   : std::u16string());
    if (capture::Failed(hr)) return false;
    // States are matched to rows by id. A state with an unknown id is ignored, and a row with no
    // state keeps its last values.
    for (const capture::ControlState& state : states) {
        for (Row& row : rows) {
            if (row.control.id != state.id) continue;
            row.control.value = state.value;
            row.control.readOnly = state.readOnly;
            row.control.inactive = state.inactive;
            ShowValue(row);
        }
    }
    return true;
}
