#include "LiveCamera.h"

#include "CameraError.h"
#include "FrameAcquisition.h"

#include <utility>
#include <vector>

std::optional<std::u16string> StartFirstCamera(CameraCapture& camera)
{
    const std::vector<CameraDevice> devices = camera.EnumerateDevices();
    if (!devices.empty()) {
        std::u16string firstError;
        for (const CameraDevice& device : devices) {
            if (camera.Open(device.symbolicLink, 0, 0, 0)) return std::nullopt;
            if (firstError.empty()) firstError = camera.lastError;
        }
        // The first failure is the one worth reporting, not the last.
        camera.lastError = firstError;
    }
    if (camera.lastError.empty()) return u"No camera could be opened.";
    return camera.lastError;
}

LiveCamera::LiveCamera(capture::Backend& backend, std::function<void(const std::u16string&)> tell)
    : camera(std::make_unique<CameraCapture>(backend)), tell_(std::move(tell))
{
}

void LiveCamera::Start()
{
    const auto failure = StartFirstCamera(*camera);
    startPending = failure && camera->listFailure == capture::kPending;
    if (failure && !startPending) tell_(u"Failed to initialize camera: " + *failure);
}

LiveCamera::Picture LiveCamera::Step(const pixelconvert::ReducedSizeFilter& accept)
{
    Picture picture;
    if (camera->reader) {
        startPending = false;
        Watch();
        Read(&picture, accept);
    } else if (lostCamera && !settingsOpen_ && lookPacing.Due(lookClock())) {
        LookForLost();
    } else if (startPending && !settingsOpen_ && lookPacing.Due(lookClock())) {
        Start();
    }
    return picture;
}

void LiveCamera::SettingsOpening()
{
    settingsOpen_ = true;
    opensBeforeSettings_ = camera->opens;
    shownBeforeSettings_.reset();
    if (camera->reader) shownBeforeSettings_ = Shown();
}

void LiveCamera::SettingsClosed()
{
    settingsOpen_ = false;
    // A camera opened there replaces the one waited for (a lost camera has no
    // reader, so one open now was opened there).
    if (camera->reader && camera->opens != opensBeforeSettings_) Changed();
    // The camera shown did not open again there (listing another camera
    // closes it for a moment; a switch that failed closed it): looked for as
    // after an unplug, in the mode it had.
    if (!camera->reader && !lostCamera && shownBeforeSettings_) {
        camera->Close();
        Lose(std::move(*shownBeforeSettings_));
    }
    shownBeforeSettings_.reset();
}

LiveCamera::LostCamera LiveCamera::Shown() const
{
    return LostCamera{camera->device, static_cast<std::int32_t>(camera->width),
                      static_cast<std::int32_t>(camera->height), camera->fps};
}

void LiveCamera::Read(Picture* picture, const pixelconvert::ReducedSizeFilter& accept)
{
    if (!readRetry.Due(lookClock())) return;
    FrameFailure failure;
    picture->bitmap = AcquireFrame(*camera, accept, &failure, &picture->captureTime);
    const auto now = lookClock();
    if (picture->bitmap.IsOk()) {
        camera->lastFrame = picture->bitmap;
        readRetry.Reset();
        // Pictures flow: whatever opened this camera, nothing is waited for.
        lostCamera.reset();
        reopened.reset();
        pictureWatch.Picture(now);
        stalled = false;
    } else if (failure.unshown && pictureWatch.Unshown(now)) {
        tell_(u"Failed to show the camera's picture: frames arrive but cannot be shown: " +
              DescribeFrames(camera->subtype, camera->width, camera->height));
    }
    if (capture::IsDeviceGone(failure.code)) {
        Gone();
    } else if (failure.read && readRetry.Failed(lookClock())) {
        // The read's own text: the reason the stream does not run.
        tell_(u"Failed to read from camera: " + camera->lastError);
    }
}

void LiveCamera::Watch()
{
    const auto now = lookClock();
    if (camera->opens != watchedOpens) {
        watchedOpens = camera->opens;
        const auto interval = camera->fps > 0
                                  ? std::chrono::duration_cast<PictureWatch::Clock::duration>(
                                        std::chrono::seconds(1)) /
                                        camera->fps
                                  : PictureWatch::Clock::duration::zero();
        pictureWatch.Start(now, interval);
    }
    stalled = pictureWatch.Stalled(now);
}

void LiveCamera::Gone()
{
    LostCamera gone = Shown();
    // Closed at once: the system may bring the device back only once its
    // last user has let go of it.
    camera->Close();
    Lose(std::move(gone));
}

void LiveCamera::Lose(LostCamera gone)
{
    stalled = false;
    readRetry.Reset();
    if (reopened) {
        // Back, then gone again before its first picture (a camera that drops
        // off the bus whenever it starts streaming): as if it had not opened.
        lostCamera = std::move(reopened);
        reopened.reset();
        lookPacing.OpenFailed(lookClock());
        ReportFailedReopen();
        return;
    }
    lostCamera = std::move(gone);
    lookPacing.Reset();
}

void LiveCamera::Changed()
{
    lostCamera.reset();
    reopened.reset();
    readRetry.Reset();
}

void LiveCamera::ReportFailedReopen()
{
    if (lostCamera->failureReported) return;
    lostCamera->failureReported = true;
    tell_(u"Failed to reopen camera: " + camera->lastError);
}

void LiveCamera::LookForLost()
{
    // The reason the camera went away stays until it is back.
    const std::u16string reason = camera->lastError;
    const std::vector<CameraDevice> devices =
        camera->EnumerateDevices(CameraCapture::Details::WithBusInfo);
    const std::optional<std::size_t> same = FindSameCamera(lostCamera->device, devices);
    if (!same) {
        camera->lastError = reason;
        return;
    }
    if (camera->Open(devices[*same].symbolicLink, lostCamera->width, lostCamera->height,
                     lostCamera->fps)) {
        reopened = std::move(lostCamera);
        lostCamera.reset();
        readRetry.Reset();
        return;
    }
    // Listed, yet gone when opened: a node may stay listed a while after its
    // driver let go of the device. Not back, so nothing to say, and looked
    // for again at the usual pace.
    if (capture::IsDeviceGone(camera->openFailure)) {
        camera->lastError = reason;
        return;
    }
    lookPacing.OpenFailed(lookClock());
    ReportFailedReopen();
}
