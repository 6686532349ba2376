#include "MainFrame.h"

#include "CameraCapture.h"
#include "PaintBitmap.h"
#include "PaintGeometry.h"
#include "MoveResize.h"
#include "PixelConvert/FrameBitmap.h"
#include "SettingsDialog.h"
#include "WideText.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

namespace {

const wxString kTitle = wxS("Orvane Camera");
constexpr long kFrameStyle = wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR;

const wxString kCredit = wxS("Developed by Quillmoor");
const wxString kWaiting = wxS("Waiting for camera...");
const wxString kDisconnected = wxS("Camera disconnected - waiting for it to come back");
const wxString kStalled = wxS("No picture from the camera - waiting for it");

wxFont PaintFont(int points)
{
    return wxFont(points, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                  wxEmptyString, wxFONTENCODING_DEFAULT);
}

// A pen of one logical pixel.
wxPen ThinPen(const wxColour& colour, double dip)
{
    return wxPen(colour, std::max(1, wxRound(dip)), wxPENSTYLE_SOLID);
}

void PaintCredit(wxDC& dc, wxSize area, double dip, MainFrame::CreditText& credit)
{
    const wxColour colour(200, 200, 200);
    if (!credit.font.IsOk() || credit.ppi != dc.GetPPI() ||
        credit.scale != dc.GetContentScaleFactor()) {
        credit.font = PaintFont(8);
        credit.ppi = dc.GetPPI();
        credit.scale = dc.GetContentScaleFactor();
        credit.renderer = nullptr;
        dc.SetFont(credit.font);
        credit.extent = dc.GetTextExtent(kCredit);
    }
    const wxPoint at = CreditPosition(area, credit.extent, dip);
    // A DC that draws through a graphics context measures the text again
    // after drawing it, for a bounding box nothing here reads: the context
    // draws it alone.
    if (wxGraphicsContext* gc = dc.GetGraphicsContext()) {
        if (credit.renderer != gc->GetRenderer()) {
            credit.drawnFont = gc->CreateFont(credit.font, colour);
            credit.renderer = gc->GetRenderer();
        }
        gc->SetFont(credit.drawnFont);
        gc->DrawText(kCredit, at.x, at.y);
        return;
    }
    dc.SetFont(credit.font);
    dc.SetTextForeground(colour);
    dc.DrawText(kCredit, at);
}

void PaintGrip(wxDC& dc, wxSize area, double dip)
{
    dc.SetPen(ThinPen(wxColour(100, 100, 100), dip));
    for (const LineSegment& line : GripLines(area, dip)) dc.DrawLine(line.from, line.to);
}

// Green text centred, as the waiting screen has it.
void PaintNotice(wxDC& dc, wxSize area, const wxString& text)
{
    dc.SetFont(PaintFont(14));
    dc.SetTextForeground(wxColour(0, 200, 0));
    dc.DrawText(text, CentredPosition(area, dc.GetTextExtent(text)));
}

void PaintWaiting(wxDC& dc, wxSize area, const wxString& text, double dip)
{
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(0, 0, area.x, area.y);
    dc.SetPen(ThinPen(wxColour(50, 50, 50), dip));
    for (const LineSegment& line : GridLines(area, dip)) dc.DrawLine(line.from, line.to);
    PaintNotice(dc, area, text);
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_LEFT_DCLICK(MainFrame::OnLeftDClick)
    EVT_SIZE(MainFrame::OnSize)
    EVT_PAINT(MainFrame::OnPaint)
    EVT_LEFT_DOWN(MainFrame::OnLeftDown)
    EVT_LEFT_UP(MainFrame::OnLeftUp)
    EVT_MOTION(MainFrame::OnMotion)
    EVT_TIMER(wxID_ANY, MainFrame::OnTimer)
    EVT_KEY_DOWN(MainFrame::OnKeyDown)
    EVT_CLOSE(MainFrame::OnClose)
    EVT_MOUSE_CAPTURE_LOST(MainFrame::OnMouseCaptureLost)
wxEND_EVENT_TABLE()
// clang-format on

MainFrame::MainFrame(capture::Backend& backend)
    : wxFrame(nullptr, wxID_ANY, kTitle, wxDefaultPosition, wxSize(800, 600), kFrameStyle)
{
    SetBackgroundColour(*wxBLACK);

    videoPanel = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxDefaultSize, wxBORDER_NONE);
    videoPanel->SetBackgroundColour(*wxBLACK);
    // Every paint of the panel covers it, and the panel covers the frame's
    // client area: neither needs the toolkit to clear it first. On GTK the
    // frame is drawn with the panel on every frame, and each clearing is a
    // drawing context of its own and a fill of the whole window.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    videoPanel->SetBackgroundStyle(wxBG_STYLE_PAINT);

    // The panel covers the whole client area, so its mouse, paint and key
    // events are the ones that arrive.
    videoPanel->Bind(wxEVT_LEFT_DCLICK, &MainFrame::OnLeftDClick, this);
    videoPanel->Bind(wxEVT_LEFT_DOWN, &MainFrame::OnLeftDown, this);
    videoPanel->Bind(wxEVT_LEFT_UP, &MainFrame::OnLeftUp, this);
    videoPanel->Bind(wxEVT_MOTION, &MainFrame::OnMotion, this);
    videoPanel->Bind(wxEVT_PAINT, &MainFrame::OnPaint, this);
    videoPanel->Bind(wxEVT_KEY_DOWN, &MainFrame::OnKeyDown, this);

    // Logical pixels: where the toolkit measures windows in physical pixels,
    // the screen's scale gives the size (nothing changes elsewhere).
    SetSize(FromDIP(wxSize(800, 600)));
    UpdateLogicalPixel();
    Bind(wxEVT_DPI_CHANGED, &MainFrame::OnDpiChanged, this);

    live = std::make_unique<LiveCamera>(
        backend, [](const std::u16string& message) { wxLogError("%s", ToWx(message)); });
    camera = live->camera.get();
    // A camera that tells when its frames are ready is read then, not at a
    // timer's pace: each picture is shown as soon as it is there.
    frameWake = std::make_unique<FrameWake>(this, [this] { OnFrameReady(); });
    camera->frameReady = frameWake->Signal();
    gapTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (camera->reader) Tick();
    });
    live->Start();

    videoPanel->SetSize(wxRect(wxPoint(0, 0), GetClientSize()));
    pictureOut = MakePictureOut(*videoPanel, [this] {
        if (!painted.Same(PaintState())) ShowPicture();
    });

    frameTimer = std::make_unique<wxTimer>(this, wxID_ANY);
    frameTimer->Start(FrameIntervalMs, wxTIMER_CONTINUOUS);
}

MainFrame::~MainFrame()
{
    gapTimer.Stop();
    pictureOut.reset();
    if (live) live->camera->Close();
    frameWake.reset();
    painted = PaintedState();
    aspectCacheSource = wxBitmap();
    aspectCache = wxBitmap();
    frameBitmap = wxBitmap();
    camera = nullptr;
    live.reset();
}

void MainFrame::OnLeftDClick(wxMouseEvent& /*event*/)
{
    // The dialog applies its own changes; its result code says nothing more.
    // No look for a lost camera opens it behind the dialog's back.
    live->SettingsOpening();
    SettingsDialog dialog(this, camera);
    dialog.ShowModal();
    live->SettingsClosed();
    if (live->Lost()) DimPicture();
}

void MainFrame::OnSize(wxSizeEvent& event)
{
    if (videoPanel) videoPanel->SetSize(wxRect(wxPoint(0, 0), GetClientSize()));
    // A window moved to another screen is given that screen's size for it.
    UpdateLogicalPixel();
    event.Skip();
}

void MainFrame::OnPaint(wxPaintEvent& event)
{
    if (event.GetEventObject() != videoPanel) {
        event.Skip();
        return;
    }
    const bool timed = onNewPicturePainted && unpaintedTiming;
    if (timed) unpaintedTiming->paintStart = FrameTiming::Clock::now();
    {
        wxPaintDC dc(videoPanel);
        // The panel's own factor, not the DC's: where the toolkit draws in
        // physical pixels, the DC reports the screen's scale instead.
        PaintPanel(dc, videoPanel->GetSize(), videoPanel->GetContentScaleFactor());
    }
    Painted(timed);
}

void MainFrame::ShowPicture()
{
    if (pictureOut) {
        const bool timed = onNewPicturePainted && unpaintedTiming;
        if (timed) unpaintedTiming->paintStart = FrameTiming::Clock::now();
        switch (pictureOut->Show(
            [this](wxDC& dc, wxSize area, double scale, const PictureOut::BitmapDrawer& drawer) {
                PaintPanel(dc, area, scale, drawer);
            })) {
        case PictureOut::Shown::Now: Painted(timed); return;
        case PictureOut::Shown::Later: return;
        case PictureOut::Shown::Toolkit: break;
        }
    }
    videoPanel->Refresh(false);
}

void MainFrame::Painted(bool timed)
{
    painted = PaintState();
    if (onPainted) onPainted();
    if (timed) {
        FrameTiming shown = *unpaintedTiming;
        unpaintedTiming.reset();
        shown.paintEnd = FrameTiming::Clock::now();
        onNewPicturePainted(shown);
    }
}

bool MainFrame::PaintedState::Same(const PaintedState& other) const
{
    return picture.IsSameAs(other.picture) && keepAspect == other.keepAspect &&
           lost == other.lost && stalled == other.stalled && size == other.size &&
           scale == other.scale && dip == other.dip;
}

MainFrame::PaintedState MainFrame::PaintState() const
{
    PaintedState state;
    state.picture = frameBitmap;
    state.keepAspect = keepAspect;
    state.lost = live->Lost();
    state.stalled = live->Stalled();
    if (videoPanel) {
        state.size = videoPanel->GetSize();
        state.scale = videoPanel->GetContentScaleFactor();
    }
    state.dip = logicalPixel;
    return state;
}

void MainFrame::UpdateLogicalPixel()
{
    logicalPixel = GetDPIScaleFactor() / GetContentScaleFactor();
}

void MainFrame::PaintPanel(wxDC& dc, wxSize area, double scale)
{
    PaintPanel(dc, area, scale,
               [&dc](const wxBitmap& picture) { dc.DrawBitmap(picture, 0, 0, false); });
}

void MainFrame::PaintPanel(wxDC& dc, wxSize area, double scale,
                           const PictureOut::BitmapDrawer& drawer)
{
    const double dip = LogicalPixel();
    const wxString* notice = live->Lost() ? &kDisconnected : live->Stalled() ? &kStalled : nullptr;
    if (!frameBitmap.IsOk()) {
        PaintWaiting(dc, area, notice != nullptr ? *notice : kWaiting, dip);
        return;
    }
    if (!PaintPicture(drawer, area, scale)) return;
    if (notice != nullptr) PaintNotice(dc, area, *notice);
    PaintCredit(dc, area, dip, credit);
    PaintGrip(dc, area, dip);
}

bool MainFrame::PaintPicture(const PictureOut::BitmapDrawer& drawer, wxSize area, double scale)
{
    // Made at the screen's pixels and drawn 1:1: the toolkit does not
    // enlarge a picture whose scale factor is the screen's.
    const wxSize pixels = PicturePixels(area, scale);
    if (!keepAspect) {
        if (pixels.x < 1 || pixels.y < 1) return true;
        if (const wxBitmap stretched = StretchedBitmap(frameBitmap, pixels, scale);
            stretched.IsOk()) {
            drawer(stretched);
        }
        return true;
    }

    // The letterboxed picture is built once per frame and size in pixels.
    const bool cacheCurrent = aspectCache.IsOk() && aspectCacheSource.IsSameAs(frameBitmap) &&
                              aspectCacheSize == pixels && aspectCacheScale == scale;
    if (!cacheCurrent) {
        if (pixels.x < 1 || pixels.y < 1) return false;
        // Black bars and the picture scaled straight into one bitmap.
        aspectCache = LetterboxBitmap(frameBitmap, pixels,
                                      LetterboxRect(frameBitmap.GetSize(), pixels), scale);
        aspectCacheSource = frameBitmap;
        aspectCacheSize = pixels;
        aspectCacheScale = scale;
    }
    if (aspectCache.IsOk()) drawer(aspectCache);
    return true;
}

void MainFrame::OnLeftDown(wxMouseEvent& event)
{
    // Where the press was made, on screen: the pointer may have moved on by
    // the time a busy program handles it. Event coordinates are relative to
    // whichever window (frame or panel) sent the event.
    const auto* source = dynamic_cast<const wxWindow*>(event.GetEventObject());
    const wxPoint pointer =
        source != nullptr ? source->ClientToScreen(event.GetPosition()) : wxGetMousePosition();
    const wxRect window(GetPosition(), GetSize());
    resizeEdges = EdgesAt(pointer, window, FromDIP(kEdgeBand));
    if (resizeEdges != 0) {
        resizing = true;
    } else {
        dragging = true;
        dragOffset = pointer - window.GetPosition();
    }
    // The frame, not the panel, follows the pointer even outside the window.
    if (!HasCapture()) CaptureMouse();
    event.Skip();
}

void MainFrame::OnMotion(wxMouseEvent& event)
{
    const wxPoint pointer = wxGetMousePosition();
    if (dragging && HasCapture()) {
        Move(pointer - dragOffset);
    } else if (resizing && HasCapture()) {
        SetSize(ResizedRect(wxRect(GetPosition(), GetSize()), pointer, resizeEdges,
                            FromDIP(wxSize(kMinWidth, kMinHeight))));
    } else {
        const int edges = EdgesAt(pointer, wxRect(GetPosition(), GetSize()), FromDIP(kEdgeBand));
        SetCursor(wxCursor(CursorForEdges(edges)));
    }
    event.Skip();
}

void MainFrame::OnLeftUp(wxMouseEvent& event)
{
    if (HasCapture()) ReleaseMouse();
    EndGesture();
    event.Skip();
}

void MainFrame::OnDpiChanged(wxDPIChangedEvent& event)
{
    // A drag goes on at the new scale; the picture is made again at the new
    // pixels once the window has its new size (the letterbox cache is keyed
    // by them).
    dragOffset = wxPoint(event.ScaleX(dragOffset.x), event.ScaleY(dragOffset.y));
    logicalPixel = event.GetNewDPI().y / double(wxDisplay::GetStdPPIValue()) /
                   GetContentScaleFactor();
    videoPanel->Refresh(false);
    // The toolkit then gives the window the size the system suggests: the
    // same logical size on the new screen.
    event.Skip();
}

void MainFrame::OnMouseCaptureLost(wxMouseCaptureLostEvent& /*event*/)
{
    EndGesture();
}

void MainFrame::EndGesture()
{
    dragging = false;
    resizing = false;
    resizeEdges = 0;
}

void MainFrame::OnTimer(wxTimerEvent& /*event*/)
{
    // A camera that tells of its frames is read as they come; the timer
    // reads it only when none came for a while (it may have stalled, or a
    // failed read be due again). Reading between a picture and its paint
    // would take the next one before this one is shown.
    const bool told = camera->reader && camera->framesTold;
    if (!told ||
        TickPacing::Clock::now() - lastTick >= std::chrono::milliseconds(IdleIntervalMs / 2))
        Tick();
    // Started again at every tick, the timer keeps its pace; after a long
    // tick it waits a whole interval: time to paint this picture. With no
    // camera open, or one that tells when its frames are ready, a few ticks
    // a second serve the looks for a lost camera, the retries and the notice
    // of a camera that sends nothing.
    const bool polled = camera->reader && !camera->framesTold;
    const int interval =
        polled ? static_cast<int>(tickPacing.NextInterval(lastTick).count()) : IdleIntervalMs;
    if (frameTimer && frameTimer->IsRunning()) frameTimer->Start(interval, wxTIMER_CONTINUOUS);
}

void MainFrame::OnFrameReady()
{
    // Only an open camera's frames are read here: looking for a lost camera
    // and retrying the start stay at the timer's pace, whatever a camera
    // closed meanwhile still told.
    if (!camera->reader || gapTimer.IsRunning()) return;
    const auto since = TickPacing::Clock::now() - lastTick;
    if (since < kMinWakeGap) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kMinWakeGap - since);
        gapTimer.StartOnce(static_cast<int>(wait.count()));
        return;
    }
    Tick();
}

void MainFrame::Tick()
{
    tickPacing.Begin(TickPacing::Clock::now());
    ReadFrame();
    // Every paint covers the whole panel, so nothing needs erasing.
    if (videoPanel && !painted.Same(PaintState())) ShowPicture();
    lastTick = TickPacing::Clock::now();
    tickPacing.End(lastTick);
}

void MainFrame::ReadFrame()
{
    // A picture that will be shown smaller may be decoded smaller, as long as
    // the painting stays the same.
    const auto readStart =
        onNewPicturePainted ? FrameTiming::Clock::now() : FrameTiming::Clock::time_point{};
    const LiveCamera::Picture picture =
        live->Step([this](std::int32_t fullWidth, std::int32_t fullHeight, std::int32_t width,
                          std::int32_t height) {
            return videoPanel != nullptr &&
                   ReducedPictureServes(wxSize(fullWidth, fullHeight), wxSize(width, height),
                                        PicturePixels(videoPanel->GetClientSize(),
                                                      videoPanel->GetContentScaleFactor()),
                                        keepAspect);
        });
    if (picture.bitmap.IsOk()) {
        if (onNewPicturePainted) {
            unpaintedTiming =
                FrameTiming{picture.captureTime, readStart, FrameTiming::Clock::now(), {}, {}};
        }
        // Shared, not copied: the last good picture stays when a tick brings none.
        frameBitmap = picture.bitmap;
        pictureDimmed = false;
    }
    if (live->Lost() || live->Stalled()) DimPicture();
}

void MainFrame::DimPicture()
{
    // The picture is dimmed from the last one the camera gave, not again.
    if (!pictureDimmed && frameBitmap.IsOk()) {
        frameBitmap = DimmedBitmap(frameBitmap, kDimFactor);
        pictureDimmed = true;
    }
}

void MainFrame::OnKeyDown(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_ESCAPE) {
        event.Skip();
        return;
    }
    // Consumed: a skipped key goes on from the panel to the frame on GTK,
    // which would ask a second time.
    wxMessageDialog confirm(this, wxS("Do you want to close the application?"), kTitle,
                            wxYES_NO | wxICON_QUESTION);
    if (confirm.ShowModal() == wxID_YES) Close(true);
}

void MainFrame::OnClose(wxCloseEvent& event)
{
    if (frameTimer) {
        frameTimer->Stop();
        frameTimer.reset();
    }
    gapTimer.Stop();
    if (camera) camera->Close();
    event.Skip();  // the default handling destroys the window
}
