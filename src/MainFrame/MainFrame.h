// The frameless, always-on-top video window.
#pragma once

#include "CameraCapture.h"
#include "FrameTiming.h"
#include "FrameWake.h"
#include "LiveCamera.h"
#include "TickPacing.h"
#include "capture/Capture.h"
#include "screen/PictureOut.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/frame.h>
#include <wx/graphics.h>
#include <wx/panel.h>
#include <wx/timer.h>

class MainFrame : public wxFrame {
public:
    explicit MainFrame(capture::Backend& backend = capture::PlatformBackend());
    ~MainFrame() override;

    static constexpr int FrameIntervalMs = 33;
    // The timer's pace while no camera is open (lost, or none yet), or while
    // the camera tells when its frames are ready: it serves only the looks
    // for a lost camera, the retries and the notice of a camera that stalled.
    static constexpr int IdleIntervalMs = 250;
    // Reads the camera's frames wake are this far apart at least: a camera
    // (or a driver) that tells of frames faster costs one read and one paint
    // per refresh of a fast screen, not one per frame.
    static constexpr std::chrono::milliseconds kMinWakeGap{4};

    // Draws what the video panel shows in an area of the given size (the
    // DC's units): the picture with its credit line and grip, or the waiting
    // screen. scale is the pixels per DC unit, at which the picture is made.
    void PaintPanel(wxDC& dc, wxSize area, double scale = 1.0);

    // The DC's units per logical pixel: 1 where the toolkit draws in logical
    // units, the screen's scale where it draws in physical pixels.
    double LogicalPixel() const { return logicalPixel; }

    // The camera's life: what it shows, lost, stalled. camera is its camera
    // object, which the dialogs work on.
    std::unique_ptr<LiveCamera> live;
    CameraCapture* camera = nullptr;
    wxPanel* videoPanel = nullptr;
    wxBitmap frameBitmap;
    wxBitmap aspectCache;
    wxSize aspectCacheSize{0, 0};  // pixels
    double aspectCacheScale = 0;
    wxBitmap aspectCacheSource;
    std::unique_ptr<wxTimer> frameTimer;
    // Wakes the window when the camera has a frame; the gap timer holds back
    // a wake that came too soon after the last read.
    std::unique_ptr<FrameWake> frameWake;
    wxTimer gapTimer;
    bool keepAspect = true;
    bool dragging = false;
    bool resizing = false;
    int resizeEdges = 0;  // EdgeTop | EdgeRight | EdgeBottom | EdgeLeft
    wxPoint dragOffset{0, 0};
    // How long the ticks take; restarts the timer after one that overran.
    TickPacing tickPacing{std::chrono::milliseconds(FrameIntervalMs)};

    // The credit line's font and measured size at a screen resolution:
    // measuring lays the text out again, which costs as much as drawing it.
    struct CreditText {
        wxFont font;
        wxSize extent{0, 0};
        wxSize ppi{0, 0};
        double scale = 0;  // the drawing context's pixels per unit
        // The font as a graphics context draws it, for contexts of this renderer.
        wxGraphicsFont drawnFont;
        wxGraphicsRenderer* renderer = nullptr;
    };
    CreditText credit;
    // What a paint of the panel depends on. A tick repaints the panel only
    // when some of it changed since the last paint: a new picture (the
    // bitmap's identity: pools reuse only bitmaps nobody else holds), the
    // mode, the notice, the size or the scale. Painting an unchanged picture
    // again would draw the same pixels.
    struct PaintedState {
        wxBitmap picture;
        bool keepAspect = true;
        bool lost = false;
        bool stalled = false;
        wxSize size{0, 0};
        double scale = 0;
        double dip = 0;
        bool Same(const PaintedState& other) const;
    };
    PaintedState painted;
    PaintedState PaintState() const;
    // The picture shown is a lost or stalled camera's, dimmed once.
    bool pictureDimmed = false;
    // Factor of the lost camera's picture brightness.
    static constexpr double kDimFactor = 0.35;
    // Told after the first paint of each new picture when its frame was
    // captured, read and painted (the latency benchmark). Unset, the window
    // takes no times.
    std::function<void(const FrameTiming&)> onNewPicturePainted;
    // Told after every paint of the panel, by either way to the screen.
    std::function<void()> onPainted;
    // Shows the panel's picture now where the way to the screen can, else
    // asks the toolkit to paint it.
    void ShowPicture();

private:
    // Asking the toolkit looks the window's screen up: done when it may change.
    void UpdateLogicalPixel();
    double logicalPixel = 1.0;

    // Reads one picture, when reads are due, and shows what the camera says.
    void ReadFrame();
    // The last picture, dimmed unless it is already.
    void DimPicture();

    void OnLeftDClick(wxMouseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnFrameReady();
    // Reads, and repaints when what the panel shows changed.
    void Tick();
    // A paint of the panel ended: what it showed, and its times.
    void Painted(bool timed);
    void OnKeyDown(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
    void OnDpiChanged(wxDPIChangedEvent& event);
    void EndGesture();

    // PaintPanel with the picture drawn by drawer.
    void PaintPanel(wxDC& dc, wxSize area, double scale, const PictureOut::BitmapDrawer& drawer);
    // Draws the picture; false when nothing at all may be drawn.
    bool PaintPicture(const PictureOut::BitmapDrawer& drawer, wxSize area, double scale);

    // The newest picture's times until a paint shows it, while someone listens.
    std::optional<FrameTiming> unpaintedTiming;
    // The picture's way to the screen besides the toolkit's paint, if any.
    std::unique_ptr<PictureOut> pictureOut;
    TickPacing::Clock::time_point lastTick{};

    wxDECLARE_EVENT_TABLE();
};
