// The camera the window shows, over its whole life: opened at the start,
// read for its newest picture, noticed when it is gone or sends nothing,
// looked for and opened again in the mode it had, its failed reads retried
// at a pace and each kind of failure told once. The window asks it for
// pictures and shows what it says; it never waits for the camera.
#pragma once

#include "CameraCapture.h"
#include "PixelConvert/JpegDecoder.h"
#include "PictureWatch.h"
#include "ReadRetry.h"
#include "Reconnect.h"
#include "capture/Capture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <wx/bitmap.h>

// Opens the first listed device that works, in any mode. Returns nothing when
// one opened, otherwise the reason to report: the first failure's text, or a
// generic one when no failure left a text.
std::optional<std::u16string> StartFirstCamera(CameraCapture& camera);

class LiveCamera {
public:
    using Clock = LookPacing::Clock;

    // tell receives each message for the user, whole, once.
    LiveCamera(capture::Backend& backend, std::function<void(const std::u16string&)> tell);

    // Opens the first camera that works; one that cannot be opened yet
    // because the camera service has not answered is tried again at every look.
    void Start();

    // The newest picture read, when one is due (an empty bitmap otherwise).
    // accept says whether a motion-JPEG frame may be decoded smaller.
    struct Picture {
        wxBitmap bitmap;
        std::int64_t captureTime = 0;  // see AcquireFrame
    };
    Picture Step(const pixelconvert::ReducedSizeFilter& accept = {});

    // The settings dialog is open: nothing is opened behind its back. Before
    // it opens, and after it closed (it may have opened another camera, or
    // left the one shown closed).
    void SettingsOpening();
    void SettingsClosed();

    // The camera shown went away and is looked for: its last picture stays, dimmed.
    bool Lost() const { return lostCamera.has_value(); }
    // The open camera sends no picture for a while.
    bool Stalled() const { return stalled; }

    std::unique_ptr<CameraCapture> camera;

    // A camera that went away while showing: which one, and the mode to open
    // it in again when it is back.
    struct LostCamera {
        CameraDevice device;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t fps = 0;
        bool failureReported = false;  // reopening failed: said once
    };
    std::optional<LostCamera> lostCamera;
    // The lost camera opened again, until its first picture: lost again
    // before that, it counts as not reopened.
    std::optional<LostCamera> reopened;
    LookPacing lookPacing;
    // Reads that fail without the camera going away.
    ReadRetry readRetry;
    // Frames that never become pictures, and a camera that sends none; the
    // camera it watches is the one opened when opens had this count.
    PictureWatch pictureWatch;
    std::uint64_t watchedOpens = 0;
    bool stalled = false;
    // No camera opened at the start because the camera service has not
    // answered yet: tried again at every look until it has.
    bool startPending = false;
    // The time the looks and the retried reads are paced by; tests step it.
    std::function<Clock::time_point()> lookClock = [] { return Clock::now(); };

private:
    LostCamera Shown() const;
    void Read(Picture* picture, const pixelconvert::ReducedSizeFilter& accept);
    void Watch();
    void Gone();
    void Lose(LostCamera gone);
    void Changed();
    void LookForLost();
    void ReportFailedReopen();

    std::function<void(const std::u16string&)> tell_;
    bool settingsOpen_ = false;
    std::uint64_t opensBeforeSettings_ = 0;
    std::optional<LostCamera> shownBeforeSettings_;
};
