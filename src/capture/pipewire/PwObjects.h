// The capture layer's objects over one camera node: the listed device, its
// media source, its reader and the frames the reader lends out.
#pragma once

#include "PwCamera.h"
#include "capture/Capture.h"
#include "capture/v4l2/StoreForwarder.h"

#include <memory>
#include <string>

namespace capture::pipewire {

class PwActivate : public v4l2::StoreForwarder<Activate> {
public:
    PwActivate(std::shared_ptr<PwSession> session, const CameraNode& node);
    HResult ActivateObject(std::unique_ptr<MediaSource>* source) override;

private:
    std::shared_ptr<PwSession> session_;
};

// Opens the camera node named link as a media source.
HResult OpenSource(const std::shared_ptr<PwSession>& session, std::u16string_view link,
                   std::unique_ptr<MediaSource>* source);

class PwSource : public MediaSource {
public:
    explicit PwSource(std::shared_ptr<PwCamera> camera) : camera_(std::move(camera)) {}
    ~PwSource() override { camera_->Shutdown(); }
    PwSource(const PwSource&) = delete;
    PwSource& operator=(const PwSource&) = delete;

    HResult Shutdown() override { return camera_->Shutdown(); }
    HResult GetControls(std::unique_ptr<CameraControls>* controls) override;
    const std::shared_ptr<PwCamera>& Camera() const { return camera_; }

private:
    std::shared_ptr<PwCamera> camera_;
};

class PwReader : public SourceReader {
public:
    explicit PwReader(std::shared_ptr<PwCamera> camera) : camera_(std::move(camera)) {}
    ~PwReader() override;
    PwReader(const PwReader&) = delete;
    PwReader& operator=(const PwReader&) = delete;

    HResult GetNativeMediaType(std::uint32_t stream, std::uint32_t index,
                               std::unique_ptr<MediaType>* type) override;
    HResult SetCurrentMediaType(std::uint32_t stream, MediaType* type) override;
    HResult GetCurrentMediaType(std::uint32_t stream, std::unique_ptr<MediaType>* type) override;
    // A frame in another format than the one last described comes with
    // kStreamFlagCurrentMediaTypeChanged: the node runs the mode another
    // program asked for, or changed it.
    HResult ReadSample(std::uint32_t stream, std::uint32_t controlFlags,
                       std::uint32_t* actualStream, std::uint32_t* streamFlags,
                       std::int64_t* timestamp, std::unique_ptr<Sample>* sample) override;
    // Told from the stream's thread as each frame is taken.
    bool TellFramesReady(std::function<void()> ready) override;

private:
    std::shared_ptr<PwCamera> camera_;
    std::uint64_t describedSerial_ = 0;
};

}  // namespace capture::pipewire
