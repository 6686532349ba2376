// The frameless, always-on-top video window.
#pragma once

#include "TickPacing.h"
#include "capture/Capture.h"

#include <memory>
#include <optional>
#include <string>

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

class CameraCapture;

// Opens the first listed device that works, in any mode. Returns nothing when
// one opened, otherwise the reason to report: the first failure's text, or a
// generic one when no failure left a text.
std::optional<std::u16string> StartFirstCamera(CameraCapture& camera);

class MainFrame : public wxFrame {
public:
    explicit MainFrame(capture::Backend& backend = capture::PlatformBackend());
    ~MainFrame() override;

    static constexpr int FrameIntervalMs = 33;

    // Draws what the video panel shows in an area of the given size: the
    // picture with its credit line and grip, or the waiting screen.
    void PaintPanel(wxDC& dc, wxSize area);

    std::unique_ptr<CameraCapture> camera;
    wxPanel* videoPanel = nullptr;
    wxBitmap frameBitmap;
    wxBitmap aspectCache;
    wxSize aspectCacheSize{0, 0};
    wxBitmap aspectCacheSource;
    std::unique_ptr<wxTimer> frameTimer;
    bool keepAspect = true;
    bool dragging = false;
    bool resizing = false;
    int resizeEdges = 0;  // EdgeTop | EdgeRight | EdgeBottom | EdgeLeft
    wxPoint dragOffset{0, 0};
    // How long the ticks take; restarts the timer after one that overran.
    TickPacing tickPacing{std::chrono::milliseconds(FrameIntervalMs)};

private:
    void StartCamera();

    void OnLeftDClick(wxMouseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
    void EndGesture();

    // Draws the picture; false when nothing at all may be drawn.
    bool PaintPicture(wxDC& dc, wxSize area);

    wxDECLARE_EVENT_TABLE();
};
