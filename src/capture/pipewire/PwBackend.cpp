/*
 * Implements the PipeWire backend's entry points on one session kept by the backend. Session
 * connects lazily and retries no more often than kRetryInterval. Answering turns the session's
 * state into a result, and the device methods check that result before they touch any cameras.
 */
#include "PwBackend.h"

#include "PwObjects.h"
#include "capture/SourceConfig.h"
#include "capture/v4l2/ResultCodes.h"
#include "capture/TextConvert.h"

namespace capture::pipewire {

PwBackend::PwBackend(const PwLibrary* library, int socket) : library_(library), socket_(socket) {}

std::shared_ptr<PwSession> PwBackend::Session()
{
    // A connected session is reused; a lost one falls through and is replaced, but only once
    // kRetryInterval has passed since the last attempt.
    if (session_ && session_->Connected()) return session_;
    if (library_ == nullptr) return nullptr;
    const auto now = std::chrono::steady_clock::now();
    // For example, after an attempt at t = 0, calls before t = 5 s return null without trying, and
    // the first call after that tries again.
    if (attempted_ && now - lastAttempt_ < kRetryInterval) return nullptr;
    attempted_ = true;
    lastAttempt_ = now;
    // A handed-out socket serves one connection; later ones use the default.
    const int socket = socket_;
    socket_ = -1;
    // Whatever Connect returns is kept. A null session then waits out the interval just as a lost
    // one does.
    session_ = PwSession::Connect(*library_, socket);
    return session_;
}

HResult PwBackend::Answering(std::shared_ptr<PwSession>* session)
{
    *session = Session();
    if (!*session) return kServiceNotActive;
    switch ((*session)->state()) {
    case PwSession::State::Ready: return kOk;
    case PwSession::State::Lost: return kServiceNotActive;
    case PwSession::State::Starting: break;
    }
    // A session still Starting counts as pending until kStartWait has passed since it connected,
    // and after that as no daemon.
    const bool waited = std::chrono::steady_clock::now() - (*session)->connectedAt() >= kStartWait;
    return waited ? kServiceNotActive : kPending;
}

HResult PwBackend::EnumDeviceSources(Attributes* config,
                                     std::vector<std::unique_ptr<Activate>>* devices)
{
    if (config == nullptr || devices == nullptr) return kNullPointer;
    devices->clear();
    if (const HResult hr = CheckVideoCaptureSource(*config); Failed(hr)) return hr;
    std::shared_ptr<PwSession> session;
    if (const HResult hr = Answering(&session); Failed(hr)) return hr;
    // Each camera node the session lists becomes one activation that is given the session.
    for (const CameraNode& node : session->Cameras())
        devices->push_back(std::make_unique<PwActivate>(session, node));
    return kOk;
}

HResult PwBackend::CreateDeviceSource(Attributes* config, std::unique_ptr<MediaSource>* source)
{
    if (config == nullptr || source == nullptr) return kNullPointer;
    source->reset();
    if (const HResult hr = CheckVideoCaptureSource(*config); Failed(hr)) return hr;
    std::u16string link;
    if (const HResult hr = ReadSymbolicLink(*config, &link); Failed(hr)) return hr;
    std::shared_ptr<PwSession> session;
    if (const HResult hr = Answering(&session); Failed(hr)) return hr;
    return OpenSource(session, link, source);
}

HResult PwBackend::CreateSourceReader(MediaSource* source, Attributes* /*config*/,
                                      std::unique_ptr<SourceReader>* reader)
{
    if (source == nullptr || reader == nullptr) return kNullPointer;
    reader->reset();
    auto* camera = dynamic_cast<PwSource*>(source);
    if (camera == nullptr) return kInvalidArg;
    // A camera already shut down or gone gets no reader.
    if (const HResult hr = camera->Camera()->Usable(); Failed(hr)) return hr;
    *reader = std::make_unique<PwReader>(camera->Camera());
    return kOk;
}

std::u16string PwBackend::DescribeResult(HResult code)
{
    if (code == kServiceNotActive) return u"The PipeWire media server is not running.";
    if (code == kPending) return u"The PipeWire media server has not answered yet.";
    // Any code other than the two service results is described as an errno result.
    return v4l2::DescribeErrnoResult(code);
}

}  // namespace capture::pipewire
